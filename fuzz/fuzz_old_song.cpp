// Song files of the older format.
#include "files/old_song.h"
#include "files/song_file.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fresh_song();
    const int r = load_old_song_bytes(data, size, "fuzz");
    // This comes before the result is looked at, because a refused file must leave a sound song
    // too.
    fuzz::check_song();
    if (r == 1) {
        const std::vector<std::uint8_t> saved = serialize_song();
        // What the old reader built must also satisfy the current format.
        if (load_song_bytes(saved.data(), saved.size(), "again") != 1) fuzz::fault("converted song does not load");
    }
    return 0;
}
