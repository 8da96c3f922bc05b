#pragma once
// The names of the keys as the current key signature spells them: shown by
// status lines and typed into the key fields of dialogs.
#include <array>
#include <string_view>

namespace quavero {

constexpr int NOTE_NAME_COUNT = 140; // keys 0..127 and 12 more named with "?"
constexpr int KEY_INDEX_MAX = 14;    // 1..7 sharps, 8..14 flats (index - 7)

// note_names[key] is the key's name ("C3" is key 60). The pointers stay put;
// the texts change with build_note_names, so a table may hold the array.
extern const std::array<const char*, NOTE_NAME_COUNT> note_names;

// Rebuilds the names for key index 0..14 (any other index counts as 0).
void build_note_names(int key_index);

// The key whose current name equals `text` in upper case ("db3" finds the
// "Db3" of a flat key), or -1.
int find_note_name(std::string_view text);

} // namespace quavero
