#pragma once
// The parameter table, shared by the program's thread and the driver's
// thread (each entry is atomic).
#include <cstdint>

namespace quavero::drv {

std::int32_t param(int p);
void set_param(int p, std::int32_t value);

} // namespace quavero::drv
