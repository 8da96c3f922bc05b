#pragma once
// One FluidSynth instance with a frame-stamped event list: render() plays
// each event at its frame, whatever the size of the blocks asked for. The
// mix goes through the limiter, so it never clips; its output is
// SynthLimiter::LATENCY frames late.
// FluidSynth itself starts voices only on its internal 64-frame grid, so an
// event sounds at the grid frame nearest to its own (within 32 frames,
// 0.67 ms at 48 kHz).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/backend.h"
#include "driver/backends/synth_limiter.h"
#include "driver/ring.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace quavero::drv {

constexpr int SYNTH_GRID = 64;

struct FrameEvent {
    std::int64_t frame;
    std::uint8_t bytes[3];
    std::uint8_t length;
    std::uint16_t sysex; // index into the sysex store (length 0), else 0xFFFF
    std::uint32_t gen = 0; // events of an older generation after the cut are dropped
};

class SynthCore {
public:
    // Empty `error` on success. `cores` > 1 renders the voices on that many
    // threads (the mix is the same on every run).
    SynthCore(const std::string& soundfont, int sample_rate, double gain, bool effects, int cores, std::string& error);
    ~SynthCore();
    SynthCore(const SynthCore&) = delete;
    SynthCore& operator=(const SynthCore&) = delete;

    int sample_rate() const { return rate_; }
    std::int64_t frame_of(std::int64_t ns) const { return frames_of_ns(ns, rate_); }
    // Applies one message now (no rendering).
    void apply(const std::uint8_t* bytes, std::size_t n);
    // Renders `n` frames from frame `first`, applying the events of `events`
    // (sorted by frame) that fall before each frame; returns how many events were used.
    std::size_t render(std::int64_t first, int n, float* left, float* right, const FrameEvent* events,
                       std::size_t count, const std::vector<std::vector<std::uint8_t>>* sysex);
    void all_notes_off();
    _fluid_synth_t* synth() { return synth_; }
    void* settings() { return settings_; }

private:
    int rate_;
    SynthLimiter limiter_;
    struct _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
};

// Quietens FluidSynth's own console output (errors come back as results).
void quiet_fluidsynth_log();

} // namespace quavero::drv
