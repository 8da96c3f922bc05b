#pragma once
// Saving through a temporary file so that a failed write never destroys the
// previous copy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

enum class SaveResult { Ok, CreateFailed, WriteFailed };

// A file written in pieces that takes the place of `path` only at commit().
// Until then it has no name, so a write that fails or is killed midway
// leaves neither a partial file nor a stray temporary, and the file that was
// there stays as it was. A path that is a symbolic link is written where the
// link points, creating that file when it does not exist yet.
class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile() { abandon(); }
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;
    // False with `error` (an errno value) when no file can be made there.
    bool open(const std::string& path, int& error);
    bool is_open() const { return fd_ >= 0; }
    // Appends all of `data`.
    bool write(const std::uint8_t* data, std::size_t size, int& error);
    // Overwrites bytes already written (a header filled in at the end).
    bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size, int& error);
    // Flushes the file to the disk and renames it over the target.
    bool commit(int& error);
    // Forgets what was written; the target is untouched.
    void abandon();

private:
    int fd_ = -1;
    std::string target_;
    std::string named_; // the hidden name, where the file system has no unnamed files
    unsigned mode_ = 0;
    bool keep_mode_ = false;
};

// Writes `data` to a new file beside `path`, flushes it to the disk and
// renames it over `path`. On failure the temporary file is removed, `path`
// is untouched and `error` holds the errno value.
SaveResult write_file_safely(const std::string& path, const std::uint8_t* data, std::size_t size,
                             int& error);
inline SaveResult write_file_safely(const std::string& path, const std::vector<std::uint8_t>& data,
                                    int& error) {
    return write_file_safely(path, data.data(), data.size(), error);
}
// Test seam: after `bytes` more bytes every write fails as a full disk does
// (-1 switches it off).
void file_io_fail_writes_after(long long bytes);

} // namespace quavero
