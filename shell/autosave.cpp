/*
 * Counts minute ticks up to the auto-save interval, then decides whether the song is written and
 * to which file. The count and the hooks are globals; an unset write or running hook falls back to
 * the real function.
 */
#include "shell/autosave.h"

#include <cerrno>

#include "engine/engine.h"
#include "files/song_file.h"
#include "platform/paths.h"
#include "shell/user_settings.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {

AutosaveHooks autosave_hooks;
int autosaveMinutes = 0;

std::string backup_song_path() { return config_dir() + "/" + BACKUP_SONG_FILE; }

void AutosaveRestart() { autosaveMinutes = 0; }

AutosaveTick AutosaveMinuteTick(const std::string& song_file, bool is_midi) {
    if (!AutoSaveOn()) return AutosaveTick::Off;
    // The count stops at the interval: with 5, four ticks return Counting and the fifth is due. A
    // Busy result leaves it at 5, so the next tick is due again.
    if (autosaveMinutes < AutoSaveInterval()) ++autosaveMinutes;
    if (autosaveMinutes < AutoSaveInterval()) return AutosaveTick::Counting;
    const bool running = autosave_hooks.running ? autosave_hooks.running() : sequencer_running();
    if (running || (autosave_hooks.modal && autosave_hooks.modal())) return AutosaveTick::Busy;
    autosaveMinutes = 0;
    if (!song_modified) return AutosaveTick::Unmodified;
    const bool own_file = !song_file.empty() && !is_midi;
    std::string path = own_file ? song_file : backup_song_path();
    if (!own_file && !make_dirs(config_dir())) {
        // errno is still the one make_dirs left, so nothing may come between.
        show_file_error(errno, path);
        return AutosaveTick::Failed;
    }
    const int ok = autosave_hooks.write_song ? autosave_hooks.write_song(path) : save_song(path);
    if (!ok) return AutosaveTick::Failed;
    if (!own_file) return AutosaveTick::BackedUp;
    song_modified = 0;
    return AutosaveTick::Saved;
}

} // namespace quavero
