// The file, setup and layout commands of the frame through their dialogs:
// the question before Open, Save As that fails or is cancelled, Read Setup,
// and the settings at start-up and exit.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/file_io.h"
#include "files/setup_file.h"
#include "platform/ini.h"
#include "resources/strings.h"
#include "shell/autosave.h"
#include "shell/bookmarks_dialog.h"
#include "engine/engine.h"
#include "store/bookmarks.h"
#include "store/timebase.h"
#include <QListWidget>
#include "shell/comments.h"
#include "shell/comments_window.h"
#include <QPlainTextEdit>
#include <fstream>
#include "shell/commands.h"
#include "shell/file_commands.h"
#include "shell/file_dialog.h"
#include "shell/frame_window.h"
#include "shell/layout.h"
#include "shell/menu_state.h"
#include "shell/settings_commands.h"
#include "shell/shell_state.h"
#include "shell/user_settings.h"
#include "shell/view_registry.h"
#include <QMdiSubWindow>
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

namespace fs = std::filesystem;

// The text of a comments file up to its first NUL.
std::string comments_in(const std::string& path) {
    // A file that cannot be opened leaves the stream failed and the read empty, so the caller sees
    // "" and its comparison fails.
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Without a NUL, find gives npos and substr keeps the whole text.
    return s.substr(0, s.find('\0'));
}

// Drives the frame's commands with file dialogs answered by a runner instead of a user. The runner
// works the dialog's real widgets, so its own checks of the name still apply.
class FileCommands : public ShellTest {
protected:
    // The runner and the write failure are global, and the runner holds `this` and perhaps a
    // pointer to a test's local string. Both are reset before the base class tears down, so
    // nothing later can call into a finished test.
    void TearDown() override {
        file_dialog_runner = nullptr;
        file_io_fail_writes_after(-1);
        ShellTest::TearDown();
    }
    // The next file dialog gets `typed` in its name field and OK (or Cancel
    // when `typed` is empty); the dialogs shown are counted.
    void answer_dialog(const std::string& typed, std::string* caption = nullptr) {
        // The runner stays installed until it is replaced, so it answers each later dialog in the
        // same way. `typed` is copied, but `caption` must outlive the runner.
        file_dialog_runner = [this, typed, caption](FileDialog& d) {
            ++dialogs;
            if (caption) *caption = d.windowTitle().toStdString();
            if (typed.empty()) return 0;
            d.name_field()->setText(QString::fromStdString(typed));
            // Control 1 is OK. If the dialog refuses the name, it stays open with result 0, which
            // the command sees as Cancel.
            d.control_as<QPushButton>(1)->click();
            return d.result();
        };
    }
    int dialogs = 0;
};

TEST_F(FileCommands, TheFileCommandsAreEnabled) {
    for (int id : {101, 103, 108, 109, 508, 509, 1005, 1006, 112, 611, 702, 808})
        EXPECT_TRUE(command_enabled(id)) << id;
}

TEST_F(FileCommands, OpenAsksFirstAndCancelOrAFailedSaveStopsIt) {
    const std::string a = dir.file("a.sng"), b = dir.file("b.sng");
    write_song_file(a, 3);
    write_song_file(b, 5);
    // One row for each way through the question. In the last one the user says Yes but the save
    // fails: going on to the dialog would lose the changes, so the old name and the modified flag
    // must stay.
    struct Row {
        Answer answer;
        bool save_fails;
        bool opened;
        bool saved;
    } rows[] = {
        {Answer::Cancel, false, false, false},
        {Answer::No, false, true, false},
        {Answer::Yes, false, true, true},
        {Answer::Yes, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.answer));
        // The row before may have left b.sng open or a changed song, so each row starts again from
        // a.sng.
        ASSERT_EQ(open_song_path(a), 1);
        const std::string named = dir.file("named.sng");
        // Whatever the row before left under this name goes, be it a saved file or nothing at all,
        // so that a file found afterwards was written by this row.
        fs::remove_all(named);
        if (r.save_fails) fs::create_directories(named); // a directory cannot be written
        current_file = named;
        set_track(0, {on(0, 60), off(240, 60)});
        song_modified = 1;
        sink.shown.clear();
        sink.answers = {r.answer};
        dialogs = 0;
        answer_dialog(b);
        frame().command(101);
        // Only the first message is compared; a failing save may add its own after it.
        EXPECT_EQ(sink.numbers().at(0), S_SAVE_CHANGES);
        EXPECT_EQ(dialogs, r.opened ? 1 : 0);
        EXPECT_EQ(current_file, r.opened ? b : named);
        // In the failing row `named` exists as a directory, so a plain test for existence would
        // take it for a saved file.
        EXPECT_EQ(fs::is_regular_file(named), r.saved);
        EXPECT_EQ(song_modified, r.opened ? 0 : 1);
    }
}

