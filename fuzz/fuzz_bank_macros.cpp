// banksel.mac: the reader, the compiler and the expansion of every entry.
#include "files/bank_macros.h"
#include "files/macro_compiler.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

// Parses the input as a macro file, then compiles and expands each entry it yields, calling fault
// when a result breaks a rule the code relies on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::start_up();
    const int n = parse_bank_macros(reinterpret_cast<const char*>(data), size, "banksel.mac");
    if (n != macro_count || macro_count < 0 || macro_count > BANK_MACRO_MAX) fuzz::fault("macro count");
    for (int i = 0; i < macro_count; ++i) {
        // A zero in the last byte of both buffers keeps string reads of them inside the array.
        if (bank_macros[i].name[BANK_MACRO_NAME_LEN - 1] || bank_macros[i].macro[BANK_MACRO_TEXT_LEN - 1])
            fuzz::fault("entry unterminated");
        // A macro line too long leaves its entry's text empty: a bad entry.
        if (!bank_macros[i].name[0] || (!bank_macros[i].macro[0] && !bank_macro_too_long(i)))
            fuzz::fault("an empty entry");
        // The reverse of the check above: an entry flagged as too long must have no text left.
        if (bank_macro_too_long(i) && bank_macros[i].macro[0]) fuzz::fault("a cut macro kept");
        const CompiledMacro m = compile_bank_macro(bank_macros[i].macro);
        for (int ch : {1, 16})
            for (int bank : {1, 300, 16384}) {
                std::size_t n = 0;
                const auto msgs = expand_bank_macro(m, ch, bank);
                for (const auto& msg : msgs) {
                    if (msg.empty() || msg[0] < 0x80) fuzz::fault("message without status");
                    // Each message counts one byte more than its size, so two messages of 3 bytes
                    // add 8.
                    n += msg.size() + 1;
                }
                if (n > MACRO_MAX_BYTES + 40) fuzz::fault("macro too long");
                // Macros that failed to compile are expanded too, to prove that they yield no
                // messages.
                if (!m.ok && !msgs.empty()) fuzz::fault("a bad macro sends");
            }
    }
    return 0;
}
