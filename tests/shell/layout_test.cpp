// Saving and restoring a layout on real windows: a frame with a view area,
// three fixed views and views opened by kind.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "resources/strings.h"
#include "shell/layout.h"
#include "tests/shell/config_fixture.h"
#include "tests/support/recording_sink.h"

namespace quavero {
namespace {

// The fixture builds a real frame with three fixed views and describes them to the layout code
// through the layout_windows hook, so SaveLayout and RestoreLayout need only a path. The table
// stands for the list of opened views: open_view adds to it, close_all empties it, and closed
// counts how often a restore cleared the views. Tests that open a view by hand must add it to the
// table themselves, or the layout code will not see it.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<QMainWindow>();
        // The frame owns the area once it is the central widget, so the raw pointer is valid only
        // as long as the frame lives.
        area = new QMdiArea;
        frame->setCentralWidget(area);
        frame->setGeometry(40, 30, 900, 700);
        frame->show();
        for (auto*& f : fixed) f = add(0);
        // The fixed views are copied into the description when the hook is called, while the
        // callbacks reach the table through the fixture and see its state at the time they run.
        layout_windows = [this] {
            LayoutWindows w;
            w.frame = frame.get();
            w.area = area;
            w.fixed = fixed;
            w.views = [this] { return table; };
            w.close_all = [this] {
                // Deleting a subwindow leaves its pointer in the table dangling, so the table is
                // cleared in the same step.
                for (auto& [sub, kind] : table) delete sub;
                table.clear();
                ++closed;
            };
            w.open_view = [this](int code) {
                // The null return leaves the table alone, so a view that could not be opened
                // leaves no entry behind.
                if (code == 7) return static_cast<QMdiSubWindow*>(nullptr); // a kind without a factory
                QMdiSubWindow* s = add(code);
                // The code is the low part of the kind: code 6 gives 0x0306, the same kind the
                // tests enter by hand.
                table.emplace_back(s, static_cast<std::uint16_t>(0x0300 | code));
                return s;
            };
            return w;
        };
    }
    // The hook lives outside the fixture and its lambdas hold a pointer to it, so it must be
    // emptied before the fixture goes away.
    void TearDown() override { layout_windows = nullptr; }
    QMdiSubWindow* add(int) {
        QMdiSubWindow* s = area->addSubWindow(new QWidget);
        s->resize(200, 150);
        s->show();
        return s;
    }
    // A subwindow's geometry is relative to the viewport, while a layout stores screen positions.
    // Only the corner is mapped; the size is the same in both.
    QRect global(QMdiSubWindow* s) { return QRect(area->viewport()->mapToGlobal(s->geometry().topLeft()), s->size()); }

    test::ConfigDir cfg;
    test::RecordingSink sink;
    std::unique_ptr<QMainWindow> frame;
    QMdiArea* area = nullptr;
    std::array<QMdiSubWindow*, 3> fixed{};
    std::vector<std::pair<QMdiSubWindow*, std::uint16_t>> table;
    int closed = 0;
};

