/*
 * Reads whole files up to a size limit, fits text into fixed fields, takes file names apart and
 * turns the outcome of a safe write into a message and a bool. read_whole_file shows nothing and
 * leaves the message to its caller, while write_file_or_report shows its own.
 */
#include "files/file_io.h"

#include "resources/strings.h"
#include "store/reports.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavero {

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
        // Saved before the close, which can change errno.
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
        // Refuses a large regular file before any of it is read; pipes and devices skip this and
        // rely on the check in the loop.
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
            // A signal interrupted the read before any data arrived, so it is tried again.
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            out.clear();
            return false;
        }
        if (r == 0) break;
        // The file can grow after fstat, so the limit is tested before each block is added.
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

void copy_fixed_text(char* dst, const char* src, std::size_t size) {
    std::size_t n = 0;
    while (n + 1 < size && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
    // n is at most size - 1, so at least one zero byte is written: "abcdef" in a field of 4
    // becomes "abc" and a NUL.
    std::memset(dst + n, 0, size - n);
}

std::size_t utf8_cut_point(const char* text, std::size_t size, std::size_t max) {
    if (size <= max) return size;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The loop below steps back over continuation bytes, three at most, as a UTF-8 character has
    // up to four bytes. With bytes 61 62 C3 A9 and max 3, it moves from A9 to the lead byte C3 and
    // the cut falls at 2.
    std::size_t n = max;
    while (n > 0 && max - n < 3 && (byte(n) & 0xC0) == 0x80) --n;
    return n < max && (byte(n) & 0xC0) == 0xC0 ? n : max;
}

std::string cut_utf8(const std::string& text, std::size_t max) {
    return text.substr(0, utf8_cut_point(text.data(), text.size(), max));
}

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower_extension(const std::string& name) {
    std::string b = base_name(name);
    auto dot = b.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".profile" gives "", while "a.tar.GZ"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return "";
    std::string e = b.substr(dot + 1);
    for (auto& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

} // namespace quavero

namespace quavero {

bool write_file_or_report(const std::string& path, const std::vector<std::uint8_t>& bytes, bool quiet_create) {
    int error = 0;
    switch (write_file_safely(path, bytes, error)) {
    case SaveResult::Ok: return true;
    case SaveResult::CreateFailed:
        if (!quiet_create) show_file_error(error, path);
        return false;
    case SaveResult::WriteFailed:
        show_message(S_PROBLEM_WRITING_FILE);
        return false;
    }
    return false;
}

} // namespace quavero
