// The Edit menu's commands as the user meets them: each from its menu item
// and, where it has one, its key; greyed while the song plays.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "driver/backend_virtual.h"
#include "edit/clipboard.h"
#include "edit/regions.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "shell/frame_window.h"
#include "shell/view_registry.h"
#include "shell/view_widget.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

class EditMenu : public ShellTest {
protected:
    void fresh() {
        reset_song();
        undo_forget();
        clipboard_clear();
        clear_regions();
        set_track(0, {on(0, 60), off(240, 60), on(480, 62), off(720, 62)});
        select_only(0);
    }
    // Runs `id` from its menu item, or from its key when `key` is given;
    // returns the title of the dialog it opened (closed with Cancel), if any.
    QString run(int id, int key = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        frame().refresh_menu_state();
        // The key goes to the frame, active again after the last dialog.
        if (key) {
            frame().activateWindow();
            wait_for([this] { return QApplication::activeWindow() == &frame(); }, 500);
        }
        QString title;
        QTimer::singleShot(0, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                title = d->windowTitle();
                if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
            }
        });
        if (key)
            press(key, mods);
        else
            frame().action(id)->trigger();
        QApplication::processEvents(); // the close-up shot when nothing opened
        return title;
    }
};

struct Row {
    int id;
    int key;
    Qt::KeyboardModifiers mods;
    const char* undo;   // the snapshot's name after it ran; "" for none
    bool dialog;        // opens a dialog (then Cancel changes nothing)
};

TEST_F(EditMenu, EveryCommandRunsFromItsMenuAndItsKey) {
    const std::vector<Row> rows = {
        {201, 0, Qt::NoModifier, "Cut", false},
        {201, Qt::Key_Delete, Qt::ShiftModifier, "Cut", false},
        {202, 0, Qt::NoModifier, "", false},
        {202, Qt::Key_Insert, Qt::ControlModifier, "", false},
        {203, 0, Qt::NoModifier, "", true},
        {203, Qt::Key_Insert, Qt::ShiftModifier, "", true},
        {204, 0, Qt::NoModifier, "Clear", false},
        {215, 0, Qt::NoModifier, "Delete", false},
        {205, 0, Qt::NoModifier, "", true},
        {207, 0, Qt::NoModifier, "", true},
        {207, Qt::Key_Q, Qt::ControlModifier, "", true},
        {214, 0, Qt::NoModifier, "", true},
        {216, 0, Qt::NoModifier, "", true},
        {208, 0, Qt::NoModifier, "", true},
        {209, 0, Qt::NoModifier, "", true},
        {210, 0, Qt::NoModifier, "", true},
        {211, 0, Qt::NoModifier, "Retrograde", false},
        {212, 0, Qt::NoModifier, "", true},
        {213, 0, Qt::NoModifier, "", true},
        {703, 0, Qt::NoModifier, "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        SCOPED_TRACE(r.key);
        fresh();
        if (r.id == 203) {
            ASSERT_EQ(edit_copy(), 1); // Paste waits for something copied
        }
        const std::vector<Event> before = track_events(0);
        const QString title = run(r.id, r.key, r.mods);
        EXPECT_EQ(!title.isEmpty(), r.dialog);
        EXPECT_EQ(undo_menu_name(), r.undo);
        if (r.dialog) {
            EXPECT_EQ(track_events(0).size(), before.size());
        }
        if (r.id == 201 || r.id == 202) {
            EXPECT_FALSE(clipboard_empty());
        }
        if (r.id == 201 || r.id == 204 || r.id == 215) {
            EXPECT_LT(track_events(0).size(), before.size());
        }
    }
}

TEST_F(EditMenu, MarkKeysSetTheRegionsFromTheSongPosition) {
    fresh();
    set_song_pos(1920);
    run(704, Qt::Key_F7);
    ASSERT_EQ(num_regions, 1);
    EXPECT_EQ(region_start[0], 0u);
    EXPECT_EQ(region_end[0], 1920u);
    run(705);
    ASSERT_EQ(num_regions, 1);
    EXPECT_EQ(region_start[0], 1920u);
    EXPECT_EQ(region_end[0], REGION_OPEN_END);
    run(704);
    run(706, Qt::Key_F9);
    EXPECT_EQ(num_regions, 0);
    run(705, Qt::Key_F8);
    EXPECT_EQ(num_regions, 1);
    run(706);
    EXPECT_EQ(num_regions, 0);
}

// A view that writes down the notifications that reach it.
class RecordingView : public ViewWidget {
public:
    RecordingView() : ViewWidget(VK_VELOCITY) {}
    void view_notify(int id, std::int32_t lparam) override {
        got.push_back({id, lparam_rescan(lparam)});
        ViewWidget::view_notify(id, lparam);
    }
    std::vector<std::pair<int, int>> got; // id, rescan
};

// The marks are no song data: while the song plays they redraw the views and
// neither re-cue the engine nor make the driver locate.
TEST_F(EditMenu, MarksTellTheViewsAndLeaveThePlaybackAlone) {
    fresh();
    set_track(0, {on(0, 60), off(48000, 60)});
    RecordingView* view = nullptr;
    SetViewFactory(VK_VELOCITY, [&view] { return view = new RecordingView; });
    QMdiSubWindow* sub = OpenView(VK_VELOCITY);
    ASSERT_NE(sub, nullptr);
    transport_play();
    ASSERT_TRUE(virtual_advance_us(0));
    ASSERT_TRUE(sequencer_running());
    const struct {
        int id, key;
    } rows[] = {{704, Qt::Key_F7}, {705, Qt::Key_F8}, {706, Qt::Key_F9}, {703, 0}};
    // What the song's own announcements sent the views is delivered first.
    auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, ViewWidget::notify_event_type());
        }
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(wait_for([] { return !recue_needed; }));
        settle();
        view->got.clear();
        run(r.id, r.key); // Blocks: closed with Escape
        QCoreApplication::sendPostedEvents(nullptr, ViewWidget::notify_event_type());
        EXPECT_FALSE(recue_needed);
        ASSERT_FALSE(view->got.empty());
        EXPECT_EQ(view->got.back(), std::make_pair(int{VN_DATA}, 0));
        EXPECT_TRUE(sequencer_running());
    }
    transport_stop();
    ASSERT_TRUE(virtual_advance_us(0));
    ASSERT_TRUE(wait_for([] { return !sequencer_running(); }));
    delete sub;
    SetViewFactory(VK_VELOCITY, {});
}

TEST_F(EditMenu, ChangingCommandsAreGreyedWhilePlaying) {
    fresh();
    ASSERT_EQ(edit_copy(), 1);
    set_track(0, {on(0, 60), off(48000, 60)});
    transport_play();
    ASSERT_TRUE(virtual_advance_us(0));
    ASSERT_TRUE(sequencer_running());
    frame().refresh_menu_state();
    for (int id : {201, 203, 204, 205, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(frame().action(id)->isEnabled());
    }
    for (int id : {202, 703, 704, 705, 706}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(frame().action(id)->isEnabled());
    }
    // Shift+Del does nothing while greyed.
    press(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(track_events(0).size(), 3u);
    EXPECT_EQ(undo_menu_name(), "");
    transport_stop();
    ASSERT_TRUE(virtual_advance_us(0));
    ASSERT_TRUE(wait_for([] { return !sequencer_running(); }));
    frame().refresh_menu_state();
    EXPECT_TRUE(frame().action(201)->isEnabled());
}

} // namespace
} // namespace quavero::test
