#include "notation/note_names.h"

#include <cstring>

namespace quavero {
namespace {

constexpr int NAME_BYTES = 6; // "E#-2" and the NUL, with room to spare
using NameTexts = std::array<std::array<char, NAME_BYTES>, NOTE_NAME_COUNT>;

constexpr const char* SHARP_CLASSES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* FLAT_CLASSES[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

constexpr void write_name(std::array<char, NAME_BYTES>& out, const char* pitch_class, int key, int octave_shift) {
    int n = 0;
    for (const char* p = pitch_class; *p; ++p) out[n++] = *p;
    if (key >= 128) {
        out[n++] = '?';
    } else {
        int octave = key / 12 - 2 + octave_shift;
        if (octave < 0) {
            out[n++] = '-';
            octave = -octave;
        }
        out[n++] = static_cast<char>('0' + octave);
    }
    out[n] = '\0';
}

constexpr NameTexts make_names(int k) {
    NameTexts t{};
    const char* const* classes = k < 8 ? SHARP_CLASSES : FLAT_CLASSES;
    for (int key = 0; key < NOTE_NAME_COUNT; ++key) {
        const int pc = key % 12;
        const char* name = classes[pc];
        // The keys with six or more accidentals spell one or two pitch
        // classes enharmonically. B# is a B: it takes the octave of the B
        // below (key 60 in C sharp major is "B#2"); Cb is a C and takes the
        // octave of the C above (key 59 in C flat major is "Cb3"). Each
        // replacement runs through the block of key 120: only Cb reaches
        // past key 127, as "Cb?" for key 131, since those keys name no octave.
        int shift = 0;
        if (pc == 5 && (k == 6 || k == 7) && key <= 125) name = "E#";
        if (pc == 0 && k == 7 && key <= 120) name = "B#", shift = -1;
        if (pc == 11 && (k == 13 || k == 14) && key <= 131) name = "Cb", shift = 1;
        if (pc == 4 && k == 14 && key <= 124) name = "Fb";
        write_name(t[key], name, key, shift);
    }
    return t;
}

constinit NameTexts texts = make_names(0);

constexpr std::array<const char*, NOTE_NAME_COUNT> make_pointers() {
    std::array<const char*, NOTE_NAME_COUNT> p{};
    for (int i = 0; i < NOTE_NAME_COUNT; ++i) p[i] = texts[i].data();
    return p;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

constinit const std::array<const char*, NOTE_NAME_COUNT> note_names = make_pointers();

void build_note_names(int key_index) {
    if (key_index < 0 || key_index > KEY_INDEX_MAX) key_index = 0;
    texts = make_names(key_index);
}

int find_note_name(std::string_view text) {
    for (int key = 0; key < NOTE_NAME_COUNT; ++key) {
        const char* name = note_names[key];
        if (std::strlen(name) != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i) same = upper(name[i]) == upper(text[i]);
        if (same) return key;
    }
    return -1;
}

} // namespace quavero
