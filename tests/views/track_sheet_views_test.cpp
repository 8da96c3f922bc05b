// The Track Sheet among the other views: what it tells the Song Editor and
// itself, that its partial repaints leave the same picture as a full one,
// and that the click which activates it also selects.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/track_commands.h"
#include "shell/frame_window.h"
#include "shell/view_registry.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"
#include "views/track_sheet.h"
#include "views/track_views.h"

namespace quavero::test {
namespace {

// Drives a real TrackSheet through key, mouse, scroll and timer events and checks what follows
// from them. The cases with several views swap in Probe widgets through the view registry; their
// notifications are posted, so a case drains both probes, acts, then drains again to see only what
// its own action caused. The repaint case shows a sheet alone and compares pixels, and the
// activation case clicks a sheet inside the shell's frame. They all work on global song and cursor
// state (sheet, current_track, track_records), which has to be set before the action under test.
struct Heard {
    int id;
    int rescan;
};

// Stands in for a fixed view and writes down what reaches it; the Track
// Sheet's stand-in holds a real sheet.
class Probe : public ViewWidget {
public:
    // For any code but VK_TRACK_SHEET the constructor stops early and the probe stays an empty
    // recorder.
    explicit Probe(int code) : ViewWidget(code) {
        if (code != VK_TRACK_SHEET) return;
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        sheet = new TrackSheet(this);
        l->addWidget(sheet);
        // Focus given to the probe goes on to the sheet, the widget that handles the keys.
        setFocusProxy(sheet);
    }
    // Keeps just the rescan flag of lparam; the id is stored so that rescans() can check it later.
    void view_notify(int id, std::int32_t lparam) override { heard.push_back({id, lparam_rescan(lparam)}); }
    // Null in the Song Editor's probe. Where set, the probe owns it as its Qt parent.
    TrackSheet* sheet = nullptr;
    std::vector<Heard> heard;
};

// Fills tracks 0 to 15 with the same name and two events each; track t gets channel t + 1, so
// track 0 is on channel 1 and track 15 on channel 16.
void some_tracks() {
    for (int t = 0; t < 16; ++t) {
        set_fixed_text(track_records[t].name, "Track");
        track_records[t].channel = static_cast<std::uint8_t>(t + 1);
        set_track(t, {on(0, 60), off(120, 60)});
    }
}

class SheetAmongViews : public SongTest {
public: // the cases' actions use the helpers

