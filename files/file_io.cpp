#include "files/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavero {
namespace {

long long fail_after = -1;

// write() with the test seam in front of it.
ssize_t checked_write(int fd, const std::uint8_t* p, std::size_t n) {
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

std::string dir_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

void file_io_fail_writes_after(long long bytes) { fail_after = bytes; }

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, int& error,
                     std::size_t limit) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > limit) {
            ::close(fd);
            error = EFBIG;
            return false;
        }
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buf[1 << 16];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            out.clear();
            return false;
        }
        if (r == 0) break;
        if (out.size() + static_cast<std::size_t>(r) > limit) {
            ::close(fd);
            out.clear();
            error = EFBIG;
            return false;
        }
        out.insert(out.end(), buf, buf + r);
    }
    ::close(fd);
    return true;
}

SaveResult write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t size,
                             int& error) {
    // Saving through a link replaces the file it names, not the link.
    std::string target = path;
    struct stat lst {};
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return SaveResult::CreateFailed;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string tmpl = dir_of(target) + "/." + base_name(target) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return SaveResult::CreateFailed;
    }
    fchmod(fd, mode);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        // Large pieces, so a big song is written with few calls.
        std::size_t piece = size - done;
        if (piece > (std::size_t(1) << 24)) piece = std::size_t(1) << 24;
        ssize_t w = checked_write(fd, data + done, piece);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (ok && fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && std::rename(name.data(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(name.data());
        return SaveResult::WriteFailed;
    }
    // The rename itself reaches the disk with the directory.
    int dfd = ::open(dir_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return SaveResult::Ok;
}

void copy_fixed_text(char* dst, const char* src, std::size_t size) {
    std::size_t n = 0;
    while (n + 1 < size && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower_extension(const std::string& name) {
    std::string b = base_name(name);
    auto dot = b.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string e = b.substr(dot + 1);
    for (auto& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

} // namespace quavero
