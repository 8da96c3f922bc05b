// Song files: whatever loads must save and load again to the same bytes.
#include "files/song_file.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fresh_song();
    // Only files with the magic: the older format has its own target.
    if (size < 2 || data[0] != 'W' || data[1] != 'Q') return -1;
    const int r = load_song_bytes(data, size, "fuzz");
    fuzz::check_song();
    if (r == 1) {
        const std::vector<std::uint8_t> saved = serialize_song();
        if (load_song_bytes(saved.data(), saved.size(), "again") != 1) fuzz::fault("saved song does not load");
        if (serialize_song() != saved) fuzz::fault("save, load, save differs");
    }
    return 0;
}
