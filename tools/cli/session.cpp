/*
 * Resets the program's global song state, fills it from an input file and writes it out again.
 * start_session has to come first, since it replaces the header, tracks and conductor data that
 * the other two functions work on. Each function reports failure as false, and the caller turns
 * that into an exit status.
 */
#include "tools/cli/session.h"

#include <vector>

#include "conductor/conductor.h"
#include "files/file_io.h"
#include "files/setup_file.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero::cli {

bool start_session(const Args& args) {
    song_header = new_song_header();
    default_song_header = song_header;
    if (!init_tracks()) return false;
    // The meter map is built from the header's meter, so the header has to be set before this.
    meter_map_init(song_header.meter_beats, song_header.meter_beat_len);
    cond_init();
    select_only(0);
    song_modified = 0;
    if (auto setup = args.value("setup")) {
        std::vector<std::uint8_t> bytes;
        int error = 0;
        // The setup is read last so that it is applied over the defaults made above; 1 << 20 sets
        // a limit of 1 MiB.
        if (!read_whole_file(*setup, bytes, error, 1 << 20)) {
            show_file_error(error, *setup);
            return false;
        }
        if (!load_setup_bytes(bytes.data(), bytes.size())) return false;
        song_modified = 0; // the setup of a new session, not an edit
    }
    return true;
}

bool load_input(const std::string& path, const SmfImportOptions& options) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, SONG_FILE_LIMIT)) {
        show_file_error(error, path);
        return false;
    }
    // The kind of input is decided by its bytes, whatever the file is called, while save_output
    // goes by the name.
    if (looks_like_midi(bytes.data(), bytes.size())) return read_smf_bytes(bytes.data(), bytes.size(), options) == 1;
    return load_song_bytes(bytes.data(), bytes.size(), path) == 1;
}

bool save_output(const std::string& path, const SmfExportOptions& options) {
    if (is_midi_name_for_save(path)) return save_smf(path, options) == 1;
    if (!save_song(path)) return false;
    // Reached only after a song file was written; the MIDI branch returns earlier and does not
    // clear the flag here.
    song_modified = 0;
    return true;
}

} // namespace quavero::cli
