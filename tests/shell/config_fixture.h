#pragma once
// A test's own configuration and working directories: XDG_CONFIG_HOME points
// into a fresh directory, removed with everything in it at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quavero::test {

class ConfigDir {
public:
    ConfigDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::path(::testing::TempDir()) /
                (std::string(info ? info->test_suite_name() : "t") + "." + (info ? info->name() : "t"));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "config");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~ConfigDir() {
        if (had_old_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;
    // The program's configuration directory (config_dir()).
    std::string config() const { return (root_ / "config" / "quavero").string(); }
    // A path in the test's scratch area (directories made as needed).
    std::string path(const std::string& rel) const {
        const auto p = root_ / "work" / rel;
        std::filesystem::create_directories(p.parent_path());
        return p.string();
    }

private:
    std::filesystem::path root_;
    std::string old_;
    bool had_old_ = false;
};

inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace quavero::test
