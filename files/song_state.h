#pragma once
// Song data beside the tables of the store that the files carry: the
// instrument database name and the default song header; File New's reset and
// the steps every loader shares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conductor/cond_event.h"
#include "store/timebase.h"
#include "store/track_table.h"

#include "store/song_header.h"

namespace quavero {

constexpr std::size_t INSTRUMENT_NAME_LEN = 13; // 12 characters and the NUL
constexpr const char* DEFAULT_INSTRUMENT_FILE = "instrmnt.db";
constexpr int BANK_MACRO_MAX = 20;
constexpr int KEY_SIGNATURE_MAX = 14;

extern char instrument_file[INSTRUMENT_NAME_LEN];
extern char default_instrument_file[INSTRUMENT_NAME_LEN];
// New songs and loads start from it; setup files carry it.
extern SongHeader default_song_header;

// A database name from a file: kept only when it is a bare file name (no
// directory part, not "." or ".."), else "instrmnt.db". Reads at most
// INSTRUMENT_NAME_LEN bytes of `raw`.
std::string safe_instrument_name(const char* raw);
void set_instrument_file(const std::string& name);

// True for a valid first meter / meter record value.
bool valid_beats(unsigned beats);
bool valid_beat_value(unsigned value);

// Makes `h` the song's header with the punch fields cleared and the tempo
// limits 1..300, as every load does.
void install_song_header(const SongHeader& h);
// Gives the driver the header's tempo, meter, metronome and lead-in.
void header_to_driver();
// The same, then makes the conductor's tick-0 tempo and first meter match: an existing tick-0
// record is changed in place, a missing one inserted.
void header_to_driver_and_conductor();

// Driver parameters 22..25, whose low bytes song files carry.
extern const int SONG_DRIVER_PARAMS[4];
void set_song_driver_settings(const std::uint8_t settings[4]);

// What every song reader builds before it touches the song: the header, the
// track records and arrays, conductor and meter map, and the driver settings.
struct SongTables {
    SongHeader header{};
    TrackRecord records[NUM_TRACKS]{};
    EventArray arrays[NUM_TRACKS];
    std::uint32_t counts[NUM_TRACKS]{};
    std::vector<CondEvent> cond;
    std::vector<MeterRec> meters;
    bool has_driver = false;
    std::uint8_t driver[4]{};
};
// Hands the tracks (records and arrays, the editing cursors at 0), the
// conductor, the meter map and the driver settings over to the song.
void install_tables(SongTables& s);

// The common end of every load, once tracks, conductor and meter map are in
// place: `h` becomes the header, the driver and the tick-0 records follow
// it, and only then are the tracks sorted and their ends placed (the first
// meter is final by then, so a reload computes the same ends); track 1 is the
// only selected one, the engine cues and the key signature applies.
void finish_load(const SongHeader& h);

// File New: every track reset, the default header, a new conductor and
// meter map, no bookmarks (the track selection stays); the engine cued to
// the start.
void new_song();

} // namespace quavero
