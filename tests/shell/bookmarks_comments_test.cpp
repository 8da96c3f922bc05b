// Bookmarks through their dialog and in song files; the song's comments in
// their file beside the song and in the Comments window; User Setup.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "files/bank_macros.h"
#include "files/song_file.h"
#include "platform/ini.h"
#include "resources/strings.h"
#include "shell/autosave.h"
#include "shell/beep.h"
#include "shell/bookmarks_dialog.h"
#include "shell/comments.h"
#include "shell/comments_window.h"
#include "shell/setup_dialogs.h"
#include "shell/table_dialog.h"
#include "shell/user_settings.h"
#include "store/bookmarks.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/shell/config_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

namespace fs = std::filesystem;

// Each test starts with no comments and an unmodified song, so a set flag can only come from the
// test itself. Dialog input comes through bookmark_fields_runner, which replaces the fields
// dialog.
class BookmarkTest : public test::SongTest {
protected:
    void SetUp() override {
        test::SongTest::SetUp();
        ClearComments();
        song_modified = 0;
    }
    // The runner is a global and may hold references to a test's locals, so it must not outlive
    // the test.
    void TearDown() override { bookmark_fields_runner = nullptr; }
    void click(BookmarksDialog& d, int id) { d.control_as<QPushButton>(id)->click(); }
    // The next bookmark fields dialog answers OK with these values.
    void answer(const char* name, int bar, int beat, int tick) {
        // Captured by value, the answer outlives this call and is given again until it is
        // replaced. Only the pointer to the name is copied, so the text must last as long as the
        // runner. At most BOOKMARK_NAME_LEN - 1 bytes are written, and 1 stands for OK.
        bookmark_fields_runner = [=](char* n, std::int16_t* bbt) {
            std::strncpy(n, name, BOOKMARK_NAME_LEN - 1);
            bbt[0] = static_cast<std::int16_t>(bar);
            bbt[1] = static_cast<std::int16_t>(beat);
            bbt[2] = static_cast<std::int16_t>(tick);
            return 1;
        };
    }
};

TEST_F(BookmarkTest, AddEditAndDeleteKeepTableAndListInStepAndMarkTheSong) {
    BookmarksDialog d(nullptr);
    answer("Intro", 1, 1, 0);
    click(d, 12);
    answer("Verse", 5, 1, 0);
    click(d, 12);
    answer("Chorus", 9, 3, 240);
    click(d, 12);
    ASSERT_EQ(bookmark_count, 3);
    EXPECT_EQ(song_modified, 1);
    EXPECT_EQ(bookmarks[2].time, bbt_to_ticks({9, 3, 240}));
    // The beat is padded to two digits and the tick to three, behind a name padded to a fixed
    // width.
    EXPECT_EQ(d.list()->item(2)->text().toStdString(), "Chorus                  9:03:240");

    // Editing the first moves it to the end; the line now at its index is selected.
    d.list()->setCurrentRow(0);
    answer("Intro 2", 2, 1, 0);
    click(d, 10);
    ASSERT_EQ(bookmark_count, 3);
    // An edit removes the entry and appends the new one: Intro, Verse, Chorus becomes Verse,
    // Chorus, Intro 2.
    EXPECT_STREQ(bookmarks[0].name, "Verse");
    EXPECT_STREQ(bookmarks[2].name, "Intro 2");
    EXPECT_EQ(d.list()->count(), 3);
    EXPECT_TRUE(d.list()->item(2)->text().startsWith("Intro 2"));
    EXPECT_EQ(d.list()->currentRow(), 0);

    // Cancel in the fields changes nothing.
    bookmark_fields_runner = [](char*, std::int16_t*) { return 0; };
    // The adds above set the flag, so it is cleared to show that a cancelled edit or add leaves it
    // alone.
    song_modified = 0;
    click(d, 10);
    click(d, 12);
    EXPECT_EQ(bookmark_count, 3);
    EXPECT_EQ(song_modified, 0);

    click(d, 9); // Delete the selected first one
    EXPECT_EQ(bookmark_count, 2);
    // The cancelled edit left row 0 selected, so Verse goes and Chorus moves up to index 0.
    EXPECT_STREQ(bookmarks[0].name, "Chorus");
    EXPECT_EQ(song_modified, 1);
    d.list()->clearSelection();
    // Selection and current row are separate in a list widget; both are cleared so that the
    // buttons find no line to work on.
    d.list()->setCurrentRow(-1);
    // The counter runs on through the whole program, so only the difference counts: one beep for
    // each of the three buttons.
    const int beeps = BeepCount();
    click(d, 9);
    click(d, 10);
    click(d, 11);
    EXPECT_EQ(BeepCount() - beeps, 3);
    EXPECT_EQ(bookmark_count, 2);
}

