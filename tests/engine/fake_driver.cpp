/*
 * Replaces driver entry points through the linker so that engine calls land in one global
 * recorder, `fake`, which tests configure beforehand and inspect afterwards. Events put on the
 * sequence handle are counted against a limit, messages on the direct handle are stored with a
 * length worked out from the status byte, and transport calls leave a named entry. Starting,
 * stopping and locating also write the driver's parameters, so code reading those sees the
 * transport move. Its state lasts until reset() runs or a test changes it.
 */
#include "tests/engine/fake_driver.h"

#include <cstring>

#include "driver/driver.h"

namespace quavero::test {

FakeDriver fake;

// Assigning a fresh object brings back the member initialisers as well as emptying the list, so a
// new field needs no line here.
void FakeDriver::reset() { *this = FakeDriver{}; }

std::vector<Event> FakeDriver::sequence() const {
    std::vector<Event> out;
    for (const auto& c : calls)
        if (c.what == "seq") {
            Event e;
            // The wrapper stores 8 bytes for a sequence event, so Event must be no larger than
            // that.
            std::memcpy(&e, c.bytes.data(), sizeof e);
            out.push_back(e);
        }
    return out;
}

std::vector<FakeCall> FakeDriver::of(const std::string& what) const {
    std::vector<FakeCall> out;
    for (const auto& c : calls)
        if (c.what == what) out.push_back(c);
    return out;
}

} // namespace quavero::test

// The wrapped driver functions, by their linker names (see CMakeLists.txt).
namespace {
namespace q = quavero;
using quavero::test::fake;
using quavero::test::FakeCall;
// drv_open hands these out, and drv_put compares with SEQ alone: another handle counts as the
// direct stream.
constexpr std::int32_t SEQ = 32, DIRECT = 33;
void note(const char* what, std::uint32_t tick = 0, int port = 0) {
    fake.calls.push_back(FakeCall{what, {}, tick, port});
}
} // namespace

extern "C" {
std::int32_t __wrap__ZN7quavero8drv_openEPvPNS_14DriverListenerEiPhS3_(void*, q::DriverListener*, int kind,
                                                                       std::uint8_t*, std::uint8_t*) {
    return kind == q::DRV_SEQUENCE ? SEQ : DIRECT;
}
void __wrap__ZN7quavero9drv_closeEi(std::int32_t) {}
int __wrap__ZN7quavero7drv_putEiPKhi(std::int32_t h, const std::uint8_t* msg, int port) {
    if (h == SEQ) {
        // Tested before counting, so a refused event leaves `queued` as it was. With a limit of 2
        // the third put returns 0, and after drain() the next one is taken.
        if (fake.queued >= fake.queue_limit) return 0;
        ++fake.queued;
        if (!fake.keep_sequence) return 1;
        fake.calls.push_back(FakeCall{"seq", std::vector<std::uint8_t>(msg, msg + 8), 0, port});
        std::uint32_t t;
        // The time sits unaligned behind the status byte, hence the copy.
        std::memcpy(&t, msg + 1, 4);
        fake.calls.back().tick = t;
        return 1;
    }
    // Counted ahead of the refusal, so offers to a stalled output can be seen.
    ++fake.direct_offers;
    if (fake.direct_refuses) return 0;
    // Program change and channel pressure carry one data byte, and the mask catches both: 0xD3 &
    // 0xE0 is 0xC0, so 2 bytes, while 0xB2 gives 0xA0, so 3.
    const int n = (msg[0] & 0xE0) == 0xC0 ? 2 : 3;
    fake.calls.push_back(FakeCall{"direct", std::vector<std::uint8_t>(msg, msg + n), 0, port});
    return 1;
}
int __wrap__ZN7quavero17drv_set_tempo_mapEiPKNS_9CondEventEt(std::int32_t, const q::CondEvent* r, std::uint16_t) {
    note(r ? "tempo_map" : "tempo_map_withdrawn");
    // Withdrawing the map (null) succeeds even when accept_tempo_map is false.
    return r ? fake.accept_tempo_map : 1;
}
void __wrap__ZN7quavero20drv_update_tempo_mapEPKNS_9CondEventEt(const q::CondEvent*, std::uint16_t count) {
    note("tempo_update", count);
}
void __wrap__ZN7quavero7drv_cueEi(std::int32_t) {
    fake.queued = 0;
    note("cue");
}
void __wrap__ZN7quavero10drv_locateEij(std::int32_t, std::uint32_t tick) {
    fake.queued = 0;
    q::drv_set(q::DP_POSITION, static_cast<std::int32_t>(tick));
    note("locate", tick);
}
void __wrap__ZN7quavero13drv_locate_msEij(std::int32_t, std::uint32_t ms) {
    fake.queued = 0;
    q::drv_set(q::DP_POSITION, static_cast<std::int32_t>(ms)); // one tick a millisecond here
    note("locate_ms", ms);
}
int __wrap__ZN7quavero9drv_startEi(std::int32_t) {
    // A failed start leaves DP_RUNNING alone and adds no "start" entry.
    if (fake.start_fails) return 0;
    q::drv_set(q::DP_RUNNING, 1);
    note("start");
    return 1;
}
void __wrap__ZN7quavero8drv_stopEi(std::int32_t) {
    q::drv_set(q::DP_RUNNING, 0);
    note("stop");
}
void __wrap__ZN7quavero16drv_fast_forwardEi(std::int32_t) {
    q::drv_set(q::DP_FAST_FORWARD, 2);
    note("fast_forward");
}
void __wrap__ZN7quavero16drv_normal_speedEi(std::int32_t) {
    q::drv_set(q::DP_FAST_FORWARD, 1);
    note("normal_speed");
}
void __wrap__ZN7quavero16drv_position_ackEi(std::int32_t) { note("ack"); }
// The channel travels in the entry's `tick` and the input in its `port`.
void __wrap__ZN7quavero16drv_thru_channelEii(int input, int channel) { note("thru_channel", static_cast<std::uint32_t>(channel), input); }
void __wrap__ZN7quavero13drv_thru_portEii(int input, int port) { note("thru_port", static_cast<std::uint32_t>(port), input); }
}
