// The question before the song is dropped, on Exit and on New: Cancel
// keeps everything, No drops the song, Yes saves and goes on only when the
// save succeeded.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/backend_virtual.h"
#include "engine/engine.h"
#include "resources/strings.h"
#include "shell/file_commands.h"
#include "shell/file_dialog.h"
#include "shell/frame_window.h"
#include "shell/shell_state.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

class SaveChanges : public ShellTest {};

enum class Save { Ok, Fails };

struct Case {
    int command; // 111 Exit or 100 New
    Answer answer;
    Save save;
    bool goes_on;     // the frame closed / the song was reset
    bool file_written;
};

TEST_F(SaveChanges, ExitAndNewGoOnOnlyWhenTheSongIsSafe) {
    const Case cases[] = {
        {111, Answer::Cancel, Save::Ok, false, false}, {111, Answer::No, Save::Ok, true, false},
        {111, Answer::Yes, Save::Ok, true, true},      {111, Answer::Yes, Save::Fails, false, false},
        {100, Answer::Cancel, Save::Ok, false, false}, {100, Answer::No, Save::Ok, true, false},
        {100, Answer::Yes, Save::Ok, true, true},      {100, Answer::Yes, Save::Fails, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " answer " + std::to_string(static_cast<int>(c.answer)) +
                     (c.save == Save::Ok ? " save ok" : " save fails"));
        // A named song with changes. A name that is a directory cannot be
        // written.
        const std::string name = dir.file("song" + std::to_string(n++) + ".sng");
        if (c.save == Save::Fails) std::filesystem::create_directories(name);
        if (!frame().isVisible()) frame().show();
        set_track(0, {on(0, 60), off(240, 60)});
        current_file = name;
        current_file_is_midi = false;
        update_song_title();
        song_modified = 1;
        sink.shown.clear();
        sink.answers = {c.answer};

        frame().command(c.command);

        const int question = c.command == 111 ? S_SAVE_CURRENT_CHANGES : S_SAVE_CHANGES;
        ASSERT_FALSE(sink.shown.empty());
        EXPECT_EQ(sink.shown[0].number, question);
        EXPECT_EQ(std::filesystem::is_regular_file(name), c.file_written);
        if (c.command == 111) {
            EXPECT_EQ(frame().isVisible(), !c.goes_on);
        } else {
            EXPECT_EQ(patinfo[0].num_events == 1, c.goes_on);
            EXPECT_EQ(current_file.empty(), c.goes_on);
            EXPECT_EQ(frame().windowTitle() == "Quavero - (untitled)", c.goes_on);
        }
        if (!c.goes_on) {
            EXPECT_EQ(song_modified, 1); // the changes are still there to save
        }
        if (c.save == Save::Fails) {
            EXPECT_GE(sink.shown.size(), 2u); // the writer said why
        }
    }
}

TEST_F(SaveChanges, AnUntitledSongCannotBeDroppedThroughYes) {
    set_track(0, {on(0, 60), off(240, 60)});
    song_modified = 1;
    sink.answers = {Answer::Yes};
    // Yes goes to Save As, which the user cancels.
    int dialogs = 0;
    file_dialog_runner = [&dialogs](FileDialog&) { return ++dialogs, 0; };
    frame().command(111);
    file_dialog_runner = nullptr;
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_SAVE_CURRENT_CHANGES}));
    // An unchanged song asks nothing.
    song_modified = 0;
    sink.shown.clear();
    frame().command(100);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(SaveChanges, SaveWritesANamedSongAndClearsTheChangedFlag) {
    current_file = dir.file("saved.sng");
    set_track(0, {on(0, 60), off(240, 60)});
    song_modified = 1;
    frame().command(102);
    EXPECT_TRUE(std::filesystem::is_regular_file(current_file));
    EXPECT_EQ(song_modified, 0);
    EXPECT_TRUE(sink.shown.empty() || sink.numbers() == std::vector<int>{S_CANT_LOAD_FONT});
}

} // namespace
} // namespace quavero::test

namespace quavero::test {
namespace {

// Closing the window while recording stops first: the take is offered for
// keeping and then counts as a change to save.
TEST_F(SaveChanges, ClosingWhileRecordingKeepsTheTakeOnOffer) {
    select_only(0);
    frame().command(151); // F3: record into the current track
    ASSERT_TRUE(virtual_advance_us(0));
    ASSERT_TRUE(recording);
    const std::int64_t now = virtual_now_us();
    virtual_inject(0, {0x90, 60, 100}, now + 100000);
    virtual_inject(0, {0x80, 60, 0}, now + 300000);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(virtual_advance_us(10000));
        wait_for([] { return false; }, 1);
    }
    sink.shown.clear();
    sink.answers = {Answer::Yes, Answer::Cancel}; // keep the take; then stay open
    frame().close();
    EXPECT_FALSE(recording);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_SAVE_RECORDING, S_SAVE_CURRENT_CHANGES}));
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(song_modified, 1);
    int notes = 0;
    for (std::uint32_t i = 0; i < patinfo[0].num_events; ++i) notes += is_note_on(patinfo[0].begaddr[i]);
    EXPECT_EQ(notes, 1);
}

} // namespace
} // namespace quavero::test
