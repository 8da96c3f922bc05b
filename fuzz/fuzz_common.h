#pragma once
// Shared set-up of the fuzz targets: a silent message sink, the song as the
// program has it after start-up, and the invariants every reader must keep.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/song_state.h"
#include "platform/messages.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero::fuzz {

class SilentSink : public MessageSink {
public:
    void show(const Message&) override {}
    Answer ask(const Message&, Buttons) override { return Answer::No; }
};

inline void start_up() {
    static SilentSink sink;
    set_message_sink(&sink);
    song_header = new_song_header();
    default_song_header = song_header;
    init_tracks();
    meter_map_init(song_header.meter_beats, song_header.meter_beat_len);
    cond_init();
    select_only(0);
}

// A fresh empty song before each input.
inline void fresh_song() {
    drv_reset_params();
    default_song_header = new_song_header();
    new_song();
    select_only(0);
}

[[noreturn]] inline void fault(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What a reader must leave, whatever it was given.
inline void check_song() {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const PatInfo& pi = patinfo[t];
        if (pi.num_events < 1 || pi.num_events > MAX_EVENTS) fault("event count");
        if (!is_data_end(pi.begaddr[pi.num_events - 1])) fault("end marker last");
        for (std::uint32_t i = 0; i + 1 < pi.num_events; ++i) {
            const Event& e = pi.begaddr[i];
            if (e.status < 0x80 || is_data_end(e)) fault("event status");
            if (i && e.time < pi.begaddr[i - 1].time) fault("time order");
        }
    }
    if (cond_count < 1 || cond_count > COND_MAX || cond_table()[cond_count - 1].type != COND_END) fault("conductor end");
    if (meter_count < 1 || meter_count > METER_MAX || meter_map[0].bar != 1) fault("meter map");
}

} // namespace quavero::fuzz
