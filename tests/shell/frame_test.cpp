// Start-up and shut-down of the program, its command line and its screen
// classes.
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver/backend_virtual.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "platform/event_loop.h"
#include "platform/qt/qt_event_loop.h"
#include "resources/strings.h"
#include "resources/dialog_template.h"
#include "shell/commands.h"
#include "shell/fonts.h"
#include "shell/frame_window.h"
#include "shell/program_args.h"
#include "shell/screen.h"
#include "shell/shell_state.h"
#include "shell/table_dialog.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"

namespace quavero::test {
namespace {

class Startup : public ShellTest {
protected:
    // Set in the constructor, which runs before SetUp, so that each test calls start() itself with
    // its own file or driver.
    Startup() { auto_start = false; }
};

TEST_F(Startup, BuildsTheFrameAndShutsDownCleanly) {
    // Kept to check that shut_down puts back the loop that was installed before the start.
    EventLoop* before = event_loop();
    ASSERT_TRUE(start());
    EXPECT_FALSE(program.quit_at_once());
    FrameWindow& f = frame();
    EXPECT_EQ(frame_window(), &f);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), "Quavero - (untitled)");
    // The offscreen screen is 800 x 600: the largest class.
    EXPECT_EQ(screenType, 5);
    // The same heights that classify_screen gives for 800 x 600 in the table further down.
    EXPECT_EQ(transportHeight, 44);
    EXPECT_EQ(charUnit, 10);
    EXPECT_GT(lineHeight, 0);
    EXPECT_EQ(f.transport_strip()->height(), 44);
    // The strip ends above the MDI area, so no view can lie under it.
    EXPECT_LT(f.transport_strip()->geometry().bottom(), f.mdi_area()->geometry().top());
    EXPECT_TRUE(appStarted);
    EXPECT_TRUE(driver_is_open());
    EXPECT_NE(dynamic_cast<QtEventLoop*>(event_loop()), nullptr);
    EXPECT_EQ(current_track, 0);
    EXPECT_EQ(song_modified, 0);
    // Messages at start-up can only be about fonts this machine lacks.
    for (int n : sink.numbers()) EXPECT_EQ(n, S_CANT_LOAD_FONT);

    // Asked for while the program is up, so the same path can be checked after it has gone.
    const std::string undo = undo_path();
    select_only(0);
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    // Without this the check after shut_down could pass because the file was never written.
    ASSERT_TRUE(std::filesystem::exists(undo));
    program.shut_down();
    EXPECT_EQ(frame_window(), nullptr);
    EXPECT_FALSE(driver_is_open());
    EXPECT_FALSE(appStarted);
    EXPECT_EQ(event_loop(), before);
    EXPECT_FALSE(std::filesystem::exists(undo));
}

TEST_F(Startup, OpensASongNamedOnTheCommandLine) {
    const std::string path = dir.file("four.sng");
    write_song_file(path, 4);
    ASSERT_TRUE(start(path));
    EXPECT_EQ(frame().windowTitle(), "Quavero - four.sng");
    EXPECT_EQ(current_file, path);
    // Four notes with an on and an off each make 8 events, and one more follows them.
    EXPECT_EQ(patinfo[0].num_events, 9u);
    EXPECT_EQ(song_modified, 0);
    // The actions are brought up to date by this call, so it has to come before isEnabled.
    frame().refresh_menu_state();
    EXPECT_TRUE(frame().action(102)->isEnabled());
}

TEST_F(Startup, OpensAMidiFileByItsContentWhateverItsName) {
    const std::string path = dir.file("tune.sng"); // a MIDI file with a song's name
    write_midi_file(path, 3);
    ASSERT_TRUE(start(path));
    EXPECT_EQ(frame().windowTitle(), "Quavero - tune.sng");
    EXPECT_TRUE(current_file_is_midi);
    int notes = 0;
    // The mask drops the channel, so 0x93 counts like 0x90. A note-on with velocity 0 is a
    // note-off in MIDI and is not counted.
    for (int t = 0; t < NUM_TRACKS; ++t)
        for (std::uint32_t i = 0; i < patinfo[t].num_events; ++i)
            notes += (patinfo[t].begaddr[i].status & 0xF0) == 0x90 && patinfo[t].begaddr[i].data2 > 0;
    EXPECT_EQ(notes, 3);
    // Saving it as a song would need Export.
    frame().refresh_menu_state();
    EXPECT_FALSE(frame().action(102)->isEnabled());
}

TEST_F(Startup, AFileThatCannotBeReadLeavesTheSongUntitled) {
    const std::string bad = dir.file("broken.sng");
    // The temporary stream closes at the end of this statement, so the text is on the disk before
    // start reads it.
    std::ofstream(bad) << "not a song at all";
    // A bad song file does not stop the program: it starts with an empty song and a message.
    ASSERT_TRUE(start(bad));
    EXPECT_EQ(frame().windowTitle(), "Quavero - (untitled)");
    EXPECT_TRUE(current_file.empty());
    EXPECT_FALSE(sink.shown.empty());
}

