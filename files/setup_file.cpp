#include "files/setup_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "conductor/conductor.h"
#include "files/file_io.h"
#include "files/song_checks.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

char setup_dirs[3][SETUP_DIR_LEN] = {};

namespace {


} // namespace

int save_setup(const std::string& path) {
    default_song_header = song_header;
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.u16le(SETUP_VERSION);
    w.put(&default_song_header, sizeof(SongHeader));
    for (auto& d : setup_dirs) {
        char dir[SETUP_DIR_LEN];
        copy_fixed_text(dir, d, SETUP_DIR_LEN);
        w.put(dir, SETUP_DIR_LEN);
    }
    char name[INSTRUMENT_NAME_LEN];
    copy_fixed_text(name, instrument_file, INSTRUMENT_NAME_LEN);
    w.put(name, INSTRUMENT_NAME_LEN);
    return write_file_or_report(path, out, base_name(path) == DEFAULT_SETUP_FILE) ? 1 : 0;
}

int load_setup_bytes(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint16_t version = in.u16le();
    if (!in.ok()) {
        show_message(S_PROBLEM_READING_FILE);
        return 0;
    }
    if (version != SETUP_VERSION) {
        show_message(S_SETUP_WRONG_VERSION);
        return 1;
    }
    SongHeader h;
    char dirs[3][SETUP_DIR_LEN];
    char name[INSTRUMENT_NAME_LEN];
    if (!in.get(&h, sizeof h) || !in.get(dirs, sizeof dirs) || !in.get(name, sizeof name)) {
        show_message(S_PROBLEM_READING_FILE);
        return 0;
    }
    // A header the song could not live with is refused as a whole.
    if (!valid_header(h)) {
        show_message(S_SETUP_WRONG_VERSION);
        return 1;
    }
    for (int i = 0; i < 3; ++i) copy_fixed_text(setup_dirs[i], dirs[i], SETUP_DIR_LEN);
    const std::string db = safe_instrument_name(name);
    set_instrument_file(db);
    copy_fixed_text(default_instrument_file, db.c_str(), INSTRUMENT_NAME_LEN);
    if (song_hooks.reload_instruments) song_hooks.reload_instruments(db);
    default_song_header = h;
    install_song_header(h);
    header_to_driver_and_conductor();
    meter_map_reset_first(song_header.meter_beats, song_header.meter_beat_len);
    notify_song_changed(SongChange{});
    return 1;
}

int load_setup(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, 1 << 20)) {
        if (error != ENOENT) show_file_error(error, path);
        return 0;
    }
    return load_setup_bytes(bytes.data(), bytes.size());
}

int load_startup_setup(const std::string& path) {
    const int r = load_setup(path);
    song_modified = 0;
    return r;
}

int save_mute_map(const std::string& path) {
    std::vector<std::uint8_t> out;
    for (const TrackRecord& r : track_records) {
        out.push_back(r.play_status);
        out.push_back(0);
    }
    return write_file_or_report(path, out, false) ? 1 : 0;
}

int load_mute_map_bytes(const std::uint8_t* data, std::size_t size) {
    // Checked whole before any track changes.
    if (size < MUTE_MAP_SIZE) {
        show_message(S_PROBLEM_READING_FILE);
        return 0;
    }
    for (std::size_t t = 0; t < NUM_TRACKS; ++t)
        if (data[2 * t] > PLAY_MUTE) {
            show_message(S_PROBLEM_READING_FILE);
            return 0;
        }
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) track_records[t].play_status = data[2 * t];
    notify_song_changed(SongChange{ChangeKind::TrackSettings});
    return 1;
}

int load_mute_map(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, 1 << 20)) {
        show_file_error(error, path);
        return 0;
    }
    return load_mute_map_bytes(bytes.data(), bytes.size());
}

} // namespace quavero
