// The Edit menu's table dialogs driven through their widgets: OK runs the
// command with the entered values, Cancel changes nothing and takes no undo
// snapshot. With QUAVERO_SCREENSHOTS=DIR each dialog is saved as it opens.
#include <QAbstractButton>
#include <QDialog>
#include <QApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "edit/clipboard.h"
#include "edit/event_filter.h"
#include "edit/regions.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "notation/note_names.h"
#include "shell/beep.h"
#include "shell/edit_dialogs.h"
#include "shell/table_dialog.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::off;
using test::on;
using test::set_track;
using test::track_events;

// Drives modal dialogs from inside their own event loops: a zero timer is queued first, the
// blocking call opens the dialog, and the timer's function then fills in fields and clicks buttons
// until the call returns. Results are read from the return value and from globals the dialogs work
// on: the track, the regions, the event filter, the undo state and the recorded messages and
// beeps. Those globals outlive a test, so SetUp puts them back to a known start. Table dialogs go
// through run(); Remap, Event Filter and Regions, which are found as the active modal widget,
// queue their timers themselves.
class EditDialogs : public test::SongTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the lines below fill in the song it prepares.
        test::SongTest::SetUp();
        clear_regions();
        event_filter = EventFilter{};
        clipboard_clear();
        // With this table C3 is key 60 and D3 is key 62, which the pitch checks further down rely
        // on.
        build_note_names(0);
        // Two notes placed off the beat on purpose: key 60 from 130 to 200 (70 ticks) and key 64
        // from 700 to 800 (100 ticks), so that quantizing moves both and their lengths can be told
        // apart.
        set_track(0, {on(130, 60), off(200, 60), on(700, 64), off(800, 64)});
        select_only(0);
        // Cleared last, so that nothing done during the setup can be taken for a change made by a
        // dialog.
        song_modified = 0;
    }
    void TearDown() override {
        clipboard_clear();
        undo_close();
    }
    // Runs `dialog`; once it is up, `body` fills it in and OK (or Cancel) is clicked.
    int run(const char* name, const std::function<int(QWidget*)>& dialog, const std::function<void(QDialog*)>& body,
            bool ok = true) {
        // The timer must be queued before dialog() is called, because that call blocks until the
        // dialog ends. It fires in the dialog's own loop, while run() is still on the stack, so
        // capturing its arguments by reference works.
        QTimer::singleShot(0, [&] {
            QDialog* d = ActiveTableDialog();
            if (!d) return;
            // Taken before body runs, so the picture shows the presets and not the values a test
            // enters.
            if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS"))
                d->grab().save(QString::fromUtf8(shots) + "/" + name + ".png");
            body(d);
            click(d, ok ? 1 : 2);
            // An OK that was refused leaves the dialog up. Rejecting it ends the modal loop with
            // 0; without this the test would hang in dialog().
            if (d->isVisible()) d->reject();
        });
        return dialog(nullptr);
    }
    // Widgets are found by their object name, "ctl" and the id. A failed ASSERT leaves just this
    // helper, so the caller goes on with its next step. setText skips any validator, which lets a
    // test enter text that a user could not type.
    static void set(QDialog* d, int id, const QString& t) {
        auto* w = d->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(w, nullptr) << id;
        w->setText(t);
    }
    static void click(QDialog* d, int id) {
        auto* w = d->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton);
    }
    std::vector<std::uint32_t> times() {
        std::vector<std::uint32_t> t;
        // The track's closing event is left out, so the list holds the four note events of the
        // fixture and nothing else.
        for (const Event& e : track_events(0))
            if (!is_data_end(e)) t.push_back(e.time);
        return t;
    }
};