TEST_F(Startup, ADriverThatCannotOpenEndsTheProgramOnceItIsUp) {
    DriverConfig c;
    // The synth is the only backend and its soundfont does not exist, so there is nothing to fall
    // back on.
    c.backends = {DriverBackend::Synth};
    c.soundfont = dir.file("no-such.sf2");
    c.synth_force_silent = true;
    // The start itself succeeds. The failure is reported through quit_at_once and failure(), which
    // leaves the caller to end the program.
    ASSERT_TRUE(start("", c));
    EXPECT_TRUE(program.quit_at_once());
    EXPECT_EQ(program.failure(), load_string(S_DRIVER_NOT_OPEN));
    EXPECT_FALSE(driver_is_open());
    EXPECT_FALSE(sink.shown.empty()); // the driver said why
}

TEST(ScreenClasses, FromTheScreenSize) {
    struct Case {
        int cx, cy, type, transport, notes;
    };
    // The small sizes are matched as pairs and not as minimums: 720 x 348 is class 3, while 800 x
    // 349, larger both ways, is class 0. Class 0 means that no class fits, and its heights are 0.
    // 700 x 400 is none of the listed sizes and still gets class 5.
    const Case cases[] = {
        {640, 350, 1, 25, 18},  {640, 480, 2, 36, 20},  {720, 540, 4, 36, 20},   {720, 348, 3, 25, 18},
        {800, 600, 5, 44, 20},  {1024, 768, 5, 44, 20}, {1920, 1080, 5, 44, 20}, {700, 400, 5, 44, 20},
        {640, 200, 0, 0, 0},    {600, 480, 0, 0, 0},    {800, 349, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
        const ScreenClass s = classify_screen(c.cx, c.cy);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.transport_height, c.transport);
        EXPECT_EQ(s.notes_height, c.notes);
    }
}

TEST(CommandLine, Parses) {
    struct Case {
        std::vector<std::string> args;
        bool ok, help, version;
        std::string file;
    };
    // "--" ends the options, so "-odd.sng" after it is a file name, while "-x" without it is an
    // unknown option. Two files are an error, as the program opens one song.
    const Case cases[] = {
        {{}, true, false, false, ""},
        {{"song.sng"}, true, false, false, "song.sng"},
        {{"--help"}, true, true, false, ""},
        {{"--version"}, true, false, true, ""},
        {{"--", "-odd.sng"}, true, false, false, "-odd.sng"},
        {{"--no-such-option"}, false, false, false, ""},
        {{"a.sng", "b.sng"}, false, false, false, ""},
        {{"-x"}, false, false, false, ""},
    };
    for (const Case& c : cases) {
        ProgramArgs a;
        std::string error;
        EXPECT_EQ(parse_program_args(c.args, a, error), c.ok) << (c.args.empty() ? "" : c.args[0]);
        // For a bad command line only the message counts; the other results are not looked at.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a.help, c.help);
        EXPECT_EQ(a.version, c.version);
        EXPECT_EQ(a.file, c.file);
    }
}

struct ProcessResult {
    int code;
    QString out, err;
};

// Runs the real program as a child with exactly the environment given and collects its exit code
// and both outputs.
ProcessResult run_program(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QUAVERO_PROGRAM, args);
    EXPECT_TRUE(p.waitForFinished(20000));
    // After a crash the exit code means nothing, so -1 stands for it. An abort can then never pass
    // for exit 1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(Program, HelpVersionAndBadUsageNeedNoDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The child would otherwise inherit the platform of the test run, which may need no display,
    // and the case without one would not be tested.
    env.remove("QT_QPA_PLATFORM");
    ProcessResult r = run_program({"--help"}, env);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("Usage: quavero"));
    r = run_program({"--version"}, env);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith("quavero "));
    r = run_program({"--no-such-option"}, env);
    // Bad usage gives 2 and a missing display 1, so a script can tell them apart.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("--no-such-option"));
    // No display: a message and exit 1, never Qt's abort.
    r = run_program({}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("No display"));
    // Now a display is named, but none is expected to answer there. The program has to find that
    // out before Qt gives up and aborts, which would show as -1.
    env.insert("DISPLAY", ":97");
    env.insert("QT_QPA_PLATFORM", "xcb");
    r = run_program({}, env);
    EXPECT_EQ(r.code, 1);
}



