/*
 * Converts between ticks, bar positions, lengths and SMPTE time. Bar arithmetic walks meter_map,
 * which must be sorted by bar; a record applies from its bar until the next one's. Positions count
 * bars and beats from 1, lengths from 0. Frame counts come from the conductor's tempo records
 * instead, and the frame conversions take the rate as an argument, which must not be 0.
 */
#include "store/timebase.h"

#include <cstdio>

#include "conductor/conductor.h"
#include "store/song_header.h"

namespace quavero {

MeterRec meter_map[METER_MAX] = {{1, 4, 4}};
int meter_count = 1;
int smpte_option = 0;

std::uint16_t beat_length(std::uint16_t value) {
    if (value == 0) value = 4; // a corrupt value must not divide by zero
    return static_cast<std::uint16_t>(4u * RESOLUTION / value);
}

std::uint16_t bar_length(const Meter& m) {
    return static_cast<std::uint16_t>(beat_length(m.value) * m.beats);
}

static Meter meter_of(const MeterRec& r) { return Meter{r.beats, r.value}; }

void meter_map_init(std::uint16_t beats, std::uint16_t value) {
    meter_map[0] = MeterRec{1, beats, value};
    meter_count = 1;
}

// Example with 4/4 from bar 1 and 3/4 from bar 5: tick 9120 passes 4 * 1920 = 7680, leaving 1440,
// one bar of 3/4, so the result is 6:1:0.
BarBeatTick ticks_to_bbt(std::uint32_t tick) {
    std::uint32_t passed = 0;
    std::uint32_t remaining = tick;
    int i = 0;
    std::uint32_t bar_len = 0, beat_len = 0;
    for (;;) {
        beat_len = beat_length(meter_map[i].value);
        bar_len = bar_length(meter_of(meter_map[i]));
        // Keeps the divisions below defined when a record has no beats.
        if (bar_len == 0) bar_len = beat_len = 1;
        if (i + 1 >= meter_count) break;
        const std::uint32_t next_bar = meter_map[i + 1].bar;
        // Bars passed + 1 to next_bar - 1 use this meter; the test keeps the subtraction from
        // wrapping when records are out of order.
        const std::uint32_t bars = next_bar > passed ? next_bar - passed - 1 : 0;
        const std::uint64_t region = static_cast<std::uint64_t>(bars) * bar_len;
        if (region > remaining) break;
        remaining -= static_cast<std::uint32_t>(region);
        passed = next_bar - 1;
        ++i;
    }
    BarBeatTick r;
    r.bar = remaining / bar_len + passed + 1;
    r.beat = static_cast<std::uint16_t>((remaining % bar_len) / beat_len + 1);
    r.tick = static_cast<std::uint16_t>(remaining % beat_len);
    return r;
}

std::uint32_t bbt_to_ticks(const BarBeatTick& pos) {
    // 0 counts as 1, so that neither subtraction below wraps.
    const std::uint32_t bar = pos.bar == 0 ? 1 : pos.bar;
    const std::uint32_t beat = pos.beat == 0 ? 1 : pos.beat;
    std::uint64_t ticks = 0;
    std::uint32_t region_start = 1;
    int i = 0;
    for (; i + 1 < meter_count && meter_map[i + 1].bar <= bar; ++i) {
        const std::uint32_t next = meter_map[i + 1].bar;
        if (next > region_start) {
            ticks += static_cast<std::uint64_t>(bar_length(meter_of(meter_map[i]))) * (next - region_start);
            region_start = next;
        }
    }
    const Meter m = meter_of(meter_map[i]);
    // A beat beyond the bar runs on at this meter's beat length: in 4/4, 2:5:0 gives 3840, the
    // same as 3:1:0.
    ticks += static_cast<std::uint64_t>(bar_length(m)) * (bar - region_start) +
             static_cast<std::uint64_t>(beat_length(m.value)) * (beat - 1) + pos.tick;
    return ticks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ticks);
}

Meter meter_at_bar(std::uint32_t bar) {
    int i = 0;
    while (i + 1 < meter_count && meter_map[i + 1].bar <= bar) ++i;
    return meter_of(meter_map[i]);
}

