#pragma once
// The program's event loop on Qt: posted work arrives as queued calls on the
// UI thread, timers are QTimers.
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

private:
    // Lives on the UI thread; queued calls to it run there.
    std::unique_ptr<QObject> receiver_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    int next_id_ = 1;
};

} // namespace quavero
