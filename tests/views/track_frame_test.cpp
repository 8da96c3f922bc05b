// The Track Sheet and the transport inside the started program: a
// multi-track MIDI file opened, F2 plays, the counter runs, F4 stops.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/backend_virtual.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "files/bank_macros.h"
#include "files/instrument_db.h"
#include "files/song_file.h"
#include "shell/file_commands.h"
#include "shell/frame_window.h"
#include "views/track_sheet.h"
#include "views/track_views.h"
#include "views/transport_bar.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

class TrackFrame : public ShellTest {
protected:
    TrackFrame() { auto_start = false; }
};

TEST_F(TrackFrame, OpensAFilePlaysAndStopsFromTheKeys) {
    ASSERT_TRUE(start("/work/shared/test-midi/test-multichannel-chords-1.mid"));
    frame().resize(1000, 640);
    ASSERT_NE(track_sheet(), nullptr);
    ASSERT_NE(transport_bar(), nullptr);
    // The shipped macros and instruments are there.
    EXPECT_GE(macro_count, 1);
    EXPECT_GE(instrument_db.records.size(), 128u);
    EXPECT_TRUE(transport_bar()->pressed(TB_STOP));

    press(Qt::Key_F2);
    ASSERT_TRUE(wait_for([] { return sequencer_running(); }));
    EXPECT_TRUE(wait_for([] { return transport_bar()->pressed(TB_PLAY); }));
    if (const char* d = std::getenv("QUAVERO_SCREENSHOTS")) frame().grab().save(QString::fromUtf8(d) + "/frame_playing.png");
    press(Qt::Key_F4);
    ASSERT_TRUE(wait_for([] { return !sequencer_running(); }));
    EXPECT_TRUE(wait_for([] { return transport_bar()->pressed(TB_STOP); }));
    // Space plays too.
    press(Qt::Key_Space);
    EXPECT_TRUE(wait_for([] { return transport_bar()->pressed(TB_PLAY); }));
    press(Qt::Key_F4);
    EXPECT_TRUE(wait_for([] { return transport_bar()->pressed(TB_STOP); }));
}

TEST_F(TrackFrame, StartUpRoutesTheEchoToTheOpenedSongsFirstTrack) {
    // The sheet scrolled and on another column, as a previous run may leave it.
    sheet.top_track = 5;
    sheet.current_column = COL_PAN;
    // A song whose first track plays on channel 6: a new song's has none.
    const std::string song = dir.file("echo.sng");
    reset_song();
    track_records[0].channel = 6;
    ASSERT_EQ(save_song(song), 1);
    reset_song();
    ASSERT_TRUE(start(song));
    EXPECT_EQ(sheet.top_track, 0);
    EXPECT_EQ(sheet.current_column, 0);
    EXPECT_EQ(current_track_or_none(), 0);
    const int channel = track_records[0].channel;
    ASSERT_EQ(channel, 6);
    ASSERT_GE(drv_get(DP_NUM_INPUTS), 1);
    drv_set(DP_MIDI_ECHO, 1);
    virtual_take_captured();
    virtual_inject(0, {0x90, 64, 90}, virtual_now_us());
    ASSERT_TRUE(virtual_advance_us(0));
    const auto out = virtual_take_captured();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x90 + channel - 1), 64, 90}));

    // Opening a song on a scrolled sheet shows its first row again, scroll
    // bar included.
    frame().resize(1000, 400);
    QApplication::processEvents();
    QScrollBar* vbar = nullptr;
    for (QScrollBar* b : track_sheet()->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical) vbar = b;
    ASSERT_NE(vbar, nullptr);
    vbar->setValue(10);
    ASSERT_EQ(sheet.top_track, 10);
    ASSERT_EQ(open_song_path(song), 1);
    EXPECT_EQ(sheet.top_track, 0);
    EXPECT_EQ(vbar->value(), 0);
}

} // namespace
} // namespace quavero::test
