#pragma once
// The command line: quavero [--help] [--version] [FILE]
#include <string>
#include <vector>

namespace quavero {

struct ProgramArgs {
    bool help = false;
    bool version = false;
    std::string file;
};

// False with `error` set on bad usage (an unknown option, a second file).
bool parse_program_args(const std::vector<std::string>& args, ProgramArgs& out, std::string& error);
const char* program_usage();

// Whether Qt can reach a display with the environment as it is; `why` says
// what is missing when not.
bool display_available(std::string& why);

} // namespace quavero
