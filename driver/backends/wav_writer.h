#pragma once
// A 16-bit stereo PCM WAV file written as it grows. It takes the place of
// the file at its path only when closed: until then an older file there is
// untouched, and an abandoned or failed render leaves nothing behind.
#include <cstdint>
#include <string>

#include "files/file_io.h"

namespace quavero::drv {

class WavWriter {
public:
    ~WavWriter() { abandon(); }
    bool open(const std::string& path, int sample_rate);
    // Converts without dither, so that a render is the same on every run.
    bool write(const float* left, const float* right, int n);
    // Fills in the sizes and puts the file in place; false (and nothing
    // changed at the path) when any write failed.
    bool close();
    // Drops what was written; the path keeps what it had.
    void abandon();
    bool is_open() const { return file_.is_open(); }
    std::int64_t frames() const { return frames_; }
    // The errno value of the first failure.
    int error() const { return error_; }

private:
    SafeFile file_;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    int error_ = 0;
    int rate_ = 48000;
};

} // namespace quavero::drv
