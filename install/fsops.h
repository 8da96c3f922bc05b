#pragma once
// The file system as the installer sees it: directories made level by level
// without following links, files put in place by rename, free space, dates.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace install {

std::string home_dir();
// The sequencer's configuration directory ("#"): $XDG_CONFIG_HOME/quavero,
// else ~/.config/quavero.
std::string windows_dir();
// "$": $XDG_DATA_HOME/quavero, else ~/.local/share/quavero.
std::string system_dir();
std::string xdg_config_home();
std::string xdg_data_home();

// Joins with exactly one separator.
std::string join(const std::string& dir, const std::string& name);
// An absolute path: relative ones taken below `base`; "." and ".." parts
// resolved by name, repeated and trailing separators dropped.
std::string normalize(const std::string& path, const std::string& base);
std::string current_dir();
std::string parent_of(const std::string& path);
std::string base_name(const std::string& path);
// True when `path` is `root` or lies below it (both normalized).
bool is_below(const std::string& path, const std::string& root);

// Reads at most `limit` bytes; false with errno set.
bool read_whole_file(const std::string& path, std::string& out, std::size_t limit);
// Writes the content to an exclusive temporary beside `path` and renames it
// into place; false (nothing changed) on failure.
bool replace_file(const std::string& path, const std::string& content, unsigned mode);

// Makes `path` and every missing level below `base` (which must exist, or
// is made first level by level). A symbolic link at or below `base` is
// never followed. On failure `failed` names the level that could not be made.
bool make_tree(const std::string& base, const std::string& path, std::string& failed);

// Free kilobytes of the file system holding `path` or, when it does not
// exist yet, its nearest existing ancestor (named in `where`).
bool free_kilobytes(const std::string& path, std::uint64_t& kb, std::string& where);

// The file in `dir` named exactly `name`, else the one whose name matches
// without regard to case; empty when there is none.
std::string find_in_dir(const std::string& dir, const std::string& name);

struct FileInfo {
    bool exists = false;
    bool regular = false;
    std::int64_t mtime = 0;
    unsigned mode = 0;
    std::uint64_t size = 0;
};
FileInfo file_info(const std::string& path); // lstat
// Days since an epoch of the time's local date: equal for the same calendar day.
long local_day(std::int64_t time);

enum class Copy { Ok, SourceBad, CreateFailed, WriteFailed, Cancelled };
// Copies (expanding) `src` to `dest` through a temporary beside it, giving
// the result the source's modification time and mode & 0755. `pump` is
// called between chunks and stops the copy when it answers false.
Copy copy_file(const std::string& src, const std::string& dest, const std::function<bool()>& pump);

// Held for the life of the object; false from `acquired` when another
// process holds it. The file (and any directory made for it) goes again at
// the end, so that a run leaves nothing but what it installed.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool acquired() const { return held_; }

private:
    std::string path_;
    std::vector<std::string> made_;
    int fd_ = -1;
    bool held_ = false;
};
std::string lock_path();

} // namespace install
