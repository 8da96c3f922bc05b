#pragma once
// What the store and conductor need from the layers above them, installed by
// those layers (engine, shell). Unset hooks do nothing, so the core runs alone.
#include <functional>

namespace quavero {

struct SongHooks {
    std::function<void(int)> notify_all;    // views redraw (0 = everything)
    std::function<void()> place_cursors;    // editing cursors to the song position
    std::function<void()> begin_wait;       // an hourglass for long operations
    std::function<void()> end_wait;
};
extern SongHooks song_hooks;

// The track sheet's current track (0-based) and the selection helper.
extern int current_track;
void select_only(int trk);
int selected_track_count();

} // namespace quavero
