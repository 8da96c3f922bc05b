/*
 * Gives install tests a throwaway directory and helpers that write and read whole files, set
 * times, run the mscompress tool and store sample inputs. A test makes a TempDir, builds paths
 * from it with operator/ and hands those to the helpers. The directory lasts as long as the
 * object, so its paths must not be used after that.
 */
#pragma once
// A fresh directory for one test, removed with everything in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace install::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "installer_test_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in t itself. On failure path_ stays empty, and the
        // destructor then removes nothing.
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        // The error code keeps remove_all from throwing a filesystem error out of the destructor,
        // which would end the program.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, perhaps while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the next call reads it.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the modification time to `t` seconds since the epoch.
inline void set_mtime(const std::string& path, time_t t) {
    const timeval tv[2] = {{t, 0}, {t, 0}};
    ::utimes(path.c_str(), tv);
}

// Runs mscompress on a copy and returns the compressed bytes.
inline std::string mscompress(const TempDir& dir, const std::string& content) {
    const std::string p = dir / "mscompress_input";
    write_file(p, content);
    const std::string cmd = "mscompress '" + p + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    // The tool is expected to write its result beside the input, under the same name with "_"
    // added.
    std::string out = read_file(p + "_");
    fs::remove(p);
    fs::remove(p + "_");
    return out;
}

#ifdef INSTALL_SEED_DIR
// Declared only when INSTALL_SEED_DIR is defined, so a source that calls it has to be built with
// that macro.
inline void save_seed(const char* target, const std::string& name, const std::string& content) {
    const std::string dir = std::string(INSTALL_SEED_DIR) + "/" + target;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
}
#endif

} // namespace install::test
