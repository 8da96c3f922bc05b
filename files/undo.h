#pragma once
// One level of undo: a snapshot of the track records, descriptors, the
// events of a set of tracks (the selected ones unless told) and the
// conductor, kept in a private file.
#include <bitset>
#include <string>

#include "store/event.h"

namespace quavero {

extern int undo_available;

// The file's path; the first instance uses "quavero.und" in TMP, TEMP, TMPDIR
// or /tmp, later instances running at the same time add their process id.
std::string undo_path();
using TrackSet = std::bitset<NUM_TRACKS>;
TrackSet selected_tracks();
int take_undo_snapshot(const char* name);
// A command that changes tracks besides the selected ones (Paste into the
// tracks after the first selected one) names them all.
int take_undo_snapshot(const char* name, const TrackSet& tracks);
int undo_last();
// Waits until the file holds the last snapshot (a thread of its own writes
// it); 0 when that write failed.
int undo_flush();
void undo_forget();
std::string undo_menu_name();
// Removes the file at exit (and lets a test start afresh).
void undo_close();

} // namespace quavero
