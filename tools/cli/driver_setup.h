#pragma once
// The driver for the commands that reach real ports (play, record, ports):
// the user's driver configuration, with --output and --input applied. File
// commands never call this: they keep the silent driver.
#include <string>

#include "driver/driver.h"
#include "tools/cli/args.h"

namespace quavero::cli {

// The options that choose ports: --output PORT, --input PORT, --config FILE.
std::vector<OptionDef> port_options();
// The user's configuration (or --config FILE) with the chosen ports. A port
// is a 1-based number, a name as `ports` lists it, or a backend word:
// synth, virtual, jack, alsa.
DriverConfig user_driver_config(const Args& args);

// Opens both streams of the configured driver; false when it could not.
struct OpenDriver {
    explicit OpenDriver(const DriverConfig& config, DriverListener* listener = nullptr);
    ~OpenDriver();
    bool ok() const { return seq >= DRV_MIN_HANDLE && direct >= DRV_MIN_HANDLE; }
    std::int32_t seq = 0, direct = 0;
    std::vector<std::uint8_t> in_ring, out_ring, in_ring2, out_ring2;
};

} // namespace quavero::cli
