/*
 * Brings the global song state to a known start and turns plain event lists into track contents
 * and back. reset_song comes first; set_track then replaces the whole array of one track, and
 * track_events copies it out for comparison.
 */
#include "tests/support/song_fixture.h"

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/song_state.h"
#include "files/undo.h"
#include "store/sysex.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero::test {

void reset_song() {
    // File New from the driver's defaults, as the program starts.
    drv_reset_params();
    // new_song comes after the default header is set, so that it never starts from one an earlier
    // test left.
    default_song_header = new_song_header();
    new_song();
    select_only(0);
    recording_now = false;
    undo_forget();
    store_fail_allocation_after(0);
    sysex_set_handle_limit(0);
}

void set_track(int trk, const std::vector<Event>& events) {
    // One slot more than the events, for the closing DATA_END; an empty list still gives an array
    // of one.
    EventArray a = alloc_events(static_cast<std::uint32_t>(events.size() + 1));
    std::uint32_t n = 0;
    for (const auto& e : events) a.data[n++] = e;
    a.data[n++] = Event{DATA_END, 0, 0, 0, 0};
    install_track_array(trk, std::move(a), n, true);
    fix_track_end(trk);
}

void set_track(int trk, std::initializer_list<Event> events) {
    set_track(trk, std::vector<Event>(events));
}

std::vector<Event> track_events(int trk) {
    return std::vector<Event>(patinfo[trk].begaddr, patinfo[trk].begaddr + patinfo[trk].num_events);
}

Event on(std::uint32_t t, std::uint8_t key, std::uint8_t vel, std::uint8_t ch) {
    // The channel counts from 0 and must stay below 16, or it would spill into the status bits:
    // channel 9 gives 0x99.
    return make_event(static_cast<std::uint8_t>(0x90 | ch), t, key, vel);
}
Event off(std::uint32_t t, std::uint8_t key, std::uint8_t ch) {
    // A note-on with velocity 0, which MIDI defines as a note-off.
    return make_event(static_cast<std::uint8_t>(0x90 | ch), t, key, 0);
}
Event cc(std::uint32_t t, std::uint8_t num, std::uint8_t val, std::uint8_t ch) {
    return make_event(static_cast<std::uint8_t>(0xB0 | ch), t, num, val);
}

} // namespace quavero::test
