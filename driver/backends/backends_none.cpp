// The ThreadSanitizer build has no backends on outside libraries.
#include "driver/driver.h"

namespace quavero {
void drv_register_backends() {}
} // namespace quavero
