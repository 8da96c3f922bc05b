/*
 * Works out the data directory at each call; an empty variable counts as unset, and an unreadable
 * /proc link gives a path relative to the working directory.
 */
#include "shell/data_dir.h"

#include <cstdlib>
#include <filesystem>

namespace quavero {

std::string data_dir() {
    if (const char* d = std::getenv("QUAVERO_DATA_DIR"); d && *d) return d;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "../share/quavero";
    return (exe.parent_path().parent_path() / "share" / "quavero").string();
}

} // namespace quavero
