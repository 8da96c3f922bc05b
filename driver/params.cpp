// The driver's parameters with their defaults. Parameters are read by the
// driver thread while the program sets them, hence the atomics.
#include "driver/params.h"

#include <array>
#include <atomic>

#include "driver/driver.h"

namespace quavero {
namespace {
using Params = std::array<std::atomic<std::int32_t>, DP_PARAM_COUNT>;
void set_defaults(Params& params) {
    for (auto& p : params) p.store(0);
    params[DP_NUM_INPUTS] = 1;
    params[DP_NUM_OUTPUTS] = 1;
    params[DP_MIDI_ECHO] = 1;
    params[DP_TEMPO] = 120;
    params[DP_BEATS] = 4;
    params[DP_BEAT_LEN] = 480;
    params[DP_METRO_ACCENT] = 1;
    params[DP_METRO_OUTPUT] = 1;
    params[DP_LEADIN_BEATS] = 4;
    params[DP_METRO_CHANNEL] = 9;
    params[DP_METRO_NOTE] = 76;
    params[DP_FAST_FORWARD] = 1;
}
// Initialised on first use: other static initialisers read parameters.
Params& param_table() {
    static Params p;
    static const bool ready = (set_defaults(p), true);
    (void)ready;
    return p;
}
} // namespace

void drv_reset_params() { set_defaults(param_table()); }

namespace drv {
std::int32_t param(int p) {
    if (p < 0 || p >= DP_PARAM_COUNT) return 0;
    return param_table()[static_cast<std::size_t>(p)].load(std::memory_order_relaxed);
}
void set_param(int p, std::int32_t value) {
    if (p < 0 || p >= DP_PARAM_COUNT) return;
    param_table()[static_cast<std::size_t>(p)].store(value, std::memory_order_relaxed);
}
} // namespace drv

} // namespace quavero
