#pragma once
// The Comments window: one top-level window over the frame whose whole area
// is the text of the song's comments. Closing it after a change asks
// "Save Changes?"; Yes keeps the text as the song's comments.
#include <QWidget>

class QPlainTextEdit;

namespace quavero {

class CommentsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CommentsWindow(QWidget* owner);
    ~CommentsWindow() override;
    QPlainTextEdit* editor() const { return edit_; }
    bool changed() const { return changed_; }
    // The song's comments were replaced (Open, New): show them.
    void reload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void text_changed();
    QPlainTextEdit* edit_ = nullptr;
    bool changed_ = false;
    bool loading_ = false;
};

// Command 702: opens the window, or brings the open one to the front.
CommentsWindow* OpenComments(QWidget* owner);
// The open window, or nullptr.
CommentsWindow* OpenCommentsWindow();

} // namespace quavero
