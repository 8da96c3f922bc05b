// The dialogs of the conductor, the locate commands, the Options menu, the
// MIDI file options, Printer Setup and the MIDI Control Panel, driven through their
// real widgets into the core, with the driver on its virtual clock and a
// private config directory. With QUAVERO_SCREENSHOTS=DIR each dialog is
// saved there as a PNG.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "conductor/conductor.h"
#include "driver/backend_virtual.h"
#include "driver/driver.h"
#include "edit/regions.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "platform/event_loop.h"
#include "resources/strings.h"
#include "shell/about_dialog.h"
#include "shell/beep.h"
#include "shell/conductor_dialogs.h"
#include "shell/engine_dialogs.h"
#include "shell/midi_file_dialogs.h"
#include "shell/midi_panel.h"
#include "shell/table_dialog.h"
#include "shell/template_dialog.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"
#include "tests/support/virtual_engine.h"

namespace quavero::test {
namespace {

namespace fs = std::filesystem;

// Every test runs on a virtual driver whose time moves when the test advances it, and with
// XDG_CONFIG_HOME pointing at a directory of its own, so nothing it saves there reaches the user's
// settings.
class CoreDialogs : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        config_ = fs::temp_directory_path() / ("core-dialogs-" + std::to_string(::getpid()));
        fs::create_directories(config_);
        // A null from getenv must not reach std::string. Unset and empty both become "", and
        // TearDown unsets the variable in either case.
        old_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        // Set before the engine is opened, so that code reading the configuration from then on
        // finds the private directory.
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        previous_ = open_virtual_engine(loop);
        song_header.zero_controllers = song_header.send_volume = song_header.send_pan = 0;
        song_header.chase_controllers = 0;
        // Starts clean so that a later 1 comes from the command under test.
        song_modified = 0;
        smpte_option = 0;
        smpte_relative = false;
    }
    void TearDown() override {
        // The engine is closed while the private directory is still in force; the environment is
        // put back and the files removed after that.
        close_virtual_engine(previous_);
        clear_regions();
        if (old_xdg_.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
        // The error_code form reports a failed removal without throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(config_, ec);
    }

    // Acts on the modal dialog once it is up (the next modal one above
    // `below`, for a dialog opened from another); a dialog the body leaves
    // open is cancelled, so a test never hangs.
    static void when_open(std::function<void(QDialog*)> body, QWidget* below = nullptr) {
        // Must be queued before the dialog opens: exec() blocks the caller, and the timer then
        // fires in the dialog's nested event loop. Both captures are copies, as this call has
        // returned by that time.
        QTimer::singleShot(0, [body, below] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Until the inner dialog is up, the outer one is still the active modal widget.
            // Without the comparison with below, the inner body would run on the outer dialog.
            if (!d || d == below) {
                when_open(body, below);
                return;
            }
            shot(d);
            body(d);
            // Rejects d if it is still on top, so a body that just reads or types ends as a
            // Cancel. Several tests rely on this for their Cancel case.
            if (d->isVisible() && QApplication::activeModalWidget() == d) d->reject();
        });
    }
    // Does nothing unless QUAVERO_SCREENSHOTS is set. A TemplateDialog is saved under its template
    // name, another widget under its window title without spaces, for example
    // "PrintSetup-core.png" for a title "Print Setup".
    static void shot(QWidget* d) {
        const char* dir = std::getenv("QUAVERO_SCREENSHOTS");
        if (!dir) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        d->adjustSize();
        auto* t = qobject_cast<TemplateDialog*>(d);
        const QString name = t ? QString::fromStdString(t->dialog_template().name) : d->windowTitle().remove(' ');
        d->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + "-core.png"));
    }
    // Replaces the whole content: with everything selected, insert overwrites the old text. A
    // failed ASSERT leaves this helper and not the test that called it, so the calling body goes
    // on.
    static void type(QDialog* d, int id, const QString& text) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(e, nullptr) << id;
        e->setFocus();
        e->selectAll();
        e->insert(text);
    }
    static QString field(QDialog* d, int id) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
        return e ? e->text() : QStringLiteral("<none>");
    }
    // click() runs the button's slots before it returns. A button that opens another modal dialog
    // therefore holds this call until that dialog closes.
    static void click(QWidget* d, int id) {
        auto* b = d->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    // A missing button gives false, the same as an unchecked one.
    static bool checked(QDialog* d, int id) {
        auto* b = d->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id));
        return b && b->isChecked();
    }
    // Copies the texts of list ctl100 from top to bottom; without such a list the result is empty.
    static QStringList lines(QWidget* d) {
        QStringList l;
        auto* list = d->findChild<QListWidget*>(QStringLiteral("ctl100"));
        for (int i = 0; list && i < list->count(); ++i) l << list->item(i)->text();
        return l;
    }

    // Handed to open_virtual_engine and moved by hand, so timers depend on the test and not on
    // real time.
    ManualLoop loop;
    fs::path config_;

