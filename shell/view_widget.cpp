#include "shell/view_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <vector>

#include "shell/view_helpers.h"
#include "shell/view_registry.h"

namespace quavero {

namespace {

// Posted notifications travel as one queued flush for all views rather than
// one event per view: a position message with 50 views open posts once.
class NotifyQueue : public QObject {
public:
    explicit NotifyQueue(QObject* parent) : QObject(parent) {}
    void add(ViewWidget* v, int id) {
        items_.push_back({v, id});
        if (!flush_posted_) {
            flush_posted_ = true;
            QCoreApplication::postEvent(this, new QEvent(ViewWidget::notify_event_type()));
        }
    }
    bool event(QEvent* e) override {
        if (e->type() != ViewWidget::notify_event_type()) return QObject::event(e);
        flush_posted_ = false;
        // What the views post while they handle these goes in the next flush.
        std::vector<Item> items;
        items.swap(items_);
        for (const Item& it : items)
            if (ViewWidget* v = it.view) v->deliver_queued(it.id);
        return true;
    }

private:
    struct Item {
        QPointer<ViewWidget> view;
        int id;
    };
    std::vector<Item> items_;
    bool flush_posted_ = false;
};

NotifyQueue* notify_queue() {
    static QPointer<NotifyQueue> queue;
    if (!queue) queue = new NotifyQueue(QCoreApplication::instance());
    return queue;
}

} // namespace

QEvent::Type ViewWidget::notify_event_type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

ViewWidget::ViewWidget(int code, QWidget* parent) : QWidget(parent), code_(code) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ViewWidget::~ViewWidget() = default;

std::uint16_t ViewWidget::kind_word() const {
    const ViewKindInfo* info = view_kind_info(code_);
    return info ? info->kind : 0;
}

QString ViewWidget::view_name() const {
    const ViewKindInfo* info = view_kind_info(code_);
    return info ? QString::fromLatin1(info->name) : QString();
}

QMdiSubWindow* ViewWidget::sub_window() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
    return nullptr;
}

bool ViewWidget::is_iconic() const {
    const QMdiSubWindow* sub = sub_window();
    return sub && sub->isMinimized();
}

bool ViewWidget::shows_track(int track) const { return track < 0 || track == track_; }

void ViewWidget::renew_caption() {
    QMdiSubWindow* sub = sub_window();
    const ViewKindInfo* info = view_kind_info(code_);
    if (!sub || !info) return;
    // The fixed views and the faders show no one track.
    if (is_fixed() || code_ == VK_FADERS)
        sub->setWindowTitle(QString::fromLatin1(info->caption));
    else
        SetViewTitle(sub, view_name(), track_);
}

void ViewWidget::view_notify(int id, std::int32_t lparam) {
    const int track = lparam_track(lparam);
    switch (id) {
    case VN_POSITION:
    case VN_MIXER:
        update();
        return;
    case VN_DATA:
        // The fixed views get no track: they repaint whatever it was.
        if (!is_fixed() && !shows_track(track)) return;
        if (!is_fixed()) renew_caption();
        update();
        return;
    case VN_TITLE:
        if (shows_track(track)) renew_caption();
        return;
    case VN_FOLLOW:
        set_track(lparam & 0xFF);
        renew_caption();
        update();
        return;
    default:
        return;
    }
}

int ViewWidget::pending_slot(int id) {
    switch (id) {
    case VN_POSITION: return 0;
    case VN_DATA: return 1;
    case VN_TITLE: return 2;
    case VN_MIXER: return 3;
    case VN_FOLLOW: return 4;
    default: return -1;
    }
}

void ViewWidget::post_notification(int id, std::int32_t lparam) {
    const int slot = pending_slot(id);
    if (slot < 0) return;
    Pending& p = pending_[slot];
    if (!p.queued) {
        p.queued = true;
        p.lparam = lparam;
        notify_queue()->add(this, id);
        return;
    }
    // Two changes before the view got to the first: all tracks when they
    // name different ones, a rescan when either asks for it.
    const int track = lparam_track(p.lparam) == lparam_track(lparam) ? lparam_track(lparam) : -1;
    p.lparam = view_lparam(track, lparam_rescan(p.lparam) | lparam_rescan(lparam));
}

void ViewWidget::deliver_queued(int id) {
    const int slot = pending_slot(id);
    if (slot < 0 || !pending_[slot].queued) return;
    pending_[slot].queued = false;
    view_notify(id, pending_[slot].lparam);
}

void ViewWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), palette().color(QPalette::Base));
}

ViewSubWindow::ViewSubWindow(ViewWidget* view, QWidget* parent) : QMdiSubWindow(parent) {
    setWidget(view);
    // No stray toolkit logo in the title bar; each view's Part brings its icon.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));
    if (!view->is_fixed()) setAttribute(Qt::WA_DeleteOnClose);
    // An iconic view is captioned by its track number only.
    connect(this, &QMdiSubWindow::windowStateChanged, view, [view] { view->renew_caption(); });
}

ViewSubWindow::~ViewSubWindow() { UnregisterView(this); }

ViewWidget* ViewSubWindow::view() const { return qobject_cast<ViewWidget*>(widget()); }

void ViewSubWindow::closeEvent(QCloseEvent* e) {
    ViewWidget* v = view();
    if (v && v->is_fixed()) {
        // The fixed views live as long as the frame.
        e->ignore();
        showMinimized();
        return;
    }
    QMdiSubWindow::closeEvent(e);
}

} // namespace quavero
