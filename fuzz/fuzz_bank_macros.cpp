// banksel.mac: at most twenty entries, each name and macro a terminated
// text within its field.
#include <cstring>

#include "files/bank_macros.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int n = parse_bank_macros(reinterpret_cast<const char*>(data), size, "banksel.mac");
    if (n != macro_count || n < 0 || n > BANK_MACRO_MAX) fuzz::fault("macro count");
    for (int i = 0; i < n; ++i) {
        if (memchr(bank_macros[i].name, 0, BANK_MACRO_NAME_LEN) == nullptr) fuzz::fault("name not terminated");
        if (memchr(bank_macros[i].macro, 0, BANK_MACRO_TEXT_LEN) == nullptr) fuzz::fault("macro not terminated");
        if (!bank_macros[i].name[0] || !bank_macros[i].macro[0]) fuzz::fault("an empty entry");
    }
    return 0;
}