// What each dialog shows when it opens: its presets, then after an OK what
// it keeps (Quantize, Swing, Transpose's keys) and what it resets (Repeats,
// Humanize, Length, Rechannel, the Transpose amount).
TEST_F(EditDialogs, PresetsAndWhatIsKeptBetweenUses) {
    struct Shows {
        int id;
        const char* text; // an edit's text, or "on"/"off" for a radio or check box
    };
    auto shown = [](QDialog* d, const Shows& s) -> QString {
        // A missing control gives null, which both casts pass on as null; the result is then "?"
        // and the comparison fails with the id instead of crashing.
        auto* w = d->findChild<QWidget*>(QStringLiteral("ctl%1").arg(s.id));
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? "on" : "off";
        return "?";
    };
    struct Row {
        const char* name;
        std::function<int(QWidget*)> dialog;
        std::vector<Shows> first;
        std::function<void(QDialog*)> change; // then OK
        std::vector<Shows> next;
        std::function<void(QDialog*)> restore; // the presets back, for the tests after this one
    };
    // A bar is 1920 ticks and a beat 480, bars and beats counting from 1, so 4327 is what Paste
    // shows as 3, 2 and 7 in fields 105, 108 and 111.
    song_pos = 2 * 1920 + 480 + 7; // 3:02:007
    // Gives the Paste row below something to paste when its OK runs the command.
    ASSERT_EQ(edit_copy(), 1);
    // Each row holds what the first opening shows, the changes then made, what the second opening
    // shows, and how to undo what was kept. In the Paste row the repeat count 3 falls back to 1
    // while check box 101 stays on; Slide, too, keeps its bar field 104 at 1.
    const Row rows[] = {
        {"PASTE", RunPasteDialog, {{101, "off"}, {102, "1"}, {105, "3"}, {108, "2"}, {111, "7"}},
         [](QDialog* d) { set(d, 102, "3"); click(d, 101); },
         {{101, "on"}, {102, "1"}, {105, "3"}, {108, "2"}, {111, "7"}}, [](QDialog* d) { click(d, 101); }},
        {"QUANTIZE", RunQuantizeDialog, {{105, "on"}, {113, "60"}, {114, "100"}, {121, "on"}},
         [](QDialog* d) { click(d, 112); set(d, 113, "90"); set(d, 114, "50"); click(d, 123); },
         {{105, "off"}, {112, "on"}, {113, "90"}, {114, "50"}, {123, "on"}},
         [](QDialog* d) { click(d, 105); set(d, 113, "60"); set(d, 114, "100"); click(d, 121); }},
        {"SWING", RunSwingDialog, {{101, "75"}, {105, "on"}},
         [](QDialog* d) { set(d, 101, "80"); click(d, 106); }, {{101, "80"}, {106, "on"}},
         [](QDialog* d) { set(d, 101, "75"); click(d, 105); }},
        {"HUMANIZE", RunHumanizeDialog, {{101, "0"}, {104, "0"}, {107, "0"}},
         [](QDialog* d) { set(d, 101, "5"); set(d, 104, "6"); set(d, 107, "7"); },
         {{101, "0"}, {104, "0"}, {107, "0"}}, [](QDialog*) {}},
        {"LENGTH", RunLengthDialog, {{101, "100"}, {102, "100"}},
         [](QDialog* d) { set(d, 101, "50"); }, {{101, "100"}, {102, "100"}}, [](QDialog*) {}},
        {"RECHANNEL", RunRechannelDialog, {{101, "1"}}, [](QDialog* d) { set(d, 101, "9"); }, {{101, "1"}}, [](QDialog*) {}},
        {"SLIDE", RunSlideDialog, {{101, "0"}, {104, "0"}, {107, "0"}, {110, "on"}},
         [](QDialog* d) { set(d, 104, "1"); }, {{101, "0"}, {104, "1"}, {107, "0"}, {110, "on"}},
         [](QDialog* d) { set(d, 104, "0"); }},
        {"TRANSPOSE", RunTransposeDialog,
         {{101, "on"}, {102, "0"}, {106, "C3"}, {110, "C-2"}, {113, "G8"}, {116, "C-2"}, {119, "G8"}},
         [](QDialog* d) { set(d, 102, "2"); set(d, 110, "C3"); },
         {{101, "on"}, {102, "0"}, {106, "C3"}, {110, "C3"}, {113, "G8"}}, [](QDialog* d) { set(d, 110, "C-2"); }},
    };
    for (const Row& r : rows) {
        // Pass 0 compares with first, makes the changes and clicks OK; pass 1 compares with next
        // and cancels, so looking at the kept values does not run the command again.
        for (int pass = 0; pass < 2; ++pass) {
            const auto& want = pass ? r.next : r.first;
            // The dialog's result tells the passes apart as well: 1 for the OK of pass 0, 0 for
            // the Cancel of pass 1.
            EXPECT_EQ(run(r.name, r.dialog, [&](QDialog* d) {
                          for (const Shows& s : want) EXPECT_EQ(shown(d, s), s.text) << r.name << " " << pass << " " << s.id;
                          if (pass == 0) r.change(d);
                      }, pass == 0), pass == 0 ? 1 : 0) << r.name;
        }
        // Ends with OK, because a setting is kept only by OK; a Cancel here would leave the
        // changed values for later tests. The run after it opens the dialog once more to prove
        // that the presets are back.
        run(r.name, r.dialog, r.restore);
        EXPECT_EQ(run(r.name, r.dialog, [&](QDialog* d) {
                      for (const Shows& s : r.first) EXPECT_EQ(shown(d, s), s.text) << r.name << " restored " << s.id;
                  }, false), 0);
    }
}

