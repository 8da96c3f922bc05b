// Expanding mscompress output, hand-made streams, and every way a stream
// can be damaged.
#include <gtest/gtest.h>

#include <random>

#include "install/fsops.h"
#include "install/szdd.h"
#include "tmpdir.h"

namespace install {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The standard fixes what mt19937 yields for a seed, so the same n and seed give the same text on
// each run. The last piece may run past n, and the resize cuts it off.
std::string sample(std::size_t n, unsigned seed) {
    // Text with repeats (so references occur) and random stretches.
    std::mt19937 rng(seed);
    std::string out;
    const char* words[] = {"tempo ", "track ", "note ", "velocity ", "\n", "   "};
    while (out.size() < n) {
        if (rng() % 4 == 0)
            for (int i = 0; i < 20; ++i) out.push_back(static_cast<char>(rng()));
        else
            out += words[rng() % 6];
    }
    out.resize(n);
    return out;
}

// Builds the 14 bytes before the compressed data: eight signature bytes, the mode, a zero, then
// the length with its low byte first, so 3 becomes 03 00 00 00. The length is only a claim;
// nothing here ties it to the body.
Bytes header(std::uint32_t length, char mode = 'A') {
    Bytes h = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, static_cast<std::uint8_t>(mode), 0};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return h;
}

TEST(Szdd, MscompressOutputExpandsToTheOriginal) {
    test::TempDir dir;
    for (std::size_t n : {16u, 4095u, 4096u, 4097u, 100000u}) {
        const std::string original = sample(n, static_cast<unsigned>(n));
        const std::string packed = test::mscompress(dir, original);
        // The helper returns an empty string when the command fails, so a missing tool ends the
        // test here instead of looking like a bad expansion.
        ASSERT_FALSE(packed.empty()) << "mscompress missing";
        Bytes out;
        ASSERT_EQ(expand_buffer(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), out), Expand::Ok)
            << n;
        EXPECT_EQ(std::string(out.begin(), out.end()), original) << n;
        // The same through the file copy, which streams.
        test::write_file(dir / "src", packed);
        ASSERT_EQ(copy_file(dir / "src", dir / "dest", nullptr), Copy::Ok);
        EXPECT_EQ(test::read_file(dir / "dest"), original) << n;
        if (n == 4097) test::save_seed("szdd", "4097.bin", packed);
    }
}

TEST(Szdd, HandMadeStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        std::string expanded;
    };
    auto with = [](std::uint32_t len, Bytes body) {
        Bytes b = header(len);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    // Control bits are read from the lowest up, 1 for a literal and 0 for a two-byte reference, so
    // 0x03 is two literals, then a reference. F0 F3 means position 0xFF0, where the first output
    // byte was stored, and length 3 + 3 = 6. F0 FF means length 18, of which the declared 4 leaves
    // room for 2.
    const Case cases[] = {
        {"empty", with(0, {}), ""},
        {"literals", with(3, {0x07, 'a', 'b', 'c'}), "abc"},
        // A reference into the window before anything was written: spaces.
        {"initial spaces", with(3, {0x00, 0x00, 0x00}), "   "},
        // Overlapping reference: "ab" then 6 more from 2 back.
        {"overlap", with(8, {0x03, 'a', 'b', 0xF0, 0xF3}), "abababab"},
        // Stops at the declared length even inside a reference.
        {"stop at length", with(4, {0x03, 'a', 'b', 0xF0, 0xFF}), "abab"},
        {"plain", bytes("not compressed at all"), "not compressed at all"},
        {"plain, short", bytes("SZ"), "SZ"},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(expand_buffer(c.stream.data(), c.stream.size(), out), Expand::Ok) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expanded) << c.what;
    }
    // Index 3 must stay the overlap case; a case put in before it would save another stream under
    // this name.
    test::save_seed("szdd", "overlap.bin", std::string(cases[3].stream.begin(), cases[3].stream.end()));
}

TEST(Szdd, EveryTruncationFails) {
    test::TempDir dir;
    const std::string packed = test::mscompress(dir, sample(3000, 7));
    // With an empty result the loop below would check nothing and still pass. Past 14 bytes, the
    // cuts fall both in the header and in the body.
    ASSERT_GT(packed.size(), 14u);
    Bytes out;
    // Starts at four bytes, the shortest cut that holds all of "SZDD"; the two-byte "SZ" counts as
    // plain data above. The full size is left out because that stream is whole.
    for (std::size_t n = 4; n < packed.size(); ++n)
        EXPECT_EQ(expand_buffer(reinterpret_cast<const std::uint8_t*>(packed.data()), n, out), Expand::Damaged) << n;
}

TEST(Szdd, DamagedHeaders) {
    Bytes bad_mode = header(3, 'B');
    bad_mode.insert(bad_mode.end(), {0x07, 'a', 'b', 'c'});
    Bytes short_header = header(3);
    // Twelve bytes leave two of the four length bytes.
    short_header.resize(12);
    Bytes out;
    EXPECT_EQ(expand_buffer(bad_mode.data(), bad_mode.size(), out), Expand::Damaged);
    EXPECT_EQ(expand_buffer(short_header.data(), short_header.size(), out), Expand::Damaged);
    // A length no stream of this size can reach fails before any output.
    Bytes huge = header(0xFFFFFFFF);
    // These 100 bytes can yield at most 846. A control byte with eight references takes 17 bytes
    // and gives 8 * 18 = 144, so five groups give 720 and the last 15 bytes give 126.
    huge.insert(huge.end(), 100, 0x00);
    std::size_t written = 0;
    std::size_t pos = 0;
    const ReadFn read = [&](std::uint8_t* buf, std::size_t n) -> long {
        n = std::min(n, huge.size() - pos);
        std::copy_n(huge.data() + pos, n, buf);
        pos += n;
        return static_cast<long>(n);
    };
    const WriteFn write = [&](const std::uint8_t*, std::size_t n) {
        written += n;
        return true;
    };
    EXPECT_EQ(expand_stream(read, write, huge.size()), Expand::Damaged);
    EXPECT_EQ(written, 0u);
}

TEST(Szdd, ReadAndWriteErrorsAreTold) {
    const Bytes stream = [] {
        Bytes b = header(3);
        b.insert(b.end(), {0x07, 'a', 'b', 'c'});
        return b;
    }();
    int calls = 0;
    const ReadFn failing_read = [&](std::uint8_t* buf, std::size_t) -> long {
        // The first call delivers 10 bytes, less than the 14-byte header, so the expander has to
        // ask again and meets the -1.
        if (calls++) return -1;
        std::copy_n(stream.data(), 10, buf);
        return 10;
    };
    EXPECT_EQ(expand_stream(failing_read, [](const std::uint8_t*, std::size_t) { return true; }), Expand::ReadError);
    std::size_t pos = 0;
    const ReadFn read = [&](std::uint8_t* buf, std::size_t n) -> long {
        n = std::min(n, stream.size() - pos);
        std::copy_n(stream.data() + pos, n, buf);
        pos += n;
        return static_cast<long>(n);
    };
    // This reader hands over the whole valid stream, so the refused write is the only failure left
    // to report.
    EXPECT_EQ(expand_stream(read, [](const std::uint8_t*, std::size_t) { return false; }), Expand::WriteError);
}

} // namespace
} // namespace install
