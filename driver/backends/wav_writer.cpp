/*
 * Streams stereo float audio to disk as interleaved little-endian 16-bit PCM behind a 44-byte
 * header. Opening writes that header with a data size of zero, each write appends frames and
 * counts them, and closing rewrites the header at offset 0 with the real sizes before committing
 * the file. A failed write is remembered: later writes are refused and the close abandons the file
 * instead of committing it.
 */
#include "driver/backends/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quavero::drv {
namespace {
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void header(std::uint8_t* h, int rate, std::uint32_t data_bytes) {
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header, plus the
    // samples.
    put32(h + 4, 36 + data_bytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, static_cast<std::uint32_t>(rate));
    put32(h + 28, static_cast<std::uint32_t>(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    put32(h + 40, data_bytes);
}
std::int16_t to_s16(float v) {
    const float c = std::clamp(v, -1.0f, 1.0f);
    // Scaling by 32767 keeps both signs symmetric: -1.0 gives -32767, and -32768 is never
    // produced.
    return static_cast<std::int16_t>(std::lrint(c * 32767.0f));
}
} // namespace

bool WavWriter::open(const std::string& path, int sample_rate) {
    abandon();
    frames_ = 0;
    failed_ = false;
    error_ = 0;
    rate_ = sample_rate;
    if (!file_.open(path, error_)) return false;
    std::uint8_t h[44];
    header(h, sample_rate, 0);
    failed_ = !file_.write(h, sizeof h, error_);
    return !failed_;
}

bool WavWriter::write(const float* left, const float* right, int n) {
    if (!file_.is_open()) return false;
    if (failed_) return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(n) * 4);
    for (int i = 0; i < n; ++i) {
        put16(&buf[static_cast<std::size_t>(i) * 4], static_cast<std::uint16_t>(to_s16(left[i])));
        put16(&buf[static_cast<std::size_t>(i) * 4 + 2], static_cast<std::uint16_t>(to_s16(right[i])));
    }
    if (!file_.write(buf.data(), buf.size(), error_)) failed_ = true;
    frames_ += n;
    return !failed_;
}

bool WavWriter::close() {
    if (!file_.is_open()) return !failed_;
    if (failed_) {
        file_.abandon();
        return false;
    }
    // The largest size a WAV header can hold; longer renders are cut there.
    const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(frames_) * 4, 0xFFFFFFFFull - 36);
    std::uint8_t h[44];
    // The cap above leaves room for the 36 that header adds, so the RIFF size tops out at
    // 0xFFFFFFFF instead of wrapping.
    header(h, rate_, static_cast<std::uint32_t>(bytes));
    if (!file_.write_at(0, h, sizeof h, error_) || !file_.commit(error_)) failed_ = true;
    file_.abandon();
    return !failed_;
}

void WavWriter::abandon() { file_.abandon(); }

} // namespace quavero::drv
