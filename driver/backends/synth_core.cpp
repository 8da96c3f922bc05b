/*
 * Turns MIDI messages stamped with frames into stereo audio through FluidSynth. The constructor
 * builds the settings, the synth and the soundfont in that order and stops at the first failure,
 * so either handle can be null and the methods check synth_ before using it. render cuts a block
 * into chunks at the event positions, calls apply between them and then limits the whole block.
 * The synth and limiter carry state from one block to the next, so each call should start at the
 * frame where the last one ended.
 */
#include "driver/backends/synth_core.h"

#include <fluidsynth.h>

#include <algorithm>

namespace quavero::drv {

void quiet_fluidsynth_log() {
    static const bool done = [] {
        // A null function makes FluidSynth discard the messages of that level.
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

SynthCore::SynthCore(const std::string& soundfont, int sample_rate, double gain, bool effects, int cores,
                     std::string& error)
    : rate_(sample_rate), limiter_(sample_rate) {
    quiet_fluidsynth_log();
    settings_ = new_fluid_settings();
    if (!settings_) {
        error = "no memory for the synth";
        return;
    }
    // FluidSynth reads these values when the synth is created, so they must be set before
    // new_fluid_synth.
    fluid_settings_setnum(settings_, "synth.sample-rate", sample_rate);
    fluid_settings_setnum(settings_, "synth.gain", gain);
    fluid_settings_setint(settings_, "synth.reverb.active", effects ? 1 : 0);
    fluid_settings_setint(settings_, "synth.chorus.active", effects ? 1 : 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", std::max(1, cores));
    synth_ = new_fluid_synth(settings_);
    if (!synth_) {
        error = "the synth could not start";
        return;
    }
    if (fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED) error = "can't load the soundfont " + soundfont;
}

SynthCore::~SynthCore() {
    // The synth uses the settings, so it is deleted before them.
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
}

void SynthCore::apply(const std::uint8_t* b, std::size_t n) {
    if (!synth_ || n == 0) return;
    const int ch = b[0] & 0x0F;
    const int d1 = n > 1 ? b[1] : 0, d2 = n > 2 ? b[2] : 0;
    switch (b[0] & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
    // A note-on with velocity 0 is a note-off in MIDI.
    case 0x90: d2 ? fluid_synth_noteon(synth_, ch, d1, d2) : fluid_synth_noteoff(synth_, ch, d1); break;
    case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth_, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth_, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
    // The low seven bits come first: data bytes 0 and 64 give 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
    case 0xF0:
        if (b[0] == 0xF0 && n >= 2) {
            // FluidSynth expects the body without its F0 and F7 frame: F0 7E 7F 09 01 F7 has six
            // bytes, and four are passed on.
            const std::size_t len = b[n - 1] == 0xF7 ? n - 2 : n - 1;
            fluid_synth_sysex(synth_, reinterpret_cast<const char*>(b + 1), static_cast<int>(len), nullptr, nullptr,
                              nullptr, 0);
        } else if (b[0] == 0xFF) {
            fluid_synth_system_reset(synth_);
        }
        break;
    }
}

void SynthCore::all_notes_off() {
    if (synth_) fluid_synth_all_notes_off(synth_, -1);
}

std::size_t SynthCore::render(std::int64_t first, int n, float* left, float* right, const FrameEvent* events,
                              std::size_t count, const std::vector<std::vector<std::uint8_t>>* sysex) {
    std::size_t used = 0;
    int done = 0;
    // The synth starts voices only at its grid frames (counted from its first
    // rendered frame): each event goes to the nearest one, so no event is
    // more than half a grid step off.
    auto grid = [](std::int64_t f) { return (f + SYNTH_GRID / 2) / SYNTH_GRID * SYNTH_GRID; };
    while (done < n) {
        while (used < count && grid(events[used].frame) <= first + done) {
            const FrameEvent& e = events[used++];
            if (e.length) apply(e.bytes, e.length);
            else if (sysex && e.sysex < sysex->size()) apply((*sysex)[e.sysex].data(), (*sysex)[e.sysex].size());
        }
        int chunk = n - done;
        // The chunk ends where the next event is due. From frame 0 with 256 frames asked, an event
        // at 100 goes to grid frame 128, giving two chunks of 128. Due events were used up above,
        // so the chunk is never empty.
        if (used < count) chunk = static_cast<int>(std::min<std::int64_t>(chunk, grid(events[used].frame) - (first + done)));
        if (synth_) fluid_synth_write_float(synth_, chunk, left + done, 0, 1, right + done, 0, 1);
        else std::fill(left + done, left + done + chunk, 0.f), std::fill(right + done, right + done + chunk, 0.f);
        done += chunk;
    }
    limiter_.process(left, right, n);
    // Events not used stay with the caller, which must pass them again for the next block.
    return used;
}

} // namespace quavero::drv