    void SetUp() override {
        SongTest::SetUp();
        // This is the global cursor, not Probe::sheet. A fresh one keeps the scroll position and
        // column of an earlier test out of this one.
        sheet = SheetCursor{};
        // The factories have to be in place before CreateFixedViews() builds the views, or probe()
        // would find no Probe in the windows. The inner lambda copies code because the loop
        // variable is gone by the time it is called.
        for (int code : {VK_TRACK_SHEET, VK_SONG_EDITOR}) SetViewFactory(code, [code] { return new Probe(code); });
        mdi = std::make_unique<QMdiArea>();
        mdi->resize(1000, 700);
        mdi->show();
        CreateFixedViews(mdi.get());
        for (QMdiSubWindow* w : {TrackSheetWindow(), SongEditorWindow()}) {
            w->showNormal();
            w->resize(900, 400);
        }
        some_tracks();
        select_only_track(0);
        // The row count checked below depends on the sheet's real size, so the window must be
        // exposed and its pending events handled first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        QApplication::processEvents();
        ASSERT_GT(sheet.visible_rows, 8);
    }
    // The views go while the area holding them still exists. The empty factories then replace the
    // lambdas, so that later tests are not handed Probes.
    void TearDown() override {
        DestroyAllViews();
        mdi.reset();
        for (int code : {VK_TRACK_SHEET, VK_SONG_EDITOR}) SetViewFactory(code, {});
    }
    // Null if the window holds something other than a Probe; widget() and take() dereference the
    // result unchecked.
    static Probe* probe(QMdiSubWindow* w) { return dynamic_cast<Probe*>(w->widget()); }
    TrackSheet& widget() { return *probe(TrackSheetWindow())->sheet; }
    QScrollBar* vertical_bar() {
        for (QScrollBar* b : widget().findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical) return b;
        return nullptr;
    }
    // Delivers what was posted and hands back what each view heard.
    std::vector<Heard> editor_heard() { return take(SongEditorWindow()); }
    std::vector<Heard> sheet_heard() { return take(TrackSheetWindow()); }
    // Sends only events of the notify type, to every receiver. Paints and other posted events stay
    // queued, and draining one view also delivers what was posted to the other.
    static void deliver() {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, ViewWidget::notify_event_type());
    }
    // The swap empties the probe's list, so each call returns just what arrived since the last
    // one.
    std::vector<Heard> take(QMdiSubWindow* w) {
        deliver();
        std::vector<Heard> out;
        out.swap(probe(w)->heard);
        return out;
    }
    // Row counts from 0 at the top of the visible rows, while row_y() is asked for row + 1. A y of
    // 0 or more replaces the row's position, which lets a drag leave the rows. Buttons are those
    // held after the event: the left one for a press or drag, none for a release.
    void mouse(QEvent::Type type, int row, Qt::MouseButtons buttons, int y = -1) {
        TrackSheet& s = widget();
        const QPointF at(s.column_x(COL_CHAN) + 3, y >= 0 ? y : s.row_y(row + 1) + 2);
        QMouseEvent e(type, at, s.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(&s, &e);
    }
    std::unique_ptr<QMdiArea> mdi;
};

// Reduces what was heard to its rescan flags, in order, and fails the test for an id other than
// VN_DATA.
std::vector<int> rescans(const std::vector<Heard>& h) {
    std::vector<int> out;
    for (const Heard& x : h) {
        EXPECT_EQ(x.id, VN_DATA);
        out.push_back(x.rescan);
    }
    return out;
}

TEST_F(SheetAmongViews, KeysMouseAndScrollingTellTheSongEditorAndTheSheet) {
    struct Case {
        const char* what;
        int start; // the current track before
        std::function<void(SheetAmongViews&)> act;
        // An empty list means silence, {0} one notification without rescan, {1} one with it.
        std::vector<int> editor; // rescan flags the Song Editor hears
        int sheet_data;          // VN_DATA the sheet posts itself
    };
    // The returned action copies k and m, since it runs long after this call has ended.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](SheetAmongViews& f) { QTest::keyClick(&f.widget(), k, m); };
    };
    const std::vector<Case> cases = {
        {"Down", 0, key(Qt::Key_Down), {0}, 0},
        {"Shift+Down", 2, key(Qt::Key_Down, Qt::ShiftModifier), {0}, 0},
        {"Up on track 1", 0, key(Qt::Key_Up), {}, 0},
        {"Page Down", 0, key(Qt::Key_PageDown), {0}, 0},
        {"Home", 5, key(Qt::Key_Home), {1}, 1},
        {"Home on track 1", 0, key(Qt::Key_Home), {1}, 1},
        {"End", 5, key(Qt::Key_End), {1}, 1},
        {"Ctrl+End", 5, key(Qt::Key_End, Qt::ControlModifier), {1}, 1},
        {"Right", 5, key(Qt::Key_Right), {}, 0},
        {"keypad +", 5, key(Qt::Key_Plus, Qt::KeypadModifier), {}, 0},
        {"click and release", 0,
         [](SheetAmongViews& f) {
             // The check between press and release also drains the editor's probe, so the {0}
             // expected below can come from the release alone.
             f.mouse(QEvent::MouseButtonPress, 3, Qt::LeftButton);
             EXPECT_TRUE(f.editor_heard().empty()); // the press alone tells nobody
             f.mouse(QEvent::MouseButtonRelease, 3, Qt::NoButton);
         },
         {0}, 0},
        {"page scroll down", 0, [](SheetAmongViews& f) { f.vertical_bar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }, {}, 1},
        {"page scroll up", 0, [](SheetAmongViews& f) { f.vertical_bar()->triggerAction(QAbstractSlider::SliderPageStepSub); }, {}, 1},
        {"line scroll", 0, [](SheetAmongViews& f) { f.vertical_bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, {}, 0},
        {"wheel", 0, [](SheetAmongViews& f) {
             // An angle delta of -120 is one wheel notch downwards.
             QWheelEvent e(QPointF(20, 40), f.widget().mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&f.widget(), &e);
         }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one fixture, so scroll position, column and selection are put back each
        // time; otherwise End or Right would change the start of the next case.
        sheet.scroll_to(0);
        sheet.current_column = COL_CHAN;
        select_only_track(c.start);
        // Drained after the setup, so that nothing the setup posted counts as the action's.
        editor_heard();
        sheet_heard();
        c.act(*this);
        EXPECT_EQ(rescans(editor_heard()), c.editor);
        // Only the number is compared here; ids and rescan flags of the sheet's own notifications
        // are not looked at.
        EXPECT_EQ(static_cast<int>(sheet_heard().size()), c.sheet_data);
    }
}

TEST_F(SheetAmongViews, EveryAutoScrollStepTellsTheSongEditor) {
    // Starts away from the first track to leave room for three steps up, as from 10 to 7.
    sheet.scroll_to(10);
    mouse(QEvent::MouseButtonPress, 2, Qt::LeftButton);
    mouse(QEvent::MouseMove, 0, Qt::LeftButton, 2); // above the first row
    EXPECT_EQ(sheet.auto_scroll, 1);
    // Looking at direct children only passes over timers that belong to nested widgets such as the
    // scroll bars.
    auto* timer = widget().findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    editor_heard();
    for (int step = 0; step < 3; ++step) {
        const int top = sheet.top_track;
        // A hand-made event with the timer's own id makes it fire at once. The loop sends no real
        // timer events, so each pass is exactly one step.
        QTimerEvent tick(timer->timerId());
        QApplication::sendEvent(timer, &tick);
        EXPECT_EQ(sheet.top_track, top - 1);
        EXPECT_EQ(current_track, sheet.top_track);
        EXPECT_EQ(rescans(editor_heard()), std::vector<int>{0}) << step;
    }
    // At the first track a tick does nothing and tells nobody.
    sheet.top_track = 0;
    QTimerEvent tick(timer->timerId());
    QApplication::sendEvent(timer, &tick);
    EXPECT_TRUE(editor_heard().empty());
    // The editor was drained just before, so the single notification expected below belongs to the
    // release that stops the timer.
    mouse(QEvent::MouseButtonRelease, 0, Qt::NoButton, 2);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(rescans(editor_heard()), std::vector<int>{0});
}

// What the sheet shows after its partial repaints is what a full paint
// draws, for every kind of cursor move.
TEST(TrackSheetRepaint, PartialRepaintsLeaveTheFullPicture) {
    // There is no fixture here, so the globals the sheet draws from are reset by hand before it is
    // built.
    reset_song();
    some_tracks();
    solo_track = 0;
    sheet = SheetCursor{};
    select_only_track(0);
    TrackSheet w;
    w.resize(900, 300);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto click = [&](int row, int column, Qt::KeyboardModifiers m) {
        QTest::mouseClick(&w, Qt::LeftButton, m, QPoint(w.column_x(column) + 3, w.row_y(row + 1) + 2));
    };
    // The steps run in order on one widget, each starting from the picture the last one left. Both
    // solo steps rely on the click before them: row 4 and keypad + solo track 5, then row 2 and
    // keypad + move it to track 3.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"Down", [&] { QTest::keyClick(&w, Qt::Key_Down); }},
        {"Shift+Down", [&] { QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier); }},
        {"Right", [&] { QTest::keyClick(&w, Qt::Key_Right); }},
        {"Left twice", [&] { QTest::keyClick(&w, Qt::Key_Left); QTest::keyClick(&w, Qt::Key_Left); }},
        {"click", [&] { click(6, COL_PATCH, Qt::NoModifier); }},
        {"Ctrl+click", [&] { click(9, COL_PATCH, Qt::ControlModifier); }},
        {"click on Solo", [&] { click(4, COL_SOLO, Qt::NoModifier); }},
        {"keypad + on Solo", [&] { QTest::keyClick(&w, Qt::Key_Plus, Qt::KeypadModifier); }},
        {"click on another track's Solo", [&] { click(2, COL_SOLO, Qt::NoModifier); }},
        {"keypad + moves the solo", [&] { QTest::keyClick(&w, Qt::Key_Plus, Qt::KeypadModifier); }},
        {"Page Down", [&] { QTest::keyClick(&w, Qt::Key_PageDown); }},
        {"Up", [&] { QTest::keyClick(&w, Qt::Key_Up); }},
        {"End", [&] { QTest::keyClick(&w, Qt::Key_End); }},
        {"Home", [&] { QTest::keyClick(&w, Qt::Key_Home); }},
        {"a name, a count and a channel change", [&] {
             // These writes go straight to the store with no cursor move, so the sheet needs the
             // update() below to repaint.
             set_fixed_text(track_records[1].name, "Renamed");
             set_track(2, {on(0, 60), on(10, 62), on(20, 64)});
             track_records[4].channel = 0;
             w.update();
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        QApplication::processEvents();
        // The screen holds what the partial repaints left, while grab() below renders the whole
        // widget anew. Both are converted to one format so that only pixels can differ.
        const QImage shown = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size()) << what;
        EXPECT_TRUE(shown == full) << what;
    }
    EXPECT_EQ(solo_track, 3); // the solo moved from track 5 to track 3
    // A sheet that never drew before shows the same: nothing kept is stale.
    TrackSheet fresh;
    // Both sheets read the same globals at the same size, so a difference could only come from
    // something the old widget kept.
    fresh.resize(w.size());
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    EXPECT_TRUE(fresh.grab().toImage() == w.grab().toImage());
}

// The first click on an inactive sheet activates it and selects, once.
class SheetActivation : public ShellTest {};

TEST_F(SheetActivation, TheClickThatActivatesTheSheetAlsoSelects) {
    QMdiSubWindow* sheet_window = TrackSheetWindow();
    QMdiSubWindow* editor = SongEditorWindow();
    ASSERT_NE(sheet_window, nullptr);
    ASSERT_NE(editor, nullptr);
    sheet_window->showNormal();
    editor->showNormal();
    TrackSheet* s = track_sheet();
    ASSERT_NE(s, nullptr);
    // Counts presses that reach the sheet; returning false lets them through. A click delivered a
    // second time after activation would count 2.
    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            return false;
        }
    } counter;
    s->installEventFilter(&counter);
    struct Case {
        Qt::KeyboardModifiers mods;
        int row;
        // The selection carries over from case to case: the plain click leaves 1 track, Ctrl makes
        // it 2 and Shift 3, so the order of the cases matters.
        int want_selected;
    } cases[] = {{Qt::NoModifier, 4, 1}, {Qt::ControlModifier, 6, 2}, {Qt::ShiftModifier, 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The previous case left the sheet active, so the editor is activated again, and this is
        // confirmed, before each click.
        frame().mdi_area()->setActiveSubWindow(editor);
        QApplication::processEvents();
        ASSERT_EQ(frame().mdi_area()->activeSubWindow(), editor);
        counter.presses = 0;
        QTest::mouseClick(s, Qt::LeftButton, c.mods, QPoint(s->column_x(COL_PAN) + 3, s->row_y(c.row + 1) + 2));
        QApplication::processEvents();
        EXPECT_EQ(frame().mdi_area()->activeSubWindow(), sheet_window);
        EXPECT_TRUE(s->hasFocus());
        EXPECT_EQ(counter.presses, 1);
        EXPECT_EQ(current_track, c.row);
        EXPECT_TRUE(track_records[c.row].selected);
        EXPECT_EQ(selected_track_count(), c.want_selected);
        EXPECT_EQ(sheet.current_column, COL_PAN);
    }
    s->removeEventFilter(&counter);
}

} // namespace
} // namespace quavero::test
