#pragma once
// The auto-save on the frame's minute tick. A song is written only when it
// is modified, never while the sequencer runs and never while a modal
// dialog or message box runs its own loop (the operation behind it may be
// half done, and the file would not read back). A song without a song-file
// name, or one read from a MIDI file, goes to backup.sng in the
// configuration directory, so the MIDI file itself is never overwritten
// with the song format; only writing the song's own file counts as saving
// it.
#include <functional>
#include <string>

namespace quavero {

constexpr const char* BACKUP_SONG_FILE = "backup.sng";

enum class AutosaveTick {
    Off,        // auto-save is off: the minute count does not run
    Counting,   // not yet INTERVAL minutes
    Busy,       // due, but running or in a modal loop: tried again next minute
    Unmodified, // due, nothing to save; the count starts again
    Saved,      // written to the song's own file, which is now saved
    BackedUp,   // written to backup.sng; the song is still modified
    Failed,     // due, the write failed (message shown); the count starts again
};

struct AutosaveHooks {
    std::function<bool()> running; // unset: the driver's running test
    std::function<bool()> modal;    // unset: no modal loop is ever seen
    std::function<int(const std::string&)> write_song; // unset: save_song
};
extern AutosaveHooks autosave_hooks;

// Minutes counted since the last auto-save (or since it was switched on).
extern int autosaveMinutes;

// One minute tick. `song_file` is the song's current file name ("" when
// untitled) and `is_midi` whether it was read from or saved as a MIDI file.
AutosaveTick AutosaveMinuteTick(const std::string& song_file, bool is_midi);
// Auto-save was switched on: the count starts again.
void AutosaveRestart();
// config_dir()/backup.sng
std::string backup_song_path();

} // namespace quavero
