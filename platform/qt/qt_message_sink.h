#pragma once
// Messages as message boxes owned by the active window (the frame when no
// other window is active), run as a nested modal loop.
#include <functional>

#include "platform/messages.h"

class QWidget;

namespace quavero {

class QtMessageSink : public MessageSink {
public:
    // `fallback_owner` gives the owner when no window is active (may return nullptr).
    explicit QtMessageSink(std::function<QWidget*()> fallback_owner = {});
    void show(const Message& m) override;
    Answer ask(const Message& m, Buttons buttons) override;

private:
    QWidget* owner() const;
    std::function<QWidget*()> fallback_owner_;
};

} // namespace quavero