BarBeatTick ticks_to_length(std::uint32_t start, std::uint32_t length) {
    // The meter at the start serves for the whole length, even across a meter change;
    // length_to_ticks() must get that same bar to reverse the result.
    const Meter m = meter_at_bar(ticks_to_bbt(start).bar);
    std::uint32_t bar_len = bar_length(m), beat_len = beat_length(m.value);
    if (bar_len == 0) bar_len = beat_len = 1;
    BarBeatTick r;
    const std::uint32_t bars = length / bar_len;
    // Keeps the bar within the three digits of triple_text(); beat and tick still hold the true
    // remainder.
    r.bar = bars > 999 ? 999 : bars;
    r.beat = static_cast<std::uint16_t>((length % bar_len) / beat_len);
    r.tick = static_cast<std::uint16_t>(length % beat_len);
    return r;
}

std::uint32_t length_to_ticks(std::uint32_t bar, const BarBeatTick& len) {
    const Meter m = meter_at_bar(bar);
    std::uint64_t t = static_cast<std::uint64_t>(len.bar) * bar_length(m) +
                      static_cast<std::uint64_t>(len.beat) * beat_length(m.value) + len.tick;
    return t > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t);
}

static std::string triple_text(std::uint32_t a, unsigned b, unsigned c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3u:%02u:%03u", a, b, c);
    return buf;
}

std::string format_position(std::uint32_t tick) {
    BarBeatTick p = ticks_to_bbt(tick);
    // A four-digit bar would not fit the layout, so 8s fill it.
    if (p.bar >= 1000) return "888:88:888";
    return triple_text(p.bar, p.beat, p.tick);
}

std::string format_length(std::uint32_t start, std::uint32_t length) {
    if (length == 0xFFFFFFFFu) return "*****:**:***";
    BarBeatTick l = ticks_to_length(start, length);
    return triple_text(l.bar, l.beat, l.tick);
}

int smpte_rate() {
    switch (smpte_option) {
    case 1: return 25;
    case 2: return 24;
    default: return 30;
    }
}

Smpte frames_to_smpte(std::uint32_t count, int rate) {
    const std::uint32_t r = static_cast<std::uint32_t>(rate);
    Smpte t;
    t.frames = static_cast<int>(count % r);
    t.seconds = static_cast<int>(count / r % 60);
    t.minutes = static_cast<int>(count / (r * 60) % 60);
    // Hours wrap after a day. At 25 frames a second, 91525 gives 01:01:01:00.
    t.hours = static_cast<int>(count / (r * 3600) % 24);
    return t;
}

std::uint32_t smpte_to_frames(int rate, const Smpte& t) {
    return static_cast<std::uint32_t>(t.hours * rate * 3600 + t.minutes * rate * 60 + t.seconds * rate +
                                      t.frames);
}

std::uint32_t frames_to_ms(std::uint32_t frames, int rate) {
    // Floating point, because frames * 1000 in 32 bits would wrap above 4294967 frames.
    return static_cast<std::uint32_t>(frames * 1000.0 / rate);
}

std::uint32_t ticks_to_frames(std::uint32_t tick, int rate) {
    // Stretch boundaries are the records' own ticks: the driver changes tempo
    // exactly there, so the SMPTE counter agrees with what is heard. Before
    // the first tempo record its tempo holds.
    const CondEvent* c = cond_table();
    std::uint16_t tempo = cond_first_tempo();
    if (tempo == 0) tempo = song_header.tempo ? song_header.tempo : 120;
    const std::uint64_t per_tick = static_cast<std::uint64_t>(rate) * 60;
    std::uint64_t sum = 0;
    std::uint32_t from = 0;
    // Stopping at the first record at or after tick relies on time order, as does the subtraction
    // of from below.
    for (int i = 0; i < cond_count && c[i].type != COND_END && c[i].time < tick; ++i) {
        if (c[i].type != COND_TEMPO && c[i].type != COND_RAMP) continue;
        // A repeated tempo needs no new stretch, and 0 cannot be a divisor.
        if (c[i].value == tempo || c[i].value == 0) continue;
        sum += (c[i].time - from) * per_tick / tempo;
        from = c[i].time;
        tempo = c[i].value;
    }
    // sum counts 1/480 frames and is divided once at the end to keep the fractions: 960 ticks at
    // tempo 120 and rate 30 give 960 * 1800 / 120 = 14400, or 30 frames, one second.
    sum += (tick - from) * per_tick / tempo;
    return static_cast<std::uint32_t>(sum / RESOLUTION);
}

std::string format_smpte(const Smpte& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
    return buf;
}

} // namespace quavero
