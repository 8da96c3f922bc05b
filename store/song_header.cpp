/*
 * Builds a new song's settings from the driver's current parameters and fixed defaults, and holds
 * the live header.
 */
#include "store/song_header.h"

#include "driver/driver.h"

namespace quavero {

SongHeader song_header = new_song_header();

SongHeader new_song_header() {
    // Zeroes the whole table, reserved bytes included, so fields not set below are 0.
    SongHeader h{};
    h.tempo = static_cast<std::uint16_t>(drv_get(DP_TEMPO));
    h.tempo_min = 1;
    h.tempo_max = 300;
    h.meter_beats = static_cast<std::uint16_t>(drv_get(DP_BEATS));
    const std::int32_t beat_len = drv_get(DP_BEAT_LEN);
    // 1920 ticks make a whole note: a beat of 240 ticks gives 8, one of 480 gives 4. Zero or less
    // falls back to 4 instead of dividing.
    h.meter_beat_len = static_cast<std::uint16_t>(beat_len > 0 ? 1920 / beat_len : 4);
    h.leadin_beats = static_cast<std::uint16_t>(drv_get(DP_LEADIN_BEATS) & 0xFFFF);
    h.metro_accent = static_cast<std::uint16_t>(drv_get(DP_METRO_ACCENT));
    h.metro_output = static_cast<std::uint16_t>(drv_get(DP_METRO_OUTPUT));
    for (auto& f : h.chan_filter) f = 1;
    h.overdub = 1;
    h.midi_echo = 5;
    h.resolution = RESOLUTION;
    h.reserved86[120 - 86] = 1; // the defaults hold 0 at offset 118 and 1 at 120
    h.chase_controllers = 1;
    h.zero_controllers = 1;
    h.send_programs = 0;
    h.send_volume = 1;
    h.send_pan = 1;
    return h;
}

} // namespace quavero
