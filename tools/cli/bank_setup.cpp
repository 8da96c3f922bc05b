/*
 * Fills the shared macro table from a file and compiles it: strictly for a named file, where one
 * bad entry fails the load, and leniently for the default one.
 */
#include "tools/cli/bank_setup.h"

#include <vector>

#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/file_io.h"
#include "files/macro_compiler.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero::cli {

bool check_macro_file(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    // Cleared before the read, so that a failed read does not leave an earlier file's macros
    // behind.
    clear_bank_macros();
    if (!read_whole_file(path, bytes, error, std::size_t(1) << 20)) {
        show_file_error(error, path);
        return false;
    }
    parse_bank_macros(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path);
    bool ok = bank_macro_line_faults() == 0; // long lines, reported as they were read
    // The loop goes on after a bad entry, so one run reports them all.
    for (int i = 0; i < macro_count; ++i) {
        if (bank_macro_too_long(i)) continue;
        const CompiledMacro m = compile_bank_macro(bank_macros[i].macro);
        if (m.ok) continue;
        ok = false;
        show_message_text(m.error_message,
                          format_text(load_string(m.error_message), path.c_str(), 2 * i + 2, m.error_word,
                                      m.error_text.c_str()),
                          Icon::Warning);
    }
    return ok;
}

bool load_play_macros(const Args& args) {
    if (auto file = args.value("banksel")) {
        if (!check_macro_file(*file)) return false;
        compile_bank_macros(*file); // every entry good: nothing more to say
        return true;
    }
    const std::string path = bank_macro_path();
    if (!load_bank_macros(path)) return false;
    compile_bank_macros(path);
    return true;
}

} // namespace quavero::cli
