#pragma once
// The Options menu's settings as the engine applies them: the metronome and
// lead-in, the pre-playback and transport controls, punch in and out, the
// SMPTE counter and the toggles. The dialogs bind their controls to these.
#include <cstdint>
#include <optional>

#include "store/timebase.h"

namespace quavero {

struct MetronomeOptions {
    bool accent = false;
    bool record = false;
    bool play = false;
    int output = 1;        // 1 MIDI, 2 PC speaker
    int leadin_beats = 0;  // 0..99
    bool leadin_record = false;
    bool leadin_play = false;
};
// What the dialog shows: the driver's accent, output and lead-in beats, the
// header's flags.
MetronomeOptions metronome_options();
// Stores the values in the dialog's order; 0 with "Out of Range." when a
// value is outside its range (nothing changed then).
int apply_metronome_options(const MetronomeOptions& o);

struct ControlOptions {
    bool chase = false, zero = false, programs = false, volume = false, pan = false;
    bool start_enabled = false;
    BarBeatTick start{1, 1, 0};
    bool stop_enabled = false;
    BarBeatTick stop{1, 1, 0};
    bool auto_rewind = false;
    bool punch_enabled = false;
    BarBeatTick punch_in{1, 1, 0};
    BarBeatTick punch_out{1, 1, 0};
};
struct Region {
    std::uint32_t start, end;
};
// The dialog's values; the punch times are preset to the marked region
// when there is one, else to tick 0.
ControlOptions control_options(const std::optional<Region>& marked);
// 0 with "Out of Range." when a time field is out of range (bar 1..999,
// beat 1..the first meter's beats, tick below the first meter's beat
// length); the header is changed only when all are valid.
int apply_control_options(const ControlOptions& o);
// 1 when the position's fields are within the dialog's ranges.
bool time_fields_valid(const BarBeatTick& pos);

// Sixteen flags, channel 1 first.
void set_channel_filter(const bool (&on)[16]);

// The SMPTE counter: the driver's own frame count while it follows MTC
// (sync 2), else the song position at the chosen frame rate.
extern bool smpte_relative;
Smpte smpte_counter();

// The toggles; each returns the new state.
bool toggle_midi_echo();
bool toggle_overdub();
// Refused while the sequencer runs (the state is returned unchanged).
bool toggle_record_tempo();
bool toggle_multi_track_record();
// Playback on or off; either way the engine re-cues.
bool toggle_disable_playback();

} // namespace quavero
