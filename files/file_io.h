#pragma once
// Whole-file reads, bounded little- and big-endian cursors over bytes from a
// file, and saving through a temporary file so that a failed write never
// destroys the previous copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/safe_file.h"

namespace quavero {
// Writes `bytes` in place of `path` as write_file_safely does and tells the
// user what failed: the file error box when it cannot be made (unless
// `quiet_create`), "Problem writing to file." when the write failed.
bool write_file_or_report(const std::string& path, const std::vector<std::uint8_t>& bytes,
                          bool quiet_create = false);
} // namespace quavero

namespace quavero {

// Reads the whole file; false with `error` set (an errno value) when it cannot
// be opened or read, or is larger than `limit` bytes (EFBIG).
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, int& error,
                     std::size_t limit = std::size_t(1) << 30);

// A cursor over bytes that never reads past the end: a read beyond it fails
// and leaves the cursor failed for good.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return ok_ ? n_ - pos_ : 0; }
    void fail() { ok_ = false; }
    // The next n bytes, or nullptr (and failed) when fewer remain.
    const std::uint8_t* take(std::size_t n) {
        if (!ok_ || n > n_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* r = p_ + pos_;
        pos_ += n;
        return r;
    }
    bool get(void* out, std::size_t n) {
        const std::uint8_t* s = take(n);
        if (s) std::memcpy(out, s, n);
        return s != nullptr;
    }
    std::uint8_t u8() {
        const std::uint8_t* s = take(1);
        return s ? s[0] : 0;
    }
    std::uint16_t u16le() {
        const std::uint8_t* s = take(2);
        return s ? static_cast<std::uint16_t>(s[0] | (s[1] << 8)) : 0;
    }
    std::uint32_t u32le() {
        const std::uint8_t* s = take(4);
        return s ? static_cast<std::uint32_t>(s[0] | (s[1] << 8) | (s[2] << 16) | (std::uint32_t(s[3]) << 24)) : 0;
    }
    std::uint16_t u16be() {
        const std::uint8_t* s = take(2);
        return s ? static_cast<std::uint16_t>((s[0] << 8) | s[1]) : 0;
    }
    std::uint32_t u32be() {
        const std::uint8_t* s = take(4);
        return s ? static_cast<std::uint32_t>((std::uint32_t(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3]) : 0;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian values to a byte buffer.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // Grow, then copy: GCC 12 at -O3 misreads vector::insert of a range
    // after a few push_backs as an overflow, and this is no slower.
    void put(const void* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = out_.size();
        out_.resize(at + n);
        std::memcpy(out_.data() + at, p, n);
    }
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16le(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    std::vector<std::uint8_t>& buffer() { return out_; }

private:
    std::vector<std::uint8_t>& out_;
};

// Copies a fixed text field, keeping the bytes up to the first NUL and
// zeroing the rest; the last byte is always NUL.
void copy_fixed_text(char* dst, const char* src, std::size_t size);

// Where to cut `size` bytes of text to at most `max`: before a UTF-8
// character that would be split, else at `max` (Latin-1 text has one byte a
// character, so bytes that do not form a UTF-8 sequence are cut at `max`).
std::size_t utf8_cut_point(const char* text, std::size_t size, std::size_t max);
// `text` cut to at most `max` bytes that way.
std::string cut_utf8(const std::string& text, std::size_t max);

// The file name part of a path ("a/b.sng" -> "b.sng").
std::string base_name(const std::string& path);
// The name's extension in lower case, without the dot ("" when none).
std::string lower_extension(const std::string& name);

} // namespace quavero
