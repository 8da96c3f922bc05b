/*
 * Prepares a run from the command line. handle_command_line fills an Options and returns either an
 * exit code or -1 to go on, after which settings_for can turn the options into Settings.
 */
#include "install/program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "install/fsops.h"
#include "install/version.h"

namespace install {

std::string program_dir() {
    char buf[PATH_MAX];
    // readlink adds no final null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return current_dir();
    return parent_of(std::string(buf, static_cast<std::size_t>(n)));
}

Settings settings_for(const Options& o) {
    Settings s;
    s.home = home_dir();
    s.cwd = current_dir();
    // A relative --source is resolved against s.cwd, which must therefore be set first.
    s.source = o.source.empty() ? program_dir() : normalize(o.source, s.cwd);
    s.dest = o.dest;
    s.dest_from_dialog = false;
    s.windows_dir = windows_dir();
    s.system_dir = system_dir();
    return s;
}

int handle_command_line(const std::vector<std::string>& args, Options& o) {
    std::string error;
    // Bad usage wins over --help, and --help over --version.
    if (!parse_options(args, o, error)) {
        std::fprintf(stderr, "install: %s\n%s", error.c_str(), usage_text());
        return OUTCOME_USAGE;
    }
    if (o.help) {
        std::fputs(usage_text(), stdout);
        return OUTCOME_OK;
    }
    if (o.version) {
        std::printf("install %s\n", QUAVERO_VERSION);
        return OUTCOME_OK;
    }
    return -1;
}

} // namespace install
