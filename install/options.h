#pragma once
// The command line of `install`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace install {

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool run = false;
    bool verbose = false;
    bool replace_all = false;
    std::string source, dest;
    std::map<std::uint16_t, std::string> disks;
};

// False with a message on bad usage.
bool parse_options(const std::vector<std::string>& args, Options& o, std::string& error);
const char* usage_text();

} // namespace install
