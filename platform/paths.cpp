/*
 * Turns environment variables and the executable's own path into the directories for settings and
 * shipped data, and creates directory chains. Both config_dir and data_dir fall through to a
 * relative path when nothing better is known. Nothing is cached, so a changed environment shows at
 * the next call.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quavero {

std::string config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/quavero";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config/quavero";
    return ".config/quavero";
}

bool make_dirs(const std::string& dir) {
    if (dir.empty()) return true;
    std::string part;
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        // Cuts before each slash and at the end: "/a/b" makes "/a", then "/a/b". Without i > 0 the
        // leading slash would hand mkdir an empty name.
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // mkdir also reports EEXIST for a plain file of that name, so only stat can tell whether a
    // directory is there.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string executable_dir() {
    // The link's target has no fixed length limit: grow the buffer until it fits.
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long target without an error, so a result that fills the buffer counts
        // as too long.
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string data_dir() {
    const char* env = std::getenv("QUAVERO_DATA_DIR");
    if (env && env[0]) {
        std::string dir(env);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    // The executable's path is canonical, so its parent is found by
    // dropping the last component: /usr/bin -> /usr/share/quavero.
    const std::string exe = executable_dir();
    if (exe.empty()) return "share/quavero";
    const std::size_t slash = exe.rfind('/');
    // "/opt/q/bin" gives "/opt/q/share/quavero"; for "/bin" the slash is at 0 and the empty prefix
    // gives "/share/quavero".
    const std::string prefix = slash == std::string::npos || slash == 0 ? std::string() : exe.substr(0, slash);
    return prefix + "/share/quavero";
}

} // namespace quavero
