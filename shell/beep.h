#pragma once
// The program's one beep (a refused command, a full view table). Counted,
// so that tests can see it without a sound device.
namespace quavero {

void Beep();
// Beeps since the program started (or since the last reset).
int beep_count();
inline int BeepCount() { return beep_count(); }
void reset_beep_count();

} // namespace quavero
