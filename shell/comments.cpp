/*
 * Holds the song's comments in one string and moves them to and from a fixed-size text file beside
 * the song. comments_path derives the file name, ReadComments and WriteComments also accept its
 * extension in the other case, and both keep the stored text within COMMENTS_MAX bytes. Clearing
 * and reading run the comments_replaced hook; SetCommentsText does not, and only marks the song
 * modified.
 */
#include "shell/comments.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "files/file_io.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {

std::function<void()> comments_replaced;

namespace {

std::string text;

void replaced() {
    if (comments_replaced) comments_replaced();
}

// True needs at least one capital and no small letter: ".SNG" passes, ".Sng" and ".123" do not.
bool upper_extension(const std::string& name, std::size_t dot) {
    bool any = false;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] >= 'a' && name[i] <= 'z') return false;
        any = any || (name[i] >= 'A' && name[i] <= 'Z');
    }
    return any;
}

// The same name with the extension in the other case, for a file copied
// from a system that does not tell case.
std::string other_case(const std::string& path) {
    std::string p = path;
    const auto dot = p.find_last_of('.');
    // The path must have a dot, as those from comments_path do: without one, npos + 1 wraps to 0
    // and the directories would change case too.
    for (std::size_t i = dot + 1; i < p.size(); ++i)
        p[i] = static_cast<char>(p[i] >= 'a' && p[i] <= 'z' ? p[i] - 32 : (p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i]));
    return p;
}

} // namespace

const std::string& CommentsText() { return text; }

void SetCommentsText(const std::string& t) {
    std::string cut = cut_utf8(t, COMMENTS_MAX);
    // NUL ends the text in the file, so anything behind one would be lost on reading back.
    if (const auto nul = cut.find('\0'); nul != std::string::npos) cut.resize(nul);
    // Compared after cutting, so a difference beyond the limit does not mark the song modified.
    if (cut == text) return;
    text = std::move(cut);
    // Nothing that plays or shows the song depends on its comments: no
    // change to announce, only one to save.
    song_modified = 1;
}

void ClearComments() {
    text.clear();
    replaced();
}

std::string comments_path(const std::string& song_path) {
    const auto slash = song_path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = song_path.find_last_of('.');
    // A dot in a directory name or at the start of the file name is no extension: "a.b/song" gives
    // "a.b/song.txt" and ".song" gives ".song.txt".
    if (dot == std::string::npos || dot < start || dot == start) return song_path + ".txt";
    return song_path.substr(0, dot) + (upper_extension(song_path, dot) ? ".TXT" : ".txt");
}

int ReadComments(const std::string& song_path) {
    // Cleared first, so a failed read cannot leave the previous song's comments in place.
    text.clear();
    std::string path = comments_path(song_path);
    std::vector<std::uint8_t> bytes;
    int error = 0;
    bool ok = read_whole_file(path, bytes, error, COMMENTS_FILE_SIZE);
    // Only a missing file leads to the second try, whose error then replaces the first.
    if (!ok && error == ENOENT) {
        path = other_case(path);
        ok = read_whole_file(path, bytes, error, COMMENTS_FILE_SIZE);
    }
    if (!ok) {
        replaced();
        // No comments file, or a larger one that is not ours: no comments.
        if (error == ENOENT || error == ENOTDIR || error == EFBIG) return 1;
        show_file_error(error, path);
        return 0;
    }
    std::string t(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
    text = cut_utf8(t, COMMENTS_MAX);
    replaced();
    return 1;
}

int WriteComments(const std::string& song_path) {
    std::string path = comments_path(song_path);
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    // An existing file in the other case is written over, so the song does not end up with two.
    if (!exists && ::stat(other_case(path).c_str(), &st) == 0) {
        path = other_case(path);
        exists = true;
    }
    // With a file present, empty comments are still written, or the old text would return at the
    // next open.
    if (!exists && text.empty()) return 1;
    if (exists && (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > COMMENTS_FILE_SIZE)) {
        show_message_text(S_COMMENTS_NOT_OURS, format_text(load_string(S_COMMENTS_NOT_OURS), path.c_str()), Icon::Warning);
        return 0;
    }
    // The buffer starts as NULs and at most 1,023 bytes are copied, so the last byte stays NUL; a
    // 5-byte text is followed by 1,019 of them.
    std::vector<std::uint8_t> bytes(COMMENTS_FILE_SIZE, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), COMMENTS_MAX));
    if (song_hooks.begin_wait) song_hooks.begin_wait();
    const bool saved = write_file_or_report(path, bytes);
    if (song_hooks.end_wait) song_hooks.end_wait();
    return saved ? 1 : 0;
}

} // namespace quavero
