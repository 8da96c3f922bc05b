// The frame's menus as the user meets them: the tree, the state of every
// item, the accelerators as key presses, and help.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <sstream>

#include "driver/backend_virtual.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/menu_state.h"
#include "shell/menu_table.h"
#include "shell/shell_state.h"
#include "shell/table_dialog.h"
#include "shell/view_registry.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

// The whole menu bar as the user sees it: one line per item, "id text
// shortcut", separators as "-", submenus indented.
void dump(const QMenu* menu, int depth, std::ostringstream& out) {
    for (QAction* a : menu->actions()) {
        // Top menus are dumped at depth 1, so their items are indented by two spaces and those of
        // a submenu by four.
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
        if (a->isSeparator()) {
            out << "-\n";
        } else if (a->menu()) {
            // A submenu carries no command number of its own, so it is marked with ">" and its
            // items follow one level deeper.
            out << "> " << a->text().toStdString() << "\n";
            dump(a->menu(), depth + 1, out);
        } else {
            // The command number travels on the action as a dynamic property. An action without it
            // would print as 0 and show up in the comparison.
            out << a->property("quavero_command").toInt() << " " << a->text().toStdString();
            // toString() without arguments gives the portable form, so the expected text does not
            // change with the platform or the language.
            if (!a->shortcut().isEmpty()) out << " | " << a->shortcut().toString().toStdString();
            out << "\n";
        }
    }
}

// The text is compared as a whole, so order, separators, mnemonics and the final newline all
// count. A new or changed menu item needs the same change here. The Window menu ends in a
// separator because the list of open windows is added behind it, with command numbers from 2000.
const char* const expected_menus = R"(&File
  100 &New | Ctrl+N
  101 &Open... | Ctrl+O
  102 &Save | Ctrl+S
  103 Save &As...
  -
  114 &Print...
  115 P&rinter Setup...
  -
  108 Sa&ve Setup...
  109 &Read Setup...
  -
  111 E&xit | Alt+X
&Edit
  200 &Undo | Alt+Backspace
  -
  201 Cu&t... | Shift+Del
  202 &Copy | Ctrl+Ins
  203 &Paste... | Shift+Ins
  204 Cl&ear
  215 &Delete
  -
  205 Event &Filter...
  -
  207 &Quantize... | Ctrl+Q
  214 S&wing
  216 &Humanize...
  208 &Slide...
  209 &Length...
  210 Recha&nnel...
  211 &Retrograde
  212 Transpose &Pitch...
  213 Re&map...
  -
  702 C&omments...
  703 &Blocks...
  704 Mark To Start | F7
  705 Mark To End | F8
  706 Mark &All | F9
&Track
  504 &Links...
  505 &Copy...
  506 &Merge...
  511 S&trip Events...
  510 Se&parate Channels...
  507 &Select...
  503 S&tatus...
  -
  508 S&ave Mute Map...
  509 L&oad Mute Map...
  -
  501 &Erase...
  502 &Kill...
&Goto
  800 &Time...
  801 P&osition
  802 &Start
  803 &End of Song
  804 &Previous Measure
  805 &Next Measure
  -
  808 &Bookmark...
&Options
  601 &MIDI Control Panel...
  -
  606 Metro&nome...
  610 Channel &Filter...
  602 &Controls...
  603 Midi &Echo
  604 &Overdub
  605 &Key Signature...
  608 &SMPTE Display...
  612 Multi Track &Record
  607 Record &Tempo
  609 &Disable Playback
  -
  611 &User Setup...
&Conductor
  400 &Tempo...
  402 &Meter Map...
  404 T&ap Tempo...
  405 &Kill Tempo Map
&Window
  309 &Zoom In
  310 Zoom &Out
  311 Follow Track
  -
  > New Window
    1110 &Note Editor | F11
    1111 &Event List | F12
    1112 &Velocity | Shift+F11
    1113 &After Touch | Ctrl+F11
    1114 &Pitch Bend | Ctrl+F12
    1115 &Controllers | Shift+F12
    1116 &Faders
    1117 &Staff | Alt+S
  > Tile
    1000 &Vertical
    1004 &Horizontal | Shift+F4
  1001 &Cascade | Shift+F5
  -
  1005 &Save Layout...
  1006 &Restore Layout...
  -
  1002 Arrange &Icons
  1003 Close &All
  -
