/*
 * Sorts the command line in one pass into positional arguments and options checked against the
 * caller's table, stopping at the first bad option.
 */
#include "tools/cli/args.h"

namespace quavero::cli {

std::optional<Args> parse_args(int argc, char** argv, int first, const std::vector<OptionDef>& known,
                               std::string& error) {
    Args a;
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        // An empty argument, a lone "-" and "-x" all count as positional.
        if (options_done || s.size() < 2 || s.compare(0, 2, "--") != 0) {
            a.positional.push_back(s);
            continue;
        }
        if (s == "--") {
            options_done = true;
            continue;
        }
        std::string name = s.substr(2), value;
        bool inline_value = false;
        // Split at the first '=', so --name=a=b gives the value "a=b", and --name= gives an empty
        // value that still counts as given.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inline_value = true;
        }
        const OptionDef* def = nullptr;
        for (const auto& o : known)
            if (o.name == name) def = &o;
        if (!def) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        if (def->takes_value && !inline_value) {
            if (i + 1 >= argc) {
                error = "option --" + name + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, so a value may itself begin with
            // "--".
            value = argv[++i];
        } else if (!def->takes_value && inline_value) {
            error = "option --" + name + " takes no value";
            return std::nullopt;
        }
        a.options[name] = value;
        a.ordered.emplace_back(name, value);
    }
    return a;
}

} // namespace quavero::cli
