#include "driver/backends/backends.h"
namespace quavero::drv {
void register_jack_backend() {}
}
