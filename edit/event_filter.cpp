#include "edit/event_filter.h"

#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

EventFilter event_filter;

namespace {

template <typename T> bool test(std::uint16_t cond, T v, T lo, T hi) {
    switch (cond) {
    case COND_EQUAL: return v == lo;
    case COND_NOT_EQUAL: return v != lo;
    case COND_LESS: return v < lo;
    case COND_GREATER: return v > lo;
    case COND_INSIDE: return lo <= v && v <= hi;
    case COND_OUTSIDE: return v < lo || v > hi;
    default: return true;
    }
}

bool data1_ok(const EventFilter& f, std::uint16_t v) {
    return test<std::uint16_t>(f.data1_cond, v, static_cast<std::uint16_t>(f.data1_low),
                               static_cast<std::uint16_t>(f.data1_high));
}
bool data2_ok(const EventFilter& f, std::uint16_t v) { return test(f.data2_cond, v, f.data2_low, f.data2_high); }

bool in_beat_window(const EventFilter& f, std::uint32_t time) {
    const Meter m = meter_at_bar(ticks_to_bbt(time).bar);
    // 32-bit: a bar of whole-note beats (up to 61,440 ticks) does not fit 16 signed bits.
    const std::int32_t beat = beat_length(m.value);
    const std::int32_t bar = beat * m.beats;
    if (bar <= 0) return true;
    const std::int32_t p = static_cast<std::int32_t>(time % static_cast<std::uint32_t>(bar));
    const std::int32_t lo = (f.beat_from - 1) * beat - f.beat_window;
    const std::int32_t hi = (f.beat_to - 1) * beat + f.beat_window;
    return (lo <= p && p <= hi) || p >= lo + bar;
}

} // namespace

bool filter_accepts(const Event& e) {
    const EventFilter& f = event_filter;
    if (!(e.status & 0x80)) return false;
    const std::uint8_t kind = kind_of(e);
    bool ok = true;
    switch (f.type) {
    case FILTER_ALL: break;
    case FILTER_NOTES:
        ok = kind == 0x90 && data1_ok(f, e.data1) && data2_ok(f, e.data2);
        // The length is a note's: a note-off is judged with the note it ends.
        if (ok && f.length_cond != COND_ALL && e.data2 > 0) {
            const std::uint32_t len = note_length(&e);
            ok = test<std::uint32_t>(f.length_cond, len, f.length_low, f.length_high);
        }
        break;
    case FILTER_AFTER_TOUCH: ok = kind == 0xD0 && data1_ok(f, e.data1); break;
    case FILTER_KEY_AFTER_TOUCH: ok = kind == 0xA0 && data1_ok(f, e.data1) && data2_ok(f, e.data2); break;
    case FILTER_PITCH_BEND: {
        const std::int16_t amount = static_cast<std::int16_t>(e.data1 + 128 * e.data2 - 8192);
        ok = kind == 0xE0 && test<std::int16_t>(f.data1_cond, amount, f.data1_low, f.data1_high);
        break;
    }
    case FILTER_PROGRAM: ok = kind == 0xC0 && data1_ok(f, e.data1); break;
    case FILTER_CONTROL: ok = kind == 0xB0 && data1_ok(f, e.data1) && data2_ok(f, e.data2); break;
    case FILTER_SYSEX: ok = e.status == SYSEX; break;
    default: ok = false;
    }
    if (ok && f.type != FILTER_SYSEX && e.status != SYSEX)
        ok = test<std::uint16_t>(f.channel_cond, static_cast<std::uint16_t>(channel_of(e) + 1), f.channel_low,
                                 f.channel_high);
    if (ok && f.beat_on) ok = in_beat_window(f, e.time);
    return ok;
}

} // namespace quavero
