#pragma once
// The 192-byte per-track settings record and the array descriptors.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/event.h"

namespace quavero {

enum PlayStatus : std::uint8_t { PLAY_NONE = 0, PLAY_PLAY = 1, PLAY_MUTE = 2 };
enum TrackMode : std::uint8_t { MODE_LINEAR = 0, MODE_LOOP = 1, MODE_LINK = 2, MODE_SETUP = 3 };
constexpr int NUM_LINKS = 64;
constexpr int TRACK_NAME_LEN = 21; // 20 characters and the NUL

#pragma pack(push, 1)
struct TrackRecord {
    std::uint8_t channel;     // 1..16, 0 = each event on its own channel
    std::uint8_t pad1;
    std::uint8_t port;        // 0-based output port
    std::uint8_t pad3;
    std::uint8_t play_status; // PlayStatus
    std::uint8_t pad5;
    std::uint8_t patch;       // 0 none, else program + 1
    std::uint8_t pad7;
    std::uint8_t selected;
    std::uint8_t pad9;
    std::uint8_t mode;        // TrackMode
    std::uint8_t pad11;
    std::uint8_t pan;         // 0..127
    std::uint8_t pad13;
    std::uint16_t bank;       // 0 none, else bank + 1
    std::int8_t pitch;        // transposition in semitones
    std::uint8_t pad17;
    std::uint8_t volume;      // 0 none, else volume + 1
    std::uint8_t pad19;
    char name[TRACK_NAME_LEN];
    // 64 little-endian 16-bit 1-based track numbers at an odd offset; use
    // link() and set_link() rather than the bytes.
    std::uint8_t links_bytes[2 * NUM_LINKS];
    std::uint8_t link_pos;
    std::uint8_t bank_macro;
    char instrument[TRACK_NAME_LEN];

    std::uint16_t link(int i) const {
        return static_cast<std::uint16_t>(links_bytes[2 * i] | (links_bytes[2 * i + 1] << 8));
    }
    void set_link(int i, std::uint16_t v) {
        links_bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        links_bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
};

// In memory begaddr is a real pointer; files and the undo store carry the
// 8-byte form (4 address bytes, written as 0, and num_events).
struct PatInfo {
    Event* begaddr;
    std::uint32_t num_events;
};
#pragma pack(pop)

static_assert(sizeof(TrackRecord) == 192);
static_assert(offsetof(TrackRecord, channel) == 0);
static_assert(offsetof(TrackRecord, port) == 2);
static_assert(offsetof(TrackRecord, play_status) == 4);
static_assert(offsetof(TrackRecord, patch) == 6);
static_assert(offsetof(TrackRecord, selected) == 8);
static_assert(offsetof(TrackRecord, mode) == 10);
static_assert(offsetof(TrackRecord, pan) == 12);
static_assert(offsetof(TrackRecord, bank) == 14);
static_assert(offsetof(TrackRecord, pitch) == 16);
static_assert(offsetof(TrackRecord, volume) == 18);
static_assert(offsetof(TrackRecord, name) == 20);
static_assert(offsetof(TrackRecord, links_bytes) == 41);
static_assert(offsetof(TrackRecord, link_pos) == 169);
static_assert(offsetof(TrackRecord, bank_macro) == 170);
static_assert(offsetof(TrackRecord, instrument) == 171);

constexpr std::size_t PATINFO_FILE_SIZE = 8;           // one entry as files hold it
constexpr std::size_t TRACK_TABLE_BYTES = 64 * 192;    // 0x3000
constexpr std::size_t PATINFO_TABLE_BYTES = 64 * 8;    // 512

// Copies a string into a fixed NUL-terminated field, cutting it to fit.
template <std::size_t N> void set_fixed_text(char (&field)[N], const char* text) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > N - 1) n = N - 1;
    std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
}

} // namespace quavero
