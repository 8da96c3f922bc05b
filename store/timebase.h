#pragma once
// Ticks, the meter map, bar:beat:tick positions and lengths, SMPTE time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quavero {

constexpr int METER_MAX = 100;

#pragma pack(push, 1)
struct MeterRec {
    std::uint16_t bar;   // first bar (1-based)
    std::uint16_t beats; // 1..32
    std::uint16_t value; // beat note value 1, 2, 4, 8, 16, 32
};
#pragma pack(pop)
static_assert(sizeof(MeterRec) == 6);

extern MeterRec meter_map[METER_MAX];
extern int meter_count;
// SMPTE display option: 0 = 30, 1 = 25, 2 = 24 frames per second.
extern int smpte_option;

// A position (bar and beat from 1, tick from 0) or a length (all from 0).
// The bar is kept in 32 bits: far positions pass bar 65535.
struct BarBeatTick {
    std::uint32_t bar;
    std::uint16_t beat;
    std::uint16_t tick;
    bool operator==(const BarBeatTick&) const = default;
};

struct Meter {
    std::uint16_t beats;
    std::uint16_t value;
};

// Beat and bar length in ticks, 16-bit as the song store computes them.
std::uint16_t beat_length(std::uint16_t value);
std::uint16_t bar_length(const Meter& m);

void meter_map_init(std::uint16_t beats, std::uint16_t value);
BarBeatTick ticks_to_bbt(std::uint32_t tick);
// Bar 0 and beat 0 count as bar 1 and beat 1. Saturates at 0xFFFFFFFF.
std::uint32_t bbt_to_ticks(const BarBeatTick& pos);
BarBeatTick ticks_to_length(std::uint32_t start, std::uint32_t length);
std::uint32_t length_to_ticks(std::uint32_t bar, const BarBeatTick& length);
Meter meter_at_bar(std::uint32_t bar);
// The first tick of a bar (1-based).
inline std::uint32_t bar_start(std::uint32_t bar) { return bbt_to_ticks({bar, 1, 0}); }

std::string format_position(std::uint32_t tick);
std::string format_length(std::uint32_t start, std::uint32_t length);

struct Smpte {
    int hours, minutes, seconds, frames;
    bool operator==(const Smpte&) const = default;
};
int smpte_rate();
Smpte frames_to_smpte(std::uint32_t frames, int rate);
std::uint32_t smpte_to_frames(int rate, const Smpte& t);
std::uint32_t frames_to_ms(std::uint32_t frames, int rate);
// Frames at `rate` from tick 0 to `tick` through the conductor's tempo map.
std::uint32_t ticks_to_frames(std::uint32_t tick, int rate);
std::string format_smpte(const Smpte& t);

} // namespace quavero
