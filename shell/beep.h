#pragma once
// The program's one beep, counted so that tests can see it.

namespace quavero {

void Beep();
// Beeps since the program started.
int BeepCount();

} // namespace quavero
