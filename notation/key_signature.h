#pragma once
// The song's key signature and what depends on it program-wide: the note
// names, the spelling and placing of each pitch class on a staff, and the
// scale steps a mouse position on a staff stands for. Constant tables; one
// key is current at a time (apply_key_signature), the note names with it.
#include <array>
#include <cstdint>
#include <string>

#include "notation/note_names.h"

namespace quavero {

constexpr int KEY_COUNT = 15;   // 0 none, 1..7 sharps, 8..14 flats (index - 7)

// How one pitch class is written in a key.
struct PitchClass {
    std::int16_t degree;     // 1 = C .. 7 = B; 0 = B of the octave below, 8 = C above
    std::uint16_t marked;    // 1 = an accidental is drawn before every such note
    std::uint8_t accidental; // 0 natural, 1 sharp, 2 flat
};
using PitchClassTable = std::array<PitchClass, 12>;

// The constant table of a key index (0..14; anything else reads key 0).
const PitchClassTable& pitch_class_table(int key);
// Semitones from the staff's middle-line key (71 treble, 50 bass) to the
// key's scale note d (0..6) diatonic steps above the middle line's letter.
int key_step_of(int key, int staff_kind, int d);

// The current key's tables (the note names are note_names, notation/note_names.h).
const PitchClassTable& current_pitch_classes();
int current_key();
// Makes key k current: note names, pitch-class table, step tables.
void apply_key_signature(int k);
// The current step table's entry; staff kind 0 treble, 1 bass; d 0..6.
int key_step(int staff_kind, int d);

} // namespace quavero
