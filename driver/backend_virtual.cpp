/*
 * Ports here record what they are sent instead of playing it, and free functions let a test move
 * time, take the recording and inject input. The output ports and the speaker append to one shared
 * list, so messages from different ports stay in the order they were sent. Time and input bypass
 * the backend and go straight to the current scheduler. Callers count in microseconds, the driver
 * in nanoseconds, so times are converted at this boundary.
 */
#include "driver/backend_virtual.h"

#include <mutex>

#include "driver/backend.h"
#include "driver/instance.h"

namespace quavero::drv {
namespace {

// The mutex guards the list because ports append on the driver thread while a test takes the
// events from its own.
struct Capture {
    std::mutex mutex;
    std::vector<CapturedEvent> events;
};

class VirtualClock : public Clock {
public:
    ClockMode mode() const override { return ClockMode::Virtual; }
    std::int64_t now_ns() override { return 0; } // the scheduler keeps virtual time itself
};

class VirtualPort : public OutputPort {
public:
    VirtualPort(Capture& c, int index, std::string name) : capture_(c), index_(index), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t tick) override {
        std::lock_guard lock(capture_.mutex);
        // The division drops the part below a microsecond: 1,999 ns is captured as 1 us.
        capture_.events.push_back({index_, tick, at_ns / 1000, std::vector<std::uint8_t>(bytes, bytes + n)});
    }

private:
    Capture& capture_;
    int index_;
    std::string name_;
};

class VirtualBackend : public Backend {
public:
    // The ports keep a reference to capture_, so it must stay declared before them: it is then
    // built first and destroyed last.
    explicit VirtualBackend(const DriverConfig& c)
        : realtime_(c.virtual_realtime), speaker_(capture_, SPEAKER_PORT, "Virtual Speaker") {
        // At least one output exists even when the config asks for 0, while inputs may be none.
        for (int i = 0; i < std::max(1, c.virtual_outputs); ++i)
            ports_.push_back(std::make_unique<VirtualPort>(capture_, i, "Virtual Output " + std::to_string(i + 1)));
        for (int i = 0; i < std::max(0, c.virtual_inputs); ++i) inputs_.push_back("Virtual Input " + std::to_string(i + 1));
    }
    const char* label() const override { return "Virtual"; }
    std::vector<OutputPort*> outputs() override { return port_list(ports_); }
    std::vector<std::string> input_names() override { return inputs_; }
    // With virtual_realtime set this backend offers no clock, so time then runs on another one.
    Clock* clock() override { return realtime_ ? nullptr : &clock_; }
    int clock_priority() const override { return 100; }
    OutputPort* speaker() override { return &speaker_; }
    Capture capture_;

private:
    bool realtime_;
    VirtualClock clock_;
    std::vector<std::unique_ptr<VirtualPort>> ports_;
    std::vector<std::string> inputs_;
    VirtualPort speaker_;
};

VirtualBackend* current_virtual() {
    for (Backend* b : current_backends())
        if (auto* v = dynamic_cast<VirtualBackend*>(b)) return v;
    return nullptr;
}
} // namespace

std::unique_ptr<Backend> make_virtual_backend(const DriverConfig& config) {
    return std::make_unique<VirtualBackend>(config);
}

} // namespace quavero::drv

namespace quavero {
using namespace drv;

// The virtual backend must be among the current ones too, since a scheduler alone may be running
// on another clock.
bool virtual_advance_to_us(std::int64_t us) {
    Scheduler* s = current_scheduler();
    if (!s || !current_virtual()) return false;
    return s->advance_to(us * 1000);
}

std::int64_t virtual_now_us() {
    Scheduler* s = current_scheduler();
    return s ? s->virtual_time_ns() / 1000 : 0;
}

bool virtual_advance_us(std::int64_t us) { return virtual_advance_to_us(virtual_now_us() + us); }

// Swapping under the lock hands each event out once and leaves the list empty for the next call.
std::vector<CapturedEvent> virtual_take_captured() {
    VirtualBackend* v = current_virtual();
    if (!v) return {};
    std::lock_guard lock(v->capture_.mutex);
    std::vector<CapturedEvent> out;
    out.swap(v->capture_.events);
    return out;
}

void virtual_inject(int input, const std::vector<std::uint8_t>& bytes, std::int64_t at_us) {
    if (Scheduler* s = current_scheduler()) s->inject(input, bytes.data(), bytes.size(), at_us * 1000);
}

// The batch is complete before the single hand-over; calling virtual_inject for each input could
// let the driver thread run between two of them.
void virtual_inject_together(const std::vector<VirtualInput>& inputs) {
    Scheduler* s = current_scheduler();
    if (!s) return;
    std::vector<Scheduler::PendingInput> batch;
    batch.reserve(inputs.size());
    for (const VirtualInput& in : inputs) batch.push_back({in.input, in.bytes, in.at_us * 1000});
    s->inject_together(std::move(batch));
}

} // namespace quavero
