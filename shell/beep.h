#pragma once
// The one beep of the program (a refused action), counted for tests.
namespace quavero {

void Beep();
int beep_count();

} // namespace quavero