private:
    std::string old_xdg_;
    // What open_virtual_engine returned; close_virtual_engine needs it back in TearDown.
    EventLoop* previous_ = nullptr;
};

TEST_F(CoreDialogs, TempoDialogSetsScrollsRefusesAndAppliesOnClose) {
    // The dialog is modeless, so the call returns and the test drives it directly, without
    // when_open.
    CmdTempo(nullptr);
    ASSERT_TRUE(TempoDialogOpen());
    auto* d = qobject_cast<QDialog*>(TempoDialog());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isModal());
    shot(d);
    EXPECT_EQ(field(d, 101), QString::number(song_header.tempo));

    type(d, 101, "135");
    click(d, 103);
    EXPECT_EQ(song_header.tempo, 135);
    EXPECT_EQ(cond_first_tempo(), 135);
    EXPECT_EQ(song_modified, 1);

    // Beeps are compared with a count taken just before, because the counter is not reset here.
    const int beeps = BeepCount();
    // One above the scroll bar's maximum of 300: refused with a beep, and the tempo stays 135.
    type(d, 101, "301");
    click(d, 103);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(song_header.tempo, 135);

    auto* bar = d->findChild<QScrollBar*>(QStringLiteral("ctl102"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), song_header.tempo_min);
    EXPECT_EQ(bar->maximum(), song_header.tempo_max);
    struct Step { QAbstractSlider::SliderAction action; int tempo; };
    // Each step starts from the tempo the last one left: 135 + 1 = 136, a page of 10 down gives
    // 126, the maximum is 300 and one more step stays there, the minimum is 1.
    for (const Step& s : {Step{QAbstractSlider::SliderSingleStepAdd, 136}, Step{QAbstractSlider::SliderPageStepSub, 126},
                          Step{QAbstractSlider::SliderToMaximum, 300}, Step{QAbstractSlider::SliderSingleStepAdd, 300},
                          Step{QAbstractSlider::SliderToMinimum, 1}}) {
        bar->triggerAction(s.action);
        QApplication::processEvents();
        EXPECT_EQ(song_header.tempo, s.tempo) << s.action;
        EXPECT_EQ(cond_first_tempo(), s.tempo);
        EXPECT_EQ(field(d, 101), QString::number(s.tempo));
        EXPECT_EQ(bar->value(), s.tempo);
    }

    // A change from elsewhere shows in the open dialog.
    set_tempo(88);
    // The tempo is changed in the header and in the conductor table, then announced; the dialog
    // has to pick it up from the notification.
    cond_set_initial_tempo(88);
    notify_song_changed(SongChange{ChangeKind::Conductor});
    QApplication::processEvents();
    EXPECT_EQ(field(d, 101), "88");

    // The menu item again closes it, applying the number in the field.
    type(d, 101, "97");
    CmdTempo(nullptr);
    QApplication::processEvents();
    // Qt holds deferred deletions back from a plain processEvents at this level, so they are
    // delivered explicitly before the test asks whether the dialog is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(TempoDialogOpen());
    EXPECT_EQ(song_header.tempo, 97);

    // Escape closes it too; an out-of-range number is dropped without a beep.
    CmdTempo(nullptr);
    // Fetched again, as the earlier pointer belonged to the dialog that was closed.
    d = qobject_cast<QDialog*>(TempoDialog());
    ASSERT_NE(d, nullptr);
    // Zero is below the minimum of 1, so closing must keep 97.
    type(d, 101, "0");
    const int before = BeepCount();
    QTest::keyClick(d, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(TempoDialogOpen());
    EXPECT_EQ(song_header.tempo, 97);
    EXPECT_EQ(BeepCount(), before);
}

