#pragma once
// The program's event loop on Qt: posted work arrives as queued calls on the
// UI thread, timers are QTimers. The timers of this loop belong to the
// headless layers (the engine's re-cue step); they skip their ticks while a
// modal dialog runs a nested loop (see modal.h). Posted work always runs.
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

#include "platform/event_loop.h"

namespace quavero {

class QtEventLoop : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    void post(std::function<void()> fn) override;
    int start_timer(int interval_ms, std::function<void()> fn) override;
    void stop_timer(int id) override;
    // Ticks skipped because a modal loop ran (for tests).
    int skipped_ticks() const { return skipped_; }
    bool timer_active(int id) const { return timers_.count(id) != 0; }

private:
    // Lives on the UI thread; queued calls to it run there.
    std::unique_ptr<QObject> receiver_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    int next_id_ = 1;
    int skipped_ = 0;
};

} // namespace quavero