TEST_F(EditDialogs, CancelChangesNothingAndTakesNoSnapshot) {
    const std::pair<const char*, std::function<int(QWidget*)>> dialogs[] = {
        {"PASTE", RunPasteDialog},       {"QUANTIZE", RunQuantizeDialog}, {"SWING", RunSwingDialog},
        {"HUMANIZE", RunHumanizeDialog}, {"SLIDE", RunSlideDialog},       {"LENGTH", RunLengthDialog},
        {"RECHANNEL", RunRechannelDialog}, {"TRANSPOSE", RunTransposeDialog},
    };
    const auto before = track_events(0);
    for (const auto& [name, dialog] : dialogs) {
        EXPECT_EQ(run(name, dialog, [](QDialog*) {}, false), 0) << name;
        // The sizes are compared first so that memcmp never reads past a track that became
        // shorter; the bytes then cover each field of each event.
        EXPECT_TRUE(track_events(0).size() == before.size() && std::memcmp(track_events(0).data(), before.data(), before.size() * sizeof(Event)) == 0) << name;
        // SetUp leaves no undo step behind, so a snapshot taken before the user confirmed would
        // show up here.
        EXPECT_EQ(undo_available, 0) << name;
        EXPECT_EQ(song_modified, 0) << name;
    }
}

// The dialogs of their own: Cancel (or Escape) after changes in every field
// leaves song, undo, filter and regions as they were.
TEST_F(EditDialogs, CancelOfRemapFilterAndBlocksChangesNothing) {
    // One region, exactly bar 2, so that the list has a line for Edit to work on.
    add_region(1920, 3839);
    const auto before = track_events(0);
    // Copies every slot and not just the one in use, so a stray write past num_regions would be
    // noticed too.
    const std::vector<std::uint32_t> starts(region_start, region_start + MAX_REGIONS), ends(region_end, region_end + MAX_REGIONS);
    // A value other than the one chosen in the dialog below: if Cancel stored the choice, the type
    // would turn from FILTER_CONTROL into FILTER_NOTES.
    event_filter.type = FILTER_CONTROL;
    const EventFilter filter = event_filter;
    // Returns the innermost modal window, so it has to be called while the wanted dialog is on
    // top, before any other is opened from it.
    auto modal = [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); };
    QTimer::singleShot(0, [&] {
        QDialog* d = modal();
        ASSERT_NE(d, nullptr);
        click(d, 104);
        click(d, 108);
        d->findChild<QListWidget*>(QStringLiteral("ctl102"))->setCurrentRow(9);
        click(d, 2);
    });
    EXPECT_EQ(RunRemapDialog(nullptr), 0);
    QTimer::singleShot(0, [&] {
        QDialog* d = modal();
        ASSERT_NE(d, nullptr);
        auto* type = d->findChild<QComboBox*>(QStringLiteral("ctl101"));
        type->setCurrentIndex(FILTER_NOTES);
        // Qt sends activated just for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand to make the dialog react as it would to a click.
        emit type->activated(FILTER_NOTES);
        set(d, 112, "C3");
        set(d, 142, "5");
        click(d, 150);
        click(d, 2);
    });
    EXPECT_EQ(RunEventFilterDialog(nullptr), 0);
    EXPECT_EQ(std::memcmp(&event_filter, &filter, sizeof filter), 0);
    QTimer::singleShot(0, [&] {
        QDialog* d = modal();
        ASSERT_NE(d, nullptr);
        auto* list = d->findChild<QListWidget*>(QStringLiteral("ctl100"));
        // Add, and Edit of the chosen line, each cancelled in Edit Region.
        for (int button : {12, 10}) {
            list->setCurrentRow(0);
            // A second timer for the inner dialog: click() below does not return until Edit Region
            // is closed, so its Cancel must be queued beforehand.
            QTimer::singleShot(0, [] {
                QDialog* e = ActiveTableDialog();
                ASSERT_NE(e, nullptr);
                set(e, 101, "7");
                set(e, 104, "9");
                click(e, 2);
            });
            click(d, button);
        }
        // Neither the cancelled Add nor the cancelled Edit may leave a line behind.
        EXPECT_EQ(list->count(), 1);
        d->reject(); // Escape
    });
    EXPECT_EQ(RunRegionsDialog(nullptr), 0);
    EXPECT_EQ(num_regions, 1);
    EXPECT_EQ(std::vector<std::uint32_t>(region_start, region_start + MAX_REGIONS), starts);
    EXPECT_EQ(std::vector<std::uint32_t>(region_end, region_end + MAX_REGIONS), ends);
    EXPECT_TRUE(std::memcmp(track_events(0).data(), before.data(), before.size() * sizeof(Event)) == 0);
    EXPECT_EQ(undo_available, 0);
    EXPECT_EQ(song_modified, 0);
}

