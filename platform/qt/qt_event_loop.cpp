#include "platform/qt/qt_event_loop.h"

#include <QMetaObject>

#include <utility>

#include "platform/qt/modal.h"

namespace quavero {

QtEventLoop::QtEventLoop() : receiver_(std::make_unique<QObject>()) {}

QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::post(std::function<void()> fn) {
    // invokeMethod with a functor on an object of another thread queues the
    // call into that thread's event queue; safe from any thread.
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

int QtEventLoop::start_timer(int interval_ms, std::function<void()> fn) {
    const int id = next_id_++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval_ms < 1 ? 1 : interval_ms);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, fn = std::move(fn)] {
        if (modal_loop_running()) {
            ++skipped_;
            return;
        }
        fn();
    });
    timer->start();
    timers_[id] = std::move(timer);
    return id;
}

void QtEventLoop::stop_timer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // A timer may stop itself from its own callback: delete it later.
    it->second->stop();
    it->second.release()->deleteLater();
    timers_.erase(it);
}

} // namespace quavero