TEST(Fonts, EachFaceFindsItsFamily) {
    RecordingSink sink;
    TempDir empty;
    // Without the data directory's fonts the system's stand in.
    EXPECT_EQ(load_fonts(empty.path().string(), 20, 8), 0);
    EXPECT_EQ(face_family("MUSIC"), "Noto Music");
    EXPECT_EQ(face_family("DIGITAL"), "DSEG7 Classic");
    EXPECT_EQ(face_family("RMN"), "DejaVu Serif");
    EXPECT_FALSE(face_family("Helv").isEmpty());
    EXPECT_TRUE(sink.shown.empty());
    // The staged data directory brings Bravura when it was fetched.
    const std::string staged = std::string(QUAVERO_BINARY_DIR) + "/share/quavero";
    // The result is not checked, since it depends on which fonts were staged.
    load_fonts(staged, 20, 8);
    if (std::filesystem::exists(staged + "/fonts/bravura.otf")) {
        EXPECT_EQ(face_family("MUSIC"), "Bravura");
        EXPECT_EQ(face_family("Notes"), "Bravura");
        EXPECT_EQ(shared_fonts.music.family(), "Bravura");
        EXPECT_EQ(shared_fonts.music.pixelSize(), 36);
        EXPECT_EQ(shared_fonts.music_large.pixelSize(), 48);
        EXPECT_EQ(shared_fonts.notes.pixelSize(), 20);
    }
    // Holds with or without the staged fonts: 8 is the point size passed to load_fonts.
    EXPECT_EQ(shared_fonts.helv.pointSize(), 8);
    // Fonts are registered for the whole process, so they are taken out again for later tests.
    remove_fonts();
}



// Writes down each command that reaches it, with its parameter.
struct InputSpy : CommandTarget {
    int view_command(int id, std::int32_t param) override {
        got.emplace_back(id, param);
        return 0;
    }
    std::vector<std::pair<int, std::int32_t>> got;
};
// Real widgets that are command targets too, so Qt can make them active and the program can send
// them commands.
struct DialogSpy : QDialog, InputSpy {};
struct ViewSpy : QWidget, InputSpy {};

class MidiInput : public ShellTest {
protected:
    // Injects a note-on for note 64 with velocity 90 at the present virtual time. Virtual time
    // moves only when it is advanced, so the note is taken in by the step of 1000 microseconds.
    void play_note() {
        virtual_inject(0, {0x90, 64, 90}, virtual_now_us());
        ASSERT_TRUE(virtual_advance_us(1000));
    }
};

// MIDI played while not recording reaches the window the user works in: a
// dialog that takes it (a field played into), else the active view.
TEST_F(MidiInput, ReachesTheActiveWindow) {
    auto* view = new ViewSpy;
    QMdiSubWindow* sub = frame().mdi_area()->addSubWindow(view);
    sub->show();
    // The note goes to the active view, so this one has to be active before it is played.
    frame().mdi_area()->setActiveSubWindow(sub);
    play_note();
    // The note passes through the event loop on its way, so it arrives some time after play_note
    // returns.
    ASSERT_TRUE(wait_for([&] { return !view->got.empty(); }));
    // Note and velocity travel in one number, the note in the high byte: 64 * 256 + 90 = 16474.
    EXPECT_EQ(view->got[0], std::make_pair(1200, 64 * 256 + 90));

    DialogSpy dialog;
    // Shown without exec, so the test goes on while the dialog is open.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    play_note();
    ASSERT_TRUE(wait_for([&] { return !dialog.got.empty(); }));
    EXPECT_EQ(dialog.got[0].first, 1200);
    // Still the one note from before: the dialog took the second, and the view did not get a copy.
    EXPECT_EQ(view->got.size(), 1u);
}

// A played note reaches an open table dialog's focused field through the
// driver, the engine and the frame.
TEST_F(MidiInput, ReachesTheFocusedFieldOfATableDialog) {
    std::string error;
    // Adds the template at run time. Its name and the control number 100 have to agree with the
    // table and the item below.
    ASSERT_TRUE(add_dialog_template(R"(
DIALOG FRAMEMIDI "Velocity"
ROW
LABEL "&Velocity:"
EDIT 100 W=5
BUTTONS 1 "OK" 2 "Cancel"
)",
                                    error))
        << error;
    // Starts at a value other than the 90 that is played, so the field has to change for the test
    // to pass.
    std::int16_t velocity = 64;
    const DialogItem items[] = {{100, 1, DI_VELOCITY, &velocity, 0, 127, 0, nullptr}};
    QString shown;
    // RunTableDialog blocks until the dialog closes, so the note is played from a timer that fires
    // in the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QDialog* d = ActiveTableDialog();
        ASSERT_NE(d, nullptr);
        d->activateWindow();
        wait_for([d] { return QApplication::activeWindow() == d; }, 1000);
        play_note();
        // The result is not checked here: if the text never comes, the comparison at the end fails
        // and shows what the field held.
        wait_for([d] { return d->findChild<QLineEdit*>("ctl100")->text() == "90"; });
        // Copied out while the dialog still exists, for the check after it has closed.
        shown = d->findChild<QLineEdit*>("ctl100")->text();
        // Ends RunTableDialog; without it the test would hang.
        d->accept();
    });
    const DialogTable table{"FRAMEMIDI", 1, items};
    RunTableDialog(table, &frame());
    // The field takes the velocity, 90, and not the note number, 64.
    EXPECT_EQ(shown, "90");
}

} // namespace
} // namespace quavero::test