// The steps build on each other: each dialog works on the track as the one before left it, so the
// expected numbers hold in this order only.
TEST_F(EditDialogs, OkRunsTheCommandWithTheEnteredValues) {
    // Quantize, grid "4" (radio 107), strength 100.
    ASSERT_EQ(run("QUANTIZE", RunQuantizeDialog, [](QDialog* d) { click(d, 107); }), 1);
    // The grid is one beat, 480 ticks. The note at 130 goes to 0 and the one at 700 to 480; each
    // note-off moves with its note-on, so the lengths 70 and 100 stay: 0 to 70, 480 to 580.
    EXPECT_EQ(times(), (std::vector<std::uint32_t>{0, 70, 480, 580}));
    EXPECT_EQ(undo_menu_name(), "Quantize");
    ASSERT_EQ(run("SLIDE", RunSlideDialog, [](QDialog* d) {
        set(d, 101, "1");
        set(d, 104, "0");
        set(d, 107, "0");
        click(d, 110);
    }), 1);
    // One bar later: 1920 is added to each time, note-offs included.
    EXPECT_EQ(times(), (std::vector<std::uint32_t>{1920, 1990, 2400, 2500}));
    ASSERT_EQ(run("TRANSPOSE", RunTransposeDialog, [](QDialog* d) {
        // Radio 105 sets a fixed pitch instead of an amount, so key 60 becomes D3, key 62, and the
        // undo step is called "Set Pitch".
        click(d, 105);
        set(d, 106, "D3");
    }), 1);
    EXPECT_EQ(track_events(0)[0].data1, 62);
    EXPECT_EQ(undo_menu_name(), "Set Pitch");
    ASSERT_EQ(run("RECHANNEL", RunRechannelDialog, [](QDialog* d) { set(d, 101, "4"); }), 1);
    // Channels are shown from 1 but stored from 0 in the low four bits: channel 4 turns the
    // note-on 0x90 into 0x93.
    EXPECT_EQ(track_events(0)[0].status, 0x93);
    ASSERT_EQ(run("LENGTH", RunLengthDialog, [](QDialog* d) { set(d, 102, "50"); }), 1);
    // Half the length with the starts left alone: 70 becomes 35, so 1920 to 1955, and 100 becomes
    // 50, so 2400 to 2450.
    EXPECT_EQ(times(), (std::vector<std::uint32_t>{1920, 1955, 2400, 2450}));
    // The three amounts are left at 0, yet OK still counts as a command and takes its own undo
    // step.
    ASSERT_EQ(run("HUMANIZE", RunHumanizeDialog, [](QDialog*) {}), 1);
    EXPECT_EQ(undo_menu_name(), "Humanize");
    ASSERT_EQ(run("SWING", RunSwingDialog, [](QDialog*) {}), 1);
    EXPECT_EQ(undo_menu_name(), "Swing");
    ASSERT_EQ(edit_copy(), 1);
    ASSERT_EQ(run("PASTE", RunPasteDialog, [](QDialog* d) {
        set(d, 102, "2");
        set(d, 105, "5");
        set(d, 108, "1");
        set(d, 111, "0");
    }), 1);
    EXPECT_EQ(undo_menu_name(), "Paste");
    // Four events were there, and two repeats of the four copied ones add eight; the end event
    // makes 13.
    EXPECT_EQ(patinfo[0].num_events, 13u);
}

TEST_F(EditDialogs, OutOfRangeKeepsTheDialogOpen) {
    // Swing 251 % is refused by the runner; the dialog stays and is cancelled.
    EXPECT_EQ(run("SWING", RunSwingDialog, [](QDialog* d) { set(d, 101, "251"); }), 0);
    EXPECT_EQ(undo_available, 0);
}