// The first opening is cancelled to show that nothing is marked as changed; the second is refused
// once and then accepted.
TEST_F(CoreDialogs, MeterDialogSetsTheFirstMeterAndCancelChangesNothing) {
    when_open([](QDialog* d) {
        EXPECT_EQ(field(d, 101), "4");
        EXPECT_TRUE(checked(d, 113));
        d->reject();
    });
    EXPECT_EQ(CmdMeter(nullptr), 0);
    EXPECT_EQ(song_modified, 0);

    when_open([this](QDialog* d) {
        type(d, 101, "33");
        // A refused OK leaves the dialog open, so the same body can correct the number and press
        // OK again.
        click(d, 1);
        EXPECT_TRUE(d->isVisible()) << "33 beats is refused";
        EXPECT_EQ(sink.numbers().back(), S_OUT_OF_RANGE);
        type(d, 101, "6");
        // Button 114 selects eighths: with 6 beats the result is 6/8, hence the beat length of 8
        // below.
        click(d, 114);
        click(d, 1);
    });
    EXPECT_EQ(CmdMeter(nullptr), 1);
    // One OK has to reach three places: the song header, entry 0 of the meter map and the driver.
    EXPECT_EQ(song_header.meter_beats, 6);
    EXPECT_EQ(song_header.meter_beat_len, 8);
    EXPECT_EQ(meter_map[0].beats, 6);
    EXPECT_EQ(meter_map[0].value, 8);
    EXPECT_EQ(drv_get(DP_BEATS), 6);
    EXPECT_EQ(song_modified, 1);
}

