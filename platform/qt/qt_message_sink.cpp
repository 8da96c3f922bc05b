/*
 * Shows messages as blocking Qt message boxes and translates between the program's icon, button
 * and answer values and Qt's. Both show() and ask() build the box on the stack, give it an owner
 * and run exec() inside a ModalScope, so modal_loop_running() is true while the user decides.
 */
#include "platform/qt/qt_message_sink.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/qt/modal.h"
#include "platform/qt/qt_text.h"

namespace quavero {
namespace {

QMessageBox::Icon box_icon(Icon icon) {
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QString title_of(const Message& m) { return m.title.empty() ? QStringLiteral("Quavero") : from_store_text(m.title); }

} // namespace

QtMessageSink::QtMessageSink(std::function<QWidget*()> fallback_owner) : fallback_owner_(std::move(fallback_owner)) {}

QWidget* QtMessageSink::owner() const {
    if (QWidget* w = QApplication::activeWindow()) return w;
    // With neither an active window nor a fallback the box simply has no parent.
    return fallback_owner_ ? fallback_owner_() : nullptr;
}

void QtMessageSink::show(const Message& m) {
    QMessageBox box(box_icon(m.icon), title_of(m), from_store_text(m.text), QMessageBox::Ok, owner());
    // Internal error reports must be seen whatever window is active.
    if (m.system_modal) box.setWindowModality(Qt::ApplicationModal);
    ModalScope modal;
    box.exec();
}

Answer QtMessageSink::ask(const Message& m, Buttons buttons) {
    QMessageBox::StandardButtons set;
    // Escape must name a button that the box has. YesNo has no Cancel, so there it means No, and a
    // plain Ok box can only answer Ok.
    QMessageBox::StandardButton escape = QMessageBox::Cancel;
    switch (buttons) {
    case Buttons::Ok: set = QMessageBox::Ok; escape = QMessageBox::Ok; break;
    case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    case Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QMessageBox box(box_icon(m.icon), title_of(m), from_store_text(m.text), set, owner());
    box.setEscapeButton(escape);
    if (m.system_modal) box.setWindowModality(Qt::ApplicationModal);
    int result;
    {
        // The block ends the scope as soon as exec() returns, before the answer is handed back.
        ModalScope modal;
        result = box.exec();
    }
    switch (result) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

} // namespace quavero
