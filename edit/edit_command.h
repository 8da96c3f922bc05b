#pragma once
// What every changing edit command shares: the running test, the tracks it
// works on, the per-track passes and the notice to the views afterwards.
#include <cstdint>
#include <functional>
#include <vector>

#include "files/undo.h"

namespace quavero {

// At most this many threads share a command's per-track passes (0: as many
// as help, up to 8; 1: the calling thread alone).
extern unsigned edit_workers;

namespace edit_detail {

// Driver parameter 7: commands that change the song refuse while it plays.
bool sequencer_running();
std::vector<int> selected_list();
// The largest end-marker time of the tracks.
std::uint32_t latest_end(const std::vector<int>& tracks);
// Runs fn(track) for each track. With many events the tracks are shared out
// to worker threads and this waits for all of them: fn touches only its own
// track's array (no messages, sysex, undo or hooks).
void for_each_track(const std::vector<int>& tracks, bool parallel, const std::function<void(int)>& fn);
// The same for other per-track work of `events` events in all (clipboard
// slots): fn(item) for each item, each touching only what is its own.
void for_each_item(const std::vector<int>& items, std::uint64_t events, const std::function<void(int)>& fn);
// Unmarks, restores the order and fixes the end of a changed track.
void finish_track(int trk);
// The change notice: the command's tracks changed their events.
void broadcast(const std::vector<int>& tracks);
// mark_modified for an edit of these tracks' events.
void mark_edit_modified();

} // namespace edit_detail
} // namespace quavero