TEST_F(EditDialogs, EditRegionTakesBarBeatTick) {
    std::uint32_t from = 0, to = 1919;
    bool ok = false;
    // The same scheme as run(), written out because this dialog takes the two times by reference.
    QTimer::singleShot(0, [&] {
        QDialog* d = ActiveTableDialog();
        if (!d) return;
        if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS")) d->grab().save(QString::fromUtf8(shots) + "/EDIT_REGION.png");
        set(d, 101, "2");
        set(d, 104, "3");
        set(d, 105, "2");
        set(d, 106, "10");
        click(d, 1);
        if (d->isVisible()) d->reject();
    });
    ok = RunEditRegionDialog(from, to, nullptr);
    ASSERT_TRUE(ok);
    // From was preset to 1:1:0 and just its bar is changed to 2, so it becomes one full bar, 1920
    // ticks. To is entered as 3:2:10, which is two bars, one beat and 10 ticks, 4330 in all.
    EXPECT_EQ(from, 1920u);
    EXPECT_EQ(to, 3840u + 480u + 10u);
}

TEST_F(EditDialogs, BlocksAddsEditsAndDeletesAtOnceAndBeepsWhenItCannot) {
    add_region(0, 1919);
    add_region(3840, 0xFFFFFFFFu);
    // The largest end value stands for an open end and is shown as 888:88:888, not as a bar worked
    // out from it.
    EXPECT_EQ(RegionLine(1), "  3:01:000\t888:88:888");
    // The counter is not reset between tests, so beeps are counted from this value on.
    const int beeps = BeepCount();
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS")) d->grab().save(QString::fromUtf8(shots) + "/REGIONS.png");
        auto* list = d->findChild<QListWidget*>(QStringLiteral("ctl100"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 2);
        // Reached by the keyboard the list has a current line nobody chose:
        // Alt+E and Alt+D beep and change nothing.
        d->activateWindow();
        // Alt keys reach a button only while its window is active, so the key presses below would
        // be lost without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        list->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        bool edit_opened = false;
        QTimer guard; // closes an Edit Region dialog that should not have opened
        guard.setInterval(5);
        // If Edit Region opened by mistake, its modal loop would hold up this function for good.
        // The guard fires inside that loop, notes the opening and closes the dialog, so the test
        // fails instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            auto* e = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (e && e != d) {
                edit_opened = true;
                e->reject();
            }
        });
        guard.start();
        // A mnemonic clicks its button after a short animation.
        auto beeped = [&](int n) { return QTest::qWaitFor([&] { return BeepCount() >= beeps + n; }, 1000); };
        QTest::keyClick(list, Qt::Key_E, Qt::AltModifier);
        EXPECT_TRUE(beeped(1));
        QTest::keyClick(list, Qt::Key_D, Qt::AltModifier);
        EXPECT_TRUE(beeped(2));
        guard.stop();
        EXPECT_FALSE(edit_opened);
        // The waits above stop at "at least"; this one pins exactly one beep for each key.
        EXPECT_EQ(BeepCount(), beeps + 2);
        EXPECT_EQ(num_regions, 2);
        EXPECT_EQ(list->count(), 2);
        // Edit of the chosen line: To before From is stored as Add would.
        list->setCurrentRow(1);
        QTimer::singleShot(0, [] {
            QDialog* e = ActiveTableDialog();
            ASSERT_NE(e, nullptr);
            set(e, 101, "4");
            set(e, 104, "2");
            click(e, 1);
        });
        click(d, 10);
        // From is bar 4, 3 * 1920 = 5760. To was entered as bar 2, which lies before it, so the
        // end is pulled up to the start.
        EXPECT_EQ(region_start[1], 3 * 1920u);
        EXPECT_EQ(region_end[1], 3 * 1920u);
        EXPECT_TRUE(list->item(1)->isSelected());
        list->setCurrentRow(0);
        click(d, 9);
        EXPECT_EQ(num_regions, 1);
        EXPECT_EQ(list->count(), 1);
        // With the first region deleted, the edited one moves down from slot 1 to slot 0.
        EXPECT_EQ(region_start[0], 3 * 1920u);
        // Add: the Edit Region dialog opens preset to 1:1:0 .. 1:1:0.
        QTimer::singleShot(0, [] {
            QDialog* e = ActiveTableDialog();
            ASSERT_NE(e, nullptr);
            set(e, 101, "5");
            set(e, 104, "6");
            click(e, 1);
        });
        click(d, 12);
        EXPECT_EQ(num_regions, 2);
        // Bar 5 starts at 4 * 1920 and bar 6 at 5 * 1920; beat and tick keep their presets of 1
        // and 0, so both times fall on the bar.
        EXPECT_EQ(region_start[1], 4 * 1920u);
        EXPECT_EQ(region_end[1], 5 * 1920u);
        EXPECT_EQ(list->count(), 2);
        while (num_regions < MAX_REGIONS) add_region(0, 0);
        // No timer is queued for this click, as no inner dialog is expected that would need
        // closing.
        click(d, 12); // full: a beep, no dialog
        EXPECT_EQ(BeepCount(), beeps + 3);
        click(d, 1);
        if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(RunRegionsDialog(nullptr), 1);
    EXPECT_EQ(num_regions, MAX_REGIONS);
}

