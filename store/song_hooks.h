#pragma once
// What the store and conductor need from the layers above them, installed by
// those layers (engine, shell). Unset hooks do nothing, so the core runs alone.
#include <functional>
#include <string>

namespace quavero {

// What changed in the song is announced through store/song_changes.h, which
// the views subscribe to; these hooks are for the other requests.
struct SongHooks {
    std::function<void()> place_cursors;    // editing cursors to the song position
    std::function<void()> begin_wait;       // an hourglass for long operations
    std::function<void()> end_wait;

    // Loading and File New: the engine moves to the song start and sends the
    // enabled pre-playback items; the shell forgets marked regions and
    // scrolls the track sheet to its top.
    std::function<void()> cue_start;
    std::function<void()> send_preplayback;
    std::function<void()> clear_regions;
    // Also after the new song's tracks are in place: track 0 the only
    // selected and current track, the echo routed to it, the sheet at its
    // first row and column.
    std::function<void()> track_sheet_top;
    // The instrument list is freed and read again from this bare file name.
    std::function<void(const std::string&)> reload_instruments;
    // Note naming follows the song's key signature (0..14).
    std::function<void(int)> apply_key_signature;
    // After a successful song save: the comments go beside the song file.
    std::function<void(const std::string&)> save_comments;
};
extern SongHooks song_hooks;

// The track sheet's current track (0-based) and the selection helper.
extern int current_track;
void select_only(int trk);
int selected_track_count();

} // namespace quavero
