// The Track Sheet, the transport strip and the track dialogs on real
// widgets, offscreen. With QUAVERO_SCREENSHOTS=DIR each picture is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "notation/note_names.h"
#include "views/track_dialogs.h"
#include "views/track_sheet.h"
#include "views/transport_bar.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {

namespace {

// The widget is painted into a pixmap on each call, so the paint code runs even when no picture is
// to be written.
void save(QWidget& w, const char* name) {
    const QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull());
    if (const char* d = std::getenv("QUAVERO_SCREENSHOTS")) p.save(QString::fromUtf8(d) + "/" + name + ".png");
}

// Runs `inside` on the modal dialog once it shows, then lets `finish` end it.
void with_dialog(const char* picture, std::function<void(QDialog*)> inside) {
    // Call this before the function that opens the dialog: that call blocks in the dialog's own
    // event loop, and it is there that the queued timer fires. `inside` has to close the dialog
    // itself, or the blocked call does not return.
    QTimer::singleShot(0, [=] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr) << picture;
        save(*d, picture);
        inside(d);
    });
}

// Dialog controls are found by object name, the number being the control's id: 549 looks for
// "ctl549". The result is null if the name or the widget type does not match.
template <class W> W* ctl(QDialog* d, int id) { return d->findChild<W*>(QStringLiteral("ctl%1").arg(id)); }

// Gives each track values that differ by its index, so that a mixed-up row shows. Index 4, for
// example, gets channel 5, patch 13, pan 60 and 20 notes; index 0 gets no notes at all.
void sixteen_tracks() {
    const char* names[] = {"Piano RH", "Piano LH", "Bass", "Drums", "Strings", "Pad", "Lead", "Brass",
                           "Choir", "Guitar", "Organ", "Flute", "Harp", "Bells", "FX", "Click"};
    for (int t = 0; t < 16; ++t) {
        TrackRecord& r = track_records[t];
        set_fixed_text(r.name, names[t]);
        set_fixed_text(r.instrument, t % 2 ? "Grand Piano" : "Strings");
        r.channel = static_cast<std::uint8_t>(t + 1);
        r.patch = static_cast<std::uint8_t>(t * 3 + 1);
        // Stored one above the value shown, which leaves 0 free for "none": this is volume 100.
        r.volume = 101;
        r.pan = static_cast<std::uint8_t>(64 + t - 8);
        std::vector<Event> ev;
        for (int i = 0; i < t * 5; ++i) ev.push_back(on(static_cast<std::uint32_t>(i * 120), 60));
        set_track(t, ev);
    }
    track_records[3].play_status = PLAY_MUTE;
    solo_track = 0;
}

// The sheet's cursor is a global that outlives a test, so it is reset here before track 0 becomes
// the only selected one.
class TrackSheetGui : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        sheet = SheetCursor{};
        sixteen_tracks();
        select_only_track(0);
    }
};

} // namespace

