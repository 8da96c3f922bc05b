/*
 * Replaces the whole song, either with tables a loader has built or with an empty one. A loader's
 * SongTables goes through install_tables first and finish_load second, which brings header, driver
 * and conductor into line before sorting the tracks; new_song does its own reset instead. The song
 * header is the source of the tempo and first meter, and the driver, meter map record 0 and the
 * conductor's tick-0 records follow it.
 */
#include "files/song_state.h"

#include <algorithm>
#include <cstring>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/file_io.h"
#include "store/bookmarks.h"
#include "store/song_changes.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

char instrument_file[INSTRUMENT_NAME_LEN] = "instrmnt.db";
char default_instrument_file[INSTRUMENT_NAME_LEN] = "instrmnt.db";
SongHeader default_song_header = new_song_header();

std::string safe_instrument_name(const char* raw) {
    std::size_t n = 0;
    while (n < INSTRUMENT_NAME_LEN && raw[n] != '\0') ++n;
    // n reaches 13 only when no NUL was found, so an unterminated name gets the default just as an
    // empty one does; 12 characters still pass.
    if (n == 0 || n == INSTRUMENT_NAME_LEN) return DEFAULT_INSTRUMENT_FILE;
    std::string s(raw, n);
    if (s == "." || s == ".." || s.find_first_of("/\\:") != std::string::npos)
        return DEFAULT_INSTRUMENT_FILE;
    return s;
}

void set_instrument_file(const std::string& name) {
    copy_fixed_text(instrument_file, name.c_str(), INSTRUMENT_NAME_LEN);
}

bool valid_beats(unsigned beats) { return beats >= 1 && beats <= 32; }
// A power of two has a single bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. Zero would
// pass the bit test, hence the lower bound.
bool valid_beat_value(unsigned v) { return v >= 1 && v <= 32 && (v & (v - 1)) == 0; }

void install_song_header(const SongHeader& h) {
    song_header = h;
    song_header.tempo_min = 1;
    song_header.tempo_max = 300;
    song_header.punch_enabled = 0;
    song_header.punch_in = 0;
    song_header.punch_out = 0;
}

// Sets the value of the tick-0 record of `type`, or inserts one; true when
// the table changed.
static bool put_tick0(std::uint8_t type, std::uint16_t value) {
    CondEvent* c = cond_table();
    // The scan covers only the leading tick-0 records, so later tempo and meter changes keep their
    // values.
    for (int i = 0; i < cond_count && c[i].time == 0 && c[i].type != COND_END; ++i) {
        if (c[i].type != type) continue;
        if (c[i].value == value) return false;
        c[i].value = value;
        return true;
    }
    cond_insert(0, type, value);
    return true;
}

void header_to_driver() {
    const SongHeader& h = song_header;
    drv_set(DP_TEMPO, h.tempo);
    drv_set(DP_BEATS, h.meter_beats);
    drv_set(DP_METRO_OUTPUT, h.metro_output);
    drv_set(DP_BEAT_LEN, beat_length(h.meter_beat_len));
    drv_set(DP_METRO_ACCENT, h.metro_accent);
    drv_set(DP_LEADIN_BEATS, h.leadin_beats);
}

void header_to_driver_and_conductor() {
    header_to_driver();
    const SongHeader& h = song_header;
    // The first meter lives in the header, meter map record 0 and the tick-0
    // records; they change together.
    meter_map[0].beats = h.meter_beats;
    meter_map[0].value = h.meter_beat_len;
    const bool tempo_changed = put_tick0(COND_TEMPO, h.tempo);
    bool meter_changed = put_tick0(COND_METER, h.meter_beats);
    // The call stands left of || so that it runs even when the beats record changed; the other way
    // round it would be skipped.
    meter_changed = put_tick0(COND_BEAT, beat_length(h.meter_beat_len)) || meter_changed;
    if (tempo_changed) cond_regen_ramps();
    else if (meter_changed) cond_publish();
}

const int SONG_DRIVER_PARAMS[4] = {DP_CLOCK_OUT, DP_MTC_RATE, DP_METRO_CHANNEL, DP_METRO_NOTE};

void set_song_driver_settings(const std::uint8_t settings[4]) {
    for (int i = 0; i < 4; ++i) drv_set(SONG_DRIVER_PARAMS[i], settings[i]);
}

void install_tables(SongTables& s) {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        track_records[t] = s.records[t];
        // The array is handed over, so its count in s is zeroed with it.
        install_track_array(t, std::move(s.arrays[t]), s.counts[t], true);
        s.counts[t] = 0;
        edit_cursor[t] = 0;
    }
    cond_replace(s.cond.data(), static_cast<int>(s.cond.size()));
    meter_count = static_cast<int>(s.meters.size());
    std::copy(s.meters.begin(), s.meters.end(), meter_map);
    // Without driver settings in the tables, the driver keeps its present ones.
    if (s.has_driver) set_song_driver_settings(s.driver);
}

void finish_load(const SongHeader& h) {
    select_only(0);
    solo_track = 0;
    install_song_header(h);
    header_to_driver_and_conductor();
    for (int t = 0; t < NUM_TRACKS; ++t) sort_track(t);
    notify_song_changed(SongChange{});
    if (song_hooks.cue_start) song_hooks.cue_start();
    if (song_hooks.send_preplayback) song_hooks.send_preplayback();
    if (song_hooks.apply_key_signature) song_hooks.apply_key_signature(song_header.key_signature);
    if (song_hooks.track_sheet_top) song_hooks.track_sheet_top();
    // Cleared last, so it overrides whatever the steps and hooks above did to the flag.
    song_modified = 0;
}

void new_song() {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        reset_track(t);
        edit_cursor[t] = 0;
    }
    solo_track = 0;
    install_song_header(default_song_header);
    // The driver alone is enough here, because the meter map and conductor are built anew below
    // and need no tick-0 records patched.
    header_to_driver();
    meter_map_init(song_header.meter_beats, song_header.meter_beat_len);
    cond_init();
    clear_bookmarks();
    song_modified = 0;
    if (song_hooks.clear_regions) song_hooks.clear_regions();
    notify_song_changed(SongChange{});
    if (song_hooks.cue_start) song_hooks.cue_start();
    if (song_hooks.track_sheet_top) song_hooks.track_sheet_top();
}

} // namespace quavero
