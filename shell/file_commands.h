#pragma once
// The song's file commands as the frame runs them: New, Save, the question
// before the song is dropped, and opening a file named on the command line.
#include <string>

#include "files/smf.h"

namespace quavero {

// Reads a song file or a MIDI file, told apart by its first bytes. On
// success the file becomes the song's name; on failure the song is
// untitled (a failed read may have reset or partly imported it, and a later
// Save must not write that over the file). Either way the undo snapshot is
// forgotten. 1 on success.
int open_song_path(const std::string& path, const SmfImportOptions& midi = SmfImportOptions{});

// File New: the song reset, untitled, at the start, every view told.
void new_song_command();

// Saves under the current name; a song without a song-file name goes to
// Save As when there is one. True when the song was written.
bool save_song_command();
// Save is offered for a song that has a song-file name.
bool save_available();

// The question asked before the song is dropped (string_number: "Save
// Changes?" or "Save current changes?"): Cancel stops, No goes on, Yes
// saves first and goes on only when the save succeeded. True to go on.
bool ask_to_save(int string_number);

// Makes `file_name` the song's name ("" = untitled) and the frame's
// caption "Quavero - name" or "Quavero - (untitled)".
void SetSongTitle(const std::string& file_name);
// The caption again from current_file.
void update_song_title();

} // namespace quavero
