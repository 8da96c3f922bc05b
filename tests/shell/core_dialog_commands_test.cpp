// The conductor, locate, Options, About, Printer Setup and MIDI panel
// commands in the started program: enabled by the menu rules, run from the
// frame's dispatch.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "driver/driver.h"
#include "shell/conductor_dialogs.h"
#include "shell/frame_window.h"
#include "shell/midi_file_dialogs.h"
#include "shell/shell_state.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "tests/shell/support/shell_fixture.h"

namespace quavero::test {
namespace {

using CoreDialogCommands = ShellTest;

// Queues body on a zero-delay timer, so call it before the command that opens the dialog: a modal
// dialog blocks its caller, and the timer fires inside the dialog's own event loop. While no modal
// QDialog is active it queues itself again. The lambda copies body because it runs after this
// function has returned.
void when_open(std::function<void(QDialog*)> body) {
    QTimer::singleShot(0, [body] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            when_open(body);
            return;
        }
        body(d);
        // Without this a body that merely looks at the dialog would leave the blocked command
        // waiting.
        if (d->isVisible()) d->reject();
    });
}

constexpr int DIALOG_COMMANDS[] = {400, 402, 404, 800, 801, 601, 602, 606, 608, 610, 112, 115};

TEST_F(CoreDialogCommands, AreEnabledAndTheEditingOnesGreyWhileRunning) {
    current_track = 0;
    frame().refresh_menu_state();
    for (int id : DIALOG_COMMANDS) {
        // Stops here on an unknown id, since the next line dereferences the action.
        ASSERT_NE(frame().action(id), nullptr) << id;
        EXPECT_TRUE(frame().action(id)->isEnabled()) << id;
    }
    drv_set(DP_RUNNING, 1);
    frame().refresh_menu_state();
    for (int id : {402, 404, 800, 801}) EXPECT_FALSE(frame().action(id)->isEnabled()) << id;
    EXPECT_TRUE(frame().action(606)->isEnabled());
    // Running is cleared before the track is taken away, so the missing track alone has to grey
    // 404.
    drv_set(DP_RUNNING, 0);
    current_track = -1;
    frame().refresh_menu_state();
    EXPECT_FALSE(frame().action(404)->isEnabled()) << "Tap Tempo needs a current track";
}

// The Tempo dialog does not block: command(400) returns with it open, so no when_open is needed.
// The check mark is read after refresh_menu_state each time.
TEST_F(CoreDialogCommands, TempoTogglesItsDialogAndTheCheckMark) {
    frame().command(400);
    ASSERT_TRUE(TempoDialogOpen());
    frame().refresh_menu_state();
    EXPECT_TRUE(frame().action(400)->isChecked());
    frame().command(400);
    EXPECT_FALSE(TempoDialogOpen());
    frame().refresh_menu_state();
    EXPECT_FALSE(frame().action(400)->isChecked());
}

TEST_F(CoreDialogCommands, ControlsFromTheMenuStoreTheirValues) {
    // Kept so the check holds whichever way the flag stood at the start.
    const auto rewind = song_header.auto_rewind;
    when_open([](QDialog* d) {
        d->findChild<QAbstractButton*>("ctl130")->click();
        d->findChild<QAbstractButton*>("ctl1")->click();
    });
    frame().command(602);
    EXPECT_NE(song_header.auto_rewind, rewind);
}

TEST_F(CoreDialogCommands, MidiImportAndExportAskFirstAndEscapeCancels) {
    const std::string mid = dir.file("in.mid");
    write_midi_file(mid, 4);
    when_open([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Escape gives 0 and must leave track 0 with its single event and no current file; the same
    // import confirmed with OK gives 1 and nine events.
    EXPECT_EQ(ImportMidiFile(&frame(), mid), 0);
    EXPECT_EQ(track_events(0).size(), 1u);
    EXPECT_TRUE(current_file.empty());

    when_open([](QDialog* d) { d->findChild<QAbstractButton*>("ctl1")->click(); });
    EXPECT_EQ(ImportMidiFile(&frame(), mid), 1);
    EXPECT_EQ(track_events(0).size(), 9u);
    EXPECT_EQ(current_file, mid);
    EXPECT_TRUE(current_file_is_midi);

    const std::string out = dir.file("out.mid");
    // Set by hand so both outcomes show: a cancelled export leaves the flag at 1, a finished one
    // clears it.
    song_modified = 1;
    when_open([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_EQ(ExportMidiFile(&frame(), out), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(song_modified, 1);
    when_open([](QDialog* d) { d->findChild<QAbstractButton*>("ctl1")->click(); });
    EXPECT_EQ(ExportMidiFile(&frame(), out), 1);
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(current_file, out);
    // Reads the first four bytes back from disk; a Standard MIDI File begins with the chunk name
    // MThd.
    std::ifstream f(out, std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "MThd");
    EXPECT_NE(frame().windowTitle().indexOf("out.mid"), -1);
}

} // namespace
} // namespace quavero::test
