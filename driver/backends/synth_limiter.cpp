#include "driver/backends/synth_limiter.h"

#include <algorithm>
#include <cmath>

namespace quavero::drv {

SynthLimiter::SynthLimiter(int sample_rate, double release_seconds)
    : delay_l_(WINDOW, 0.f), delay_r_(WINDOW, 0.f), need_(WINDOW, 1.f), env_(WINDOW, 1.0),
      release_(1.0 - std::exp(-1.0 / (release_seconds * std::max(1, sample_rate)))) {}

// One frame: the gain for the frame WINDOW - 1 back is the average over the
// window of the released minimum of what the frames in the window ask for.
// Every frame in the window before a peak asks at most the peak's gain, so
// the average has reached it by the time the peak leaves the delay.
float SynthLimiter::step(float& l, float& r) {
    const float peak = std::max(std::abs(l), std::abs(r));
    need_[static_cast<std::size_t>(at_)] = peak > CEILING ? CEILING / peak : 1.f;
    float lowest = 1.f;
    for (float g : need_) lowest = std::min(lowest, g);
    const double released = std::min<double>(lowest, env_last_ + (1.0 - env_last_) * release_);
    env_last_ = released;
    env_sum_ += released - env_[static_cast<std::size_t>(at_)];
    env_[static_cast<std::size_t>(at_)] = released;
    const int oldest = (at_ + 1) % WINDOW;
    const float in_l = l, in_r = r;
    const double gain = env_sum_ / WINDOW;
    // The sum is kept by additions: a last clamp covers its rounding.
    l = std::clamp(static_cast<float>(delay_l_[static_cast<std::size_t>(oldest)] * gain), -CEILING, CEILING);
    r = std::clamp(static_cast<float>(delay_r_[static_cast<std::size_t>(oldest)] * gain), -CEILING, CEILING);
    delay_l_[static_cast<std::size_t>(at_)] = in_l;
    delay_r_[static_cast<std::size_t>(at_)] = in_r;
    at_ = oldest;
    return static_cast<float>(gain);
}

void SynthLimiter::process(float* left, float* right, int n) {
    for (int i = 0; i < n; ++i) step(left[i], right[i]);
}

} // namespace quavero::drv
