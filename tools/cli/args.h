#pragma once
// Command-line parsing for quavero-cli: options may stand anywhere among the
// positional arguments; "--" ends the options.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quavero::cli {

struct OptionDef {
    std::string name;   // without the leading "--"
    bool takes_value;
};

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options; // flags hold ""; the last of a repeated one
    std::vector<std::pair<std::string, std::string>> ordered; // every option as given, in order
    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

// Parses argv[first..]; on a bad option returns nullopt and sets `error`.
std::optional<Args> parse_args(int argc, char** argv, int first, const std::vector<OptionDef>& known,
                               std::string& error);

// Exit codes.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

} // namespace quavero::cli
