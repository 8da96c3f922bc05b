#pragma once
#include <cstdint>

namespace quavero {

// Derives a tempo map from the note-ons of `tap_track` (0-based), one per
// beat of note value `beat` (1..32), and moves the other tracks' events onto
// that beat grid. 1 on success; 0 after its message.
int tap_tempo(int tap_track, int beat);

} // namespace quavero