TEST_F(CoreDialogs, MeterMapAddsEditsDeletesAndMarksTheSongHoweverItIsLeft) {
    // Escape after an Add: the map changed, so the song did.
    when_open([this](QDialog* d) {
        EXPECT_EQ(lines(d), QStringList{"1    4/4"});
        // Queued before the Add button is clicked, with d as the dialog below, because click(d,
        // 12) does not return until the inner dialog has closed.
        when_open([](QDialog* e) {
            // The new change is offered at bar 2 with the 4 beats already in force.
            EXPECT_EQ(field(e, 104), "2");
            EXPECT_EQ(field(e, 101), "4");
            type(e, 104, "5");
            type(e, 101, "3");
            click(e, 1);
        }, d);
        click(d, 12);
        EXPECT_EQ(lines(d), (QStringList{"1    4/4", "5    3/4"}));
        // The same bar again is refused.
        when_open([](QDialog* e) {
            type(e, 104, "5");
            click(e, 1);
        }, d);
        click(d, 12);
        EXPECT_EQ(sink.numbers().back(), S_BAR_DEFINED);
        EXPECT_EQ(lines(d).size(), 2);
        // The first line cannot go.
        const int beeps = BeepCount();
        d->findChild<QListWidget*>("ctl100")->setCurrentRow(0);
        click(d, 9);
        EXPECT_EQ(BeepCount(), beeps + 1);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // Escape returns 0, yet the added meter stays: the map is edited as you go and not on OK.
    EXPECT_EQ(CmdMeterMap(nullptr), 0);
    EXPECT_EQ(meter_count, 2);
    EXPECT_EQ(song_modified, 1);
    bool meter_at_bar5 = false;
    for (int i = 0; i + 1 < cond_count; ++i)
        if (cond_table()[i].type == COND_METER && cond_table()[i].time == bar_start(5) && cond_table()[i].value == 3)
            meter_at_bar5 = true;
    EXPECT_TRUE(meter_at_bar5);

    // Edit of a later line through the Meter dialog, then Delete; Escape
    // without any change leaves the song unmarked.
    song_modified = 0;
    when_open([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_EQ(CmdMeterMap(nullptr), 0);
    EXPECT_EQ(song_modified, 0);

    when_open([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>("ctl100");
        // Edit and Delete work on the selected line; row 1 is the change at bar 5.
        list->setCurrentRow(1);
        when_open([](QDialog* e) {
            EXPECT_EQ(field(e, 101), "3");
            type(e, 101, "7");
            click(e, 114);
            click(e, 1);
        }, d);
        click(d, 10);
        EXPECT_EQ(lines(d), (QStringList{"1    4/4", "5    7/8"}));
        // Selected anew, since the edit may have rebuilt the list.
        list->setCurrentRow(1);
        click(d, 9);
        EXPECT_EQ(lines(d), QStringList{"1    4/4"});
        click(d, 1);
    });
    EXPECT_EQ(CmdMeterMap(nullptr), 1);
    EXPECT_EQ(meter_count, 1);
    EXPECT_EQ(song_modified, 1);
}

TEST_F(CoreDialogs, MeterMapFullAndNew) {
    // Bars 2 to 100 add 99 changes to the one at bar 1, which makes 100 and fills the map.
    for (int bar = 2; bar <= 100; ++bar) ASSERT_EQ(meter_map_add(static_cast<std::uint16_t>(bar), 3, 4), 1);
    ASSERT_EQ(meter_count, METER_MAX);
    when_open([this](QDialog* d) {
        click(d, 12); // no Meter Change dialog opens
        EXPECT_EQ(sink.numbers().back(), S_MAP_IS_FULL);
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        click(d, 13);
        EXPECT_EQ(lines(d), QStringList{"1    4/4"});
        click(d, 1);
    });
    EXPECT_EQ(CmdMeterMap(nullptr), 1);
    EXPECT_EQ(meter_count, 1);
    // After New, no meter or beat entry may remain in the conductor table except at time 0.
    for (int i = 0; i + 1 < cond_count; ++i)
        EXPECT_FALSE((cond_table()[i].type == COND_METER || cond_table()[i].type == COND_BEAT) && cond_table()[i].time != 0);
}

// The question goes to the message sink, so its reply is put in sink.answers before each call
// instead of being clicked through when_open.
TEST_F(CoreDialogs, KillTempoMapAsksFirst) {
    cond_insert(bar_start(5), COND_TEMPO, 90);
    cond_regen_ramps();
    sink.answers = {Answer::No};
    EXPECT_EQ(CmdKillTempoMap(nullptr), 0);
    EXPECT_EQ(sink.numbers().back(), S_KILL_TEMPO_WARNING);
    EXPECT_GT(cond_count, 5);
    sink.answers = {Answer::Yes};
    EXPECT_EQ(CmdKillTempoMap(nullptr), 1);
    int tempos = 0;
    // Ramps are counted with tempos, so steps left over from cond_regen_ramps would show up as
    // well.
    for (int i = 0; i + 1 < cond_count; ++i)
        if (cond_table()[i].type == COND_TEMPO || cond_table()[i].type == COND_RAMP) ++tempos;
    EXPECT_EQ(tempos, 1);
}

TEST_F(CoreDialogs, TapTempoThroughTheDialogOnNotesPlayedOnTheVirtualInput) {
    // Four taps 240 ticks apart played into track 3 (120 bpm: 250 ms).
    sink.answers = {Answer::Yes};
    // Track indexes start at 0 while the dialog counts from 1: index 2 appears as "3" in the field
    // below.
    select_only(2);
    engine_start_timer();
    engine_cue_start();
    transport_record();
    ASSERT_TRUE(recording);
    // Advancing by nothing and running what is pending lets the start of recording settle before
    // notes are injected.
    virtual_advance_us(0);
    loop.run_pending();
    for (int i = 0; i < 4; ++i) {
        // Times are in microseconds: notes start at 0, 250, 500 and 750 ms and each ends 100 ms
        // later, so the last release is at 850 ms.
        virtual_inject(0, {0x90, 60, 100}, 250000 * i);
        virtual_inject(0, {0x90, 60, 0}, 250000 * i + 100000);
    }
    // Two notes on another track, used further down to show how existing events move with the new
    // tempo.
    set_track(0, {on(240, 64), off(300, 64), on(480, 65), off(720, 65)});
    // 120 steps of 10 ms make 1.2 s, enough to pass the last release at 850 ms. The driver clock
    // and the loop move by the same amount, 10000 us and 10 ms.
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(virtual_advance_us(10000));
        loop.advance(10);
    }
    transport_stop();
    // Another 100 ms lets the stop be carried out before the timer is switched off.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(virtual_advance_us(10000));
        loop.advance(10);
    }
    engine_stop_timer();
    ASSERT_FALSE(recording);
    const auto taps = track_events(2);
    // Four taps give four note-ons and four note-offs.
    ASSERT_GE(taps.size(), 8u);
    ASSERT_NEAR(taps[0].time, 0, 1);

    // The dialog is preset to the current track and quarter-note beats;
    // Cancel changes nothing.
    when_open([](QDialog* d) {
        EXPECT_EQ(field(d, 101), "3");
        EXPECT_TRUE(checked(d, 113));
    });
    // The body above leaves the dialog open, so when_open rejects it.
    EXPECT_EQ(CmdTapTempo(nullptr), 0);
    EXPECT_EQ(track_events(0)[0].time, 240u);

    when_open([](QDialog* d) { click(d, 1); });
    EXPECT_EQ(CmdTapTempo(nullptr), 1);
    // Taps 250 ms apart taken as quarter notes give 60 / 0.25 = 240 bpm.
    EXPECT_NEAR(cond_first_tempo(), 240, 1);
    // The other track's events are twice as far apart now.
    const auto moved = track_events(0);
    // The notes keep their real time: tick 240 at 120 bpm is 250 ms, which is tick 480 at 240 bpm.
    // Index 2 is the second note-on, moved from 480 to 960.
    EXPECT_NEAR(moved[0].time, 480, 4);
    EXPECT_NEAR(moved[2].time, 960, 4);

    // A track without notes: the message, nothing else.
    when_open([](QDialog* d) {
        type(d, 101, "9");
        click(d, 1);
    });
    EXPECT_EQ(CmdTapTempo(nullptr), 0);
    EXPECT_EQ(sink.numbers().back(), S_NO_TAP_NOTES);
}

// Fields 101, 104 and 107 of the position dialog are bar, beat and tick; bars and beats count from
// 1 and ticks from 0.
TEST_F(CoreDialogs, GotoPositionAndTime) {
    when_open([](QDialog* d) {
        EXPECT_EQ(field(d, 101), "1");
        EXPECT_EQ(field(d, 104), "1");
        EXPECT_EQ(field(d, 107), "0");
        type(d, 101, "3");
        type(d, 104, "5"); // 4/4: no beat 5
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        type(d, 104, "2");
        type(d, 107, "100");
        click(d, 1);
    });
    EXPECT_EQ(CmdGotoPosition(nullptr), 1);
    // With 480 ticks to a quarter note in 4/4 this is 2 x 1920 + 480 + 100 = 4420.
    EXPECT_EQ(song_pos, bbt_to_ticks({3, 2, 100}));

    // Typed but not confirmed, so the position must stay.
    when_open([](QDialog* d) { type(d, 101, "7"); });
    EXPECT_EQ(CmdGotoPosition(nullptr), 0);
    EXPECT_EQ(song_pos, bbt_to_ticks({3, 2, 100}));

    // Two seconds at 120 bpm: tick 1920.
    when_open([](QDialog* d) {
        type(d, 110, "30"); // 30 FPS: frames 0..29
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        type(d, 110, "0");
        type(d, 107, "2");
        click(d, 1);
    });
    EXPECT_EQ(CmdGotoTime(nullptr), 1);
    virtual_advance_us(0);
    // The tolerance of 2 ticks allows for rounding in the conversion from time to ticks.
    EXPECT_NEAR(song_pos, 1920, 2);

    EXPECT_EQ(CmdGotoStart(), 1);
    EXPECT_EQ(song_pos, 0u);
    // From the start the next bar is bar 2, and one bar back from there is 0 again.
    EXPECT_EQ(CmdNextMeasure(), 1);
    EXPECT_EQ(song_pos, bar_start(2));
    EXPECT_EQ(CmdPreviousMeasure(), 1);
    EXPECT_EQ(song_pos, 0u);
}

TEST_F(CoreDialogs, MetronomeToPcSpeakerAndCancel) {
    // Button 101 toggles the accent, so the expected value further down is the opposite of
    // whatever the driver held here.
    const bool accent = drv_get(DP_METRO_ACCENT) != 0;
    when_open([](QDialog* d) {
        click(d, 105);
        type(d, 106, "3");
    });
    EXPECT_EQ(CmdMetronome(nullptr), 0);
    // Output 1 is the setting before the cancelled change; button 105 would have made it 2.
    EXPECT_EQ(drv_get(DP_METRO_OUTPUT), 1);

    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 104));
        click(d, 105);
        click(d, 101);
        type(d, 106, "100");
        click(d, 1);
        EXPECT_TRUE(d->isVisible()) << "lead-in beats 0..99";
        type(d, 106, "3");
        click(d, 1);
    });
    EXPECT_EQ(CmdMetronome(nullptr), 1);
    // Each setting is checked in the driver and in the song header, since OK has to write both.
    EXPECT_EQ(drv_get(DP_METRO_OUTPUT), 2);
    EXPECT_EQ(song_header.metro_output, 2);
    EXPECT_EQ(song_header.metro_accent, accent ? 0 : 1);
    EXPECT_EQ(drv_get(DP_METRO_ACCENT), accent ? 0 : 1);
    EXPECT_EQ(song_header.leadin_beats, 3);
    EXPECT_EQ(drv_get(DP_LEADIN_BEATS), 3);
}