&Help
  900 &Index
  901 &Keyboard
  902 Using &Help
  -
  112 &About Quavero...
)";

// The class adds nothing to ShellTest; it gives these tests a suite name of their own.
class Menus : public ShellTest {};

TEST_F(Menus, TreeHoldsEveryCommandWithItsTextAndAccelerator) {
    std::ostringstream out;
    for (QAction* top : frame().menuBar()->actions()) {
        // Each entry of the menu bar must own a menu, since the dump uses its pointer without a
        // check.
        out << top->text().toStdString() << "\n";
        dump(top->menu(), 1, out);
    }
    EXPECT_EQ(out.str(), expected_menus);
    // Counting from File as 0, Window is entry 6. The window list test depends on this index when
    // it takes popups()[6].
    EXPECT_EQ(frame().menuBar()->actions().at(6)->text(), "&Window");
}

// The cases fill the flags by position and leave the rest false, so the order of the fields
// matters. For example, {"playing", true, true, true} means playing, with an undo snapshot and a
// named song.
struct Conditions {
    const char* name;
    bool playing = false;
    bool undo = false;
    bool named_song = false;
    bool midi_file = false;
    bool disable_playback = false;
    bool overdub = false;
};

// An action that cannot be checked reports false from isChecked(), so plain commands expect false
// in the last field.
struct Expect {
    int id;
    bool enabled;
    bool checked;
};

// Only the commands built so far run; the running rule greys the song
// changers and Swing; the toggles show their flags.
TEST_F(Menus, StateFollowsTheRules) {
    struct Case {
        Conditions c;
        std::vector<Expect> expect;
        std::string undo_text;
    };
    // A row lists just the commands worth checking under its conditions. Two cases are easy to
    // miss: a song read from a MIDI file has a name, yet Save is greyed, and during playback Undo
    // loses its special text as well as its enabled state although a snapshot exists.
    const std::vector<Case> cases = {
        {{"stopped, untitled"},
         {{100, true, false}, {102, false, false}, {111, true, false}, {200, false, false}, {802, true, false},
          {805, true, false}, {609, true, false}, {214, true, false}, {207, true, false}, {203, false, false}, {101, true, false},
          {103, true, false}, {112, true, false}, {115, true, false}, {601, true, false}, {1005, true, false},
          {1006, true, false}, {114, false, false}, {150, true, false}, {152, true, false}, {900, true, false}},
         "&Undo"},
        {{"named song with undo", false, true, true},
         {{102, true, false}, {200, true, false}},
         "Undo Quantize\tAlt+Bksp"},
        {{"read from a MIDI file", false, false, true, true}, {{102, false, false}}, "&Undo"},
        {{"playback disabled, overdub", false, false, false, false, true, true},
         {{609, true, true}, {604, true, true}, {603, true, true}},
         "&Undo"},
        {{"playing", true, true, true},
         {{100, false, false}, {111, false, false}, {200, false, false}, {802, false, false}, {805, false, false},
          {609, false, false}, {102, true, false}, {101, false, false}, {103, true, false}, {109, false, false},
          {108, true, false}, {509, false, false}, {808, false, false}, {150, true, false}, {152, true, false}, {900, true, false},
          {207, false, false}, {214, false, false}, {202, true, false}},
         "&Undo"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c.name);
        // All cases share one frame and the same global variables, so the song and every flag are
        // set again for each, including those that stay false.
        reset_song();
        current_file = k.c.named_song ? dir.file(k.c.midi_file ? "x.mid" : "x.sng") : "";
        current_file_is_midi = k.c.midi_file;
        if (k.c.undo) {
            select_only(0);
            ASSERT_EQ(take_undo_snapshot("Quantize"), 1);
        }
        disable_playback = k.c.disable_playback;
        song_header.overdub = k.c.overdub ? 1 : 0;
        if (k.c.playing) {
            // The note lasts 48000 ticks, which is 25 measures of 1920, so the song cannot run out
            // while the items are being checked.
            set_track(0, {on(0, 60), off(48000, 60)});
            transport_play();
            // Advancing by zero lets the virtual driver act on the play request without moving the
            // time on. The sequencer is expected to run only after this step.
            ASSERT_TRUE(virtual_advance_us(0));
            ASSERT_TRUE(sequencer_running());
        }
        // The conditions are plain variables that do not notify the menus, so the state has to be
        // computed anew before it is read.
        frame().refresh_menu_state();
        for (const Expect& e : k.expect) {
            SCOPED_TRACE(e.id);
            QAction* a = frame().action(e.id);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->isEnabled(), e.enabled);
            EXPECT_EQ(a->isChecked(), e.checked);
        }
        // Undo changes its text with the snapshot. The part after the tab is the shortcut as shown
        // in the menu.
        EXPECT_EQ(frame().action(200)->text().toStdString(), k.undo_text);
        if (k.c.playing) {
            // Playback must have ended before the next case resets the song, and the stop may take
            // effect later than the call, so the test waits for it.
            transport_stop();
            ASSERT_TRUE(virtual_advance_us(0));
            ASSERT_TRUE(wait_for([] { return !sequencer_running(); }));
        }
        // This global outlives the test, so it must not stay set for the tests that follow.
        disable_playback = false;
    }
}

