#pragma once
// The program's one event loop as the headless layers see it: work posted
// from any thread runs on the loop's thread, timers fire on it. The GUI backs
// this with its own loop; tests and the command-line tool use ManualLoop.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace quavero {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Thread-safe: `fn` runs later on the loop's thread, in posting order.
    virtual void post(std::function<void()> fn) = 0;
    // A repeating timer; returns its id (never 0). Loop thread only.
    virtual int start_timer(int interval_ms, std::function<void()> fn) = 0;
    virtual void stop_timer(int id) = 0;
};

// The installed loop (not owned); nullptr when none is installed.
EventLoop* event_loop();
// Installs a loop and returns the previous one.
EventLoop* set_event_loop(EventLoop* loop);

// A deterministic loop. Time is a millisecond count that moves only when
// advance() is called (virtual) or, in real-time mode, with the steady clock.
// Posted work runs in posting order; due timers run in due-time order, ties
// in the order they were started.
class ManualLoop : public EventLoop {
public:
    explicit ManualLoop(bool real_time = false);
    void post(std::function<void()> fn) override;
    int start_timer(int interval_ms, std::function<void()> fn) override;
    void stop_timer(int id) override;

    // Runs the posted work (including work posted meanwhile); returns how
    // many items ran.
    int run_pending();
    // Virtual mode: moves time on by `ms`, firing every timer that falls due
    // (posted work runs before each timer and at the end). Real-time mode:
    // runs posted work and timers for `ms` of wall-clock time.
    void advance(std::int64_t ms);
    // Runs until `done` returns true or `timeout_ms` of loop time passed;
    // returns done(). In virtual mode time jumps to the next timer when no
    // work is posted.
    bool run_until(const std::function<bool()>& done, std::int64_t timeout_ms);
    std::int64_t now_ms() const;
    bool real_time() const { return real_time_; }

private:
    struct Timer {
        int interval;
        std::int64_t due;
        std::function<void()> fn;
    };
    bool fire_next_timer(std::int64_t until);
    void wait_for_work(std::int64_t until);

    bool real_time_;
    std::chrono::steady_clock::time_point origin_;
    std::int64_t virtual_now_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::map<int, Timer> timers_;
    int next_id_ = 1;
};

} // namespace quavero