TEST_F(TrackSheetGui, PaintsSixteenTracksAndSelectsWithMouseAndKeys) {
    TrackSheet w;
    w.resize(900, 420);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_GT(sheet.visible_rows, 10);
    save(w, "track_sheet");

    // Click on track 5, Shift+click on track 9.
    const int x = w.column_x(COL_CHAN) + 3;
    // Sheet rows count from 1 and track indexes from 0, so row 5 is index 4. The offset of 2 puts
    // the click inside the row and not on its edge.
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(x, w.row_y(5) + 2));
    EXPECT_EQ(current_track, 4);
    EXPECT_EQ(sheet.current_column, COL_CHAN);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::ShiftModifier, QPoint(x, w.row_y(9) + 2));
    // Shift extends the selection from index 4 to index 8, both included. With more than one track
    // selected there is no current track, hence the -1 below.
    EXPECT_EQ(selected_track_count(), 5);
    EXPECT_EQ(current_track_or_none(), -1);
    save(w, "track_sheet_selection");

    // Keypad + on Chan steps every selected track.
    QTest::keyClick(&w, Qt::Key_Plus, Qt::KeypadModifier);
    // The fixture gave index 4 channel 5 and index 8 channel 9; each goes up by one from its own
    // value and they are not set alike.
    EXPECT_EQ(track_records[4].channel, 6);
    EXPECT_EQ(track_records[8].channel, 10);
    // Home drops the selection to a single track and returns to the first column. Down then lands
    // on index 1, which shows that Home went to index 0.
    QTest::keyClick(&w, Qt::Key_Home);
    EXPECT_EQ(selected_track_count(), 1);
    EXPECT_EQ(sheet.current_column, 0);
    QTest::keyClick(&w, Qt::Key_Down);
    EXPECT_EQ(current_track, 1);

    // A key the sheet does not use goes to the transport.
    char got = 0;
    w.on_transport_key = [&](QKeyEvent* e) { got = transport_char(e); };
    QTest::keyClick(&w, Qt::Key_P);
    EXPECT_EQ(got, 'p');
    got = 0;
    QTest::keyClick(&w, Qt::Key_F2); // the frame's accelerator, not the sheet's
    // transport_char turns F2 into 'p', so a 0 here means that the callback was not called.
    EXPECT_EQ(got, 0);
}

TEST_F(TrackSheetGui, SelectionChangeRepaintsOnlyChangedRows) {
    TrackSheet w;
    w.resize(900, 420);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    // The flags are written directly, behind the widget's back; redraw_selection has to find the
    // two changed rows by itself.
    track_records[0].selected = 0;
    track_records[2].selected = 1;
    w.redraw_selection();
    // Taken before events are processed: Qt gathers update requests and paints them together once
    // the event loop runs.
    const int before = w.paints;
    QApplication::processEvents();
    EXPECT_LE(w.paints - before, 1); // one paint of the two rows' region
}

TEST_F(TrackSheetGui, ClosingMinimises) {
    QWidget window;
    minimize_on_close(&window);
    window.show();
    // close() returns false when the window's close event was refused.
    EXPECT_FALSE(window.close());
    // Either state will do. What must not happen is that the window is hidden, as an accepted
    // close would leave it.
    EXPECT_TRUE(window.isMinimized() || window.isVisible());
}

