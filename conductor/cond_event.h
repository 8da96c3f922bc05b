#pragma once
// The 7-byte conductor record, byte for byte as song files store it.
#include <cstddef>
#include <cstdint>

namespace quavero {

constexpr std::uint8_t COND_TEMPO = 0xF1;
constexpr std::uint8_t COND_METER = 0xF2;
constexpr std::uint8_t COND_BEAT = 0xF3;
constexpr std::uint8_t COND_RAMP = 0xF5;
constexpr std::uint8_t COND_END = 0xFC; // DATA_END
constexpr int COND_MAX = 9100;
constexpr std::uint16_t COND_BLOCK_CAPACITY = 63700; // 9100 x 7

#pragma pack(push, 1)
struct CondEvent {
    std::uint8_t type;
    std::uint32_t time;
    std::uint16_t value;
};
#pragma pack(pop)
static_assert(sizeof(CondEvent) == 7);
static_assert(offsetof(CondEvent, time) == 1);
static_assert(offsetof(CondEvent, value) == 5);

} // namespace quavero