TEST_F(Menus, EveryItemWithoutAHandlerIsGreyed) {
    frame().refresh_menu_state();
    int greyed = 0;
    for (int id : all_command_ids()) {
        // Commands with a handler follow the rules tested above. The ones without must be greyed
        // whatever the state of the song.
        if (registered_command(id)) continue;
        SCOPED_TRACE(id);
        EXPECT_FALSE(frame().action(id)->isEnabled());
        ++greyed;
    }
    EXPECT_GT(greyed, 0); // the loop saw the commands still to come
}

// Every accelerator reaches its command as a key press; the same key does
// nothing while the command is greyed, and the state is computed at the key
// press itself (no menu was opened in between).
TEST_F(Menus, AcceleratorsRunTheirCommandsAndGreyedOnesDoNothing) {
    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
        int id;
    };
    // Commands 150 to 154, on F2 to F6, appear in no menu, so they can be reached here only if the
    // frame handles their keys apart from the menu items.
    const std::vector<Key> keys = {
        {Qt::Key_Backspace, Qt::AltModifier, 200}, {Qt::Key_Delete, Qt::ShiftModifier, 201},
        {Qt::Key_Insert, Qt::ControlModifier, 202}, {Qt::Key_Insert, Qt::ShiftModifier, 203},
        {Qt::Key_Q, Qt::ControlModifier, 207},   {Qt::Key_N, Qt::ControlModifier, 100},
        {Qt::Key_O, Qt::ControlModifier, 101},   {Qt::Key_S, Qt::ControlModifier, 102},
        {Qt::Key_X, Qt::AltModifier, 111},       {Qt::Key_S, Qt::AltModifier, 1117},
        {Qt::Key_F2, Qt::NoModifier, 150},       {Qt::Key_F3, Qt::NoModifier, 151},
        {Qt::Key_F4, Qt::NoModifier, 152},       {Qt::Key_F5, Qt::NoModifier, 153},
        {Qt::Key_F6, Qt::NoModifier, 154},       {Qt::Key_F7, Qt::NoModifier, 704},
        {Qt::Key_F8, Qt::NoModifier, 705},       {Qt::Key_F9, Qt::NoModifier, 706},
        {Qt::Key_F11, Qt::NoModifier, 1110},     {Qt::Key_F12, Qt::NoModifier, 1111},
        {Qt::Key_F11, Qt::ShiftModifier, 1112},  {Qt::Key_F11, Qt::ControlModifier, 1113},
        {Qt::Key_F12, Qt::ControlModifier, 1114}, {Qt::Key_F12, Qt::ShiftModifier, 1115},
        {Qt::Key_F4, Qt::ShiftModifier, 1004},   {Qt::Key_F5, Qt::ShiftModifier, 1001},
    };
    std::map<int, int> runs;
    bool allowed = true;
    select_only(0);
    ASSERT_EQ(take_undo_snapshot("Cut"), 1); // Undo needs something to undo
    // Each command gets a counting handler and a check that reads the shared flag, so no real
    // command runs. The id is captured by value because k changes with each turn of the loop; runs
    // and allowed are captured by reference.
    for (const Key& k : keys)
        register_command(k.id, CommandDef{[&runs, id = k.id] {
                                              ++runs[id];
                                              return CMD_DONE;
                                          },
                                          [&allowed] { return allowed; }, {}});
    // The state is refreshed now and then changed behind the menus' back:
    // only the check at the key press can tell.
    frame().refresh_menu_state();
    allowed = false;
    for (const Key& k : keys) press(k.key, k.mods);
    // This must be checked before the second loop, because runs[k.id] there creates an entry just
    // by being read.
    EXPECT_TRUE(runs.empty());
    // Now the opposite case: the menus are computed while everything is greyed and the flag is
    // raised afterwards, so a key works only if its press looks at the state again.
    frame().refresh_menu_state();
    allowed = true;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.id);
        press(k.key, k.mods);
        EXPECT_EQ(runs[k.id], 1);
    }
    // The handlers refer to local variables of this test and must be gone before it returns.
    for (const Key& k : keys) unregister_command(k.id);
}