// The first argument of TransportBar picks the bitmap set: 1 is 640x350, 2 is 640x480 and 5 is
// 800x600. Each set is run through the same states, as the pressed and greyed buttons must not
// depend on the picture size.
TEST(TransportGui, BitmapsStateAndKeys) {
    reset_song();
    EXPECT_EQ(transport_bitmap_name(TB_RECORD, "UP", 2), "RECORD640x480UP");
    EXPECT_EQ(transport_bitmap_name(TB_RECORD, "UP", 5), "RECORD800x600UP");
    EXPECT_EQ(transport_bitmap_name(TB_FAST_FORWARD, "GRAY", 1), "FF640x350GRAY");
    for (int cls : {1, 2, 5}) {
        TransportBar bar(cls, 10, 14);
        bar.resize(800, cls == 5 ? 44 : cls == 2 ? 36 : 25);
        // A new bar shows Stop pressed before any state has been set.
        EXPECT_TRUE(bar.pressed(TB_STOP));
        bar.set_transport_state(TB_PLAY);
        EXPECT_TRUE(bar.pressed(TB_PLAY));
        EXPECT_FALSE(bar.pressed(TB_STOP));
        EXPECT_FALSE(bar.enabled_button(TB_RECORD));
        save(bar, cls == 1 ? "transport_640x350" : cls == 2 ? "transport_640x480" : "transport_800x600");
        // State 0 stands for no usable transport: Play and Fast Forward are greyed too.
        bar.set_transport_state(0);
        EXPECT_FALSE(bar.enabled_button(TB_PLAY));
        EXPECT_FALSE(bar.enabled_button(TB_FAST_FORWARD));
    }
    // Function keys carry no text and are mapped by key code, while other keys go by their text,
    // with capitals lowered: "P" gives 'p'. Q comes through as a character although the transport
    // has no use for it; Return gives 0.
    struct KeyCase {
        Qt::Key key;
        QString text;
        char c;
    } keys[] = {{Qt::Key_F2, "", 'p'}, {Qt::Key_F3, "", 'r'}, {Qt::Key_F4, "", 's'}, {Qt::Key_F5, "", 'w'},
                {Qt::Key_F6, "", 'f'}, {Qt::Key_P, "P", 'p'}, {Qt::Key_Space, " ", ' '}, {Qt::Key_Q, "q", 'q'},
                {Qt::Key_Return, "\r", 0}};
    for (const KeyCase& k : keys) {
        QKeyEvent e(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
        EXPECT_EQ(transport_char(&e), k.c) << k.key;
    }
    // False tells the caller that the transport did not take the key.
    EXPECT_FALSE(transport_key('q'));
    EXPECT_FALSE(transport_key('t'));
}

TEST(TransportGui, FieldClicksWrapAndRepeat) {
    reset_song();
    engine_clear_state();
    TransportBar bar(2, 10, 14);
    bar.resize(800, 36);
    // Denominator 16 -> 32 -> 1 -> 2.
    meter_map_reset_first(4, 16);
    // The denominator doubles with each left click, and after 32 it starts again at 1.
    for (int want : {32, 1, 2}) {
        bar.click_field(TransportBar::F_DENOMINATOR, true);
        EXPECT_EQ(meter_map[0].value, want);
    }
    // The numerator goes up by one and wraps from 32, its highest value, to 1.
    meter_map_reset_first(32, 4);
    bar.click_field(TransportBar::F_NUMERATOR, true);
    EXPECT_EQ(meter_map[0].beats, 1);
    meter_map_reset_first(4, 4);
    // Right click on bar 1 stays; left moves a bar.
    bar.click_field(TransportBar::F_BAR, false);
    // Bars count from 1, so a step back from the start of the song has nowhere to go.
    EXPECT_EQ(ticks_to_bbt(song_pos).bar, 1u);
    bar.redraw_counter();
    EXPECT_EQ(bar.counter_shown(), "  1:01:000");
    // Held: after half a second the clicks come ten a second.
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, bar.field_rect(TransportBar::F_BAR).center());
    // The press itself counts as the first click and moves bar 1 to bar 2. The first wait is the
    // longer one, so that a short click does not repeat.
    EXPECT_EQ(bar.repeat_timer()->interval(), 500);
    // Called directly in place of waiting for the timer; this is the second step, from bar 2 to
    // bar 3, and it shortens the interval.
    bar.repeat_tick();
    EXPECT_EQ(bar.repeat_timer()->interval(), 100);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, bar.field_rect(TransportBar::F_BAR).center());
    EXPECT_FALSE(bar.repeat_timer()->isActive());
    EXPECT_EQ(ticks_to_bbt(song_pos).bar, 3u);
    // The bar field has three digits, so a position past bar 999 cannot be shown and the text is
    // filled with eights.
    EXPECT_EQ(bar_beat_tick_text(bar_start(1000)), "888:88:888");
    EXPECT_EQ(bar.counter_colour(), QColor(Qt::black));
    // The colour follows this global, which has to be cleared again before the checks below and
    // for later tests.
    recording = true;
    EXPECT_EQ(bar.counter_colour(), QColor(255, 0, 0));
    recording = false;
    bar.redraw_lead_in(1); // the counter after a lead-in is drawn anew
    // The counter repaints only when bar or beat changes while running is
    // covered by redraw_counter's rule; stopped, each position shows.
    const int before = bar.counter_repaints;
    // The position has not moved since the mouse clicks; this one repaint comes from the lead-in
    // having taken the counter's place.
    bar.redraw_counter();
    EXPECT_EQ(bar.counter_repaints, before + 1);
    bar.redraw_counter();
    EXPECT_EQ(bar.counter_repaints, before + 1); // nothing changed: nothing drawn
    engine_clear_state();
}

