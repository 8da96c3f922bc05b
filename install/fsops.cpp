/*
 * Does the installer's work on the file system: builds and compares paths as text, makes
 * directories, reads files and puts new ones in place. replace_file and copy_file share one
 * pattern: write a temporary in the target's own directory, set its mode, sync it, then rename it
 * over the target, so that a reader finds either the old file or the whole new one. Failures come
 * back as return values, and errno is kept across the clean-up in the plain file helpers.
 * InstanceLock brackets a run with a lock on one file, at the place lock_path chooses.
 */
#include "install/fsops.h"

#include "install/inf.h"
#include "install/szdd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace install {
namespace {

// An unset variable and an empty one both come back empty, so callers need a single test.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An XDG directory variable counts only when it holds an absolute path.
std::string xdg(const char* name, const char* fallback) {
    const std::string v = env(name);
    if (!v.empty() && v[0] == '/') return normalize(v, "/");
    return join(home_dir(), fallback);
}

// The temporary a file is written to before it is renamed into place.
// (Built piece by piece: GCC 12 misreads "." + name at -O3.)
std::string temp_beside(const std::string& path) {
    // The temporary must share the target's directory because rename cannot cross file systems.
    // mkostemp needs the six X's at the very end and overwrites them in the string.
    std::string name = ".";
    name += base_name(path);
    name += ".XXXXXX";
    return join(parent_of(path), name);
}

// write may take fewer bytes than it was given, so the loop goes on from where it stopped; a call
// broken off by a signal is simply repeated.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Opens a regular file for reading; a FIFO or device in its place is refused
// rather than waited on.
int open_regular(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here. The flag is cleared
    // again once the file is known to be a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which could change errno; when fstat succeeded on a wrong kind of
        // file there is no error code yet.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// lstat looks at the entry itself, so a link to a directory answers false.
bool is_dir_not_link(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, following whatever links lie on the way (used for the base).
bool make_all(const std::string& path, std::string& failed) {
    std::string p;
    // Searching from 1 skips the leading slash, so "/a/b" is tried as "/a" and then "/a/b", never
    // as an empty name.
    std::size_t pos = 1;
    for (;;) {
        const auto slash = path.find('/', pos);
        p = path.substr(0, slash);
        struct stat st;
        if (::stat(p.c_str(), &st) != 0) {
            // EEXIST is no failure: another process may have made the level between the stat and
            // the mkdir.
            if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
                failed = p;
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            failed = p;
            errno = ENOTDIR;
            return false;
        }
        if (slash == std::string::npos) return true;
        pos = slash + 1;
    }
}

} // namespace

std::string home_dir() {
    const std::string h = env("HOME");
    return h.empty() ? "/" : normalize(h, "/");
}
std::string xdg_config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::string xdg_data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::string windows_dir() { return join(xdg_config_home(), "quavero"); }
std::string system_dir() { return join(xdg_data_home(), "quavero"); }

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (name.empty()) return dir;
    // The root is the one directory that keeps its trailing slash, so join("/", "a") gives "/a"
    // and join("/opt/", "/x") gives "/opt/x".
    std::string out = dir;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::string_view n = name;
    while (!n.empty() && n.front() == '/') n.remove_prefix(1);
    if (out != "/") out.push_back('/');
    out.append(n);
    return out;
}

// Works on the text alone and never asks the disk: "b/../c" below "/opt" becomes "/opt/c" even if
// b is a link or does not exist.
std::string normalize(const std::string& path, const std::string& base) {
    const std::string full = !path.empty() && path[0] == '/' ? path : base + "/" + path;
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        if (part == "..") {
            // At the root there is nothing left to drop, so "/../a" ends up as "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (auto p : parts) out.append("/").append(p);
    return out.empty() ? "/" : out;
}

std::string current_dir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : home_dir();
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives "."; the root is its own parent, so loops
// that climb must stop there themselves.
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_below(const std::string& path, const std::string& root) {
    // The root needs its own case: it already ends in the slash that the test below expects after
    // it.
    if (root == "/") return true;
    // The slash after the prefix matters: without it "/opt/ab" would count as lying below
    // "/opt/a".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

bool read_whole_file(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    const int fd = open_regular(path);
    if (fd < 0) return false;
    char buf[65536];
    // A longer file is cut at the limit and still answers true; the caller sees only the first
    // `limit` bytes.
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, and the caller is to see why the read failed.
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool replace_file(const std::string& path, const std::string& content, unsigned mode) {
    std::string tmp = temp_beside(path);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp makes the file with mode 0600, so the wanted mode is set by hand. The sync comes
    // before the rename so that the final name does not point at data still unwritten.
    bool ok = write_all(fd, reinterpret_cast<const std::uint8_t*>(content.data()), content.size()) &&
              ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
    }
    return ok;
}

bool make_tree(const std::string& base, const std::string& path, std::string& failed) {
    // Links are accepted on the way to the base, but not in the levels made below it.
    if (!make_all(base, failed)) return false;
    if (!is_below(path, base)) {
        failed = path;
        return false;
    }
    std::string p = base;
    // With base "/opt/q" and path "/opt/q/a/b" this leaves "/a/b", and the loop makes "/opt/q/a"
    // and then "/opt/q/a/b".
    std::string_view rest = std::string_view(path).substr(base == "/" ? 0 : base.size());
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        const auto slash = rest.find('/');
        p = join(p, std::string(rest.substr(0, slash)));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // A link or a plain file at this level fails the test and falls through to mkdir, which
        // then fails with EEXIST; that is how links are refused.
        if (is_dir_not_link(p)) continue;
        if (::mkdir(p.c_str(), 0755) != 0) {
            failed = p;
            return false;
        }
    }
    return true;
}

bool free_kilobytes(const std::string& path, std::uint64_t& kb, std::string& where) {
    std::string p = path;
    struct statvfs vfs;
    while (::statvfs(p.c_str(), &vfs) != 0) {
        // The climb has to end at the root, whose parent is the root again.
        if (p == "/") return false;
        p = parent_of(p);
    }
    where = p;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4000. Widening first keeps the product in 64 bits.
    kb = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1024;
    return true;
}

std::string find_in_dir(const std::string& dir, const std::string& name) {
    const std::string exact = join(dir, name);
    struct stat st;
    // stat follows links, so a link to a file is accepted here, while a directory of the same name
    // is passed over.
    if (::stat(exact.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        // readdir gives no fixed order, so if both "README" and "Readme" match, whichever is
        // listed first wins.
        if (equal_nocase(e->d_name, name)) {
            const std::string p = join(dir, e->d_name);
            if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                found = p;
                break;
            }
        }
    }
    ::closedir(d);
    return found;
}

FileInfo file_info(const std::string& path) {
    FileInfo fi;
    struct stat st;
    // A missing file returns the defaults, with exists false. A link is described as itself, so
    // regular is false even when it points to a regular file.
    if (::lstat(path.c_str(), &st) != 0) return fi;
    fi.exists = true;
    fi.regular = S_ISREG(st.st_mode);
    fi.mtime = st.st_mtim.tv_sec;
    fi.mode = st.st_mode & 07777;
    fi.size = static_cast<std::uint64_t>(st.st_size);
    return fi;
}

long local_day(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // Year times 1000 plus the day of the year from 0: 1 February 2024 gives 2024031. Later dates
    // give larger values, but differences are not day counts: 31 December 2023 is 2023364 and the
    // next day is 2024000.
    return (tm.tm_year + 1900L) * 1000L + tm.tm_yday;
}

Copy copy_file(const std::string& src, const std::string& dest, const std::function<bool()>& pump) {
    const int in = open_regular(src);
    if (in < 0) return Copy::SourceBad;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return Copy::SourceBad;
    }
    std::string tmp = temp_beside(dest);
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return Copy::CreateFailed;
    }
    // The expander sees a cancel as a failed read, so this flag tells the two apart; it is
    // therefore tested before the expander's result.
    bool cancelled = false;
    const ReadFn read = [&](std::uint8_t* buf, std::size_t n) -> long {
        if (pump && !pump()) {
            cancelled = true;
            return -1;
        }
        for (;;) {
            const ssize_t r = ::read(in, buf, n);
            if (r < 0 && errno == EINTR) continue;
            return static_cast<long>(r);
        }
    };
    const WriteFn write = [&](const std::uint8_t* buf, std::size_t n) { return write_all(out, buf, n); };
    const Expand e = expand_stream(read, write, static_cast<std::uint64_t>(st.st_size));
    ::close(in);
    Copy result = Copy::Ok;
    if (cancelled) result = Copy::Cancelled;
    else if (e == Expand::Damaged || e == Expand::ReadError) result = Copy::SourceBad;
    else if (e == Expand::WriteError) result = Copy::WriteFailed;
    if (result == Copy::Ok) {
        // The access time becomes now and the modification time that of the source. This waits
        // until all data is written, because a later write would move the modification time again.
        const timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
        // The mask drops write permission for group and others and the set-id bits: 0666 becomes
        // 0644.
        if (::fchmod(out, st.st_mode & 0755) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0)
            result = Copy::WriteFailed;
    }
    // close can report a write error that came late, so it counts against the copy, but it does
    // not replace an earlier reason.
    if (::close(out) != 0 && result == Copy::Ok) result = Copy::WriteFailed;
    if (result == Copy::Ok && ::rename(tmp.c_str(), dest.c_str()) != 0) result = Copy::CreateFailed;
    if (result != Copy::Ok) ::unlink(tmp.c_str());
    return result;
}

