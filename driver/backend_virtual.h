#pragma once
// The virtual clock backend, for tests. Time advances only when the test
// says so; every output is captured with its tick and microsecond; input is
// injected with its time stamp.
//
// How a test drives it:
//   DriverConfig c; c.backends = {DriverBackend::Virtual}; drv_configure(c);
//   h = drv_open(nullptr, &listener, DRV_SEQUENCE, in_ring, out_ring);
//   d = drv_open(nullptr, &listener, DRV_DIRECT, in_ring2, out_ring2);
//   drv_put(h, ...); drv_start(h);
//   virtual_advance_us(500000);          // returns once the driver thread has
//                                        // done everything up to that time
//   auto out = virtual_take_captured();  // what went out, in order
//   virtual_inject(0, {0x90, 60, 100}, virtual_now_us()); virtual_advance_us(0);
// The listener is called on the driver thread, so it must lock what it
// keeps; it may call drv_position_ack directly. Time starts at 0 when the
// driver opens. Outputs are numbered from 0; the metronome's "PC speaker"
// clicks are captured with port SPEAKER_PORT.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace quavero {

constexpr int SPEAKER_PORT = -1;

struct CapturedEvent {
    int port;
    std::uint32_t tick;
    std::int64_t us;
    std::vector<std::uint8_t> bytes;
};

// Moves the virtual time on by `us` microseconds (0: just let the driver
// thread catch up with the commands given so far). False when the driver
// thread did not finish within a few seconds, or no virtual driver is open.
bool virtual_advance_us(std::int64_t us);
bool virtual_advance_to_us(std::int64_t us);
std::int64_t virtual_now_us();
// Everything sent since the last call (or since the driver opened).
std::vector<CapturedEvent> virtual_take_captured();
// Input on virtual input `input`, arriving at `at_us` (now or later).
void virtual_inject(int input, const std::vector<std::uint8_t>& bytes, std::int64_t at_us);
// Several inputs handed over at once, as a backend hands over one cycle's
// input: the driver thread sees all of them or none.
struct VirtualInput {
    int input;
    std::vector<std::uint8_t> bytes;
    std::int64_t at_us;
};
void virtual_inject_together(const std::vector<VirtualInput>& inputs);

} // namespace quavero

namespace quavero::drv {
class Backend;
std::unique_ptr<Backend> make_virtual_backend(const DriverConfig& config);
} // namespace quavero::drv
