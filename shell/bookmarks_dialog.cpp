/*
 * Shows the song's bookmarks in a list and applies each edit to the global table at once, so
 * closing has nothing to commit. on_command finds the selected row, changes the table, marks the
 * song modified and has refill rebuild the list. Add and Edit both ask through edit_fields, which
 * works on local copies, so a cancelled edit leaves the table as it was. List rows and table
 * indices are the same numbers, and the selection code depends on that.
 */
#include "shell/bookmarks_dialog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>

#include <cstring>
#include <functional>

#include "engine/engine.h"
#include "shell/beep.h"
#include "shell/table_dialog.h"
#include "store/bookmarks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

// When set, this answers in place of the nested field dialog; it must return 1 to have its values
// taken.
std::function<int(char*, std::int16_t*)> bookmark_fields_runner;

namespace {

constexpr int ID_LIST = 387, ID_DELETE = 9, ID_EDIT = 10, ID_GOTO = 11, ID_ADD = 12;

} // namespace

BookmarksDialog::BookmarksDialog(QWidget* owner) : TemplateDialog("EDITBOOKMARKS", owner) {
    list_ = control_as<QListWidget>(ID_LIST);
    if (!list_) return;
    // Fixed pitch keeps the position column under its heading.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    list_->setFont(fixed);
    const QFontMetrics fm(fixed);
    list_->setMinimumWidth(fm.horizontalAdvance(QString(34, QLatin1Char('M'))));
    // The headings stand over their columns in the same font.
    for (QLabel* heading : findChildren<QLabel*>()) {
        // 22 characters are the 20 of the padded name plus the two spaces line_of puts before the
        // position.
        heading->setFont(fixed);
        if (heading->buddy() == list_) heading->setFixedWidth(fm.horizontalAdvance(QString(22, QLatin1Char('M'))) + 4);
    }
    refill(-1);
}

// The name is copied and ended by force, so a stored name that fills its array without a NUL
// cannot run on.
QString BookmarksDialog::line_of(int index) {
    const Bookmark& b = bookmarks[index];
    const std::string pos = format_position(b.time);
    char name[BOOKMARK_NAME_LEN];
    std::memcpy(name, b.name, sizeof name);
    name[BOOKMARK_NAME_LEN - 1] = 0;
    return QString::fromUtf8(name).leftJustified(20) + QStringLiteral("  ") + QString::fromStdString(pos);
}

// Rows are added in table order. A select outside the new list, such as -1 or the row of a deleted
// last bookmark, is ignored.
void BookmarksDialog::refill(int select) {
    list_->clear();
    for (int i = 0; i < bookmark_count; ++i) list_->addItem(line_of(i));
    if (select >= 0 && select < list_->count()) list_->setCurrentRow(select);
}

// Asks for name, bar, beat and tick. Only an answer of 1 writes time; on false the callers drop
// their copies.
bool BookmarksDialog::edit_fields(char* name, std::uint32_t& time) {
    const BarBeatTick pos = ticks_to_bbt(time);
    const Meter m = meter_at_bar(pos.bar);
    // The cap keeps the bar within the field's range of 1 to 999 and within 16 bits.
    std::int16_t bbt[3] = {static_cast<std::int16_t>(std::min<std::uint32_t>(pos.bar, 999)),
                           static_cast<std::int16_t>(pos.beat), static_cast<std::int16_t>(pos.tick)};
    int r = 0;
    if (bookmark_fields_runner) {
        r = bookmark_fields_runner(name, bbt);
    } else {
        // Beats count from 1 and ticks from 0, so the highest tick is one less than the beat's
        // length. A meter with zero beats still gets the range 1 to 1.
        const std::int16_t beats = static_cast<std::int16_t>(m.beats ? m.beats : 1);
        const std::int16_t ticks = static_cast<std::int16_t>(beat_length(m.value) - 1);
        const DialogItem items[] = {
            {101, 1, DI_TEXT, name, 0, 0, BOOKMARK_NAME_LEN - 1, nullptr},
            {102, 1, DI_INT, &bbt[0], 1, 999, 0, nullptr},
            {103, 1, DI_INT, &bbt[1], 1, beats, 0, nullptr},
            {104, 1, DI_INT, &bbt[2], 0, ticks, 0, nullptr},
        };
        r = RunTableDialog(MakeDialogTable("EDITBOOKMARK", items), this);
    }
    if (r != 1) return false;
    name[BOOKMARK_NAME_LEN - 1] = 0;
    time = bbt_to_ticks({static_cast<std::uint32_t>(bbt[0]), static_cast<std::uint16_t>(bbt[1]),
                         static_cast<std::uint16_t>(bbt[2])});
    return true;
}

void BookmarksDialog::on_command(int id) {
    if (!list_) {
        TemplateDialog::on_command(id);
        return;
    }
    // A list can keep a current row that is not selected, so both are tested; -1 means no bookmark
    // is chosen.
    const int sel = list_->currentRow() >= 0 && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
    switch (id) {
    case ID_ADD: {
        if (bookmark_count >= BOOKMARK_MAX) return;
        char name[BOOKMARK_NAME_LEN] = {};
        // A new bookmark is offered at the current song position.
        std::uint32_t time = song_pos;
        if (!edit_fields(name, time)) return;
        // A refused add changes nothing, so the song is not marked modified.
        if (add_bookmark(name, time)) mark_modified();
        refill(sel);
        return;
    }
    case ID_EDIT: {
        if (sel < 0) {
            Beep();
            return;
        }
        char name[BOOKMARK_NAME_LEN];
        // These copies are also what add_bookmark needs below, after the original entry is gone.
        std::memcpy(name, bookmarks[sel].name, sizeof name);
        std::uint32_t time = bookmarks[sel].time;
        if (!edit_fields(name, time)) return;
        // The edited bookmark goes to the end of the table, as a new one.
        delete_bookmark(sel);
        add_bookmark(name, time);
        mark_modified();
        refill(sel);
        return;
    }
    case ID_DELETE:
        if (sel < 0) {
            Beep();
            return;
        }
        delete_bookmark(sel);
        mark_modified();
        // The same row number is selected again, so repeated deletes work down the list.
        refill(sel);
        return;
    case ID_GOTO:
        if (sel < 0) {
            Beep();
            return;
        }
        locate_position(ticks_to_bbt(bookmarks[sel].time));
        done(1);
        return;
    default:
        // OK, and Escape or the close box: the table has every change already.
        done(1);
        return;
    }
}

int EditBookmarks(QWidget* owner) {
    BookmarksDialog dlg(owner);
    // Each change has told the views already (mark_modified).
    dlg.exec();
    return 1;
}

} // namespace quavero
