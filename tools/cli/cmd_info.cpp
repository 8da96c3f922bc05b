// quavero-cli info FILE: the song in a few lines.
#include <algorithm>
#include <cstdio>

#include "conductor/conductor.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

// Milliseconds from the start to `tick` through the tempo map.
double ticks_to_ms(std::uint32_t tick) {
    double ms = 0;
    std::uint32_t at = 0;
    std::uint16_t tempo = cond_first_tempo();
    // A zero tempo falls through to the header's tempo and then to 120, because the tempo is a
    // divisor below.
    if (tempo == 0) tempo = song_header.tempo ? song_header.tempo : 120;
    const CondEvent* c = cond_table();
    // The table has to be in time order: the loop stops at the first entry at or after `tick`, and
    // the unsigned differences below would wrap if time went back.
    for (int i = 0; i < cond_count && c[i].type != COND_END && c[i].time < tick; ++i) {
        if (c[i].type != COND_TEMPO && c[i].type != COND_RAMP) continue;
        // Adds the stretch up to this point at the tempo in force before it. At tempo 120 and
        // resolution 192, 384 ticks add 1000 ms.
        ms += (c[i].time - at) * 60000.0 / (tempo * double(song_header.resolution));
        at = c[i].time;
        // A zero value leaves the previous tempo running.
        if (c[i].value) tempo = c[i].value;
    }
    return ms + (tick - at) * 60000.0 / (tempo * double(song_header.resolution));
}

// The channel (1-based) that all the track's channel messages share, or 0
// when they use several or there are none.
int events_channel(int track) {
    int channel = 0;
    // The last event is left out. Writing i + 1 keeps a count of 0 from wrapping.
    for (std::uint32_t i = 0; i + 1 < patinfo[track].num_events; ++i) {
        const Event& e = patinfo[track].begaddr[i];
        // Only statuses 0x80 to 0xEF carry a channel in the low four bits; 0x93 gives channel 4.
        if (e.status < 0x80 || e.status >= 0xF0) continue;
        const int c = (e.status & 0x0F) + 1;
        if (channel && c != channel) return 0;
        channel = c;
    }
    return channel;
}

} // namespace

int run_info(const Args& args) {
    if (!start_session(args)) return EXIT_FAILED;
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    std::uint32_t end = 0;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const std::uint32_t track_end_time = track_last(t)->time; // a copy: the record is packed
        end = std::max(end, track_end_time);
    }
    const BarBeatTick pos = ticks_to_bbt(end);
    // Bars count from 1, and a started bar counts whole: an end exactly at bar 5 gives 4 bars, one
    // tick later 5.
    const std::uint32_t bars = pos.bar - 1 + ((pos.beat > 1 || pos.tick > 0) ? 1 : 0);
    const auto ms = static_cast<unsigned long long>(ticks_to_ms(end));
    std::printf("Length: %u bars, %llu:%02llu.%03llu (%u ticks)\n", bars, ms / 60000, ms / 1000 % 60, ms % 1000, end);
    std::printf("Tempo: %u", song_header.tempo);
    int changes = 0;
    for (int i = 0; i < cond_count; ++i)
        if (cond_table()[i].type == COND_TEMPO && cond_table()[i].time > 0) ++changes;
    if (changes) std::printf(" (%d tempo points after the start)", changes);
    std::printf("\nMeter: %u/%u", song_header.meter_beats, song_header.meter_beat_len);
    // Starts at 1 because the header's meter has already been printed.
    for (int i = 1; i < meter_count; ++i) std::printf(", %u/%u from bar %u", meter_map[i].beats, meter_map[i].value, meter_map[i].bar);
    std::printf("\nTracks:\n");
    for (int t = 0; t < NUM_TRACKS; ++t) {
        // A lone event is the last one, which the printed count leaves out too.
        if (patinfo[t].num_events <= 1) continue;
        const TrackRecord& r = track_records[t];
        char ch[8];
        // The track's own channel wins; with 0 there, its events decide.
        const int shared = r.channel ? r.channel : events_channel(t);
        if (shared) std::snprintf(ch, sizeof ch, "%d", shared);
        else std::snprintf(ch, sizeof ch, "---");
        std::printf("  %2d  %-20.20s  channel %-3s  %6u events  ends %s\n", t + 1, r.name, ch,
                    patinfo[t].num_events - 1, format_position(track_last(t)->time).c_str());
    }
    return EXIT_OK;
}

} // namespace quavero::cli