TEST(TransportGui, WhilePlayingTheCounterRepaintsOncePerBeat) {
    reset_song();
    engine_clear_state();
    TransportBar bar(2, 10, 14);
    bar.resize(800, 36);
    bar.redraw_counter();
    // Marks the transport as running without starting playback. The loop below moves the song
    // position by hand, so the counts do not depend on the machine's speed.
    drv_set(DP_RUNNING, 1);
    // Read after the first draw, so that only repaints made while running are counted.
    const int counter = bar.counter_repaints, smpte = bar.smpte_repaints;
    // Two bars of 4/4 at 480 ticks a beat, in steps of 10 ticks.
    for (std::uint32_t t = 10; t <= 2 * 4 * 480; t += 10) {
        set_song_pos(t);
        bar.redraw_counter();
    }
    // The beat changes at ticks 480, 960 and so on up to 3840, the first beat of bar 3: 8 changes
    // in 384 calls.
    EXPECT_EQ(bar.counter_repaints - counter, 8); // once per beat
    // Four seconds at 120 per minute and 30 frames: at most one repaint a frame.
    EXPECT_LE(bar.smpte_repaints - smpte, 4 * 30);
    // At 960 ticks a second a frame lasts 32 ticks, a little over three steps, so no frame is
    // skipped. The lower bound shows that this display follows frames and not beats.
    EXPECT_GT(bar.smpte_repaints - smpte, 100);
    // The parameter is global to the driver and would leave later tests with a running transport.
    drv_set(DP_RUNNING, 0);
    engine_clear_state();
}

// Starts with index 2 as the only selected track, so the dialogs act on the third track unless a
// test selects others.
class TrackDialogGui : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        sheet = SheetCursor{};
        sixteen_tracks();
        select_only_track(2);
    }
    QWidget owner;
};

