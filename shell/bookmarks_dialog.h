#pragma once
// The bookmark dialog: the song's named positions, added, edited, deleted
// and gone to. Every change counts as a change to the song.
#include "shell/template_dialog.h"

class QListWidget;

namespace quavero {

class BookmarksDialog : public TemplateDialog {
    Q_OBJECT
public:
    explicit BookmarksDialog(QWidget* owner);
    QListWidget* list() const { return list_; }
    // The line of one bookmark: "%-20s\t%s" with the position text.
    static QString line_of(int index);

protected:
    void on_command(int id) override;

private:
    void refill(int select);
    bool edit_fields(char* name, std::uint32_t& time);
    QListWidget* list_ = nullptr;
};

// Runs the dialog. Returns 1.
int EditBookmarks(QWidget* owner);
// Tests run the bookmark fields without a nested loop: the runner gets the
// name (21 bytes) and the bar, beat and tick, and answers as the dialog
// would. Unset: the table dialog.
extern std::function<int(char* name, std::int16_t* bbt)> bookmark_fields_runner;

} // namespace quavero
