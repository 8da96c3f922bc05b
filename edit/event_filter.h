#pragma once
// The one event filter that narrows every edit command.
#include <cstdint>

#include "store/event.h"

namespace quavero {

enum FilterType : std::uint16_t {
    FILTER_ALL = 0,
    FILTER_NOTES,
    FILTER_AFTER_TOUCH,
    FILTER_KEY_AFTER_TOUCH,
    FILTER_PITCH_BEND,
    FILTER_PROGRAM,
    FILTER_CONTROL,
    FILTER_SYSEX
};

enum FilterCond : std::uint16_t {
    COND_ALL = 0,
    COND_EQUAL,
    COND_NOT_EQUAL,
    COND_LESS,
    COND_GREATER,
    COND_INSIDE,
    COND_OUTSIDE
};

struct EventFilter {
    std::uint16_t type = FILTER_ALL;
    std::uint16_t data1_cond = COND_ALL;
    std::uint16_t data2_cond = COND_ALL;
    std::uint16_t length_cond = COND_ALL;
    std::uint16_t channel_cond = COND_ALL;
    std::int16_t data1_low = 0, data1_high = 127; // signed for the pitch-bend amount
    std::uint16_t data2_low = 0, data2_high = 127;
    std::uint16_t length_low = 0;
    std::uint32_t length_high = 0xFFFFFFFFu;
    std::uint16_t channel_low = 1, channel_high = 16;
    std::int16_t beat_from = 1, beat_to = 4;
    std::int16_t beat_window = 240;
    std::uint16_t beat_on = 0;
};

extern EventFilter event_filter;

// The test next_region_event applies, to event `i` of track `trk`; the
// Duration check measures the note in that track. False for an index past
// the track's events.
bool filter_accepts(int trk, std::uint32_t i);
// The same test for any event, with the note length (Duration) the caller
// knows: that of the note-on `e`, NO_NOTE_OFF for a note without note-off.
bool filter_accepts(const Event& e, std::uint32_t length);

} // namespace quavero