TEST_F(TrackDialogGui, ChannelWithNoCurrentTrackSetsNone) {
    track_records[5].selected = 1; // two selected: no current track
    with_dialog("TRKCHAN", [](QDialog* d) {
        // With no current track to read from, the field falls back to 1 and the box is unchecked,
        // although the two tracks have channels 3 and 6.
        EXPECT_EQ(ctl<QLineEdit>(d, 210)->text(), "1");
        EXPECT_FALSE(ctl<QCheckBox>(d, 554)->isChecked());
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    ASSERT_TRUE(track_channel_dialog(&owner));
    // OK with the box unchecked stores 0, "no channel", in both selected tracks.
    EXPECT_EQ(track_records[2].channel, 0);
    EXPECT_EQ(track_records[5].channel, 0);
}

// A bank is stored one above its number, 0 meaning none: the highest, 16383, is kept as 16384. The
// test goes from that limit round to 0, through a refused value, and back to the limit.
TEST_F(TrackDialogGui, BankSpinWrapsAndOutOfRangeKeepsTheDialog) {
    track_records[2].bank = 16384;
    with_dialog("TRKBANK", [](QDialog* d) {
        EXPECT_EQ(ctl<QLineEdit>(d, 549)->text(), "16383");
        QTest::mouseClick(d->findChild<QWidget*>("ctl550"), Qt::LeftButton);
        EXPECT_EQ(ctl<QLineEdit>(d, 549)->text(), "0");
        ctl<QLineEdit>(d, 549)->setText("99999");
        // The refusal goes to the recording sink, so no message box opens on top of the dialog and
        // the test can carry on.
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible()); // "Out of Range." and it stays open
        ctl<QLineEdit>(d, 549)->setText("16383");
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    ASSERT_TRUE(track_bank_dialog(&owner));
    EXPECT_EQ(track_records[2].bank, 16384);
}

TEST_F(TrackDialogGui, PatchVolumePortAndSelectPictures) {
    with_dialog("TRKPATCH", [](QDialog* d) { d->reject(); });
    EXPECT_FALSE(track_patch_dialog(&owner));
    with_dialog("TRKVOLUME", [](QDialog* d) {
        ctl<QLineEdit>(d, 406)->setText("90");
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    ASSERT_TRUE(track_volume_dialog(&owner));
    // 90 as typed, plus one, since 0 is kept for "no volume".
    EXPECT_EQ(track_records[2].volume, 91);
    with_dialog("TRKSELECT", [](QDialog* d) {
        // List rows count from 0 as the track indexes do, so row 9 is index 9. It becomes the only
        // selected track, which is why the port check at the end reads record 9.
        ctl<QListWidget>(d, 100)->setCurrentRow(9);
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    ASSERT_TRUE(track_select_command(&owner));
    EXPECT_EQ(current_track, 9);
    EXPECT_EQ(selected_track_count(), 1);
    with_dialog("TRKPORT", [](QDialog* d) { d->reject(); });
    EXPECT_FALSE(track_port_dialog(&owner)); // no output list: nothing stored
    EXPECT_EQ(track_records[9].port, 0);
}

TEST_F(TrackDialogGui, LinksAddBeforeTheFinalZero) {
    with_dialog("LINKS", [](QDialog* d) {
        auto* list = ctl<QListWidget>(d, 101);
        // No links were set beforehand, so the "3" is the track's own number: index 2 counted from
        // 1.
        EXPECT_EQ(list->count(), 2); // "3" and the final "0"
        // With no row chosen, the new number goes in front of the final "0", which has to stay
        // last.
        list->setCurrentRow(-1);
        ctl<QLineEdit>(d, 100)->setText("7");
        QTest::mouseClick(d->findChild<QWidget*>("ctl12"), Qt::LeftButton);
        EXPECT_EQ(list->item(1)->text(), "7");
        EXPECT_EQ(list->item(2)->text(), "0");
        QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    ASSERT_TRUE(track_links_command(&owner));
    // The closing zero belongs to the list on screen and is not among the links read back.
    EXPECT_EQ(links_of(2), (std::vector<int>{3, 7}));
}

TEST_F(TrackDialogGui, KeyDoubleClickAppliesAtOnce) {
    with_dialog("KEYSELECT", [](QDialog* d) {
        auto* list = ctl<QListWidget>(d, 100);
        EXPECT_EQ(list->count(), 15);
        EXPECT_EQ(list->item(7)->text(), "C# Major / A# minor");
        // The double click alone must apply the key and close the dialog; OK is not pressed.
        emit list->itemDoubleClicked(list->item(8));
    });
    ASSERT_TRUE(key_select_dialog(&owner));
    // The row number is the stored key signature. Row 8 lies just past C# Major, the last of the
    // sharp keys, so note 61 is now spelled as a flat.
    EXPECT_EQ(song_header.key_signature, 8);
    EXPECT_STREQ(note_names[61], "Db3");
    // note_names is shared by the whole program, so the spelling is put back for the tests that
    // follow.
    set_key_signature(0);
}

// Opens each dialog once, has it painted and cancels it. Every with_dialog must stand directly
// before the call it serves, as its timer takes whichever modal dialog is active when it fires.
TEST_F(TrackDialogGui, InstrumentNameAndOtherPictures) {
    with_dialog("TRKINSTRUMENT", [](QDialog* d) { d->reject(); });
    EXPECT_FALSE(instrument_dialog(&owner));
    with_dialog("TRKNAME", [](QDialog* d) { d->reject(); });
    track_name_dialog(&owner);
    with_dialog("TRKPAN", [](QDialog* d) { d->reject(); });
    track_pan_dialog(&owner);
    with_dialog("TRKPITCH", [](QDialog* d) { d->reject(); });
    track_pitch_dialog(&owner);
    with_dialog("STRIP", [](QDialog* d) { d->reject(); });
    track_strip_command(&owner);
    // From here on two tracks are selected, so the status and mode dialogs open without a current
    // track.
    track_records[4].selected = 1;
    with_dialog("TRKSTATUS", [](QDialog* d) { d->reject(); });
    track_status_dialog(&owner);
    with_dialog("TRKMODE", [](QDialog* d) { d->reject(); });
    track_mode_dialog(&owner);
}

} // namespace quavero::test