TEST_F(Menus, TransportKeysPlayAndStopTheSong) {
    set_track(0, {on(0, 60), off(48000, 60)});
    press(Qt::Key_F2);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(sequencer_running());
    // While it plays, New is greyed: Ctrl+N asks nothing and keeps the song.
    song_modified = 1;
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(sink.shown.empty());
    // Two events were passed to set_track and the track counts three, one more than given. An
    // unchanged count means the song was kept.
    EXPECT_EQ(patinfo[0].num_events, 3u);
    press(Qt::Key_F4);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(wait_for([] { return !sequencer_running(); }));
}

// Accelerators belong to the frame: a modeless dialog keeps its own keys.
TEST_F(Menus, AModelessDialogKeepsF2) {
    set_track(0, {on(0, 60), off(48000, 60)});
    QDialog tempo(&frame());
    tempo.setModal(false);
    tempo.show();
    tempo.activateWindow();
    // Activation goes through the window system and may come later than the call, so the key is
    // sent only once the dialog is active.
    ASSERT_TRUE(wait_for([&] { return QApplication::activeWindow() == &tempo; }));
    QTest::keyClick(&tempo, Qt::Key_F2);
    ASSERT_TRUE(virtual_advance_us(0));
    // F2 would have started playback had it reached the frame. The same key works further down
    // once the frame is active, which rules out other causes.
    EXPECT_FALSE(sequencer_running());
    tempo.close();
    frame().activateWindow();
    ASSERT_TRUE(wait_for([&] { return QApplication::activeWindow() == &frame(); }));
    press(Qt::Key_F2);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(sequencer_running());
    press(Qt::Key_F4);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(wait_for([] { return !sequencer_running(); }));
}

TEST_F(Menus, LocateCommandsMoveTheSongPosition) {
    // The last event lies at 1920 * 8 = 15360, which makes the end of the song fall on a measure
    // line.
    set_track(0, {on(0, 60), off(1920 * 8, 60)});
    frame().command(805);
    ASSERT_TRUE(virtual_advance_us(0));
    // The new position arrives after the command has returned, so each step waits for it before
    // the next begins from there.
    EXPECT_TRUE(wait_for([] { return song_pos == 1920; }));
    frame().command(803);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(wait_for([] { return song_pos == 1920 * 8; }));
    frame().command(804);
    ASSERT_TRUE(virtual_advance_us(0));
    // From a position exactly on a measure line, Previous Measure goes back a whole measure: 15360
    // - 1920 = 13440, which is 1920 * 7.
    EXPECT_TRUE(wait_for([] { return song_pos == 1920 * 7; }));
    frame().command(802);
    ASSERT_TRUE(virtual_advance_us(0));
    EXPECT_TRUE(wait_for([] { return song_pos == 0; }));
}