TEST_F(CoreDialogs, ControlsPresetsPunchFromTheRegionAndKeepsItWithoutOne) {
    song_header.punch_in = bar_start(20);
    song_header.punch_out = bar_start(24);
    // Without a marked region the punch times are shown and kept.
    when_open([](QDialog* d) {
        EXPECT_EQ(field(d, 141), "20");
        EXPECT_EQ(field(d, 151), "24");
        click(d, 1);
    });
    EXPECT_EQ(CmdControls(nullptr), 1);
    // The unary plus hands the macro a copy of the value instead of a reference to the header's
    // own member.
    EXPECT_EQ(+song_header.punch_in, bar_start(20));
    EXPECT_EQ(+song_header.punch_out, bar_start(24));

    // A region from bar 3 to bar 7 presets them, whatever was set before.
    add_region(bar_start(3), bar_start(7));
    when_open([](QDialog* d) {
        EXPECT_EQ(field(d, 141), "3");
        EXPECT_EQ(field(d, 151), "7");
        click(d, 140);
        // Enters an impossible beat in the stop time and enables it, so the first OK is refused;
        // with beat 4 the second OK passes.
        type(d, 122, "5"); // beat 5 of 4/4
        click(d, 120);
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        type(d, 122, "4");
        click(d, 1);
    });
    EXPECT_EQ(CmdControls(nullptr), 1);
    // Still the latest message after the dialog has closed, so the corrected OK raised none of its
    // own.
    EXPECT_EQ(sink.numbers().back(), S_OUT_OF_RANGE);
    EXPECT_EQ(+song_header.punch_in, bar_start(3));
    EXPECT_EQ(+song_header.punch_out, bar_start(7));
    EXPECT_EQ(song_header.punch_enabled, 1);
    EXPECT_EQ(song_header.stop_enabled, 1);

    // An open-ended region: OK passes.
    clear_regions();
    add_region(bar_start(2), REGION_OPEN_END);
    when_open([](QDialog* d) {
        // An open end has no bar of its own and is shown as bar 999.
        EXPECT_EQ(field(d, 151), "999");
        click(d, 1);
    });
    EXPECT_EQ(CmdControls(nullptr), 1);
    EXPECT_EQ(+song_header.punch_in, bar_start(2));

    // Cancel changes nothing.
    const SongHeader before = song_header;
    when_open([](QDialog* d) {
        click(d, 101);
        click(d, 140);
    });
    EXPECT_EQ(CmdControls(nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, &song_header, sizeof before), 0);
}

