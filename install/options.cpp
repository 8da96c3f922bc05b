/*
 * Turns the argument list into an Options in one pass from left to right, and holds the help text.
 * An argument starting with -- is split at its first '=', then its name is matched in one chain of
 * tests, where two local lambdas either set a flag or fetch a value. The pass stops at the first
 * error with a message, and what was stored in o before it stays there.
 */
#include "install/options.h"

namespace install {

const char* usage_text() {
    return "Usage: install [--headless] [--source DIR] [--dest DIR] [--disk N=DIR]...\n"
           "               [--replace skip|all] [--run] [--verbose]\n"
           "       install --help | --version\n"
           "Installs the software described by INSTALL.INF on the first disk (the\n"
           "installer's own directory, or --source).\n"
           "  --headless      no dialogs: the options answer them\n"
           "  --source DIR    the first disk\n"
           "  --dest DIR      the destination (default: the INF's DefDir below home)\n"
           "  --disk N=DIR    where disk N is, when a file is not on the current one\n"
           "  --replace MODE  newer installed files: skip (default) or replace all\n"
           "  --run           start the program at the end\n"
           "  --verbose       print each directory, file, INI entry and group command\n"
           "Exit: 0 installed, 1 not installed, 2 bad usage, 3 installed but an INI\n"
           "file or the program group failed, 4 already running.\n";
}

bool parse_options(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, since the name is cut off it below while args[i] keeps the whole text for the
        // "unknown argument" message.
        std::string a = args[i];
        std::string value;
        bool has_value = false;
        if (a.starts_with("--")) {
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                // Just the first '=' splits: `--disk=2=/mnt` gives the name `--disk` and the value
                // `2=/mnt`, whose own '=' is left for the --disk branch.
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_value = true;
            }
        }
        // Leaves the option's value in `value`. Without an attached one it takes the next argument
        // as it stands, even if that starts with --, and moves the loop's i on so that it is not
        // read again as an option.
        auto need = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // An attached value is refused, so `--run=1` is an error rather than a silent true.
        auto flag = [&](bool& f) {
            if (has_value) {
                error = a + " takes no value";
                return false;
            }
            f = true;
            return true;
        };
        bool ok = true;
        if (a == "--headless") ok = flag(o.headless);
        else if (a == "--help" || a == "-h") ok = flag(o.help);
        else if (a == "--version") ok = flag(o.version);
        else if (a == "--run") ok = flag(o.run);
        else if (a == "--verbose") ok = flag(o.verbose);
        else if (a == "--source") ok = need() && !(o.source = value).empty();
        else if (a == "--dest") ok = need() && !(o.dest = value).empty();
        else if (a == "--replace") {
            ok = need();
            if (ok && value == "all") o.replace_all = true;
            else if (ok && value == "skip") o.replace_all = false;
            else if (ok) {
                error = "--replace takes skip or all";
                return false;
            }
        } else if (a == "--disk") {
            ok = need();
            if (ok) {
                const auto eq = value.find('=');
                unsigned long n = 0;
                // At most five digits keep n at 99999 or less, so the sum cannot overflow. The
                // range test comes after: `70000=/d` passes here and is refused because 70000 is
                // above 65535.
                bool digits = eq != std::string::npos && eq > 0 && eq <= 5;
                for (std::size_t k = 0; digits && k < eq; ++k) {
                    if (value[k] < '0' || value[k] > '9') digits = false;
                    else n = n * 10 + static_cast<unsigned long>(value[k] - '0');
                }
                if (!digits || n > 0xFFFF || eq + 1 >= value.size()) {
                    error = "--disk takes N=DIR";
                    return false;
                }
                // The number is the key, so `2=/a` followed by `02=/b` leaves the one entry 2 with
                // /b.
                o.disks[static_cast<std::uint16_t>(n)] = value.substr(eq + 1);
            }
        } else {
            error = "unknown argument: " + args[i];
            return false;
        }
        if (!ok) {
            // An empty value, as in `--dest=`, gets through need() without a message, so one is
            // made here. This counts on error being empty when the function is called.
            if (error.empty()) error = a + " needs a value";
            return false;
        }
    }
    return true;
}

} // namespace install
