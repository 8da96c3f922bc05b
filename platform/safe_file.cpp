/*
 * Writes a file under a temporary identity and swaps it in by rename. A SafeFile goes from open()
 * through write() and write_at() to commit(), or to abandon(), which the destructor also calls.
 * open() prefers an unnamed file and falls back to a hidden named one; whether named_ is empty
 * tells commit() and abandon() which case they have. The temporary lies in the target's own
 * directory because a rename cannot cross file systems.
 */
#include "platform/safe_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavero {
namespace {

long long fail_after = -1;

// write() with the test seam in front of it.
ssize_t checked_write(int fd, const std::uint8_t* p, std::size_t n) {
    // With 10 bytes left, a 16-byte write is shortened to 10 and the next call fails with ENOSPC,
    // so a test sees a partly written file and not just a refused call.
    if (fail_after >= 0) {
        if (fail_after == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<long long>(n) > fail_after) n = static_cast<std::size_t>(fail_after);
    }
    ssize_t w = ::write(fd, p, n);
    if (w > 0 && fail_after >= 0) fail_after -= w;
    return w;
}

std::string name_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

void file_io_fail_writes_after(long long bytes) { fail_after = bytes; }

namespace {

// Where writing `path` lands: the end of its chain of symbolic links, which
// need not exist yet (a dangling link names the file to create).
bool resolve_links(const std::string& path, std::string& out, int& error) {
    std::string p = path;
    // The bound ends a chain of links that runs in a circle, which is then reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A failing lstat also ends the walk with success; a path whose directory is missing is
        // refused later, when SafeFile::open tries to create the temporary there.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) {
            error = errno;
            return false;
        }
        // A target that fills the buffer may have been cut short, and following it could lead to
        // another file.
        if (n == 0 || static_cast<std::size_t>(n) >= sizeof buf) {
            error = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        const std::string to(buf, static_cast<std::size_t>(n));
        // A relative link counts from its own directory: "/a/b/link" pointing to "../c" becomes
        // "/a/b/../c".
        p = to[0] == '/' ? to : dir_of(p) + "/" + to;
    }
    error = ELOOP;
    return false;
}

// A fresh hidden name beside `target`.
std::string hidden_name(const std::string& target, unsigned attempt) {
    static unsigned counter = 0;
    // The process id and the counter vary the name between processes and calls. A name that is
    // taken all the same makes commit() ask for another.
    const unsigned long r = (static_cast<unsigned long>(::getpid()) << 20) ^ (++counter * 2654435761u) ^ attempt;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08lx", r & 0xFFFFFFFFul);
    return dir_of(target) + "/." + name_of(target) + suffix;
}

} // namespace

bool SafeFile::open(const std::string& path, int& error) {
    abandon();
    if (!resolve_links(path, target_, error)) return false;
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return false;
    }
    // A replaced file passes its permission bits on to the new one; for a new file the umask
    // decides.
    keep_mode_ = exists;
    mode_ = exists ? (st.st_mode & 07777) : 0666;
    // An unnamed file in the target's directory: nothing to leave behind.
    // It is linked in through /proc at the end.
    static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    fd_ = proc ? ::open(dir_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    // These are the errors that tell of missing O_TMPFILE support. Others, such as EACCES, skip
    // the fallback and are reported below.
    if (fd_ < 0 && (!proc || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden one, removed again on failure.
        std::string tmpl = dir_of(target_) + "/." + name_of(target_) + ".XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            named_ = name.data();
            if (!keep_mode_) {
                // mkostemp creates the file with mode 0600, so the mode of an ordinary new file is
                // worked out here: umask 022 gives 0644. The umask can be read only by setting it,
                // hence the two calls.
                const mode_t mask = umask(0);
                umask(mask);
                mode_ = 0666 & ~mask;
                keep_mode_ = true;
            }
        }
    }
    if (fd_ < 0) {
        error = errno;
        return false;
    }
    if (keep_mode_) fchmod(fd_, static_cast<mode_t>(mode_));
    return true;
}

bool SafeFile::write(const std::uint8_t* data, std::size_t size, int& error) {
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        // Large pieces, so a big song is written with few calls.
        std::size_t piece = size - done;
        if (piece > (std::size_t(1) << 24)) piece = std::size_t(1) << 24;
        const ssize_t w = checked_write(fd_, data + done, piece);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes is taken as a full disk, since trying again could loop forever.
        if (w <= 0) {
            error = w < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool SafeFile::write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size, int& error) {
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    // The position is the end of the data, because write() only appends and this method returns
    // here afterwards. With 100 bytes written, filling in 8 at offset 0 goes back to 100, so the
    // next write() still appends.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    const bool ok = end >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 && write(data, size, error);
    if (end < 0 || ::lseek(fd_, end, SEEK_SET) < 0) {
        if (ok) error = errno;
        return false;
    }
    if (!ok && error == 0) error = EIO;
    return ok;
}

bool SafeFile::commit(int& error) {
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    bool ok = true;
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // a file whose content never arrived.
    if (fsync(fd_) != 0) {
        error = errno;
        ok = false;
    }
    if (ok && named_.empty()) {
        // Give the unnamed file a hidden name for the moment of the rename
        // (a link cannot replace an existing file).
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string name = hidden_name(target_, attempt);
            // The /proc entry is itself a symbolic link; AT_SYMLINK_FOLLOW makes linkat link the
            // open file behind it.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                named_ = name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (named_.empty()) {
            error = errno;
            ok = false;
        }
    }
    // Closing has to wait until linkat has run, because an unnamed file vanishes with its last
    // descriptor. An error from close may still report a failed write, so it stops the rename.
    if (::close(fd_) != 0 && ok) {
        error = errno;
        ok = false;
    }
    fd_ = -1;
    if (ok && std::rename(named_.c_str(), target_.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        if (!named_.empty()) ::unlink(named_.c_str());
        named_.clear();
        return false;
    }
    named_.clear();
    // The rename itself reaches the disk with the directory.
    const int dfd = ::open(dir_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on the target is already replaced, so trouble with the directory does not turn the
    // result into a failure.
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Runs at the start of open() and in the destructor too, so it has to cope with an object that
// holds nothing.
void SafeFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
}

SaveResult write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t size,
                             int& error) {
    SafeFile f;
    if (!f.open(path, error)) return SaveResult::CreateFailed;
    // The short circuit keeps a failed write away from commit(), which would put the partial file
    // in place. On return the destructor removes the temporary.
    if (!f.write(data, size, error) || !f.commit(error)) return SaveResult::WriteFailed;
    return SaveResult::Ok;
}

} // namespace quavero