TEST_F(EditDialogs, RemapTurnsOneKindIntoAnotherAndBeepsWithoutAController) {
    // A pitch bend with data bytes 0 and 64, and a controller event next to it that the chosen
    // source kind does not cover.
    set_track(0, {make_event(0xE0, 0, 0, 64), test::cc(10, 1, 5)});
    const int beeps = BeepCount();
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS")) d->grab().save(QString::fromUtf8(shots) + "/REMAP.png");
        auto* dest = d->findChild<QListWidget*>(QStringLiteral("ctl106"));
        ASSERT_NE(dest, nullptr);
        EXPECT_EQ(dest->item(7)->text(), "VOLUME");
        // Takes away the destination, so that the OK below has a source but nothing to turn it
        // into.
        dest->clearSelection();
        click(d, 104); // source: pitch bend
        click(d, 1);   // no destination controller chosen
        EXPECT_EQ(BeepCount(), beeps + 1);
        EXPECT_TRUE(d->isVisible());
        // A list that gets the focus chooses its own radio button.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        // Choosing after touch switches radio 105 off, so the check after setFocus can show that
        // the focus alone switched it on again.
        click(d, 107); // destination: after touch
        auto* dest_controller = d->findChild<QRadioButton*>(QStringLiteral("ctl105"));
        EXPECT_FALSE(dest_controller->isChecked());
        dest->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(dest_controller->isChecked());
        EXPECT_TRUE(d->findChild<QRadioButton*>(QStringLiteral("ctl104"))->isChecked()); // the other side keeps its own
        // Rows of this list are controller numbers: row 7, "VOLUME", ends up as data1 = 7 in the
        // event.
        dest->setCurrentRow(7);
        click(d, 1);
        if (d->isVisible()) d->reject();
    });
    ASSERT_EQ(RunRemapDialog(nullptr), 1);
    const auto ev = track_events(0);
    // The kind changes from 0xE0 to 0xB0 on the same channel, and the upper data byte of the bend,
    // 64, becomes the controller's value.
    EXPECT_EQ(ev[0].status, 0xB0);
    EXPECT_EQ(ev[0].data1, 7);
    EXPECT_EQ(ev[0].data2, 64);
    EXPECT_EQ(undo_menu_name(), "Remap");
}

TEST_F(EditDialogs, EventFilterRelabelsChecksAndStores) {
    auto choose = [](QDialog* d, int id, int index) {
        auto* c = d->findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(c, nullptr) << id;
        c->setCurrentIndex(index);
        emit c->activated(index);
    };
    auto label = [](QDialog* d, int id) { return d->findChild<QLabel*>(QStringLiteral("ctl%1").arg(id)); };
    auto text = [](QDialog* d, int id) { return d->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id))->text(); };
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // The filter constants serve as rows of the type box, so the two have to keep the same
        // order.
        choose(d, 101, FILTER_NOTES);
        if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS")) d->grab().save(QString::fromUtf8(shots) + "/EVTFILTER.png");
        EXPECT_EQ(label(d, 110)->text(), "Pitch");
        EXPECT_EQ(label(d, 120)->text(), "Velocity");
        EXPECT_EQ(text(d, 112), "C-2");
        EXPECT_EQ(text(d, 115), "G?");
        EXPECT_EQ(text(d, 122), "1");
        EXPECT_FALSE(d->findChild<QLineEdit*>(QStringLiteral("ctl112"))->isEnabled()); // condition All
        choose(d, 111, COND_INSIDE);
        // Inside needs two bounds, so the upper field is enabled along with the lower one.
        EXPECT_TRUE(d->findChild<QLineEdit*>(QStringLiteral("ctl115"))->isEnabled());
        click(d, 114); // down from the first name wraps to the last
        EXPECT_EQ(text(d, 112), "G?");
        choose(d, 131, COND_LESS);
        set(d, 132, "70000");
        click(d, 1);
        EXPECT_TRUE(d->isVisible());
        // 70000 does not fit in 16 bits, so OK shows a message and the dialog stays open for
        // another try.
        EXPECT_EQ(sink.numbers(), std::vector<int>{S_OUT_OF_RANGE});
        set(d, 132, "240");
        set(d, 112, "H3");
        click(d, 1);
        // H3 is no key name. That is a different message from a number out of range, and the list
        // checked after the dialog has both in order.
        EXPECT_TRUE(d->isVisible());
        set(d, 112, "C3");
        choose(d, 111, COND_GREATER);
        click(d, 1);
        if (d->isVisible()) d->reject();
    });
    ASSERT_EQ(RunEventFilterDialog(nullptr), 1);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_OUT_OF_RANGE, S_INVALID_ENTRY}));
    EXPECT_EQ(event_filter.type, FILTER_NOTES);
    EXPECT_EQ(event_filter.data1_cond, COND_GREATER);
    // C3 is stored as its key number, 60, not as text.
    EXPECT_EQ(event_filter.data1_low, 60);
    EXPECT_EQ(event_filter.length_cond, COND_LESS);
    EXPECT_EQ(event_filter.length_low, 240);
    // System Ex. hides the channel; New resets; Cancel keeps the record.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        choose(d, 101, FILTER_SYSEX);
        EXPECT_TRUE(label(d, 140)->isHidden());
        EXPECT_TRUE(label(d, 110)->isHidden());
        click(d, 160);
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("ctl101"))->currentIndex(), 0);
        EXPECT_FALSE(label(d, 140)->isHidden());
        // The form now differs from the stored record, being switched to System Ex. and then
        // reset; Cancel must leave the stored type at FILTER_NOTES.
        click(d, 2);
        if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(RunEventFilterDialog(nullptr), 0);
    EXPECT_EQ(event_filter.type, FILTER_NOTES);
}

