// quavero-cli ports: the MIDI ports of the user's driver configuration, one
// per line: "out" or "in", a tab, the 1-based number, a tab, the name.
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/cli/driver_setup.h"

namespace quavero::cli {

int run_ports(const Args& args) {
    OpenDriver driver(user_driver_config(args));
    if (!driver.ok()) return EXIT_FAILED;
    char name[256];
    for (int input = 0; input <= 1; ++input) {
        const int n = drv_port_name(name, sizeof name, 0, input);
        for (int i = 0; i < n; ++i) {
            drv_port_name(name, sizeof name, i, input);
            std::printf("%s\t%d\t%s\n", input ? "in" : "out", i + 1, name);
        }
    }
    return EXIT_OK;
}

} // namespace quavero::cli