TEST_F(BookmarkTest, AFullTableAddsNothingAndTheSongEditorFindsTheFirstInABar) {
    for (int i = 0; i < BOOKMARK_MAX; ++i) add_bookmark("m", 0);
    BookmarksDialog d(nullptr);
    bool asked = false;
    // The comma sets the flag and still answers OK, so if the dialog asked, a bookmark would be
    // offered to the full table.
    bookmark_fields_runner = [&](char*, std::int16_t*) { return asked = true, 1; };
    click(d, 12);
    EXPECT_FALSE(asked);
    EXPECT_EQ(bookmark_count, BOOKMARK_MAX);
    clear_bookmarks();
    add_bookmark("first", bbt_to_ticks({5, 3, 0}));
    add_bookmark("second", bbt_to_ticks({5, 1, 0}));
    // First means table order and not time: index 0 is at beat 3, although the later entry is at
    // beat 1 of the same bar.
    EXPECT_EQ(bookmark_at_bar(5), 0);
    EXPECT_EQ(bookmark_at_bar(6), -1);
}

TEST_F(BookmarkTest, BookmarksTravelInTheSongFile) {
    add_bookmark("Intro", 0);
    add_bookmark("Exactly twenty chars", bbt_to_ticks({12, 2, 10}));
    const auto bytes = serialize_song();
    // Clearing the table between writing and loading proves that the bookmarks come from the
    // bytes.
    clear_bookmarks();
    ASSERT_EQ(load_song_bytes(bytes.data(), bytes.size(), "x.sng"), 1);
    ASSERT_EQ(bookmark_count, 2);
    EXPECT_STREQ(bookmarks[1].name, "Exactly twenty chars");
    EXPECT_EQ(bookmarks[1].time, bbt_to_ticks({12, 2, 10}));
}

TEST(CommentFiles, NamesBesideTheSong) {
    // The new extension follows the case of the old one, and an extension other than .sng is
    // replaced as well. A dot in a directory name does not count, and a name that is only a dot
    // and letters has no extension, so .txt is added to it.
    EXPECT_EQ(comments_path("/s/song.sng"), "/s/song.txt");
    EXPECT_EQ(comments_path("/s/SONG.SNG"), "/s/SONG.TXT");
    EXPECT_EQ(comments_path("/s.d/song"), "/s.d/song.txt");
    EXPECT_EQ(comments_path("/s/tune.mid"), "/s/tune.txt");
    EXPECT_EQ(comments_path("/s/.sng"), "/s/.sng.txt");
}

class CommentsTest : public test::SongTest {
protected:
    void SetUp() override {
        test::SongTest::SetUp();
        ClearComments();
        // Saving a song reaches the comments through this hook, which the test has to install
        // itself; the result of WriteComments is dropped.
        song_hooks.save_comments = [](const std::string& p) { WriteComments(p); };
        song_modified = 0;
    }
    void TearDown() override {
        song_hooks.save_comments = nullptr;
        // Clearing before the window is deleted also resets what the window shows, and deleting it
        // directly avoids the question that closing might ask. A test that stopped half way can
        // leave one open.
        ClearComments();
        if (CommentsWindow* w = OpenCommentsWindow()) delete w;
    }
    test::ConfigDir cfg;
};