// Each type: the labels, which groups show, the bounds it loads, and OK's
// checks in their order (key names, the first bounds, the second, the
// channels, the duration), the first failure naming its field.
TEST_F(EditDialogs, EventFilterPerTypeAndItsOkOrder) {
    auto choose = [](QDialog* d, int id, int index) {
        auto* c = d->findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(c, nullptr) << id;
        c->setCurrentIndex(index);
        emit c->activated(index);
    };
    auto edit = [](QDialog* d, int id) { return d->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id)); };
    struct Type {
        int type;
        const char* labels[4]; // nullptr: the group is hidden
        const char* bounds[4]; // first low, high; second low, high (shown groups)
    } types[] = {
        {FILTER_ALL, {nullptr, nullptr, nullptr, "&Channel"}, {}},
        {FILTER_NOTES, {"Pitch", "Velocity", "&Duration", "&Channel"}, {"C-2", "G?", "1", "127"}},
        {FILTER_AFTER_TOUCH, {"Pressure", nullptr, nullptr, "&Channel"}, {"0", "127"}},
        {FILTER_KEY_AFTER_TOUCH, {"Pitch", "Pressure", nullptr, "&Channel"}, {"C-2", "G?", "0", "127"}},
        {FILTER_PITCH_BEND, {"Amount", nullptr, nullptr, "&Channel"}, {"-8192", "8191"}},
        {FILTER_PROGRAM, {"Program", nullptr, nullptr, "&Channel"}, {"0", "127"}},
        {FILTER_CONTROL, {"Controller", "Value", nullptr, "&Channel"}, {"0", "127", "0", "127"}},
        {FILTER_SYSEX, {nullptr, nullptr, nullptr, nullptr}, {}},
    };
    for (const Type& t : types) {
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            choose(d, 101, t.type);
            for (int g = 0; g < 4; ++g) {
                // The four groups start at 110, 120, 130 and 140. Within a group the label is at
                // +0, the condition at +1, the lower field at +2 and the upper at +5.
                auto* l = d->findChild<QLabel*>(QStringLiteral("ctl%1").arg(110 + 10 * g));
                EXPECT_EQ(l->isHidden(), t.labels[g] == nullptr) << t.type << " group " << g;
                EXPECT_EQ(edit(d, 112 + 10 * g)->isHidden(), t.labels[g] == nullptr) << t.type << " group " << g;
                if (t.labels[g]) {
                    EXPECT_EQ(l->text(), t.labels[g]) << t.type << " group " << g;
                }
            }
            for (int k = 0; k < 4; ++k)
                if (t.bounds[k]) {
                    // k = 0 and 1 give fields 112 and 115, k = 2 and 3 give 122 and 125. Null
                    // entries are skipped, so a type with one group lists two bounds.
                    EXPECT_EQ(edit(d, (k < 2 ? 112 : 122) + 3 * (k % 2))->text(), t.bounds[k]) << t.type;
                }
            click(d, 2);
        });
        EXPECT_EQ(RunEventFilterDialog(nullptr), 0);
    }

    // In the rows with two bad fields the one checked later is filled in first, so the refusal has
    // to follow OK's own order and not the order of entry.
    struct Ok {
        const char* what;
        int type;
        std::vector<std::pair<int, const char*>> fields; // id, text
        int message;                                     // 0: OK closes the dialog
        int field;                                       // the field refused
    } oks[] = {
        {"a key name before a velocity that is no number", FILTER_NOTES, {{122, "abc"}, {112, "H3"}}, S_INVALID_ENTRY, 112},
        {"a key number past the names", FILTER_NOTES, {{112, "500"}}, S_INVALID_ENTRY, 112},
        {"a negative key number", FILTER_NOTES, {{115, "-5"}}, S_INVALID_ENTRY, 115},
        {"velocity 0", FILTER_NOTES, {{122, "0"}}, S_OUT_OF_RANGE, 122},
        {"a velocity that is no number before a bad channel", FILTER_NOTES, {{142, "0"}, {125, "x"}}, S_INVALID_ENTRY, 125},
        {"the channel before the duration", FILTER_NOTES, {{132, "70000"}, {145, "17"}}, S_OUT_OF_RANGE, 145},
        {"a duration past 16 bits", FILTER_NOTES, {{132, "70000"}}, S_OUT_OF_RANGE, 132},
        {"a key as a number and as a name", FILTER_NOTES, {{112, "60"}, {115, "g?"}}, 0, 0},
        {"pressure 128 before a channel that is no number", FILTER_AFTER_TOUCH, {{142, "x"}, {112, "128"}}, S_OUT_OF_RANGE, 112},
        {"a channel that is no number", FILTER_AFTER_TOUCH, {{142, "x"}}, S_INVALID_ENTRY, 142},
        {"key pressure 128", FILTER_KEY_AFTER_TOUCH, {{125, "128"}}, S_OUT_OF_RANGE, 125},
        {"a bend past 8191", FILTER_PITCH_BEND, {{115, "8192"}}, S_OUT_OF_RANGE, 115},
        {"a bend of -8193", FILTER_PITCH_BEND, {{112, "-8193"}}, S_OUT_OF_RANGE, 112},
        {"program 128", FILTER_PROGRAM, {{112, "128"}}, S_OUT_OF_RANGE, 112},
        {"a controller past 127 before a channel that is no number", FILTER_CONTROL, {{142, "x"}, {112, "200"}}, S_OUT_OF_RANGE, 112},
        {"a value of -1 before channel 17", FILTER_CONTROL, {{145, "17"}, {122, "-1"}}, S_OUT_OF_RANGE, 122},
        {"control within its bounds", FILTER_CONTROL, {{112, "7"}, {125, "100"}}, 0, 0},
    };
    for (const Ok& c : oks) {
        // Messages add up in the sink, so it is emptied to leave just those of this row.
        sink.shown.clear();
        int focus = 0;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->activateWindow();
            // Without an active window focusWidget() returns null, and the refused field could not
            // be read back.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            choose(d, 101, c.type);
            for (const auto& [id, text] : c.fields) {
                // Rounds the id down to its group and adds 1: field 125 leads to condition box
                // 121, field 142 to 141.
                choose(d, id / 10 * 10 + 1, COND_INSIDE); // the group's fields as the user types in them
                set(d, id, QString::fromUtf8(text));
            }
            click(d, 1);
            // A closed dialog means that OK accepted the values; focus then stays 0, which is what
            // such rows give as their field.
            if (!d->isVisible()) return;
            // Cuts "ctl" off the object name, so "ctl112" gives 112.
            if (QWidget* w = QApplication::focusWidget()) focus = w->objectName().mid(3).toInt();
            // The refused field has its whole text selected, so the next key typed replaces it.
            EXPECT_TRUE(edit(d, c.field) && edit(d, c.field)->selectedText() == edit(d, c.field)->text()) << c.what;
            click(d, 2);
        });
        EXPECT_EQ(RunEventFilterDialog(nullptr), c.message ? 0 : 1) << c.what;
        EXPECT_EQ(sink.numbers(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
        EXPECT_EQ(focus, c.field) << c.what;
    }
    // The record holds the values of the last row, which was accepted: controller from 7 and value
    // up to 100.
    EXPECT_EQ(event_filter.type, FILTER_CONTROL);
    EXPECT_EQ(event_filter.data1_low, 7);
    EXPECT_EQ(event_filter.data2_high, 100);
}

} // namespace
} // namespace quavero