TEST_F(CoreDialogs, ChannelFilterAndSmpteDisplay) {
    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 110));
        click(d, 110);
        click(d, 1);
    });
    EXPECT_EQ(CmdChannelFilter(nullptr), 1);
    // Button 110 belongs to index 9, which is MIDI channel 10. Unticking it clears that entry and
    // must leave the other fifteen at 1.
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(song_header.chan_filter[ch], ch == 9 ? 0 : 1) << ch;

    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 102));
        EXPECT_TRUE(checked(d, 103));
        click(d, 101);
        click(d, 104);
        click(d, 1);
    });
    EXPECT_EQ(CmdSmpteDisplay(nullptr), 1);
    EXPECT_TRUE(smpte_relative);
    // Button 104 chose 25 frames a second. The next opening picks 105 but is cancelled, so the
    // rate has to stay 25.
    EXPECT_EQ(smpte_rate(), 25);
    when_open([](QDialog* d) { click(d, 105); });
    EXPECT_EQ(CmdSmpteDisplay(nullptr), 0);
    EXPECT_EQ(smpte_rate(), 25);
}

// Each command returns the state after the switch. Flags whose start value may vary are read first
// and compared with their opposite.
TEST_F(CoreDialogs, TogglesFollowTheirFlags) {
    const bool echo = drv_get(DP_MIDI_ECHO) != 0;
    EXPECT_EQ(CmdMidiEcho(), !echo);
    EXPECT_EQ(drv_get(DP_MIDI_ECHO) != 0, !echo);
    const bool overdub = song_header.overdub != 0;
    EXPECT_EQ(CmdOverdub(), !overdub);
    EXPECT_EQ(song_header.overdub != 0, !overdub);
    EXPECT_EQ(CmdRecordTempo(), true);
    drv_set(DP_RUNNING, 1);
    // The command is refused during playback, so it returns the unchanged true from the call
    // before and not false.
    EXPECT_EQ(CmdRecordTempo(), true) << "not while running";
    drv_set(DP_RUNNING, 0);
    EXPECT_EQ(CmdMultiTrackRecord(), true);
    EXPECT_EQ(CmdMultiTrackRecord(), false);
    EXPECT_EQ(CmdDisablePlayback(), true);
    EXPECT_EQ(CmdDisablePlayback(), false);
}

