#pragma once
// The event filter's test with the note length and the position in the bar
// given by the caller: filter_accepts computes them from the event itself,
// the region walk from what it already knows about the track.
#include <cstdint>

#include "edit/event_filter.h"

namespace quavero::detail {

template <typename T> bool filter_condition(std::uint16_t cond, T v, T lo, T hi) {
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

// The bar in force at an event: where in it the event lies, and its beat.
struct BarPlace {
    std::int32_t pos;  // ticks since the bar line
    std::int32_t beat; // beat length in ticks
    std::int32_t bar;  // bar length in ticks
};

// `length()` gives the note length of a note-on; `place()` the event's BarPlace.
template <typename Length, typename Place>
bool filter_check(const EventFilter& f, const Event& e, Length&& length, Place&& place) {
    if (!(e.status & 0x80)) return false;
    const std::uint8_t kind = kind_of(e);
    auto d1 = [&](std::uint16_t v) {
        return filter_condition<std::uint16_t>(f.data1_cond, v, static_cast<std::uint16_t>(f.data1_low),
                                               static_cast<std::uint16_t>(f.data1_high));
    };
    auto d2 = [&](std::uint16_t v) { return filter_condition(f.data2_cond, v, f.data2_low, f.data2_high); };
    bool ok = true;
    switch (f.type) {
    case FILTER_ALL: break;
    case FILTER_NOTES:
        // The length is tested last, after the cheap tests (the result is the same).
        ok = kind == 0x90 && d1(e.data1) && d2(e.data2);
        break;
    case FILTER_AFTER_TOUCH: ok = kind == 0xD0 && d1(e.data1); break;
    case FILTER_KEY_AFTER_TOUCH: ok = kind == 0xA0 && d1(e.data1) && d2(e.data2); break;
    case FILTER_PITCH_BEND: {
        const std::int16_t amount = static_cast<std::int16_t>(e.data1 + 128 * e.data2 - 8192);
        ok = kind == 0xE0 && filter_condition<std::int16_t>(f.data1_cond, amount, f.data1_low, f.data1_high);
        break;
    }
    case FILTER_PROGRAM: ok = kind == 0xC0 && d1(e.data1); break;
    case FILTER_CONTROL: ok = kind == 0xB0 && d1(e.data1) && d2(e.data2); break;
    case FILTER_SYSEX: ok = e.status == SYSEX; break;
    default: ok = false;
    }
    if (ok && f.type != FILTER_SYSEX && e.status != SYSEX)
        ok = filter_condition<std::uint16_t>(f.channel_cond, static_cast<std::uint16_t>(channel_of(e) + 1),
                                             f.channel_low, f.channel_high);
    if (ok && f.beat_on) {
        const BarPlace p = place();
        if (p.bar > 0) {
            // 32-bit: a bar of whole-note beats (up to 61,440 ticks) does not fit 16 signed bits.
            const std::int32_t lo = (f.beat_from - 1) * p.beat - f.beat_window;
            const std::int32_t hi = (f.beat_to - 1) * p.beat + f.beat_window;
            ok = (lo <= p.pos && p.pos <= hi) || p.pos >= lo + p.bar;
        }
    }
    // Only a note-on has a length; a note-off (velocity 0) skips the check.
    if (ok && f.type == FILTER_NOTES && f.length_cond != COND_ALL && e.data2 > 0)
        ok = filter_condition<std::uint32_t>(f.length_cond, length(), f.length_low, f.length_high);
    return ok;
}

} // namespace quavero::detail