TEST_F(FileCommands, SaveAsCancelledOrFailedKeepsTheName) {
    const std::string old = dir.file("old.sng");
    write_song_file(old, 2);
    ASSERT_EQ(open_song_path(old), 1);
    song_modified = 1;
    // An empty name makes the runner answer with Cancel.
    answer_dialog("");
    frame().command(103);
    EXPECT_EQ(current_file, old);
    EXPECT_EQ(song_modified, 1);

    // The write fails: the name stays, so Save does not go to the new file.
    file_io_fail_writes_after(0);
    answer_dialog(dir.file("new"));
    frame().command(103);
    // Writes work again from here; the next Save As repeats the same name and has to succeed.
    file_io_fail_writes_after(-1);
    EXPECT_EQ(current_file, old);
    EXPECT_EQ(song_modified, 1);
    // The failed write must not leave a partial file under the new name.
    EXPECT_FALSE(fs::exists(dir.file("new.sng")));

    answer_dialog(dir.file("new"));
    frame().command(103);
    EXPECT_EQ(current_file, dir.file("new.sng"));
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(frame().windowTitle().toStdString(), "Quavero - new.sng");

    // An existing file is replaced only after Yes.
    song_modified = 1;
    sink.shown.clear();
    // No keeps old.sng as it is and ends the command, so the song is still called new.sng below.
    sink.answers = {Answer::No};
    answer_dialog(old);
    frame().command(103);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_REPLACE_EXISTING});
    EXPECT_EQ(sink.shown.at(0).text, "Replace existing old.sng");
    EXPECT_EQ(current_file, dir.file("new.sng"));

    // A MIDI name asks the export options first: Escape there cancels.
    answer_dialog(dir.file("export.mid"));
    // Set before the command, which does not return while the options dialog is up: the timer
    // fires inside that dialog's event loop.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    frame().command(103);
    EXPECT_EQ(current_file, dir.file("new.sng"));
    EXPECT_FALSE(fs::exists(dir.file("export.mid")));

    // Continue writes a MIDI file, which Save then does not overwrite.
    answer_dialog(dir.file("export.mid"));
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton*>("ctl1")->click(); });
    frame().command(103);
    EXPECT_EQ(current_file, dir.file("export.mid"));
    EXPECT_TRUE(current_file_is_midi);
    // The song now carries a MIDI name, and plain Save is refused for such a name.
    EXPECT_FALSE(save_available());
}

TEST_F(FileCommands, ReadSetupKeepsTheModifiedFlagAndTakesTheDirectoriesThatExist) {
    std::string caption;
    // The path has to be shorter than SETUP_DIR_LEN, or the setup file would hold an empty
    // directory in its place.
    const std::string songs = ::testing::TempDir() + "setup-songs";
    fs::create_directories(songs);
    dialog_dirs.songs = songs;
    answer_dialog(dir.file("mine"), &caption);
    frame().command(108);
    EXPECT_EQ(caption, "Write Conguration File");
    ASSERT_TRUE(fs::exists(dir.file("mine.cfg")));
    song_modified = 1;
    // Another directory that exists, so finding `songs` again below proves that it was read from
    // mine.cfg.
    dialog_dirs.songs = "/";
    answer_dialog(dir.file("mine.cfg"), &caption);
    frame().command(109);
    EXPECT_EQ(caption, "Open Configuration File");
    EXPECT_EQ(song_modified, 1);
    EXPECT_EQ(dialog_dirs.songs, songs);
    fs::remove_all(songs);
}

