#include "conductor/tap_tempo.h"

#include <vector>

#include "conductor/conductor.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {
namespace {

std::uint32_t tap_ticks(int beat) {
    switch (beat) {
    case 1: return 4u * RESOLUTION;
    case 2: return 2u * RESOLUTION;
    case 8: return RESOLUTION / 2;
    case 16: return RESOLUTION / 4;
    case 32: return RESOLUTION / 8;
    default: return RESOLUTION;
    }
}

// Moves the not yet moved events of one track that lie before `until` (all
// when until is 0) onto the new grid: new = base + (time - p) x scale. A
// note-on takes its note-off along, keeping its length scaled.
void move_events(int trk, std::uint32_t& cursor, std::uint32_t p, std::uint32_t base, double scale,
                 bool to_end, std::uint32_t until) {
    PatInfo& pi = patinfo[trk];
    Event* ev = pi.begaddr;
    const std::uint32_t last = pi.num_events - 1;
    for (; cursor < last; ++cursor) {
        Event& e = ev[cursor];
        // A moved note-off may now lie at or after `until` while unmoved
        // events behind it still belong to this interval: skip it, and stop
        // only at the first unmoved event of a later interval.
        if (!(e.status & 0x80)) continue;
        if (!to_end && e.time >= until) break;
        if (e.time < p) continue;
        const std::uint32_t old_time = e.time;
        Event* off = is_note_on(e) ? const_cast<Event*>(find_note_off(&e)) : nullptr;
        e.time = base + static_cast<std::uint32_t>((old_time - p) * scale);
        e.status &= 0x7F;
        if (off && (off->status & 0x80)) {
            if (off->time < old_time) report_check("note_off->time >= e->time", "tap", __LINE__);
            const std::uint32_t len = off->time - old_time;
            off->time = e.time + static_cast<std::uint32_t>(len * scale);
            off->status &= 0x7F;
        }
    }
}

} // namespace

int tap_tempo(int tap_track, int beat) {
    const std::uint32_t d = tap_ticks(beat);
    const std::uint16_t t0 = cond_first_tempo();
    const Event* first = next_note_on(patinfo[tap_track].begaddr);
    if (!first || t0 == 0) {
        show_message(S_NO_TAP_NOTES);
        return 0;
    }
    std::vector<std::uint32_t> taps;
    for (const Event* e = first; e; e = next_note_on(e + 1)) taps.push_back(+e->time); // a copy: the field is packed

    for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = 1;
    const bool have_snapshot = take_undo_snapshot("Tap Tempo") != 0;
    select_only(tap_track);
    // Without a snapshot a misfit tempo could not be taken back: stop first.
    if (!have_snapshot) return 0;
    mark_modified();

    std::uint32_t cursors[NUM_TRACKS] = {};
    std::uint32_t p = taps[0];
    std::uint32_t base = 0;
    double scale = 1.0;
    for (std::size_t k = 1; k < taps.size(); ++k) {
        const std::uint32_t t = taps[k];
        if (t <= p) continue; // a chord in the taps: the interval must be positive
        const std::uint32_t interval = t - p;
        const long f = static_cast<long>(static_cast<double>(t0) * d / interval);
        if (f < song_header.tempo_min || f > song_header.tempo_max) {
            show_message(S_CANT_FIT_TEMPO);
            undo_last();
            return 0;
        }
        // The tempo points go where the moved events now lie (base and
        // base + d - 1), so the other tracks keep the timing they were played with.
        const auto tempo = static_cast<std::uint16_t>(f);
        // The old map's points in this span would make the tempo ramp (and
        // one at `base` would keep the new point out).
        cond_delete_range(COND_TEMPO, base, base + d - 1);
        if (base == 0)
            cond_set_initial_tempo(tempo);
        else
            cond_insert(base, COND_TEMPO, tempo);
        cond_insert(base + d - 1, COND_TEMPO, tempo);
        scale = static_cast<double>(f) / t0;
        for (int trk = 0; trk < NUM_TRACKS; ++trk)
            if (trk != tap_track) move_events(trk, cursors[trk], p, base, scale, false, t);
        p = t;
        base += d;
    }
    for (int trk = 0; trk < NUM_TRACKS; ++trk) {
        if (trk == tap_track) continue;
        move_events(trk, cursors[trk], p, base, scale, true, 0);
        unmark_events(patinfo[trk].begaddr);
        sort_track(trk);
    }
    cond_regen_ramps();
    notify_song_changed(SongChange{});
    return 1;
}

} // namespace quavero
