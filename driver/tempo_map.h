#pragma once
// The driver's own copy of the conductor: tick <-> nanoseconds of music
// through tempo points and ramp steps, and the beat grid from the meter
// records. Built once per conductor change, then read-only (shared between
// threads as a const snapshot).
#include <cstdint>
#include <memory>
#include <vector>

#include "conductor/cond_event.h"

namespace quavero::drv {

constexpr std::int64_t NS_PER_TICK_AT_ONE_BPM = 125000000; // 60e9 / 480

struct MeterAt {
    std::uint32_t tick;
    std::uint16_t beats;    // per bar, at least 1
    std::uint16_t beat_len; // ticks, at least 1
};

struct Beat {
    std::uint32_t tick;
    int index; // 0 on the first beat of a bar
};

class TempoMap {
public:
    // Reads a conductor table; records out of time order, tempos of 0 and
    // unknown types are skipped, so a damaged table cannot stop the clock.
    static std::shared_ptr<const TempoMap> from_records(const CondEvent* records, std::uint16_t count,
                                                        std::uint16_t default_tempo, std::uint16_t beats,
                                                        std::uint16_t beat_len);
    static std::shared_ptr<const TempoMap> constant(std::uint16_t tempo, std::uint16_t beats,
                                                    std::uint16_t beat_len);

    std::int64_t tick_to_ns(std::uint32_t tick) const;
    // The last tick that starts at or before `ns` (0 for negative times).
    std::uint32_t ns_to_tick(std::int64_t ns) const;
    std::uint16_t tempo_at(std::uint32_t tick) const;
    MeterAt meter_at(std::uint32_t tick) const;
    // The first beat at or after `tick`; a meter change starts a new bar.
    Beat beat_at_or_after(std::uint32_t tick) const;

private:
    struct Segment {
        std::uint32_t tick;
        std::uint16_t tempo;
        std::int64_t ns;
    };
    std::vector<Segment> segments_; // never empty, first at tick 0
    std::vector<MeterAt> meters_;   // never empty, first at tick 0
};

} // namespace quavero::drv
