#include "edit/event_filter.h"

#include "edit/filter_check.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

EventFilter event_filter;

bool filter_accepts(const Event& e) {
    // The event must lie in a track array: its length is read from the
    // events after it.
    return detail::filter_check(
        event_filter, e, [&] { return note_length(&e); },
        [&] {
            // The position in the event's own bar: bars before a meter
            // change need not be whole bars of the new meter.
            const BarBeatTick b = ticks_to_bbt(e.time);
            const Meter m = meter_at_bar(b.bar);
            const std::int32_t beat = beat_length(m.value);
            return detail::BarPlace{(b.beat - 1) * beat + b.tick, beat, beat * m.beats};
        });
}

} // namespace quavero