TEST_F(Menus, UndoRestoresAndThenIsGreyed) {
    set_track(0, {on(0, 60), off(240, 60)});
    select_only(0);
    ASSERT_EQ(take_undo_snapshot("Quantize"), 1);
    // The snapshot was taken first, so this stands for the edit to be undone. It changes the pitch
    // from 60 to 62 and adds a second note, so the count and the pitch both tell whether the old
    // track is back.
    set_track(0, {on(0, 62), off(240, 62), on(480, 64), off(720, 64)});
    frame().refresh_menu_state();
    EXPECT_EQ(frame().action(200)->text(), "Undo Quantize\tAlt+Bksp");
    press(Qt::Key_Backspace, Qt::AltModifier);
    ASSERT_EQ(patinfo[0].num_events, 3u);
    EXPECT_EQ(track_events(0)[0].data1, 60);
    frame().refresh_menu_state();
    // Undo uses up its snapshot, so the item is greyed again and returns to its plain text.
    EXPECT_FALSE(frame().action(200)->isEnabled());
    EXPECT_EQ(frame().action(200)->text(), "&Undo");
}

// The Edit commands run their dialogs from the menu and the keys; Paste
// waits for something copied.
TEST_F(Menus, EditCommandsOpenTheirDialogs) {
    QString title;
    // The key press below runs the dialog in its own event loop and does not return until the
    // dialog closes. The timer is therefore set beforehand: it fires inside that loop, notes the
    // title and rejects the dialog. Without it the test would wait forever.
    QTimer::singleShot(0, [&] {
        if (QDialog* d = ActiveTableDialog()) {
            title = d->windowTitle();
            d->reject();
        }
    });
    press(Qt::Key_Q, Qt::ControlModifier);
    // The title is filled only if a dialog was open when the timer fired, so an empty one means
    // that Ctrl+Q opened nothing.
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(ActiveTableDialog(), nullptr);
    frame().refresh_menu_state();
    // Nothing has been copied yet, so Paste is greyed. The Copy command further down is what
    // enables it.
    EXPECT_FALSE(frame().action(203)->isEnabled());
    set_track(0, {on(0, 60), off(240, 60)});
    select_only(0);
    frame().command(202);
    frame().refresh_menu_state();
    EXPECT_TRUE(frame().action(203)->isEnabled());
}

TEST_F(Menus, NewForgetsTheUndoSnapshot) {
    select_only(0);
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    frame().command(100);
    // The snapshot belongs to the song that New discards; were it kept, Undo would bring old
    // tracks into the new song.
    EXPECT_EQ(undo_available, 0);
    frame().refresh_menu_state();
    EXPECT_FALSE(frame().action(200)->isEnabled());
}

TEST_F(Menus, DisablePlaybackToggles) {
    frame().command(609);
    EXPECT_TRUE(disable_playback);
    frame().refresh_menu_state();
    EXPECT_TRUE(frame().action(609)->isChecked());
    // The second run proves the toggle and also leaves the global false for the tests that follow.
    frame().command(609);
    EXPECT_FALSE(disable_playback);
}

// Help mode: the next command shows its page instead of running.
TEST_F(Menus, HelpModeShowsThePageOfTheNextCommandAndRunsNothing) {
    int closes = 0;
    // The handler only counts, so closes tells directly whether the command ran or merely showed
    // its help.
    register_command(1003, CommandDef{[&closes] {
                                          ++closes;
                                          return CMD_DONE;
                                      },
                                      {}, {}});
    press(Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(helpMode);
    // Help mode lasts for a single command: this one shows context 174 and ends the mode.
    frame().command(1003);
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps[0], "174");
    EXPECT_FALSE(helpMode);
    // The mode is over: the next Close All closes.
    frame().command(1003);
    EXPECT_EQ(closes, 1);
    // A command without a context says so.
    press(Qt::Key_F1, Qt::ShiftModifier);
    // Index has an empty context, so in help mode it leads to a message rather than a page.
    frame().command(900);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_NO_HELP});
    // The handler refers to the local counter, so it must not outlive this test.
    unregister_command(1003);
}

