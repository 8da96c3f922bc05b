#pragma once
// The timing and transform commands of the Edit menu, callable without their
// dialogs. Each works on the selected tracks within the marked regions and the
// event filter, refuses while the sequencer runs, takes its undo snapshot,
// marks the song modified, sorts what it changed and tells the views.
// Each returns 1 when done, 0 when refused (its message shown, nothing
// changed, no snapshot).
#include <cstdint>

#include "store/event.h"

namespace quavero {

enum QuantizeMethod { QUANTIZE_COHERENT = 1, QUANTIZE_NOTE_ON = 2, QUANTIZE_DURATION = 3 };

// Quantizes one note in place (off may be null). Grid 0 leaves it alone.
// False when a time would pass the 32-bit range (the times are then clamped).
bool quantize_note(Event* on, Event* off, std::uint32_t grid, int method, int strength);

int quantize_notes(std::uint32_t grid, int method, int strength);
// amount in percent (1..250), beat length in ticks.
int swing_notes(int amount_percent, std::uint32_t beat);
// Humanize draws from a generator seeded from the clock at start.
void humanize_seed(std::uint32_t seed);
int humanize_notes(int velocity_range, int position_range, int duration_range);

int slide_events(std::int64_t amount);
// time and duration in percent (0..999).
int scale_lengths(int duration_percent, int time_percent);
int rechannel_events(int channel); // 0..15
int retrograde_notes();
int transpose_by(int semitones);
int set_pitch(int key);
int map_pitches(int from_low, int from_high, int to_low, int to_high);

enum RemapKind { REMAP_CONTROLLER = 0, REMAP_AFTER_TOUCH = 1, REMAP_PITCH_BEND = 2 };
int remap_events(int source_kind, int destination_kind, int source_controller, int destination_controller);

// The fixed name of a controller number 0..127.
const char* controller_name(int number);

} // namespace quavero