TEST_F(FileCommands, GotoInTheBookmarkDialogLocatesTheSong) {
    clear_bookmarks();
    add_bookmark("Verse", bbt_to_ticks({5, 1, 0}));
    add_bookmark("Chorus", bbt_to_ticks({9, 2, 0}));
    BookmarksDialog d(&frame());
    // Row 1 is the second bookmark, Chorus at bar 9, beat 2.
    d.list()->setCurrentRow(1);
    d.control_as<QPushButton>(11)->click();
    EXPECT_EQ(d.result(), 1);
    // The position need not have changed when the click returns, so it is waited for.
    EXPECT_TRUE(wait_for([] { return song_pos == bbt_to_ticks({9, 2, 0}); })) << song_pos;
    clear_bookmarks();
}

TEST_F(FileCommands, AutoSaveRunsOnTheFramesMinuteTick) {
    user_settings.autosave = 1;
    // With an interval of one minute a single tick is enough to save.
    user_settings.interval = 1;
    AutosaveRestart();
    set_track(0, {on(0, 60), off(240, 60)});
    song_modified = 1;
    // An untitled song has no file of its own, so the backup path is the one to look for.
    current_file.clear();
    ASSERT_TRUE(frame().minute_tick);
    frame().minute_tick();
    EXPECT_TRUE(fs::exists(backup_song_path()));
    // A backup is no save: the user's changes still count as unsaved.
    EXPECT_EQ(song_modified, 1);
    user_settings = UserSettings{};
}

TEST_F(FileCommands, CommentsBeingTypedAreOfferedBeforeExitAsks) {
    current_file = dir.file("c.sng");
    // The song itself is unchanged, so the second question can only come from keeping the typed
    // comments.
    song_modified = 0;
    CommentsWindow* w = OpenComments(&frame());
    w->editor()->setPlainText(QStringLiteral("typed, not yet kept"));
    sink.shown.clear();
    // The answers are used in the order of the questions.
    sink.answers = {Answer::Yes, Answer::Yes}; // keep the comments, then save the song
    frame().command(111);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_SAVE_CHANGES, S_SAVE_CURRENT_CHANGES}));
    EXPECT_EQ(comments_in(dir.file("c.txt")), "typed, not yet kept");
}

TEST_F(FileCommands, SettingsAreWrittenAtExitAndReadAtTheNextStart) {
    user_settings.save_layout = 1;
    user_settings.interval = 17;
    TrackSheetWindow()->showNormal();
    TrackSheetWindow()->setGeometry(20, 30, 300, 200);
    SongEditorWindow()->showMinimized();
    TempoMapWindow()->showNormal();
    TempoMapWindow()->setGeometry(340, 30, 260, 180);
    // Writes both the settings and, as save_layout is on, the layout of the views.
    program.shut_down();
    EXPECT_TRUE(fs::exists(default_layout_path()));
    const auto ini = IniFile::load(user_settings_path());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("USER", "INTERVAL"), "17");
    // Clears the copy in memory, so the values checked after the start have to come from the file.
    user_settings = UserSettings{};
    ASSERT_TRUE(start());
    EXPECT_EQ(user_settings.interval, 17);
    EXPECT_EQ(user_settings.save_layout, 1);
    // The views stand where they stood.
    EXPECT_EQ(TrackSheetWindow()->geometry(), QRect(20, 30, 300, 200));
    EXPECT_TRUE(SongEditorWindow()->isMinimized());
    EXPECT_EQ(TempoMapWindow()->geometry(), QRect(340, 30, 260, 180));
    // The settings are global; the defaults go back for the tests that follow.
    user_settings = UserSettings{};
}

} // namespace
} // namespace quavero::test
