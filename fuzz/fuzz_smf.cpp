// Standard MIDI Files: whatever imports must export to a file that imports.
#include "files/smf.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fresh_song();
    SmfImportOptions o;
    // The last byte picks the options, so every path is reached.
    if (size > 0) {
        const std::uint8_t flags = data[size - 1];
        o.merge = flags & 1;
        o.keep_tempo = !(flags & 2);
        o.keep_meter = !(flags & 4);
        if (flags & 8) select_only(flags >> 4);
    }
    const int r = read_smf_bytes(data, size, o);
    fuzz::check_song();
    if (r == 1) {
        const std::vector<std::uint8_t> out = smf_bytes({});
        fuzz::fresh_song();
        if (read_smf_bytes(out.data(), out.size(), {}) != 1) fuzz::fault("exported file does not import");
        fuzz::check_song();
    }
    return 0;
}