TEST_F(CommentsTest, SavingASongWritesItsCommentsAndOpeningReadsThem) {
    const std::string song = cfg.path("SONG.SNG");
    SetCommentsText("Take 3 is the one.");
    EXPECT_EQ(song_modified, 1);
    ASSERT_EQ(save_song(song), 1);
    const std::string txt = test::read_text(cfg.path("SONG.TXT"));
    // The file has a fixed size: the 18 characters of the text, then zero bytes to the end, which
    // the search from position 18 confirms.
    ASSERT_EQ(txt.size(), COMMENTS_FILE_SIZE);
    EXPECT_EQ(std::string(txt.c_str()), "Take 3 is the one.");
    EXPECT_EQ(txt.find_first_not_of('\0', 18), std::string::npos);

    // With the comments emptied first, the text can only come back from the file.
    ClearComments();
    ASSERT_EQ(ReadComments(song), 1);
    EXPECT_EQ(CommentsText(), "Take 3 is the one.");
    // A song without a comments file has none.
    ASSERT_EQ(ReadComments(cfg.path("other.sng")), 1);
    // A missing file still returns success, but it must not leave the previous song's comments in
    // place.
    EXPECT_EQ(CommentsText(), "");
    // Emptied comments empty an existing file.
    ASSERT_EQ(save_song(song), 1);
    // The comments are empty by now, and the existing file is overwritten with zeros at its full
    // size rather than deleted.
    EXPECT_EQ(test::read_text(cfg.path("SONG.TXT")), std::string(COMMENTS_FILE_SIZE, '\0'));
}

TEST_F(CommentsTest, NoFileWithoutCommentsAndNeverOverSomeoneElsesLargerFile) {
    ASSERT_EQ(save_song(cfg.path("plain.sng")), 1);
    EXPECT_FALSE(fs::exists(cfg.path("plain.txt")));

    // At 3000 bytes the file is larger than a comments file, which is how it is told apart from
    // one.
    const std::string notes(3000, 'n');
    test::write_text(cfg.path("mine.txt"), notes);
    SetCommentsText("short");
    sink.shown.clear();
    // The song itself is still saved and returns 1; the comments left unwritten show only as the
    // message checked below.
    ASSERT_EQ(save_song(cfg.path("mine.sng")), 1);
    EXPECT_EQ(test::read_text(cfg.path("mine.txt")), notes);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_COMMENTS_NOT_OURS});
    // Nor is that file read as comments.
    ASSERT_EQ(ReadComments(cfg.path("mine.sng")), 1);
    // The comments held "short" before, so an empty text shows that they were cleared and not
    // merely left unread.
    EXPECT_EQ(CommentsText(), "");
}

TEST_F(CommentsTest, TheWindowStopsAt1023BytesAndAsksBeforeKeepingAChange) {
    SetCommentsText("old");
    // SetCommentsText marks the song, so the flag is cleared to see what closing the window does
    // to it.
    song_modified = 0;
    CommentsWindow* w = OpenComments(nullptr);
    EXPECT_EQ(OpenComments(nullptr), w) << "one Comments window";
    EXPECT_EQ(w->windowTitle().toStdString(), "Comments");
    EXPECT_EQ(w->editor()->toPlainText().toStdString(), "old");
    const int beeps = BeepCount();
    w->editor()->setPlainText(QString(2000, QLatin1Char('x')));
    EXPECT_EQ(w->editor()->toPlainText().size(), 1023);
    EXPECT_GT(BeepCount(), beeps);
    // Multi-byte characters are never cut in two.
    w->editor()->setPlainText(QString(600, QChar(0x00E9)));
    // This letter takes two bytes in UTF-8: 511 of them make 1022, and one more would make 1024,
    // past the limit of 1023.
    EXPECT_EQ(w->editor()->toPlainText().size(), 511);

    // The answer is queued before close() because the question is asked during the call. No drops
    // the edit and leaves the song unmarked.
    sink.answers = {Answer::No};
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(CommentsText(), "old");
    EXPECT_EQ(song_modified, 0);

    w = OpenComments(nullptr);
    w->editor()->setPlainText(QStringLiteral("new text"));
    sink.answers = {Answer::Yes};
    // Earlier messages are removed so that the list holds only the question from this close.
    sink.shown.clear();
    w->close();
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_SAVE_CHANGES});
    EXPECT_EQ(CommentsText(), "new text");
    EXPECT_EQ(song_modified, 1);

    // An open window follows the comments of a newly opened song.
    w = OpenComments(nullptr);
    ClearComments();
    // The window is open with the kept text when the comments are cleared, so it must refresh
    // itself. The new text also becomes its unchanged state, or closing would ask about an edit
    // nobody made.
    EXPECT_EQ(w->editor()->toPlainText().toStdString(), "");
    EXPECT_FALSE(w->changed());
}

