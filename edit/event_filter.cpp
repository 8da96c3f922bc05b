#include "edit/event_filter.h"

#include "edit/filter_check.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

EventFilter event_filter;

namespace {

// The position in the event's own bar: bars before a meter change need not be
// whole bars of the new meter.
detail::BarPlace place_in_bar(const Event& e) {
    const BarBeatTick b = ticks_to_bbt(e.time);
    const Meter m = meter_at_bar(b.bar);
    const std::int32_t beat = beat_length(m.value);
    return detail::BarPlace{(b.beat - 1) * beat + b.tick, beat, beat * m.beats};
}

} // namespace

bool filter_accepts(const Event& e, std::uint32_t length) {
    return detail::filter_check(
        event_filter, e, [length] { return length; }, [&] { return place_in_bar(e); });
}

bool filter_accepts(int trk, std::uint32_t i) {
    if (trk < 0 || trk >= NUM_TRACKS) return false;
    const PatInfo& pi = patinfo[trk];
    if (!pi.begaddr || i >= pi.num_events) return false;
    const Event* e = &pi.begaddr[i];
    // note_length stops at the track's end marker.
    return detail::filter_check(
        event_filter, *e, [e] { return note_length(e); }, [e] { return place_in_bar(*e); });
}

} // namespace quavero
