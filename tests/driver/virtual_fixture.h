#pragma once
// A driver on the virtual clock with both streams open, a listener that
// records messages (and acknowledges positions), and helpers to queue events.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/backend_virtual.h"
#include "driver/driver.h"

namespace quavero::test {

struct Posted {
    std::uint32_t message;
    std::uint16_t word;
    std::int32_t value;
    std::int64_t us; // virtual time when posted
};

class RecordingListener : public DriverListener {
public:
    void post(std::uint32_t message, std::uint16_t word, std::int32_t value) override {
        std::lock_guard lock(mutex);
        posted.push_back({message, word, value, virtual_now_us()});
        if (message == DM_POSITION && auto_ack) drv_position_ack(32);
    }
    std::vector<Posted> take() {
        std::lock_guard lock(mutex);
        std::vector<Posted> out;
        out.swap(posted);
        return out;
    }
    // For drivers on a running clock: waits in real time until `message`
    // comes (what came before it is taken); false after `seconds`.
    bool wait_for(std::uint32_t message, int seconds) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < give_up) {
            for (const auto& m : take())
                if (m.message == message) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::mutex mutex;
    std::vector<Posted> posted;
    bool auto_ack = true;
};

// An input and an output ring for drv_open, set up empty.
struct TestRings {
    TestRings() {
        drv_ring_init(in, INPUT_RING_CAPACITY);
        drv_ring_init(out, OUTPUT_RING_CAPACITY);
    }
    alignas(8) std::uint8_t in[sizeof(RingHeader) + INPUT_RING_CAPACITY];
    alignas(8) std::uint8_t out[sizeof(RingHeader) + OUTPUT_RING_CAPACITY];
};

inline bool put_event(std::int32_t handle, const Event& e, int port = 0) {
    return drv_put(handle, reinterpret_cast<const std::uint8_t*>(&e), port) != 0;
}

class VirtualDriverTest : public ::testing::Test {
protected:
    void SetUp() override { open_driver(DriverConfig{}); }
    void TearDown() override { close_driver(); }

    void open_driver(DriverConfig c) {
        drv_reset_params();
        c.backends = {DriverBackend::Virtual};
        drv_configure(c);
        drv_ring_init(in_ring, INPUT_RING_CAPACITY);
        drv_ring_init(out_ring, OUTPUT_RING_CAPACITY);
        drv_ring_init(in_ring2, INPUT_RING_CAPACITY);
        drv_ring_init(out_ring2, OUTPUT_RING_CAPACITY);
        seq = drv_open(nullptr, &listener, DRV_SEQUENCE, in_ring, out_ring);
        direct = drv_open(nullptr, &listener, DRV_DIRECT, in_ring2, out_ring2);
        ASSERT_GE(seq, DRV_MIN_HANDLE);
        ASSERT_GE(direct, DRV_MIN_HANDLE);
    }
    void close_driver() {
        if (seq) drv_close(seq);
        if (direct) drv_close(direct);
        seq = direct = 0;
        drv_configure(DriverConfig{});
        drv_reset_params();
    }
    bool put(std::uint8_t status, std::uint32_t tick, std::uint8_t d1 = 0, std::uint8_t d2 = 0, int port = 0) {
        return put_event(seq, make_event(status, tick, d1, d2), port);
    }
    // Advances and returns what came out, with the listener's clock kept in step.
    std::vector<CapturedEvent> run_us(std::int64_t us) {
        EXPECT_TRUE(virtual_advance_us(us));
        return virtual_take_captured();
    }
    static std::vector<CapturedEvent> notes_on(const std::vector<CapturedEvent>& all) {
        std::vector<CapturedEvent> out;
        for (const auto& e : all)
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) out.push_back(e);
        return out;
    }

    alignas(8) std::uint8_t in_ring[sizeof(RingHeader) + INPUT_RING_CAPACITY]{};
    alignas(8) std::uint8_t out_ring[sizeof(RingHeader) + OUTPUT_RING_CAPACITY]{};
    alignas(8) std::uint8_t in_ring2[sizeof(RingHeader) + INPUT_RING_CAPACITY]{};
    alignas(8) std::uint8_t out_ring2[sizeof(RingHeader) + OUTPUT_RING_CAPACITY]{};
    RecordingListener listener;
    std::int32_t seq = 0, direct = 0;
};

} // namespace quavero::test
