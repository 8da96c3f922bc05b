// INSTALL.INF reader: any text is parsed into tables that keep their
// capacities and widths, or refused with a line number; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "install/inf.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The width is in characters, not bytes: ten two-byte letters take 20 bytes and still fit a width
// of 10.
void check_width(const std::string& s, std::size_t width, const char* what) {
    if (install::char_count(s) > width) fault(what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace install;
    Inf inf;
    // parse_inf counts lines from 1 and sets this only on a refusal, so a 0 left here means it
    // refused without saying where.
    int line = 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!parse_inf(text, inf, line)) {
        if (line < 1) fault("refusal without a line");
        // Entries taken before the bad line must be gone as well, since a refusal empties the
        // whole Inf.
        if (!inf.files.empty() || !inf.dirs.empty()) fault("refused but filled");
        return 0;
    }
    if (inf.disks.size() > MAX_DISKS || inf.dirs.size() > MAX_DIRS || inf.files.size() > MAX_FILES ||
        inf.items.size() > MAX_ITEMS || inf.win_ini.size() > MAX_WIN_INI || inf.system_ini.size() > MAX_SYSTEM_INI)
        fault("capacity");
    check_width(inf.app_name, APPNAME_W, "AppName");
    check_width(inf.def_dir, DEFDIR_W, "DefDir");
    check_width(inf.group_name, GROUP_NAME_W, "group name");
    for (const auto& d : inf.disks) check_width(d.description, DISK_DESC_W, "disk");
    for (const auto& d : inf.dirs) {
        check_width(d.path, DIR_PATH_W, "dir");
        // The parser's own condition: one-character paths and those starting with '.', '$' or '#'
        // are not held to the two rules below.
        if (d.path.size() >= 2 && d.path[0] != '.' && d.path[0] != '$' && d.path[0] != '#') {
            if (d.path.find(':') != std::string::npos) fault("dir with colon");
            // With a slash at both ends one search finds ".." as first, middle or last part:
            // "a/.." becomes "/a/../", while "a..b" does not match.
            const std::string p = "/" + d.path + "/";
            if (p.find("/../") != std::string::npos) fault("dir leaves the tree");
        }
    }
    for (const auto& f : inf.files) {
        check_width(f.description, FILE_DESC_W, "file description");
        if (!safe_file_name(f.name) || char_count(f.name) > FILE_NAME_W) fault("file name");
    }
    for (const auto& i : inf.items)
        if (!safe_file_name(i.file)) fault("item file");
    return 0;
}