TEST_F(CoreDialogs, MidiFileOptionsAreRememberedAndEscapeCancels) {
    SmfImportOptions in;
    when_open([](QDialog* d) {
        EXPECT_FALSE(checked(d, 101));
        EXPECT_TRUE(checked(d, 102));
        click(d, 101);
        click(d, 103);
        click(d, 1);
    });
    // OK fills in and also remembers the choice: the next opening shows 101 ticked and 103
    // cleared.
    ASSERT_TRUE(AskSmfImportOptions(nullptr, in));
    EXPECT_TRUE(in.merge);
    EXPECT_TRUE(in.keep_tempo);
    EXPECT_FALSE(in.keep_meter);
    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 101));
        EXPECT_FALSE(checked(d, 103));
        // Clears the keep-tempo box and then escapes; the remembered options must still have it
        // set.
        click(d, 102);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskSmfImportOptions(nullptr, in));
    EXPECT_TRUE(RememberedSmfImportOptions().keep_tempo);

    SmfExportOptions out;
    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 102));
        click(d, 101);
        click(d, 104);
        click(d, 1);
    });
    ASSERT_TRUE(AskSmfExportOptions(nullptr, out));
    EXPECT_TRUE(out.selected_only);
    EXPECT_TRUE(out.save_tempo);
    EXPECT_FALSE(out.save_meter);
    when_open([](QDialog* d) {
        EXPECT_TRUE(checked(d, 101));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskSmfExportOptions(nullptr, out));
    // The remembered options are returned by reference and outlive the dialogs, so they are put
    // back to their defaults for tests that run later in the same process.
    RememberedSmfImportOptions() = SmfImportOptions{};
    RememberedSmfExportOptions() = SmfExportOptions{};
}