TEST(UserSetup, OkWritesAllFiveKeysAndCancelChangesNothing) {
    test::ConfigDir cfg;
    const std::string macros = "Roland\nHEX CH B0 0 HH 0\nKorg\nHEX CH C0 40\n";
    parse_bank_macros(macros.data(), macros.size(), "banksel.mac");
    user_settings = UserSettings{};
    // Any value but 0 would do, so that the restart of the count can be seen.
    autosaveMinutes = 4;
    // UserSetupDialog returns only once the dialog is closed, so the clicks are queued beforehand
    // and run inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        QDialog* d = ActiveTableDialog();
        ASSERT_TRUE(d);
        auto* combo = d->findChild<QComboBox*>();
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->count(), 2);
        // The list follows the order of the parsed macros, so the second entry is stored below as
        // equipment 1.
        EXPECT_EQ(combo->itemText(1).toStdString(), "Korg");
        combo->setCurrentIndex(1);
        for (QCheckBox* c : d->findChildren<QCheckBox*>()) c->setChecked(true);
        d->findChild<QLineEdit*>(QStringLiteral("ctl104"))->setText(QStringLiteral("15"));
        // Button ctl1 is OK, which makes the dialog return 1; ctl2 further down is Cancel and
        // returns 0.
        d->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
    });
    ASSERT_EQ(UserSetupDialog(nullptr), 1);
    EXPECT_EQ(user_settings.equipment, 1);
    EXPECT_EQ(user_settings.interval, 15);
    EXPECT_EQ(user_settings.autosave, 1);
    EXPECT_EQ(autosaveMinutes, 0) << "switching auto-save on restarts its count";
    // The settings are read back from disk, which shows that OK saved them and did not just change
    // the variables.
    const auto ini = IniFile::load(cfg.config() + "/quavero.ini");
    ASSERT_TRUE(ini);
    for (const char* key : {"SAVELAYOUT", "SAVESETTINGS", "AUTOSAVE"}) EXPECT_EQ(ini->get("USER", key), "1") << key;
    EXPECT_EQ(ini->get("USER", "INTERVAL"), "15");
    EXPECT_EQ(ini->get("USER", "EQUIPMENT"), "1");

    QTimer::singleShot(0, [] {
        QDialog* d = ActiveTableDialog();
        ASSERT_TRUE(d);
        // The boxes are really changed before Cancel, so the setting that stays 1 shows that the
        // edits were dropped.
        for (QCheckBox* c : d->findChildren<QCheckBox*>()) c->setChecked(false);
        d->findChild<QPushButton*>(QStringLiteral("ctl2"))->click();
    });
    EXPECT_EQ(UserSetupDialog(nullptr), 0);
    EXPECT_EQ(user_settings.autosave, 1);
    // Settings and macros are globals, so they are put back for the tests that run afterwards.
    user_settings = UserSettings{};
    clear_bank_macros();
}

} // namespace
} // namespace quavero
