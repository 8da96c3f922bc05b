#pragma once
// What a backend gives the scheduler: output ports that take MIDI bytes for
// a time on the driver's clock, input names, and optionally the clock itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace quavero::drv {

// How the driver thread advances time.
enum class ClockMode {
    Realtime, // a running clock; the thread polls it and works ahead by the lookahead
    Virtual,  // time moves only when a test says so
    Offline,  // time moves as fast as the backend renders, only while playing
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockMode mode() const = 0;
    virtual std::int64_t now_ns() = 0;
    // How far ahead of now events are handed to the ports (Realtime only).
    virtual std::int64_t lookahead_ns() const { return 0; }
};

class OutputPort {
public:
    virtual ~OutputPort() = default;
    virtual std::string name() const = 0;
    // Bytes of one complete message, to sound at `at_ns` on the driver's clock.
    virtual void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t tick) = 0;
    // Forget what was handed over for later than `after_ns` (stop, locate).
    virtual void drop_after(std::int64_t after_ns) { (void)after_ns; }
};

// Receives complete input messages; called on the driver thread.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void received(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* label() const = 0;
    virtual std::vector<OutputPort*> outputs() = 0;
    virtual std::vector<std::string> input_names() { return {}; }
    // The backend's clock when it has one; the driver picks the one with the
    // highest priority (a sample-exact clock over the system clock).
    virtual Clock* clock() { return nullptr; }
    virtual int clock_priority() const { return 0; }
    // Called on the driver thread every cycle: hand over waiting input.
    virtual void poll(InputSink& sink, std::int64_t now_ns) {
        (void)sink;
        (void)now_ns;
    }
    // Input messages the backend could not hand over (its own queue was full).
    virtual std::uint64_t input_lost() const { return 0; }
    // Offline clocks: produce output up to `until_ns`.
    virtual void render_until(std::int64_t until_ns) { (void)until_ns; }
    virtual void transport_started(std::int64_t at_ns) { (void)at_ns; }
    // `song_end`: the song played to its end (else it was stopped before).
    virtual void transport_stopped(std::int64_t at_ns, bool song_end) { (void)at_ns, (void)song_end; }
    // The port that plays the "PC speaker" click, if this backend has one.
    virtual OutputPort* speaker() { return nullptr; }
};

using BackendFactory = std::unique_ptr<Backend> (*)(const DriverConfig& config, std::string& error);
// The factory of a backend whose constructor reports failure in `error`.
template <typename B>
std::unique_ptr<Backend> make_backend(const DriverConfig& config, std::string& error) {
    auto b = std::make_unique<B>(config, error);
    if (!error.empty()) return nullptr;
    return b;
}
// The ports a backend owns, as the scheduler takes them.
template <typename P>
std::vector<OutputPort*> port_list(const std::vector<std::unique_ptr<P>>& ports) {
    std::vector<OutputPort*> v;
    for (const auto& p : ports) v.push_back(p.get());
    return v;
}
void register_backend(DriverBackend kind, BackendFactory factory);
BackendFactory backend_factory(DriverBackend kind);

// A clock on std::chrono::steady_clock.
class SystemClock : public Clock {
public:
    ClockMode mode() const override { return ClockMode::Realtime; }
    std::int64_t now_ns() override;
};

// Frames and nanoseconds without overflow for any run time (a plain
// frames x 10^9 overflows after two days at 48 kHz).
constexpr std::int64_t NS_PER_S = 1'000'000'000;
inline std::int64_t ns_of_frames(std::int64_t frames, std::int64_t rate, bool round_up = false) {
    const std::int64_t part = (frames % rate) * NS_PER_S;
    return frames / rate * NS_PER_S + (part + (round_up ? rate - 1 : 0)) / rate;
}
inline std::int64_t frames_of_ns(std::int64_t ns, std::int64_t rate, bool round_up = false) {
    const std::int64_t part = (ns % NS_PER_S) * rate;
    return ns / NS_PER_S * rate + (part + (round_up ? NS_PER_S - 1 : 0)) / NS_PER_S;
}

// A 32-bit frame counter (JACK's) read as 64 bits near a known 64-bit frame.
inline std::int64_t extend_frames(std::int64_t near, std::uint32_t frames) {
    return near + static_cast<std::int32_t>(frames - static_cast<std::uint32_t>(near));
}

// Length in bytes of a channel message by its status (0 when not one).
int channel_message_length(std::uint8_t status);

} // namespace quavero::drv
