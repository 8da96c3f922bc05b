/*
 * Edits the song's comments in a plain text editor and hands them to the comments store only when
 * the window closes and the user agrees. reload fills the editor from the store, at construction
 * and whenever the comments_replaced hook fires. text_changed records edits and enforces the byte
 * limit, while loading_ tells it to ignore text the window sets itself.
 */
#include "shell/comments_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include "files/file_io.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/comments.h"
#include "store/reports.h"

namespace quavero {
namespace {

// Becomes null by itself when the closed window is deleted, so the next OpenComments builds a new
// one.
QPointer<CommentsWindow> open_window;

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace

CommentsWindow::CommentsWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(load_string(S_COMMENTS_TITLE)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("ctl1"));
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(edit_);
    connect(edit_, &QPlainTextEdit::textChanged, this, &CommentsWindow::text_changed);
    reload();
    // Half the screen each way, offset by a quarter, which centres it: 1920 by 1080 gives 960 by
    // 540 at 480, 270.
    if (QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        setGeometry(s.x() + s.width() / 4, s.y() + s.height() / 4, s.width() / 2, s.height() / 2);
    }
    edit_->setFocus();
    // The hook captures this window, so the destructor has to clear it.
    comments_replaced = [this] { reload(); };
}

CommentsWindow::~CommentsWindow() { comments_replaced = nullptr; }

// Replaces whatever is in the editor, typing not yet kept included, and so resets changed_.
void CommentsWindow::reload() {
    loading_ = true;
    edit_->setPlainText(QString::fromUtf8(CommentsText().data(), static_cast<qsizetype>(CommentsText().size())));
    loading_ = false;
    changed_ = false;
}

void CommentsWindow::text_changed() {
    if (loading_) return;
    changed_ = true;
    // The limit is in UTF-8 bytes, not characters: 600 two-byte letters are already 1,200 and too
    // long.
    const std::string t = utf8(edit_->toPlainText());
    if (t.size() <= COMMENTS_MAX) return;
    // Typing stops at the size of the comments file.
    QTextCursor c = edit_->textCursor();
    // setPlainText moves the cursor to the start, so its place is kept and then limited to the
    // shortened text.
    const int at = c.position();
    loading_ = true;
    edit_->setPlainText(QString::fromUtf8(cut_utf8(t, COMMENTS_MAX).c_str()));
    loading_ = false;
    c = edit_->textCursor();
    c.setPosition(std::min(at, static_cast<int>(edit_->toPlainText().size())));
    edit_->setTextCursor(c);
    Beep();
}

// The window closes whatever the answer; anything but Yes drops the edits.
void CommentsWindow::closeEvent(QCloseEvent* event) {
    if (changed_ && ask_message(S_SAVE_CHANGES, Buttons::YesNo) == Answer::Yes)
        SetCommentsText(utf8(edit_->toPlainText()));
    changed_ = false;
    event->accept();
}

CommentsWindow* OpenComments(QWidget* owner) {
    if (!open_window) open_window = new CommentsWindow(owner);
    open_window->show();
    open_window->raise();
    open_window->activateWindow();
    return open_window;
}

CommentsWindow* OpenCommentsWindow() { return open_window; }

} // namespace quavero
