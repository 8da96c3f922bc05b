/*
 * Keeps the process-wide loop pointer and implements a loop driven by its caller. The mutex guards
 * just the posted queue, which other threads may fill; timers and virtual time are touched without
 * it, so they belong to the loop's thread. advance() and run_until() share one cycle: drain the
 * queue, fire at most one due timer, and drain again before the next.
 */
#include "platform/event_loop.h"

#include <utility>

namespace quavero {
namespace {
EventLoop* installed = nullptr;
}

EventLoop* event_loop() { return installed; }
EventLoop* set_event_loop(EventLoop* loop) { return std::exchange(installed, loop); }

ManualLoop::ManualLoop(bool real_time) : real_time_(real_time), origin_(std::chrono::steady_clock::now()) {}

std::int64_t ManualLoop::now_ms() const {
    if (!real_time_) return virtual_now_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_)
        .count();
}

void ManualLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

int ManualLoop::start_timer(int interval_ms, std::function<void()> fn) {
    if (interval_ms < 1) interval_ms = 1;
    const int id = next_id_++;
    timers_[id] = Timer{interval_ms, now_ms() + interval_ms, std::move(fn)};
    return id;
}

void ManualLoop::stop_timer(int id) { timers_.erase(id); }

int ManualLoop::run_pending() {
    int n = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (posted_.empty()) return n;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        // Called with the lock released, so fn can post() without deadlocking; what it posts runs
        // in this same drain.
        fn();
        ++n;
    }
}

// Fires the earliest timer due at or before `until`; false when none is.
bool ManualLoop::fire_next_timer(std::int64_t until) {
    auto best = timers_.end();
    // Ids grow and the map walks them in order, so the strict < leaves a tie with the timer
    // started first.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= until && (best == timers_.end() || it->second.due < best->second.due)) best = it;
    if (best == timers_.end()) return false;
    if (!real_time_ && best->second.due > virtual_now_) virtual_now_ = best->second.due;
    // Counts from the old due time, not from now, so lateness doesn't accumulate: a 10 ms timer
    // started at 0 fires at 10, 20 and 30 during advance(35). This must precede the callback,
    // which may erase the entry `best` points to.
    best->second.due += best->second.interval;
    // Copy: the callback may stop or start timers.
    auto fn = best->second.fn;
    fn();
    return true;
}

void ManualLoop::wait_for_work(std::int64_t until) {
    std::int64_t wake = until;
    for (const auto& [id, t] : timers_)
        if (t.due < wake) wake = t.due;
    const std::int64_t now = now_ms();
    if (wake <= now) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate catches work posted before the wait began, whose notify would otherwise be
    // missed.
    cv_.wait_for(lock, std::chrono::milliseconds(wake - now), [this] { return !posted_.empty(); });
}

void ManualLoop::advance(std::int64_t ms) {
    const std::int64_t until = now_ms() + ms;
    for (;;) {
        run_pending();
        if (fire_next_timer(real_time_ ? now_ms() : until)) continue;
        if (!real_time_) {
            virtual_now_ = until;
            run_pending();
            return;
        }
        if (now_ms() >= until) {
            run_pending();
            return;
        }
        wait_for_work(until);
    }
}

bool ManualLoop::run_until(const std::function<bool()>& done, std::int64_t timeout_ms) {
    const std::int64_t until = now_ms() + timeout_ms;
    for (;;) {
        run_pending();
        if (done()) return true;
        if (fire_next_timer(real_time_ ? now_ms() : until)) continue;
        if (done()) return true;
        if (!real_time_) {
            bool empty;
            {
                // done() or another thread may have posted since the drain; that work must run
                // before time jumps to the deadline.
                std::lock_guard<std::mutex> lock(mutex_);
                empty = posted_.empty();
            }
            if (empty) {
                virtual_now_ = until;
                run_pending();
                return done();
            }
            continue;
        }
        if (now_ms() >= until) return done();
        wait_for_work(until);
    }
}

} // namespace quavero
