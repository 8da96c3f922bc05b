// Setup files.
#include "files/setup_file.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fresh_song();
    load_setup_bytes(data, size);
    fuzz::check_song();
    if (instrument_file[INSTRUMENT_NAME_LEN - 1] != 0) fuzz::fault("database name unterminated");
    new_song(); // the default header must make a sound song
    fuzz::check_song();
    return 0;
}
