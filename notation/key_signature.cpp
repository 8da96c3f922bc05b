/*
 * Answers how a key signature spells, places and names each key number. The constant tables are
 * indexed by key signature 0..14, and the functions that take an index look there directly.
 * apply_key_signature makes one signature current: it stores the index, rebuilds the name strings
 * and copies the step rows. Until it has run, current is -1; current_key and current_pitch_classes
 * then answer as for 0 without building anything, while key_step and parse_note_name apply 0
 * first.
 */
#include "notation/key_signature.h"

#include <cctype>


namespace quavero {
namespace {

// Rows are key signatures, columns pitch classes from C. In row 1 (one sharp) column 6 is {4, 0,
// 1}, an F sharp that the signature already covers, so no sign is drawn; column 5 is {4, 1, 0}, an
// F that needs its natural.
const PitchClassTable pitch_tables[KEY_COUNT] = {
    {{{1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 1}, {3, 0, 0}, {4, 0, 0}, {4, 1, 1}, {5, 0, 0}, {5, 1, 1}, {6, 0, 0}, {6, 1, 1}, {7, 0, 0}}}, // 0
    {{{1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 1}, {3, 0, 0}, {4, 1, 0}, {4, 0, 1}, {5, 0, 0}, {5, 1, 1}, {6, 0, 0}, {6, 1, 1}, {7, 0, 0}}}, // 1
    {{{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {3, 0, 0}, {4, 1, 0}, {4, 0, 1}, {5, 0, 0}, {5, 1, 1}, {6, 0, 0}, {6, 1, 1}, {7, 0, 0}}}, // 2
    {{{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {3, 0, 0}, {4, 1, 0}, {4, 0, 1}, {5, 1, 0}, {5, 0, 1}, {6, 0, 0}, {6, 1, 1}, {7, 0, 0}}}, // 3
    {{{1, 1, 0}, {1, 0, 1}, {2, 1, 0}, {2, 0, 1}, {3, 0, 0}, {4, 1, 0}, {4, 0, 1}, {5, 1, 0}, {5, 0, 1}, {6, 0, 0}, {6, 1, 1}, {7, 0, 0}}}, // 4
    {{{1, 1, 0}, {1, 0, 1}, {2, 1, 0}, {2, 0, 1}, {3, 0, 0}, {4, 1, 0}, {4, 0, 1}, {5, 1, 0}, {5, 0, 1}, {6, 1, 0}, {6, 0, 1}, {7, 0, 0}}}, // 5
    {{{1, 1, 0}, {1, 0, 1}, {2, 1, 0}, {2, 0, 1}, {3, 1, 0}, {3, 0, 1}, {4, 0, 1}, {5, 1, 0}, {5, 0, 1}, {6, 1, 0}, {6, 0, 1}, {7, 0, 0}}}, // 6
    {{{0, 0, 1}, {1, 0, 1}, {2, 1, 0}, {2, 0, 1}, {3, 1, 0}, {3, 0, 1}, {4, 0, 1}, {5, 1, 0}, {5, 0, 1}, {6, 1, 0}, {6, 0, 1}, {7, 1, 0}}}, // 7
    {{{1, 0, 0}, {2, 1, 2}, {2, 0, 0}, {3, 1, 2}, {3, 0, 0}, {4, 0, 0}, {5, 1, 2}, {5, 0, 0}, {6, 1, 2}, {6, 0, 0}, {7, 0, 2}, {7, 1, 0}}}, // 8
    {{{1, 0, 0}, {2, 1, 2}, {2, 0, 0}, {3, 0, 2}, {3, 1, 0}, {4, 0, 0}, {5, 1, 2}, {5, 0, 0}, {6, 1, 2}, {6, 0, 0}, {7, 0, 2}, {7, 1, 0}}}, // 9
    {{{1, 0, 0}, {2, 1, 2}, {2, 0, 0}, {3, 0, 2}, {3, 1, 0}, {4, 0, 0}, {5, 1, 2}, {5, 0, 0}, {6, 0, 2}, {6, 1, 0}, {7, 0, 2}, {7, 1, 0}}}, // 10
    {{{1, 0, 0}, {2, 0, 2}, {2, 1, 0}, {3, 0, 2}, {3, 1, 0}, {4, 0, 0}, {5, 1, 2}, {5, 0, 0}, {6, 0, 2}, {6, 1, 0}, {7, 0, 2}, {7, 1, 0}}}, // 11
    {{{1, 0, 0}, {2, 0, 2}, {2, 1, 0}, {3, 0, 2}, {3, 1, 0}, {4, 0, 0}, {5, 0, 2}, {5, 1, 0}, {6, 0, 2}, {6, 1, 0}, {7, 0, 2}, {7, 1, 0}}}, // 12
    {{{1, 0, 0}, {2, 0, 2}, {2, 1, 0}, {3, 0, 2}, {3, 1, 0}, {4, 0, 0}, {5, 0, 2}, {5, 1, 0}, {6, 0, 2}, {6, 1, 0}, {7, 0, 2}, {8, 0, 2}}}, // 13
    {{{1, 0, 0}, {2, 0, 2}, {2, 1, 0}, {3, 0, 2}, {4, 0, 2}, {4, 1, 0}, {5, 0, 2}, {5, 1, 0}, {6, 0, 2}, {6, 1, 0}, {7, 0, 2}, {8, 0, 2}}}, // 14
};

// Treble: from B (middle line 71) over C D E F G A; bass: from D (50) over E F G A B C.
const std::int8_t step_tables[KEY_COUNT][2][7] = {
    {{0, 1, 3, 5, 6, 8, 10}, {0, 2, 3, 5, 7, 9, 10}},
    {{0, 1, 3, 5, 7, 8, 10}, {0, 2, 4, 5, 7, 9, 10}},
    {{0, 2, 3, 5, 7, 8, 10}, {0, 2, 4, 5, 7, 9, 11}},
    {{0, 2, 3, 5, 7, 9, 10}, {0, 2, 4, 6, 7, 9, 11}},
    {{0, 2, 4, 5, 7, 9, 10}, {1, 2, 4, 6, 7, 9, 11}},
    {{0, 2, 4, 5, 7, 9, 11}, {1, 2, 4, 6, 8, 9, 11}},
    {{0, 2, 4, 6, 7, 9, 11}, {1, 3, 4, 6, 8, 9, 11}},
    {{1, 2, 4, 6, 7, 9, 11}, {1, 3, 4, 6, 8, 10, 11}},
    {{-1, 1, 3, 5, 6, 8, 10}, {0, 2, 3, 5, 7, 8, 10}},
    {{-1, 1, 3, 4, 6, 8, 10}, {0, 1, 3, 5, 7, 8, 10}},
    {{-1, 1, 3, 4, 6, 8, 9}, {0, 1, 3, 5, 6, 8, 10}},
    {{-1, 1, 2, 4, 6, 8, 9}, {-1, 1, 3, 5, 6, 8, 10}},
    {{-1, 1, 2, 4, 6, 7, 9}, {-1, 1, 3, 4, 6, 8, 10}},
    {{-1, 0, 2, 4, 6, 7, 9}, {-1, 1, 3, 4, 6, 8, 9}},
    {{-1, 0, 2, 4, 5, 7, 9}, {-1, 1, 2, 4, 6, 8, 9}},
};

const char* const sharp_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const flat_names[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// -1 means that no signature has been applied, and current_steps is still all zeros.
int current = -1;
std::int8_t current_steps[2][7];

// Every table lookup by a caller's index goes through here, so a bad index reads row 0 instead of
// running off the table.
int valid_key(int k) { return k >= 0 && k < KEY_COUNT ? k : 0; }

// Key 60 gives 60 / 12 - 2 = 3 and key 0 gives -2; from 128 on the octave is "?".
std::string octave_of(int key) { return key < 128 ? std::to_string(key / 12 - 2) : std::string("?"); }

} // namespace

std::array<std::string, NOTE_NAME_COUNT> note_names;

const PitchClassTable& pitch_class_table(int key) { return pitch_tables[valid_key(key)]; }

// With one sharp, treble step 4 is 7, so the note is 71 + 7 = 78, F sharp; without a signature it
// is 6, F. One flat makes step 0 equal -1, B flat. The table spans one octave, so the caller
// reduces farther positions to 0..6 first; a d outside that range returns 0, which looks the same
// as a real step of 0.
int key_step_of(int key, int staff_kind, int d) {
    if (d < 0 || d > 6) return 0;
    return step_tables[valid_key(key)][staff_kind ? 1 : 0][d];
}

const PitchClassTable& current_pitch_classes() { return pitch_tables[current < 0 ? 0 : current]; }
int current_key() { return current < 0 ? 0 : current; }

void apply_key_signature(int k) {
    // Must come before the rest, since k indexes step_tables directly below.
    k = valid_key(k);
    current = k;
    // Index 8 is the first flat signature; 0, no signature, takes the sharp names.
    const char* const* base = k < 8 ? sharp_names : flat_names;
    for (int key = 0; key < NOTE_NAME_COUNT; ++key) {
        const int pc = key % 12;
        const char* name = base[pc];
        // The enharmonic names run "-2" .. "8" with their key's own block:
        // the last "Cb8" is key 131.
        const char* spelled = nullptr;
        // These respellings have to agree with pitch_tables: row 6 writes pitch class 5 as degree
        // 3 with a sharp, which is E#.
        if ((k == 6 || k == 7) && pc == 5) spelled = "E#";
        if (k == 7 && pc == 0) spelled = "B#";
        if ((k == 13 || k == 14) && pc == 11) spelled = "Cb";
        if (k == 14 && pc == 4) spelled = "Fb";
        if (spelled && key < 132)
            note_names[key] = std::string(spelled) + std::to_string(key / 12 - 2);
        else
            note_names[key] = std::string(name) + octave_of(key);
    }
    for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 7; ++d) current_steps[s][d] = step_tables[k][s][d];
}

int key_step(int staff_kind, int d) {
    if (current < 0) apply_key_signature(0);
    if (d < 0 || d > 6) return 0;
    return current_steps[staff_kind ? 1 : 0][d];
}

// Drops all whitespace, also inside the text, and raises only the first letter, so "bb3" becomes
// "Bb3" and finds key 70 under a flat signature. Under a sharp one that key is "A#3" and the
// result is -1. "BB3" never matches, because the second letter keeps its case.
int parse_note_name(const std::string& text) {
    if (current < 0) apply_key_signature(0);
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) t += c;
    if (t.empty()) return -1;
    // Letters case-insensitive, the flat sign 'b' after the letter kept as is.
    t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    for (int key = 0; key < NOTE_NAME_COUNT; ++key)
        if (note_names[key] == t) return key;
    return -1;
}

} // namespace quavero
