#pragma once
// The 164-byte song settings table, byte for byte as song files store it.
#include <cstddef>
#include <cstdint>

namespace quavero {

#pragma pack(push, 1)
struct SongHeader {
    std::uint16_t tempo;
    std::uint16_t tempo_min;
    std::uint16_t tempo_max;
    std::uint16_t meter_beats;
    std::uint16_t meter_beat_len; // note value of a beat: 1, 2, 4, 8, 16, 32
    std::uint16_t leadin_beats;
    std::uint16_t leadin_record;
    std::uint16_t leadin_play;
    std::uint16_t auto_rewind;
    std::uint16_t start_enabled;
    std::uint16_t stop_enabled;
    std::uint32_t start_time;
    std::uint32_t stop_time;
    std::uint16_t metro_record;
    std::uint16_t metro_play;
    std::uint16_t metro_accent;
    std::uint16_t metro_output;
    std::uint8_t reserved38[8];
    std::uint16_t chan_filter[16];
    std::uint16_t overdub;
    std::uint16_t midi_echo;
    std::uint16_t resolution;
    std::uint16_t key_signature;
    std::uint8_t reserved86[36];
    std::uint16_t chase_controllers;
    std::uint16_t zero_controllers;
    std::uint16_t send_programs;
    std::uint16_t send_volume;
    std::uint16_t send_pan;
    std::uint16_t punch_enabled;
    std::uint32_t punch_in;
    std::uint32_t punch_out;
    std::uint16_t record_tempo;
    std::uint16_t follow_track;
    std::uint8_t reserved146[18];
};
#pragma pack(pop)

static_assert(sizeof(SongHeader) == 164);
static_assert(offsetof(SongHeader, start_time) == 22);
static_assert(offsetof(SongHeader, stop_time) == 26);
static_assert(offsetof(SongHeader, metro_output) == 36);
static_assert(offsetof(SongHeader, chan_filter) == 46);
static_assert(offsetof(SongHeader, overdub) == 78);
static_assert(offsetof(SongHeader, resolution) == 82);
static_assert(offsetof(SongHeader, key_signature) == 84);
static_assert(offsetof(SongHeader, chase_controllers) == 122);
static_assert(offsetof(SongHeader, punch_enabled) == 132);
static_assert(offsetof(SongHeader, punch_in) == 134);
static_assert(offsetof(SongHeader, punch_out) == 138);
static_assert(offsetof(SongHeader, record_tempo) == 142);
static_assert(offsetof(SongHeader, follow_track) == 144);
static_assert(offsetof(SongHeader, reserved146) == 146);

constexpr std::uint16_t RESOLUTION = 480;

// The live header of the one song in memory.
extern SongHeader song_header;

// A new song's header; tempo, meter, lead-in and metronome come from the
// driver's current parameters.
SongHeader new_song_header();

} // namespace quavero
