#pragma once
// The synth's final stage: a look-ahead peak limiter on the stereo mix.
// Below its ceiling the signal passes unchanged (only delayed); a peak above
// it is met by a gain that falls smoothly during the look-ahead before it
// and recovers slowly after, so no sample ever exceeds the ceiling and the
// mix is never clipped. The result depends only on the samples: the same
// input gives the same output on every run.
#include <vector>

namespace quavero::drv {

class SynthLimiter {
public:
    static constexpr int WINDOW = 64; // frames of look-ahead (1.3 ms at 48 kHz)
    // The output lags the input by this many frames.
    static constexpr int LATENCY = WINDOW - 1;
    // -1 dBFS: headroom for the conversion to 16 bits and for players that
    // resample.
    static constexpr float CEILING = 0.891f;

    explicit SynthLimiter(int sample_rate, double release_seconds = 0.15);
    // Replaces n frames of each channel by the limited ones, LATENCY frames late.
    void process(float* left, float* right, int n);

private:
    float step(float& l, float& r);

    std::vector<float> delay_l_, delay_r_; // the last WINDOW input frames
    std::vector<float> need_;              // the gain each of them asks for
    std::vector<double> env_;              // the released minimum, averaged over WINDOW
    double env_sum_ = WINDOW;
    double release_;
    double env_last_ = 1;
    int at_ = 0;
};

} // namespace quavero::drv
