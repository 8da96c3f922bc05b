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

int BeepCount() { return beeps; }

} // namespace quavero
