/*
 * Copies a source to a sink, expanding it on the way when it opens with the eight signature bytes.
 * expand_stream takes the header byte by byte through Input, then either passes the data on as
 * read or decodes it through a 4096-byte ring window into an output buffer that is flushed in
 * pieces. expand_buffer runs the same code over memory by wrapping both ends in lambdas. Part of
 * the output may already have reached the sink when a failure is returned.
 */
#include "install/szdd.h"

#include <algorithm>
#include <cstring>

namespace install {
namespace {

constexpr std::uint8_t MAGIC[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr std::size_t HEADER = 14;
constexpr std::size_t CHUNK = 64 * 1024;
// One flag byte and eight two-byte references give at most 8 * 18 bytes.
constexpr std::uint64_t MAX_RATIO_NUM = 8 * 18, MAX_RATIO_DEN = 17;

// Buffered input over the read function.
class Input {
public:
    explicit Input(const ReadFn& read) : read_(read) {}
    // Next byte, or -1 at the end, -2 on error.
    int get() {
        if (pos_ == len_ && !fill()) return error_ ? -2 : -1;
        return buf_[pos_++];
    }
    bool error() const { return error_; }
    const std::uint8_t* data() const { return buf_ + pos_; }
    std::size_t available() const { return len_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }
    // Overwrites the buffer from its start, so call it only when everything in it is consumed. A
    // read of 0 or less leaves pos_ equal to len_, and an error sticks: later calls fail without
    // reading again.
    bool fill() {
        if (error_) return false;
        const long n = read_(buf_, sizeof buf_);
        if (n < 0) error_ = true;
        if (n <= 0) return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
    }

private:
    const ReadFn& read_;
    std::uint8_t buf_[CHUNK];
    std::size_t pos_ = 0, len_ = 0;
    bool error_ = false;
};

} // namespace

Expand expand_stream(const ReadFn& read, const WriteFn& write, std::uint64_t source_size) {
    Input in(read);
    std::uint8_t head[HEADER];
    std::size_t got = 0;
    bool mismatch = false;
    while (got < HEADER) {
        const int c = in.get();
        if (c == -2) return Expand::ReadError;
        if (c < 0) break;
        head[got++] = static_cast<std::uint8_t>(c);
        // Not compressed: everything read so far is plain data.
        if (got <= sizeof MAGIC && head[got - 1] != MAGIC[got - 1]) {
            mismatch = true;
            break;
        }
    }
    const bool compressed = got >= sizeof MAGIC && std::memcmp(head, MAGIC, sizeof MAGIC) == 0;
    // A file that is the signature's beginning and nothing else is a cut one.
    if (!compressed && !mismatch && got >= 4) return Expand::Damaged;
    if (!compressed) {
        // The byte that broke the match is in head too: for "SZX" got is 3, and all three bytes go
        // out before the rest of the buffer. An empty source writes nothing and is Ok.
        if (got && !write(head, got)) return Expand::WriteError;
        for (;;) {
            if (in.available()) {
                if (!write(in.data(), in.available())) return Expand::WriteError;
                in.consume(in.available());
            }
            if (!in.fill()) return in.error() ? Expand::ReadError : Expand::Ok;
        }
    }
    // The count is tested first because head[8] is unset when the source ends right after the
    // signature.
    if (got < HEADER || head[8] != 'A') return Expand::Damaged;
    const std::uint32_t length = static_cast<std::uint32_t>(head[10]) | static_cast<std::uint32_t>(head[11]) << 8 |
                                 static_cast<std::uint32_t>(head[12]) << 16 |
                                 static_cast<std::uint32_t>(head[13]) << 24;
    if (source_size != UINT64_MAX) {
        const std::uint64_t payload = source_size > HEADER ? source_size - HEADER : 0;
        // A 31-byte source has 17 bytes of payload, so the limit is 17 * 144 / 17 + 18 = 162 and a
        // declared length of 163 is refused before any output.
        if (length > payload * MAX_RATIO_NUM / MAX_RATIO_DEN + 18) return Expand::Damaged;
    }

    std::uint8_t window[4096];
    // References are absolute window positions, not distances, and may name places not written
    // yet; those must read as spaces. Writing starts at 4080.
    std::memset(window, ' ', sizeof window);
    unsigned wpos = 4096 - 16;
    std::vector<std::uint8_t> out(CHUNK);
    std::size_t olen = 0;
    std::uint64_t remaining = length;
    auto flush = [&] {
        const bool ok = olen == 0 || write(out.data(), olen);
        olen = 0;
        return ok;
    };
    auto put = [&](std::uint8_t b) {
        window[wpos] = b;
        wpos = (wpos + 1) & 4095;
        out[olen++] = b;
        --remaining;
    };
    while (remaining) {
        const int flags = in.get();
        if (flags < 0) return flags == -2 ? Expand::ReadError : Expand::Damaged;
        for (int bit = 0; bit < 8 && remaining; ++bit) {
            // Makes room for the longest item, 18 bytes, since put() checks no bounds itself.
            if (olen + 18 > out.size() && !flush()) return Expand::WriteError;
            if (flags & (1 << bit)) {
                const int c = in.get();
                if (c < 0) return c == -2 ? Expand::ReadError : Expand::Damaged;
                put(static_cast<std::uint8_t>(c));
            } else {
                const int lo = in.get();
                const int hi = lo < 0 ? lo : in.get();
                if (hi < 0) return hi == -2 ? Expand::ReadError : Expand::Damaged;
                // The high nibble of hi extends the position and the low one holds the count less
                // 3: lo F0, hi F2 gives position 0xFF0 (4080) and 5 bytes.
                unsigned from = static_cast<unsigned>(lo | ((hi & 0xF0) << 4));
                unsigned n = static_cast<unsigned>((hi & 0x0F) + 3);
                // Copies byte by byte because the source may run into bytes this same reference
                // writes: starting one behind wpos repeats the last byte. Testing remaining cuts a
                // reference at the declared length and keeps the counter from wrapping below zero.
                while (n-- && remaining) {
                    put(window[from]);
                    from = (from + 1) & 4095;
                }
            }
        }
    }
    return flush() ? Expand::Ok : Expand::WriteError;
}

Expand expand_buffer(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t pos = 0;
    const ReadFn read = [&](std::uint8_t* buf, std::size_t n) -> long {
        // At the end this leaves n at 0, which expand_stream takes as the end of the source.
        n = std::min(n, size - pos);
        if (n) std::memcpy(buf, data + pos, n);
        pos += n;
        return static_cast<long>(n);
    };
    const WriteFn write = [&](const std::uint8_t* buf, std::size_t n) {
        out.insert(out.end(), buf, buf + n);
        return true;
    };
    return expand_stream(read, write, size);
}

} // namespace install