TEST_F(LayoutTest, SavedLayoutRestoresTheWindowsAndTheViewsByKind) {
    fixed[1]->showMinimized();
    fixed[2]->setGeometry(30, 40, 250, 180);
    auto* editor = add(6);
    table.emplace_back(editor, 0x0306);
    editor->setGeometry(100, 60, 320, 240);
    auto* iconic = add(6);
    table.emplace_back(iconic, 0x0306);
    iconic->showMinimized();
    // The positions are taken before anything moves, as the reference for both the saved file and
    // the restored windows.
    const QRect tempo = global(fixed[2]), note = global(editor);
    const std::string path = cfg.path("a.lay");
    ASSERT_EQ(SaveLayout(path), 1);

    std::vector<std::uint8_t> bytes;
    int error = 0;
    ASSERT_TRUE(read_whole_file(path, bytes, error));
    Layout saved;
    std::string why;
    // The file is decoded directly here, so an error in saving cannot be hidden by a matching
    // error in restoring.
    ASSERT_TRUE(decode_layout(bytes.data(), bytes.size(), saved, why)) << why;
    EXPECT_EQ(saved.frame.state, WS_NORMAL);
    EXPECT_EQ(saved.fixed[1].state, WS_ICONIC);
    ASSERT_EQ(saved.views.size(), 2u);
    EXPECT_EQ(saved.views[0].kind, 0x0306);
    EXPECT_EQ(saved.views[1].place.state, WS_ICONIC);
    // A LayoutRect ends one past the last pixel, while QRect::right() and bottom() name the last
    // pixel itself, hence the + 1. For a window 250 wide at x, right() is x + 249 and the stored
    // edge is x + 250.
    EXPECT_EQ(saved.fixed[2].rect, (LayoutRect{static_cast<std::int16_t>(tempo.x()), static_cast<std::int16_t>(tempo.y()),
                                          static_cast<std::int16_t>(tempo.right() + 1),
                                          static_cast<std::int16_t>(tempo.bottom() + 1)}));

    // Everything moves; the restore puts it back and opens the views again.
    fixed[1]->showNormal();
    fixed[2]->setGeometry(0, 0, 120, 90);
    delete editor;
    delete iconic;
    // The two views are already gone, so the pointers must leave the table before close_all walks
    // it. The count of 1 below shows that a restore calls close_all even when no view is open.
    table.clear();
    ASSERT_EQ(RestoreLayout(path), 1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(fixed[1]->isMinimized());
    EXPECT_EQ(global(fixed[2]), tempo);
    ASSERT_EQ(table.size(), 2u);
    // Views come back in the order they were saved, so entry 0 is the placed one and entry 1 the
    // minimized one.
    EXPECT_EQ(global(table[0].first), note);
    EXPECT_TRUE(table[1].first->isMinimized());
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(LayoutTest, ADamagedOrMisplacedLayoutChangesNothingAndAMissingDefaultIsQuiet) {
    Layout l;
    // The states differ from those of the live windows, so a layout applied even in part would
    // show in the checks after the loop.
    l.frame = {WS_NORMAL, {10, 10, 600, 400}};
    l.fixed[0] = {WS_MAXIMIZED, {}};
    l.fixed[1] = {WS_ICONIC, {}};
    l.fixed[2] = {WS_ICONIC, {}};
    l.views = {{0x0306, {WS_NORMAL, {5, 5, 100, 100}}}};
    auto bytes = encode_layout(l);
    bytes.pop_back(); // the last rectangle cut short
    const std::string cut = cfg.path("cut.lay");
    int error0 = 0;
    ASSERT_EQ(write_file_safely(cut, bytes, error0), SaveResult::Ok);
    Layout away = l;
    // The edges still fit in 16 bits and form a proper rectangle of 1000 by 500, so this file is
    // well formed and is refused for its position alone.
    away.frame.rect = {-30000, -30000, -29000, -29500}; // on no screen
    const std::string off = cfg.path("off.lay");
    int error = 0;
    ASSERT_EQ(write_file_safely(off, encode_layout(away), error), SaveResult::Ok);
    const QRect before = frame->frameGeometry();
    for (const std::string& p : {cut, off}) {
        // Clearing the sink for each file makes the comparison demand exactly one message per
        // refusal.
        sink.shown.clear();
        EXPECT_EQ(RestoreLayout(p), 0) << p;
        EXPECT_EQ(sink.numbers(), std::vector<int>{S_PROBLEM_READING_FILE}) << p;
    }
    // A refused layout must be rejected before close_all runs, otherwise the user would lose the
    // open views to a file that cannot be used.
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(fixed[0]->isMaximized());
    EXPECT_FALSE(fixed[1]->isMinimized());
    EXPECT_EQ(frame->frameGeometry(), before);

    sink.shown.clear();
    // With true as the second argument a missing file still returns 0 but reports nothing. The
    // next call leaves it out and gets the message.
    EXPECT_EQ(RestoreLayout(cfg.path("none/quavero.lay"), true), 0);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(RestoreLayout(cfg.path("none/QUAVERO.LAY")), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_FILE_ERROR_FORMAT});
    EXPECT_EQ(sink.shown.at(0).title, "File Error");

    // A kind that cannot be opened (no factory, or outside 1..8) is skipped.
    l.views = {{0x0007, {WS_ICONIC, {}}}, {0x00FF, {WS_NORMAL, {1, 1, 50, 50}}}, {0x0306, {WS_MAXIMIZED, {}}}};
    const std::string kinds = cfg.path("kinds.lay");
    ASSERT_EQ(write_file_safely(kinds, encode_layout(l), error), SaveResult::Ok);
    // Skipped kinds do not make the restore fail: it returns 1, and of the three views only 0x0306
    // ends up in the table.
    ASSERT_EQ(RestoreLayout(kinds), 1);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_TRUE(table[0].first->isMaximized());
    // The frame rectangle in the file starts at (10, 10), so this shows that the frame was placed
    // as well.
    EXPECT_EQ(frame->pos(), QPoint(10, 10));
}

} // namespace
} // namespace quavero
