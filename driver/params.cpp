// Placeholder driver: keeps parameters and sends nothing. The real driver
// library replaces the transport functions; the parameter defaults stay.
#include "driver/driver.h"

#include <array>
#include <cstdio>

namespace quavero {
namespace {
using Params = std::array<std::int32_t, DP_PARAM_COUNT>;
void set_defaults(Params& params) {
    params.fill(0);
    params[DP_NUM_INPUTS] = 1;
    params[DP_NUM_OUTPUTS] = 1;
    params[DP_MIDI_ECHO] = 5;
    params[DP_TEMPO] = 120;
    params[DP_BEATS] = 4;
    params[DP_BEAT_LEN] = 480;
    params[DP_METRO_ACCENT] = 1;
    params[DP_METRO_OUTPUT] = 1;
    params[DP_LEADIN_BEATS] = 4;
    params[DP_METRO_CHANNEL] = 9;
    params[DP_METRO_NOTE] = 76;
}
// Initialised on first use: other static initialisers read parameters.
Params& param_table() {
    static Params p = [] {
        Params q{};
        set_defaults(q);
        return q;
    }();
    return p;
}
} // namespace

void drv_reset_params() { set_defaults(param_table()); }

std::int32_t drv_get(int param) {
    if (param < 0 || param >= DP_PARAM_COUNT) return 0;
    return param_table()[static_cast<std::size_t>(param)];
}
void drv_set(int param, std::int32_t value) {
    if (param < 0 || param >= DP_PARAM_COUNT) return;
    param_table()[static_cast<std::size_t>(param)] = value;
}

std::int32_t drv_open(void*, DriverListener*, int kind, std::uint8_t*, std::uint8_t*) {
    return kind == DRV_SEQUENCE ? 32 : 33;
}
void drv_close(std::int32_t) {}
int drv_port_name(char* buffer, std::size_t size, int index, int) {
    if (buffer && size) std::snprintf(buffer, size, "%s Output %d", "Virtual", index + 1);
    return 1;
}
int drv_put(std::int32_t, const std::uint8_t*, int) { return 1; }
int drv_set_tempo_map(std::int32_t, const CondEvent*, std::uint16_t) { return 1; }
void drv_update_tempo_map(const CondEvent*, std::uint16_t) {}
void drv_cue(std::int32_t) {}
void drv_locate(std::int32_t, std::uint32_t tick) { param_table()[DP_POSITION] = static_cast<std::int32_t>(tick); }
void drv_locate_ms(std::int32_t, std::uint32_t) {}
int drv_start(std::int32_t) { return 0; }
void drv_stop(std::int32_t) {}
void drv_fast_forward(std::int32_t) {}
void drv_normal_speed(std::int32_t) {}
void drv_position_ack(std::int32_t) {}
void drv_thru_channel(int, int) {}
void drv_thru_port(int, int) {}

} // namespace quavero