TEST_F(CoreDialogs, PrinterSetupKeepsTheConfirmedPrinter) {
    when_open([](QDialog* d) { d->reject(); });
    EXPECT_EQ(CmdPrinterSetup(nullptr), 0);
    // Holds as long as no printer was confirmed earlier in this process.
    EXPECT_EQ(ChosenPrinter(), nullptr);
    when_open([](QDialog* d) { d->accept(); });
    EXPECT_EQ(CmdPrinterSetup(nullptr), 1);
    QPrinter* p = ChosenPrinter();
    ASSERT_NE(p, nullptr);
    when_open([](QDialog* d) { d->reject(); });
    EXPECT_EQ(CmdPrinterSetup(nullptr), 0);
    // A cancelled setup must keep the very same QPrinter object and not an equal new one.
    EXPECT_EQ(ChosenPrinter(), p);
}

TEST_F(CoreDialogs, MidiControlPanelSavesAndReopensTheDriver) {
    // Refused values keep the panel open; Cancel changes nothing.
    when_open([this](QDialog* d) {
        EXPECT_EQ(d->findChild<QComboBox*>("ctl101")->currentText(), "As configured (virtual)");
        EXPECT_EQ(field(d, 106), "quavero");
        type(d, 105, "11");
        // A gain of 11 is refused with the gain message; once that is corrected to 0.5, the colon
        // in the client name is refused in its turn.
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(sink.numbers().back(), S_MIDI_PANEL_GAIN);
        type(d, 105, "0.5");
        type(d, 106, "a:b");
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(sink.numbers().back(), S_MIDI_PANEL_CLIENT);
    });
    EXPECT_EQ(CmdMidiControlPanel(nullptr), 0);
    // Neither refused OK nor the Cancel may have written the configuration file.
    EXPECT_FALSE(fs::exists(driver_config_path()));

    when_open([](QDialog* d) {
        type(d, 105, "0.8");
        type(d, 106, "studio");
        // The list is split at the comma and trimmed, giving the two outputs "1" and "virtual".
        type(d, 102, "1, virtual");
        click(d, 1);
    });
    EXPECT_EQ(CmdMidiControlPanel(nullptr), 1);
    EXPECT_TRUE(driver_is_open());
    EXPECT_EQ(drv_configuration().synth_gain, 0.8);
    EXPECT_EQ(drv_configuration().jack_client, "studio");
    EXPECT_EQ(drv_configuration().outputs, (std::vector<std::string>{"1", "virtual"}));
    // rfind with position 0 tests for a prefix: the file must lie in the private directory before
    // it is read back.
    ASSERT_EQ(driver_config_path().rfind(config_.string(), 0), 0u) << driver_config_path();
    // Read from disk again, so the checks cover what was saved and not just the driver's
    // configuration in memory.
    const DriverConfig saved = load_driver_config(driver_config_path());
    EXPECT_EQ(saved.jack_client, "studio");
    EXPECT_EQ(saved.synth_gain, 0.8);
    EXPECT_EQ(saved.backends, std::vector<DriverBackend>{DriverBackend::Virtual});
    // The song's settings went to the reopened driver.
    EXPECT_EQ(drv_get(DP_TEMPO), song_header.tempo);

    // While the song runs the command returns 0 with a message and opens no dialog, so no
    // when_open is queued.
    drv_set(DP_RUNNING, 1);
    EXPECT_EQ(CmdMidiControlPanel(nullptr), 0);
    EXPECT_EQ(sink.numbers().back(), S_MIDI_PANEL_RUNNING);
    drv_set(DP_RUNNING, 0);
}

} // namespace
} // namespace quavero::test
