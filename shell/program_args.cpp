/*
 * Turns the command line into options and a file name, and judges from environment variables
 * whether a display can be reached. Parsing runs left to right and stops at the first error, with
 * the fields set so far left in place.
 */
#include "shell/program_args.h"

#include <cstdlib>

#include "resources/strings.h"

namespace quavero {
namespace {

// A variable that is set but empty counts as unset.
bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

const char* program_usage() {
    return "Usage: quavero [--help] [--version] [FILE]\n"
           "  FILE       a song file or a Standard MIDI File to open\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n";
}

// The program's own name must not be in args, since it would be taken as the file.
bool parse_program_args(const std::vector<std::string>& args, ProgramArgs& out, std::string& error) {
    out = ProgramArgs{};
    bool options_done = false;
    bool have_file = false;
    for (const std::string& a : args) {
        // After the first "--" everything is a file name, so "-- -a.mid" opens -a.mid.
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--help" || a == "-h")) {
            out.help = true;
        } else if (!options_done && a == "--version") {
            // A lone "-" is too short to be an option and falls through to the file name.
            out.version = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (have_file) {
            error = "only one file can be opened: " + a;
            return false;
        } else {
            out.file = a;
            have_file = true;
        }
    }
    // have_file is kept apart from the name so that an empty argument is noticed instead of
    // passing for no file.
    if (have_file && out.file.empty()) {
        error = "the file name is empty";
        return false;
    }
    return true;
}

bool display_available(std::string& why) {
    const char* p = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = p ? p : "";
    why = load_string(S_NO_DISPLAY);
    // These platforms need neither display variable. Prefixes are compared, so text after the
    // platform's name does not matter.
    for (const char* headless : {"offscreen", "minimal", "vnc", "eglfs", "linuxfb", "vkkhrdisplay"})
        if (starts_with(platform, headless)) return true;
    if (starts_with(platform, "xcb")) return set("DISPLAY");
    if (starts_with(platform, "wayland")) return set("WAYLAND_DISPLAY");
    // With no platform named, or another one, either variable is enough.
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace quavero