InstanceLock::InstanceLock(const std::string& path) : path_(path) {
    // The missing levels of its directory, made now and removed at the end.
    for (std::string d = parent_of(path); d != "/" && d != "." && !file_info(d).exists; d = parent_of(d))
        made_.insert(made_.begin(), d);
    // The list runs from the outermost level inward, so each mkdir finds its parent already there.
    // Failures are ignored here and show up when the lock file is opened.
    for (const auto& d : made_) ::mkdir(d.c_str(), 0700);
    for (int attempt = 0; attempt < 5; ++attempt) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Where no lock file can be made there is nothing to hold: run.
        if (fd_ < 0) {
            held_ = true;
            return;
        }
        // Another process has the lock: held_ stays false, and the destructor then closes the
        // descriptor but leaves the file to its holder.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return;
        // The file may have been removed by the holder that just ended.
        struct stat a, b;
        // The lock counts only if the path still names the very file that was locked. Otherwise a
        // newcomer could lock a fresh file under the same name and both would run, so the open is
        // tried again.
        if (::fstat(fd_, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            held_ = true;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        // Removed while still locked: after the close another process could take the lock and then
        // lose its file.
        if (held_) ::unlink(path_.c_str());
        ::close(fd_);
    }
    // Innermost first, and rmdir fails on a directory that is not empty, so one that received
    // files during the run stays.
    if (held_)
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

// The runtime directory is used only if it is absolute and really exists; otherwise the lock goes
// into the configuration directory, which InstanceLock can make.
std::string lock_path() {
    const std::string run = env("XDG_RUNTIME_DIR");
    struct stat st;
    if (!run.empty() && run[0] == '/' && ::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return join(run, "quavero-install.lock");
    return join(windows_dir(), "quavero-install.lock");
}

} // namespace install
