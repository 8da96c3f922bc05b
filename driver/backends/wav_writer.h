#pragma once
// A 16-bit stereo PCM WAV file written as it grows; close() fills in the sizes.
#include <cstdint>
#include <cstdio>
#include <string>

namespace quavero::drv {

class WavWriter {
public:
    ~WavWriter() { close(); }
    bool open(const std::string& path, int sample_rate);
    // Converts without dither, so that a render is the same on every run.
    bool write(const float* left, const float* right, int n);
    bool close();
    bool is_open() const { return file_ != nullptr; }
    std::int64_t frames() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    int rate_ = 48000;
};

} // namespace quavero::drv
