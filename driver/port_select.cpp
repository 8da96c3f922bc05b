/*
 * Resolves each word in a fixed order: as a number, then as a port name, then as a backend label,
 * so a port's own name wins over a backend called the same. Names are compared without regard to
 * case, and the result holds 0-based indices into `ports`.
 */
#include "driver/port_select.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace quavero::drv {

std::vector<int> choose_ports(const std::vector<std::string>& words, const std::vector<PortInfo>& ports,
                              std::vector<std::string>* unknown) {
    std::vector<int> chosen;
    auto add = [&](int i) {
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
    };
    for (const std::string& w : words) {
        bool found = false;
        char* end = nullptr;
        const long n = std::strtol(w.c_str(), &end, 10);
        // Only a word that is a number to its last character counts as one: "2" gives index 1,
        // "2nd" is looked up as a name, and "0" goes to `unknown`.
        if (!w.empty() && end && *end == 0) {
            if (n >= 1 && n <= static_cast<long>(ports.size())) {
                add(static_cast<int>(n - 1));
                found = true;
            }
        } else {
            for (std::size_t i = 0; i < ports.size(); ++i)
                if (strcasecmp(ports[i].name.c_str(), w.c_str()) == 0) {
                    add(static_cast<int>(i));
                    found = true;
                }
            if (!found)
                for (std::size_t i = 0; i < ports.size(); ++i)
                    if (strcasecmp(ports[i].backend.c_str(), w.c_str()) == 0) {
                        add(static_cast<int>(i));
                        found = true;
                    }
        }
        if (!found && unknown) unknown->push_back(w);
    }
    return chosen;
}

} // namespace quavero::drv
