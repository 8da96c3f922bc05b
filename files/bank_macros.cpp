/*
 * Fills the fixed bank_macros table from text made of line pairs, a name and then its macro.
 * load_bank_macros reads the file and passes its bytes to parse_bank_macros, which clears the
 * table first, so no entry of an earlier file survives. Lines that do not fit are reported and
 * counted; a long name is cut, while a long macro leaves its text empty and sets a flag at the
 * same index in too_long.
 */
#include "files/bank_macros.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "files/file_io.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {

BankMacro bank_macros[BANK_MACRO_MAX];
int macro_count = 0;

namespace {

// A macro file is a few kilobytes; anything far larger is not one.
constexpr std::size_t BANK_MACRO_FILE_LIMIT = std::size_t(1) << 20;

bool too_long[BANK_MACRO_MAX];
int line_faults = 0;

// False (reported with its line) when `line` does not fit.
bool fits(const std::string& line, std::size_t size, int line_no, int too_long_message, const std::string& name) {
    // The size includes the NUL, so a 21-byte field takes 20 characters, and 20 is the limit the
    // message gives.
    if (line.size() + 1 <= size) return true;
    show_message_text(too_long_message,
                      format_text(load_string(too_long_message), name.c_str(), line_no, int(size - 1)),
                      Icon::Warning);
    ++line_faults;
    return false;
}

} // namespace

void clear_bank_macros() {
    std::memset(bank_macros, 0, sizeof bank_macros);
    std::memset(too_long, 0, sizeof too_long);
    macro_count = 0;
    line_faults = 0;
}

bool bank_macro_too_long(int i) { return i >= 0 && i < BANK_MACRO_MAX && too_long[i]; }
int bank_macro_line_faults() { return line_faults; }

int parse_bank_macros(const char* text, std::size_t size, const std::string& name) {
    clear_bank_macros();
    std::size_t pos = 0;
    int line_no = 0;
    auto next_line = [&](std::string& out) {
        // A newline at the very end of the text leaves pos at size, so it does not produce an
        // extra empty line.
        if (pos >= size) return false;
        std::size_t end = pos;
        while (end < size && text[end] != '\n') ++end;
        out.assign(text + pos, end - pos);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        // A NUL inside a line ends the text there, as it would in the table.
        if (const auto nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
        pos = end < size ? end + 1 : end;
        ++line_no;
        return true;
    };
    std::string name_line, macro_line;
    while (macro_count < BANK_MACRO_MAX) {
        if (!next_line(name_line) || name_line.empty()) break;
        // Kept because reading the macro line moves line_no on before the name is checked.
        const int name_no = line_no;
        // A name without a macro line makes no entry, since macro_count rises only after both
        // lines are read.
        if (!next_line(macro_line) || macro_line.empty()) break;
        BankMacro& m = bank_macros[macro_count];
        if (!fits(name_line, sizeof m.name, name_no, S_BANK_NAME_TOO_LONG, name))
            name_line = cut_utf8(name_line, sizeof m.name - 1);
        copy_fixed_text(m.name, name_line.c_str(), sizeof m.name);
        if (fits(macro_line, sizeof m.macro, line_no, S_BANK_MACRO_TOO_LONG, name))
            copy_fixed_text(m.macro, macro_line.c_str(), sizeof m.macro);
        else
            too_long[macro_count] = true;
        ++macro_count;
    }
    return macro_count;
}

std::string bank_macro_path() {
    struct stat st {};
    const std::string own = config_dir() + "/" + BANK_MACRO_FILE;
    // Only existence is tested: a user file without read permission is still the one chosen.
    return ::stat(own.c_str(), &st) == 0 ? own : data_dir() + "/" + BANK_MACRO_FILE;
}

int load_bank_macros(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, BANK_MACRO_FILE_LIMIT)) {
        clear_bank_macros();
        // ENOTDIR means that a directory part of the path is not a directory, so the file counts
        // as missing.
        if (error == ENOENT || error == ENOTDIR) return 1;
        show_file_error(error, path);
        return 0;
    }
    parse_bank_macros(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path);
    return 1;
}

} // namespace quavero
