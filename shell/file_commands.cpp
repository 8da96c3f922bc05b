/*
 * Keeps the song, its name and its saved state in step when a song is opened, started new or
 * saved. Two shared values carry the result: current_file names the file, empty for an untitled
 * song, and current_file_is_midi keeps a plain Save from writing over an imported file. Code about
 * to drop the song calls ask_to_save first; the functions here that replace it do not ask.
 */
#include "shell/file_commands.h"

#include <vector>

#include "files/file_io.h"
#include "files/smf.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "shell/commands.h"
#include "shell/comments.h"
#include "shell/frame_window.h"
#include "shell/shell_state.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {
void SetSongTitle(const std::string& file_name) {
    current_file = file_name;
    update_song_title();
}

void update_song_title() {
    if (FrameWindow* frame = frame_window()) frame->set_song_title(current_file);
}

int open_song_path(const std::string& path, const SmfImportOptions& midi_options) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    int ok = 0;
    bool midi = false;
    if (!read_whole_file(path, bytes, error, SONG_FILE_LIMIT)) {
        show_file_error(error, path);
    } else {
        midi = looks_like_midi(bytes.data(), bytes.size());
        ok = midi ? read_smf_bytes(bytes.data(), bytes.size(), midi_options)
                  : load_song_bytes(bytes.data(), bytes.size(), path);
    }
    undo_forget();
    // The comments of the song that is gone go with it.
    ClearComments();
    if (ok == 1) {
        // Comes after the old comments were cleared, so that those read for this path are not
        // wiped again.
        ReadComments(path);
        current_file = path;
        current_file_is_midi = midi;
        song_modified = 0;
    } else {
        current_file.clear();
        current_file_is_midi = false;
    }
    update_song_title();
    return ok == 1 ? 1 : 0;
}

void new_song_command() {
    new_song();
    ClearComments();
    // The snapshot belongs to the song that is gone: an Undo now would put
    // its tracks into the new song.
    undo_forget();
    current_file.clear();
    current_file_is_midi = false;
    update_song_title();
}

bool save_available() { return !current_file.empty() && !current_file_is_midi; }

bool save_song_command() {
    if (!save_available()) {
        // Save As (or Export for a MIDI file) picks the name.
        if (const CommandDef* save_as = registered_command(103); save_as && save_as->run) {
            save_as->run();
            // The command's own result is not used: a song still marked modified means that it was
            // not written.
            return song_modified == 0;
        }
        show_message(S_NEEDS_FILE_NAME);
        return false;
    }
    // A failed save leaves song_modified as it was, so ask_to_save will still ask about the
    // changes.
    if (!save_song(current_file)) return false;
    song_modified = 0;
    return true;
}

bool ask_to_save(int string_number) {
    if (!song_modified) return true;
    const Answer a = ask_message(string_number, Buttons::YesNoCancel, Icon::Question);
    if (a == Answer::Cancel) return false;
    if (a == Answer::No) return true;
    return save_song_command();
}

} // namespace quavero
