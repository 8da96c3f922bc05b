#pragma once
// The one open driver of the process (the program opens it once).
#include <vector>

#include "driver/scheduler.h"

namespace quavero::drv {

// nullptr while no real driver is open (closed, or the silent driver).
Scheduler* current_scheduler();
std::vector<Backend*> current_backends();

} // namespace quavero::drv
