/*
 * Defines the packed event and the inline helpers that classify it by its status byte. For a sysex
 * event, data1 and data2 together hold a 16-bit handle.
 */
#pragma once
// The 8-byte event record, byte for byte as song files store it.
#include <cstddef>
#include <cstdint>

namespace quavero {

constexpr int NUM_TRACKS = 64;
constexpr std::uint32_t MAX_EVENTS = 128000; // per track, DATA_END included
constexpr std::uint8_t DATA_END = 0xFC;
constexpr std::uint8_t SYSEX = 0xF0;
constexpr std::uint32_t NO_NOTE_OFF = 0xFFFFFFFFu; // note_length of an unpaired note

#pragma pack(push, 1)
// Packing puts time at odd offset 1, so access it through the struct, not through a plain uint32_t
// pointer.
struct Event {
    std::uint8_t status;
    std::uint32_t time;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t data3; // reserved: carried unchanged
};
#pragma pack(pop)

static_assert(sizeof(Event) == 8);
static_assert(offsetof(Event, status) == 0);
static_assert(offsetof(Event, time) == 1);
static_assert(offsetof(Event, data1) == 5);
static_assert(offsetof(Event, data2) == 6);
static_assert(offsetof(Event, data3) == 7);

inline std::uint8_t kind_of(const Event& e) { return e.status & 0xF0; }
inline std::uint8_t channel_of(const Event& e) { return e.status & 0x0F; }
// MIDI treats a 0x90 event with velocity 0 as a note-off, so is_note_off takes that case and the
// two never overlap.
inline bool is_note_on(const Event& e) { return kind_of(e) == 0x90 && e.data2 > 0; }
inline bool is_note_off(const Event& e) {
    return kind_of(e) == 0x80 || (kind_of(e) == 0x90 && e.data2 == 0);
}
// Compares the whole byte, because DATA_END (0xFC) also gives 0xF0 from kind_of.
inline bool is_sysex(const Event& e) { return e.status == SYSEX; }
inline bool is_data_end(const Event& e) { return e.status == DATA_END; }
// Low byte first: handle 0x1234 is data1 0x34 and data2 0x12.
inline std::uint16_t sysex_handle_of(const Event& e) {
    return static_cast<std::uint16_t>(e.data1 | (e.data2 << 8));
}
inline void set_sysex_handle(Event& e, std::uint16_t h) {
    e.data1 = static_cast<std::uint8_t>(h & 0xFF);
    e.data2 = static_cast<std::uint8_t>(h >> 8);
}
inline Event make_event(std::uint8_t status, std::uint32_t time, std::uint8_t d1 = 0,
                        std::uint8_t d2 = 0) {
    return Event{status, time, d1, d2, 0};
}

} // namespace quavero
