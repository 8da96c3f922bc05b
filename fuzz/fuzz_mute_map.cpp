// Mute map files.
#include "files/setup_file.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fresh_song();
    // The result is dropped: play states must be in range whether the bytes were taken or refused.
    load_mute_map_bytes(data, size);
    for (const auto& r : track_records)
        if (r.play_status > PLAY_MUTE) fuzz::fault("play status");
    return 0;
}
