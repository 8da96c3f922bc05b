/*
 * Turns the user's configuration file and the port options into one DriverConfig, and opens the
 * driver's two streams from such a configuration. OpenDriver owns the ring buffers the streams
 * use, opens the sequence stream first and tries the direct one only if that worked. Its
 * destructor closes them in reverse order and then puts a default configuration back.
 */
#include "tools/cli/driver_setup.h"

namespace quavero::cli {
namespace {
// A backend word takes that backend alone; other words pick among all.
void choose(DriverConfig& c, const std::string& word, std::vector<std::string>& list) {
    DriverBackend b;
    // Silent and Offline are not taken as a choice of backend: their words go into the list below
    // like a port name, and the backends stay as configured.
    if (backend_from_word(word, b) && b != DriverBackend::Silent && b != DriverBackend::Offline) {
        c.backends = {b};
        c.optional_backends.clear();
        list.clear();
        return;
    }
    list = {word};
}
} // namespace

std::vector<OptionDef> port_options() { return {{"output", true}, {"input", true}, {"config", true}}; }

DriverConfig user_driver_config(const Args& args) {
    drv_register_backends();
    DriverConfig c = load_driver_config(args.value("config").value_or(driver_config_path()));
    // The output is applied first because choose can replace the whole backend list. With --output
    // synth --input alsa the list becomes synth, then synth and alsa; the other order would lose
    // alsa.
    if (auto out = args.value("output")) choose(c, *out, c.outputs);
    if (auto in = args.value("input")) {
        DriverBackend b;
        // An input backend joins the output backends rather than replacing them.
        if (backend_from_word(*in, b) && b != DriverBackend::Silent) {
            bool listed = false;
            for (DriverBackend x : c.backends) listed |= x == b;
            if (!listed) c.backends.push_back(b);
            c.inputs = {*in};
        } else {
            c.inputs = {*in};
        }
    }
    return c;
}

OpenDriver::OpenDriver(const DriverConfig& config, DriverListener* listener)
    : in_ring(sizeof(RingHeader) + INPUT_RING_CAPACITY), out_ring(sizeof(RingHeader) + OUTPUT_RING_CAPACITY),
      in_ring2(sizeof(RingHeader) + INPUT_RING_CAPACITY), out_ring2(sizeof(RingHeader) + OUTPUT_RING_CAPACITY) {
    // The streams get raw pointers into these vectors, so the vectors must not be resized while a
    // stream is open.
    drv_ring_init(in_ring.data(), INPUT_RING_CAPACITY);
    drv_ring_init(out_ring.data(), OUTPUT_RING_CAPACITY);
    drv_ring_init(in_ring2.data(), INPUT_RING_CAPACITY);
    drv_ring_init(out_ring2.data(), OUTPUT_RING_CAPACITY);
    drv_configure(config);
    seq = drv_open(nullptr, listener, DRV_SEQUENCE, in_ring.data(), out_ring.data());
    if (seq >= DRV_MIN_HANDLE) direct = drv_open(nullptr, listener, DRV_DIRECT, in_ring2.data(), out_ring2.data());
}

OpenDriver::~OpenDriver() {
    if (direct >= DRV_MIN_HANDLE) drv_close(direct);
    if (seq >= DRV_MIN_HANDLE) drv_close(seq);
    drv_configure(DriverConfig{});
}

} // namespace quavero::cli
