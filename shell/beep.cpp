/*
 * Adds one to a file-local count, then has Qt sound the beep.
 */
#include "shell/beep.h"

#include <QApplication>

namespace quavero {

namespace {
int beeps = 0;
}

void Beep() {
    ++beeps;
    QApplication::beep();
}

int beep_count() { return beeps; }
void reset_beep_count() { beeps = 0; }

} // namespace quavero
