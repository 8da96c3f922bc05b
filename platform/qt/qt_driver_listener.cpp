/*
 * Carries driver messages between threads by wrapping each one in a custom Qt event. post() queues
 * the event to a Receiver, whose event() unpacks the three values and calls the handler on the
 * thread that the Receiver lives on.
 */
#include "platform/qt/qt_driver_listener.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace quavero {
namespace {

// Registered at run time, so the number differs from other event types obtained the same way.
const QEvent::Type driver_event_type = static_cast<QEvent::Type>(QEvent::registerEventType());

struct DriverEvent : QEvent {
    DriverEvent(std::uint32_t m, std::uint16_t w, std::int32_t v)
        : QEvent(driver_event_type), message(m), word(w), value(v) {}
    std::uint32_t message;
    std::uint16_t word;
    std::int32_t value;
};

class Receiver : public QObject {
public:
    explicit Receiver(QtDriverListener::Handler h) : handler_(std::move(h)) {}
    bool event(QEvent* e) override {
        // This test is what makes the unchecked cast below valid; other events keep QObject's
        // handling.
        if (e->type() != driver_event_type) return QObject::event(e);
        const auto* d = static_cast<DriverEvent*>(e);
        if (handler_) handler_(d->message, d->word, d->value);
        return true;
    }

private:
    QtDriverListener::Handler handler_;
};

} // namespace

QtDriverListener::QtDriverListener(Handler handler) : receiver_(std::make_unique<Receiver>(std::move(handler))) {}

// Events still queued for the receiver are dropped with it.
QtDriverListener::~QtDriverListener() = default;

void QtDriverListener::post(std::uint32_t message, std::uint16_t word, std::int32_t value) {
    // postEvent is thread-safe and takes ownership of the event.
    QCoreApplication::postEvent(receiver_.get(), new DriverEvent(message, word, value));
}

} // namespace quavero
