// The SZDD expander: any stream expands to at most its declared length or
// is refused; streaming in small pieces gives the same as in one piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/szdd.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace install;
    std::vector<std::uint8_t> whole;
    const Expand a = expand_buffer(data, size, whole);
    // Again in pieces of 1 to 7 bytes, the source size unknown.
    std::vector<std::uint8_t> pieces;
    std::size_t pos = 0;
    const ReadFn read = [&](std::uint8_t* buf, std::size_t n) -> long {
        n = std::min({n, size - pos, static_cast<std::size_t>(1 + pos % 7)});
        if (n) std::memcpy(buf, data + pos, n);
        pos += n;
        return static_cast<long>(n);
    };
    const WriteFn write = [&](const std::uint8_t* buf, std::size_t n) {
        pieces.insert(pieces.end(), buf, buf + n);
        if (pieces.size() > (std::size_t{1} << 31)) fault("unbounded output");
        return true;
    };
    const Expand b = expand_stream(read, write);
    if (size >= 14 && std::memcmp(data, "SZDD\x88\xF0\x27\x33", 8) == 0) {
        const std::uint32_t len = static_cast<std::uint32_t>(data[10]) | static_cast<std::uint32_t>(data[11]) << 8 |
                                  static_cast<std::uint32_t>(data[12]) << 16 |
                                  static_cast<std::uint32_t>(data[13]) << 24;
        if (a == Expand::Ok && whole.size() != len) fault("length");
        // Without the size the streaming pass may run longer before it
        // finds the end, but both agree on good input.
        if (a == Expand::Ok && (b != Expand::Ok || pieces != whole)) fault("pieces differ");
    } else if (a == Expand::Ok && (b != Expand::Ok || pieces != whole)) {
        fault("plain copy differs");
    }
    if (a == Expand::Ok && size < 4 && whole != std::vector<std::uint8_t>(data, data + size)) fault("plain");
    return 0;
}
