// Pictures of the frame with tiled views and of the help window, for looking
// at: written to $QUAVERO_SCREENSHOT_DIR when it is set (else a temporary
// folder that is removed).
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "shell/frame_window.h"
#include "shell/help.h"
#include "shell/view_registry.h"
#include "store/track_table.h"

namespace quavero {
namespace {

// Views, the help window, view factories and track names are global and outlive a single test, so
// what a test sets up has to be undone in TearDown.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        const char* env = std::getenv("QUAVERO_SCREENSHOT_DIR");
        // A variable set to the empty string counts as unset. The temporary folder goes with the
        // fixture object, after TearDown.
        dir_ = env && *env ? QString::fromLocal8Bit(env) : tmp_.path();
        for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code)
            SetViewFactory(code, [code] { return new ViewWidget(code); });
    }
    void TearDown() override {
        DestroyAllViews();
        CloseHelp();
        for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) SetViewFactory(code, {});
        for (TrackRecord& r : track_records) std::memset(r.name, 0, sizeof r.name);
    }
    // Pending events run first so that layout and title changes made just before the call are in
    // the picture. A failed write marks the test as failed but still returns the image, so later
    // pixel checks run.
    QImage save(QWidget* w, const char* name) {
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        EXPECT_TRUE(img.save(dir_ + "/" + name)) << name;
        return img;
    }
    QTemporaryDir tmp_;
    QString dir_;
};

TEST_F(Screens, FrameWithTiledViewsAndIcons) {
    FrameWindow frame;
    frame.resize(1024, 720);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CreateFixedViews(frame.mdi_area());
    set_fixed_text(track_records[0].name, "Piano");
    set_fixed_text(track_records[2].name, "Bass");
    TrackSheetWindow()->showNormal();
    save(&frame, "frame-start.png");
    QMdiSubWindow* note = OpenView(VK_NOTE_EDITOR);
    QMdiSubWindow* vel = OpenView(VK_VELOCITY);
    // Track numbers start at 0 here and at 1 in the caption: track 2 is the record named Bass and
    // reads as Trk 3 in the title checked below.
    static_cast<ViewWidget*>(vel->widget())->set_track(2);
    static_cast<ViewWidget*>(vel->widget())->renew_caption();
    OpenView(VK_EVENT_LIST);
    OpenView(VK_FADERS);
    ASSERT_NE(note, nullptr);
    TileHorizontal(frame.mdi_area());
    const QImage tiled = save(&frame, "frame-tiled-horizontal.png");
    EXPECT_FALSE(tiled.isNull());
    EXPECT_EQ(vel->windowTitle(), "Velocity : Trk 3  : Bass");
    TileVertical(frame.mdi_area());
    save(&frame, "frame-tiled-vertical.png");
    CascadeViews(frame.mdi_area());
    save(&frame, "frame-cascade.png");
    // Each tiled view shows its (empty, window-coloured) client area.
    TileHorizontal(frame.mdi_area());
    // Overwrites the first horizontal picture, so the one left on disk was made after the cascade.
    const QImage again = save(&frame, "frame-tiled-horizontal.png");
    // Widget positions are in logical pixels and the grabbed image in device pixels: at a ratio of
    // 2, the point (300, 200) is read at (600, 400).
    const QPoint centre = note->widget()->mapTo(&frame, note->widget()->rect().center());
    EXPECT_EQ(again.pixelColor(centre * again.devicePixelRatio()),
              note->widget()->palette().color(QPalette::Base));
}

TEST_F(Screens, HelpWindow) {
    const char* old = std::getenv("QUAVERO_DATA_DIR");
    // Copied because setenv may invalidate the string getenv returned; afterwards old serves only
    // as a null test that tells unset from empty.
    const QByteArray kept = old ? QByteArray(old) : QByteArray();
    setenv("QUAVERO_DATA_DIR", QUAVERO_SOURCE_DIR "/resources", 1);
    ShowHelp(QStringLiteral("169"));
    ASSERT_NE(HelpWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HelpWindow()));
    save(HelpWindow(), "help-window-tile.png");
    ShowHelp(QStringLiteral("index"));
    save(HelpWindow(), "help-window-contents.png");
    ShowHelp(QStringLiteral("keys"));
    save(HelpWindow(), "help-window-keys.png");
    if (old)
        setenv("QUAVERO_DATA_DIR", kept.constData(), 1);
    else
        unsetenv("QUAVERO_DATA_DIR");
}

} // namespace
} // namespace quavero
