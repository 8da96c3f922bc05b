/*
 * Converts between ticks and nanoseconds and finds beats by searching two lists sorted by tick.
 * Each tempo segment stores the nanoseconds at which it starts, so a conversion needs one binary
 * search and the span within a single segment. The factories fill both lists, starting with an
 * entry at tick 0, and the queries rely on that entry: the element before the search result then
 * exists.
 */
#include "driver/tempo_map.h"

#include <algorithm>

namespace quavero::drv {
namespace {
std::int64_t span_ns(std::uint32_t ticks, std::uint16_t tempo) {
    // 480 ticks at tempo 120 give 500,000,000 ns. The product fits 64 bits even for the largest
    // tick count, and the division rounds down. The tempo must not be 0.
    return static_cast<std::int64_t>(ticks) * NS_PER_TICK_AT_ONE_BPM / tempo;
}
std::uint16_t at_least_one(std::uint16_t v) { return v ? v : 1; }
} // namespace

std::shared_ptr<const TempoMap> TempoMap::constant(std::uint16_t tempo, std::uint16_t beats,
                                                   std::uint16_t beat_len) {
    auto m = std::make_shared<TempoMap>();
    m->segments_.push_back({0, at_least_one(tempo), 0});
    m->meters_.push_back({0, at_least_one(beats), at_least_one(beat_len)});
    return m;
}

std::shared_ptr<const TempoMap> TempoMap::from_records(const CondEvent* records, std::uint16_t count,
                                                       std::uint16_t default_tempo, std::uint16_t beats,
                                                       std::uint16_t beat_len) {
    auto m = std::make_shared<TempoMap>();
    std::vector<Segment>& segs = m->segments_;
    std::vector<MeterAt>& meters = m->meters_;
    segs.push_back({0, at_least_one(default_tempo), 0});
    meters.push_back({0, at_least_one(beats), at_least_one(beat_len)});
    std::uint32_t last_time = 0;
    // The count is limited to COND_MAX, whatever the caller passes; a null table leaves just the
    // default entries.
    const std::uint16_t n = std::min<std::uint16_t>(count, COND_MAX);
    for (std::uint16_t i = 0; records && i < n; ++i) {
        CondEvent r = records[i];
        if (r.type == COND_END) break;
        // Equal times pass, so several records can act on one tick.
        if (r.time < last_time) continue;
        last_time = r.time;
        switch (r.type) {
        case COND_TEMPO:
        case COND_RAMP: {
            // This break leaves only the switch; the loop goes on with the next record.
            if (r.value == 0) break;
            Segment& back = segs.back();
            if (back.tick == r.time) {
                // A later tempo on the same tick replaces the earlier one, so a record at tick 0
                // overrides the default tempo.
                back.tempo = r.value;
            } else {
                // The new segment starts where the old tempo has led: from tick 0 at tempo 120, a
                // change at tick 960 starts at 1,000,000,000 ns.
                segs.push_back({r.time, r.value, back.ns + span_ns(r.time - back.tick, back.tempo)});
            }
            break;
        }
        case COND_METER:
        case COND_BEAT: {
            // A meter record counts with its low byte only, a beat record with its whole value.
            const std::uint16_t v = r.type == COND_METER ? static_cast<std::uint16_t>(r.value & 0xFF) : r.value;
            if (v == 0) break;
            // A new entry inherits both values and then has one replaced, so a meter and a beat
            // record on one tick share an entry.
            if (meters.back().tick != r.time) meters.push_back({r.time, meters.back().beats, meters.back().beat_len});
            (r.type == COND_METER ? meters.back().beats : meters.back().beat_len) = v;
            break;
        }
        default:
            break;
        }
    }
    return m;
}

std::int64_t TempoMap::tick_to_ns(std::uint32_t tick) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](std::uint32_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(it - 1);
    return s.ns + span_ns(tick - s.tick, s.tempo);
}

std::uint32_t TempoMap::ns_to_tick(std::int64_t ns) const {
    if (ns <= 0) return 0;
    auto it = std::upper_bound(segments_.begin(), segments_.end(), ns,
                               [](std::int64_t v, const Segment& s) { return v < s.ns; });
    // The division below is only an estimate, because span_ns rounds down. At tempo 7 tick 1
    // starts at 17,857,142 ns, yet for that time the estimate is 0; the second loop corrects it to
    // 1.
    const Segment& s = *(it - 1);
    // The largest tick whose start is not after ns.
    std::int64_t dt = (ns - s.ns) * s.tempo / NS_PER_TICK_AT_ONE_BPM;
    while (dt > 0 && span_ns(static_cast<std::uint32_t>(dt), s.tempo) > ns - s.ns) --dt;
    while (span_ns(static_cast<std::uint32_t>(dt + 1), s.tempo) <= ns - s.ns) ++dt;
    const std::int64_t t = static_cast<std::int64_t>(s.tick) + dt;
    // Times beyond the tick range give the last tick instead of wrapping round.
    return t > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t);
}

std::uint16_t TempoMap::tempo_at(std::uint32_t tick) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](std::uint32_t t, const Segment& s) { return t < s.tick; });
    return (it - 1)->tempo;
}

MeterAt TempoMap::meter_at(std::uint32_t tick) const {
    auto it = std::upper_bound(meters_.begin(), meters_.end(), tick,
                               [](std::uint32_t t, const MeterAt& m) { return t < m.tick; });
    return *(it - 1);
}

Beat TempoMap::beat_at_or_after(std::uint32_t tick) const {
    auto it = std::upper_bound(meters_.begin(), meters_.end(), tick,
                               [](std::uint32_t t, const MeterAt& m) { return t < m.tick; });
    const MeterAt& m = *(it - 1);
    // Rounds up to a whole beat from the meter's start: tick 500 with beats of 480 gives k 2, so
    // tick 960.
    const std::uint64_t k = (static_cast<std::uint64_t>(tick - m.tick) + m.beat_len - 1) / m.beat_len;
    const std::uint64_t bt = m.tick + k * m.beat_len;
    // The next meter change cuts the bar short: if it lies at tick 900, the answer is 900 with
    // index 0, not 960.
    if (it != meters_.end() && bt >= it->tick) return {it->tick, 0};
    if (bt > 0xFFFFFFFFull) return {0xFFFFFFFFu, 0};
    return {static_cast<std::uint32_t>(bt), static_cast<int>(k % m.beats)};
}

} // namespace quavero::drv
