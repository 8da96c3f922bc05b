/*
 * Registers the four backends once per process; the static initializer makes repeated or
 * simultaneous calls harmless.
 */
#include "driver/backends/backends.h"

#include "driver/driver.h"

namespace quavero {
void drv_register_backends() {
    static const bool done = [] {
        drv::register_synth_backend();
        drv::register_offline_backend();
        drv::register_jack_backend();
        drv::register_alsa_backend();
        return true;
    }();
    (void)done;
}
} // namespace quavero
