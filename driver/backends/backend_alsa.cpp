#include "driver/backends/backends.h"
namespace quavero::drv {
void register_alsa_backend() {}
}
