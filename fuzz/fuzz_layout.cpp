// Layout files: whatever the bytes, a layout that is taken writes back to
// the very same bytes, and one that is refused says why.
#include <vector>

#include "files/layout_file.h"
#include "fuzz/fuzz_common.h"

using namespace quavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Layout l;
    std::string why;
    if (!decode_layout(data, size, l, why)) {
        if (why.empty()) fuzz::fault("a refusal without a reason");
        return 0;
    }
    if (l.views.size() > LAYOUT_MAX_VIEWS) fuzz::fault("view count");
    const std::vector<std::uint8_t> again = encode_layout(l);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) fuzz::fault("round trip");
    return 0;
}
