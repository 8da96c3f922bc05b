#pragma once
// What the playing commands of quavero-cli share: the driver opened with a
// chosen backend, the engine on the tool's own event loop, Ctrl-C, the
// position line and the wait for the driver to stop.
#include <cstdint>
#include <functional>
#include <string>

#include "driver/driver.h"
#include "platform/event_loop.h"

namespace quavero::cli {

class EngineSession {
public:
    // Real time: the loop follows the wall clock; otherwise it runs only as
    // the command drives it (the virtual clock).
    explicit EngineSession(bool real_time);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Configures the driver and opens it through the engine; false (the
    // reason shown) when it could not open.
    bool open(const DriverConfig& config);
    ManualLoop& loop() { return loop_; }
    // Set once the driver reported the start, then the stop.
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }
    // The song position when the driver reported the stop.
    std::uint32_t stopped_at() const { return stopped_at_; }
    // Ctrl-C was pressed (the handler is installed by open).
    static bool interrupted();
    // Runs the loop until the driver stopped after starting, Ctrl-C (which
    // stops playback cleanly) or `timeout_ms`; `tick` runs every 100 ms.
    // False on the timeout.
    bool run_until_stopped(std::int64_t timeout_ms, const std::function<void()>& tick);

private:
    ManualLoop loop_;
    EventLoop* previous_ = nullptr;
    bool open_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::uint32_t stopped_at_ = 0;
};

// Milliseconds from the song start to `tick` under the song's tempo map.
double song_ms(std::uint32_t tick);
// "  12:3:120  00:21.500" for the position line.
std::string position_text(std::uint32_t tick);
// The highest output port any track uses, + 1.
int ports_used();

} // namespace quavero::cli
