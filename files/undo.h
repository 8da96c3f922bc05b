#pragma once
// One level of undo: a snapshot of the track records, descriptors, the
// selected tracks' events and the conductor, kept in a private file.
#include <string>

namespace quavero {

extern int undo_available;

// The file's path; the first instance uses "quavero.und" in TMP, TEMP, TMPDIR
// or /tmp, later instances running at the same time add their process id.
std::string undo_path();
int take_undo_snapshot(const char* name);
int undo_last();
void undo_forget();
std::string undo_menu_name();
// Removes the file at exit (and lets a test start afresh).
void undo_close();

} // namespace quavero
