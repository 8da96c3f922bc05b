// The offline clock without a synth: time moves only as the backend renders,
// and it waits at each position message until the program has answered, so a
// program that refills its queue slowly still gets every event on time.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "driver/backend.h"
#include "tests/driver/virtual_fixture.h"

namespace quavero::test {
namespace {

struct Rendered {
    std::int64_t ns;
    std::uint8_t key;
    std::int64_t rendered_to; // how far the render had gone when it came
};

class FakeRender : public drv::Backend, public drv::Clock, public drv::OutputPort {
public:
    static inline std::vector<Rendered> kept; // what the last render played
    ~FakeRender() override { kept = events; }
    const char* label() const override { return "Offline"; }
    std::vector<drv::OutputPort*> outputs() override { return {this}; }
    drv::Clock* clock() override { return this; }
    int clock_priority() const override { return 90; }
    drv::ClockMode mode() const override { return drv::ClockMode::Offline; }
    std::int64_t now_ns() override { return rendered_; }
    std::string name() const override { return "Offline Output 1"; }
    void send(const std::uint8_t* b, std::size_t n, std::int64_t at, std::uint32_t) override {
        if (n == 3 && (b[0] & 0xF0) == 0x90 && b[2]) events.push_back({at, b[1], rendered_});
    }
    void render_until(std::int64_t ns) override { rendered_ = ns; }
    std::vector<Rendered> events; // driver thread only until the driver closes
    std::int64_t rendered_ = 0;
};

// The program: answers position messages from its own thread, a little
// late, topping up the queue first as the engine does.
class SlowProgram : public DriverListener {
public:
    explicit SlowProgram(std::uint32_t last_tick) : last_tick_(last_tick) {
        worker_ = std::thread([this] { loop(); });
    }
    ~SlowProgram() override {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    void post(std::uint32_t message, std::uint16_t, std::int32_t) override {
        std::lock_guard lock(m_);
        messages_.push_back(message);
        cv_.notify_all();
    }
    void fill() {
        while (next_ <= last_tick_) {
            const Event e = next_ == last_tick_ ? make_event(DATA_END, next_)
                                                : make_event(0x90, next_, static_cast<std::uint8_t>(next_ / 60 % 128), 100);
            if (!drv_put(32, reinterpret_cast<const std::uint8_t*>(&e), 0)) return;
            next_ += 60;
        }
    }
    bool wait_idle() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return idle_; });
    }

private:
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || !messages_.empty(); });
            if (quit_) return;
            const std::uint32_t m = messages_.front();
            messages_.pop_front();
            if (m == DM_IDLE) idle_ = true, cv_.notify_all();
            if (m != DM_POSITION) continue;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            fill();
            drv_position_ack(32);
            lock.lock();
        }
    }
    std::uint32_t last_tick_, next_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::uint32_t> messages_;
    bool quit_ = false, idle_ = false;
    std::thread worker_;
};

TEST(OfflineClock, WaitsForTheProgramSoNoEventIsLate) {
    drv::register_backend(DriverBackend::Offline, [](const DriverConfig&, std::string&) -> std::unique_ptr<drv::Backend> {
        return std::make_unique<FakeRender>();
    });
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Offline};
    drv_configure(c);
    alignas(8) static std::uint8_t in[sizeof(RingHeader) + INPUT_RING_CAPACITY], out[sizeof(RingHeader) + OUTPUT_RING_CAPACITY];
    drv_ring_init(in, INPUT_RING_CAPACITY);
    drv_ring_init(out, 4 * 9 + 1); // four events: the program must top up all the time
    const std::uint32_t last = 4800; // 5 s at 120
    {
        SlowProgram program(last);
        const std::int32_t h = drv_open(nullptr, &program, DRV_SEQUENCE, in, out);
        ASSERT_EQ(h, 32);
        program.fill();
        ASSERT_EQ(drv_start(h), 1);
        ASSERT_TRUE(program.wait_idle());
        drv_close(h);
    }
    drv_configure(DriverConfig{});
    const auto& ev = FakeRender::kept;
    ASSERT_EQ(ev.size(), last / 60);
    for (std::size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].ns, static_cast<std::int64_t>(i) * 62'500'000); // every 60 ticks at 120
        EXPECT_LE(ev[i].rendered_to, ev[i].ns);                         // before the render passed it
    }
}

} // namespace
} // namespace quavero::test
