// The Track Sheet and the transport inside the started program: a
// multi-track MIDI file opened, F2 plays, the counter runs, F4 stops.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine.h"
#include "engine/track_commands.h"
#include "files/bank_macros.h"
#include "files/instrument_db.h"
#include "shell/frame_window.h"
#include "views/track_sheet.h"
#include "views/track_views.h"
#include "views/transport_bar.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"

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

} // namespace
} // namespace quavero::test
