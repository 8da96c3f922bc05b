#pragma once
// The song's comments: a free text of at most 1,023 bytes kept beside the
// song file in a text file of the song's name with the extension ".txt"
// (".TXT" beside a song whose extension is upper case), which holds exactly
// 1,024 bytes: the text and NULs.
#include <cstddef>
#include <functional>
#include <string>

namespace quavero {

constexpr std::size_t COMMENTS_FILE_SIZE = 1024;
constexpr std::size_t COMMENTS_MAX = COMMENTS_FILE_SIZE - 1;

// The comments as UTF-8 text.
const std::string& CommentsText();
// Takes new comments (cut to whole characters within COMMENTS_MAX bytes)
// and marks the song modified when they differ.
void SetCommentsText(const std::string& text);
// New and Open: no comments.
void ClearComments();

// "dir/song.sng" -> "dir/song.txt"
std::string comments_path(const std::string& song_path);
// After a song or MIDI file was opened: the comments beside it, or none.
// 1 when read or when there is no file; 0 with the file error shown.
int ReadComments(const std::string& song_path);
// After the song was written: the comments beside it, but only when there
// are comments or a comments file exists already, and never over a file
// larger than a comments file (it is someone else's). 1 when written or
// nothing needed writing; 0 with the message shown.
int WriteComments(const std::string& song_path);

// Told when the comments were replaced from a file or cleared (the Comments
// window shows them again).
extern std::function<void()> comments_replaced;

} // namespace quavero