TEST_F(Menus, HelpModeEndsWithItsMenu) {
    press(Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(helpMode);
    QMenu* file = frame().popups()[0];
    // popup() returns at once, unlike exec(), so the test has to wait until the menu is really
    // visible before closing it.
    file->popup(frame().mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(wait_for([file] { return file->isVisible(); }));
    file->close();
    // Closing the menu without a choice must end help mode too, or the next command given much
    // later would show its help instead of running.
    EXPECT_TRUE(wait_for([] { return !helpMode; }));
    // New runs as a command again.
    song_modified = 1;
    // The answer is laid ready before the command because New asks during the call. The question
    // appearing at all shows that New ran as a command.
    sink.answers = {Answer::No};
    frame().command(100);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_SAVE_CHANGES});
    EXPECT_TRUE(helps.empty());
}

TEST_F(Menus, F1OnAHighlightedItemShowsItsPageGreyedOrNot) {
    forget_messages();
    current_file = dir.file("song.sng");
    QMenu* file = frame().popups()[0];
    for (int id : {102, 103}) { // Save (enabled when named), Save As (greyed)
        file->popup(frame().mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(wait_for([file] { return file->isVisible(); }));
        // The item is highlighted directly, without the mouse, and the key goes to the menu
        // itself, as an open popup takes the keyboard.
        file->setActiveAction(frame().action(id));
        QTest::keyClick(file, Qt::Key_F1);
        // F1 closes the menu without running the item, and help mode must not stay on afterwards.
        EXPECT_TRUE(wait_for([file] { return !file->isVisible(); }));
        EXPECT_FALSE(helpMode);
    }
    // The pages come in the order of the loop: 102 leads to context 108, while 103 happens to have
    // a context of the same number.
    EXPECT_EQ(helps, (std::vector<QString>{"108", "103"}));
    // With no menu open there is no item to explain, so F1 shows the index.
    press(Qt::Key_F1);
    EXPECT_EQ(helps.back(), "index");
}

// A plain widget that can sit in the view area and notes each command handed to it, so a test can
// tell which view was reached, if any.
class ViewSpy : public QWidget, public CommandTarget {
public:
    int view_command(int id, std::int32_t) override {
        got.push_back(id);
        return 0;
    }
    std::vector<int> got;
};

TEST_F(Menus, WindowListChoosesAViewAndNeverReachesTheActiveView) {
    // Two windows of our own in place of the fixed views.
    DestroyAllViews();
    auto* a = new ViewSpy;
    auto* b = new ViewSpy;
    // The area wraps the widget in a subwindow that owns it, so a and b need no delete of their
    // own.
    QMdiSubWindow* sa = frame().mdi_area()->addSubWindow(a);
    sa->setWindowTitle("Track Sheet");
    sa->show();
    QMdiSubWindow* sb = frame().mdi_area()->addSubWindow(b);
    sb->setWindowTitle("Song Editor");
    sb->showMinimized();
    // The first window is made active so that choosing the second has a visible effect, and the
    // second is minimized so that the choice must restore it too.
    frame().mdi_area()->setActiveSubWindow(sa);
    // The list is filled explicitly because the Window menu is never opened here.
    frame().fill_window_list();
    QMenu* window = frame().popups()[6];
    QStringList titles;
    for (QAction* act : window->actions())
        if (act->property("quavero_command").toInt() >= 2000) titles << act->text();
    EXPECT_EQ(titles, (QStringList{"&1 Track Sheet", "&2 Song Editor"}));
    // Numbers in the list start at 2000, so 2001 is the second entry, Song Editor.
    frame().command(2001);
    EXPECT_EQ(frame().mdi_area()->activeSubWindow(), sb);
    EXPECT_FALSE(sb->isMinimized());
    // Choosing a window is settled by the frame, so neither the old nor the new active view may
    // see the number 2001.
    EXPECT_TRUE(a->got.empty());
    EXPECT_TRUE(b->got.empty());
    // A command the frame hands on reaches the active view.
    const CommandDef saved = *registered_command(1110);
    register_command(1110, CommandDef{[] { return CMD_NOT_FRAME; }, {}, {}});
    frame().command(1110);
    // CMD_NOT_FRAME makes the frame pass the command on, and b has been the active view since 2001
    // was chosen.
    EXPECT_EQ(b->got, std::vector<int>{1110});
    register_command(1110, saved);
}

} // namespace
} // namespace quavero::test
