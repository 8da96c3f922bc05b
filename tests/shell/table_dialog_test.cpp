// The shared handler of the table-driven dialogs, driven through real widgets
// on a test template that has every item kind.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "notation/note_names.h"
#include "resources/dialog_template.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/table_dialog.h"
#include "tests/support/recording_sink.h"

namespace quavero {
namespace {

// The control ids run from 100 to 121 without a gap, in the order of the table in bind(), so item
// i of the table belongs to control 100 + i. Tests that replace a single item by index count on
// this. The buttons 1, 2, 6 and 7 have no item.
constexpr const char* TEST_TEMPLATE = R"(
DIALOG TABLETEST "Table Test"
ROW
LABEL "&Name:"
EDIT 100 W=20 SPAN=2
ROW
LABEL "&Count:"
EDIT 101 W=5
SPIN 102 103
ROW
LABEL "&Second:"
EDIT 104 W=5
ROW
LABEL "&Key:"
EDIT 105 W=5
SPIN 106 107
ROW
LABEL "&Velocity:"
EDIT 108 W=5
SPIN 109 110
ROW
LABEL "&Program:"
EDIT 111 W=5
ROW
LABEL "&Mode:"
EDIT 112 W=8
SPIN 113 114
ROW
LABEL "Con&troller:"
COMBO 115 W=21 SPAN=2
ROW
LABEL "C&hannel:"
DROPDOWN 116 W=5
ROW
CHECK 117 "&Enable"
ROW
GROUP "Format" SPAN=3
  RADIO 118 "&A"
  RADIO 119 "&B"
  RADIO 120 "&C"
END
ROW
LABEL "&Off:"
EDIT 121 W=5
BUTTONS 1 "OK" 2 "Cancel" 6 "&Yes" 7 "N&o"
)";

const char* const MODES[] = {"Linear", "Loop", "Link"};
const char* const CONTROLLERS[] = {"Bank Select", "Modulation", "Breath", "Volume"};
const char* const CHANNELS[] = {"ALL", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};

// The variables the table is bound to, with start values inside their ranges. The text arrays hold
// one byte more than the lengths given in bind(), 20 + 1 and 21 + 1, for the terminator.
struct Vars {
    char name[21] = "Piano";
    std::int16_t count = 10;
    std::int16_t second = 5;
    std::int16_t key = 60;
    std::int16_t velocity = 64;
    std::int16_t program = 0;
    std::int16_t mode = 1;
    char controller[22] = "Modulation";
    std::int16_t channel = 3;
    std::int16_t enable = 1;
    std::int16_t format = 1;
    std::int16_t off = 7;

    // Texts are compared up to their terminator, so leftover bytes behind it do not count as a
    // change.
    bool operator==(const Vars& o) const {
        return std::strcmp(name, o.name) == 0 && count == o.count && second == o.second && key == o.key &&
               velocity == o.velocity && program == o.program && mode == o.mode &&
               std::strcmp(controller, o.controller) == 0 && channel == o.channel && enable == o.enable &&
               format == o.format && off == o.off;
    }
};

// Each test acts in a body passed to run(), which binds the table to v, opens the dialog and
// returns its result. Afterwards the test looks at v, at left_open and at the messages the sink
// recorded.
class TableDialogTest : public ::testing::Test {
protected:
    // The template is registered once for the suite, as it does not change between tests; the item
    // table does and is rebuilt by bind().
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(add_dialog_template(TEST_TEMPLATE, error)) << error;
    }
    // The note names are global and one test respells them with flats, so each test starts again
    // from the spelling of key 0.
    void SetUp() override { build_note_names(0); }

    // Fills items_ afresh with pointers into v. As run() calls this every time, a test that alters
    // an item has to call RunTableDialog itself, or its change is overwritten.
    void bind() {
        const DialogItem items[] = {
            {100, 1, DI_TEXT, v.name, 0, 0, 20, nullptr},
            {101, 1, DI_INT, &v.count, 1, 999, 0, nullptr},
            {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {104, 1, DI_INT, &v.second, 0, 10, 0, nullptr},
            {105, 1, DI_LIST_TEXT, &v.key, 0, 127, 4, note_names.data()},
            {106, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {107, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {108, 1, DI_VELOCITY, &v.velocity, 0, 127, 0, nullptr},
            {109, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {110, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {111, 1, DI_PROGRAM, &v.program, 0, 127, 0, nullptr},
            {112, 1, DI_LIST, &v.mode, 0, 2, 0, MODES},
            {113, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {114, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {115, 1, DI_CONTROLLER, v.controller, 0, 3, 21, CONTROLLERS},
            {116, 1, DI_DROPDOWN, &v.channel, 0, 16, 0, CHANNELS},
            {117, 1, DI_CHECK, &v.enable, 0, 1, 0, nullptr},
            {118, 1, DI_RADIO, &v.format, 118, 120, 0, nullptr},
            {119, 1, DI_RADIO, &v.format, 118, 120, 0, nullptr},
            {120, 1, DI_RADIO, &v.format, 118, 120, 0, nullptr},
            {121, 0, DI_INT, &v.off, 0, 10, 0, nullptr},
        };
        // A row added or dropped above without changing ITEMS stops the build instead of leaving a
        // wrong count in table().
        static_assert(std::size(items) == ITEMS);
        std::copy(std::begin(items), std::end(items), items_.begin());
    }

    // Runs the dialog; `body` acts on it once it is up. A dialog the body
    // leaves open is cancelled, and `left_open` says so.
    int run(const std::function<void(QDialog*)>& body) {
        bind();
        left_open = false;
        // RunTableDialog blocks until the dialog closes, so the body is queued first and runs from
        // the dialog's own event loop. The locals captured by reference are still alive then,
        // because run() has not returned.
        QTimer::singleShot(0, [&] {
            QDialog* d = ActiveTableDialog();
            // If no dialog came up, the body is skipped and left_open stays false; the
            // expectations after run() have to notice.
            if (!d) return;
            d->activateWindow();
            (void)QTest::qWaitForWindowActive(d->windowHandle(), 1000);
            body(d);
            // Without this a body that forgets to close the dialog, or whose OK is refused, would
            // hang the test.
            if (d->isVisible()) {
                left_open = true;
                d->reject();
            }
        });
        return RunTableDialog(table(), nullptr);
    }

    // Controls carry the object name "ctl" plus their id, so 105 is "ctl105". The widget class has
    // to fit as well: asking for a QLineEdit where the template made a combo box finds nothing.
    template <class W> static W* ctl(QDialog* d, int id) {
        W* w = d->findChild<W*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    static QString text(QDialog* d, int id) { return ctl<QLineEdit>(d, id)->text(); }
    static void set(QDialog* d, int id, const QString& t) { ctl<QLineEdit>(d, id)->setText(t); }
    // QAbstractButton covers push buttons, spin buttons, check boxes and radio buttons alike.
    static void click(QDialog* d, int id) { QTest::mouseClick(ctl<QAbstractButton>(d, id), Qt::LeftButton); }
    // Types each character as a key press, as a keyboard would.
    static void type(QWidget* w, const QString& t) {
        for (QChar c : t) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Passes one MIDI message to the open dialog. True means the dialog took it, which does not
    // say that a field changed.
    static bool midi(std::initializer_list<std::uint8_t> bytes) {
        return TableDialogMidiInput(std::data(bytes), static_cast<int>(bytes.size()));
    }

    // Holds a pointer to items_, not a copy, so changes made to items_ after bind() count.
    DialogTable table() const { return DialogTable{"TABLETEST", ITEMS, items_.data()}; }

    static constexpr std::uint16_t ITEMS = 22;
    std::array<DialogItem, ITEMS> items_{};
    Vars v;
    bool left_open = false;
    test::RecordingSink sink;
};

// 0xE9 alone is no valid UTF-8, so the name has to be read as Latin-1 to show the accented letter.
TEST_F(TableDialogTest, OpensWithTheVariablesAndTheFirstFieldSelected) {
    std::strcpy(v.name, "Caf\xe9"); // Latin-1 bytes from an old song
    run([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Table Test");
        EXPECT_EQ(text(d, 100), QString::fromUtf8("Caf\xc3\xa9"));
        // With the first field focused and its text selected, typing replaces the old value
        // straight away.
        EXPECT_TRUE(ctl<QLineEdit>(d, 100)->hasSelectedText());
        EXPECT_EQ(QApplication::focusWidget(), ctl<QLineEdit>(d, 100));
        EXPECT_EQ(text(d, 101), "10");
        // Key 60 is C3 here: 60 / 12 = 5, and the octaves start at -2.
        EXPECT_EQ(text(d, 105), "C3");
        // A list field shows the entry its variable indexes: mode 1 is MODES[1].
        EXPECT_EQ(text(d, 112), "Loop");
        EXPECT_TRUE(ctl<QLineEdit>(d, 112)->isReadOnly());
        EXPECT_EQ(ctl<QComboBox>(d, 115)->currentText(), "Modulation");
        EXPECT_EQ(ctl<QComboBox>(d, 115)->count(), 4);
        EXPECT_EQ(ctl<QComboBox>(d, 116)->currentText(), "3");
        EXPECT_TRUE(ctl<QCheckBox>(d, 117)->isChecked());
        EXPECT_FALSE(ctl<QRadioButton>(d, 118)->isChecked());
        // A radio group's variable counts from its first button, so format 1 is 118 + 1 = 119.
        EXPECT_TRUE(ctl<QRadioButton>(d, 119)->isChecked());
        // Item 121 is the one row with 0 in its second place, and its field is disabled.
        EXPECT_FALSE(ctl<QLineEdit>(d, 121)->isEnabled());
        // With the variable set, a picture of the dialog is saved there as well.
        if (const char* shots = std::getenv("QUAVERO_SCREENSHOTS")) {
            QDir().mkpath(shots);
            d->grab().save(QString::fromUtf8(shots) + "/TABLETEST.png");
        }
        click(d, 1);
    });
    EXPECT_FALSE(left_open);
    EXPECT_STREQ(v.name, "Caf\xe9"); // an untouched text keeps its bytes
}

TEST_F(TableDialogTest, OkWritesEveryKindBack) {
    // Changes each kind of field once and leaves by OK, whose result is 1. The inputs are picked
    // for their conversions: blanks around a number, a note name in lower case, a negative zero,
    // and a controller text that is not in the list.
    EXPECT_EQ(run([](QDialog* d) {
                  set(d, 100, QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e"));
                  set(d, 101, " 12 ");
                  set(d, 105, "d#3");
                  set(d, 108, "100");
                  set(d, 111, "-0");
                  // The controller combo takes free text; "Pan" is none of its four entries and is
                  // stored as typed.
                  ctl<QComboBox>(d, 115)->setEditText("Pan");
                  // Entry 0 is "ALL", so the channel becomes 0.
                  ctl<QComboBox>(d, 116)->setCurrentIndex(0);
                  click(d, 117);
                  click(d, 120);
                  EXPECT_FALSE(ctl<QRadioButton>(d, 119)->isChecked());
                  // A plain toggle would clear the button here and leave the group without a
                  // choice.
                  click(d, 120); // a second click keeps it on
                  EXPECT_TRUE(ctl<QRadioButton>(d, 120)->isChecked());
                  QTest::keyClick(ctl<QLineEdit>(d, 101), Qt::Key_Return); // Enter is OK
              }),
              1);
    EXPECT_FALSE(left_open);
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_STREQ(v.name, "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(v.count, 12);
    // D#3 is (3 + 2) * 12 + 3 = 63.
    EXPECT_EQ(v.key, 63);
    EXPECT_EQ(v.velocity, 100);
    EXPECT_EQ(v.program, 0);
    EXPECT_STREQ(v.controller, "Pan");
    EXPECT_EQ(v.channel, 0);
    EXPECT_EQ(v.enable, 0);
    // Button 120 is the third of the group that starts at 118, hence 2.
    EXPECT_EQ(v.format, 2);
    // The disabled field keeps its variable at 7.
    EXPECT_EQ(v.off, 7);
    EXPECT_TRUE(sink.shown.empty());
}

// Up buttons are 102, 106 and 113, down buttons 103, 107 and 114; each steps the field before it.
// The variables start at their upper limits so that the first step up has to wrap.
TEST_F(TableDialogTest, SpinsWrapAtBothEnds) {
    v.count = 999;
    v.key = 127;
    v.mode = 2;
    run([](QDialog* d) {
        click(d, 102);
        EXPECT_EQ(text(d, 101), "1");
        click(d, 103);
        EXPECT_EQ(text(d, 101), "999");
        click(d, 103);
        EXPECT_EQ(text(d, 101), "998");
        set(d, 101, "junk"); // no number counts as 0, below the range
        click(d, 102);
        EXPECT_EQ(text(d, 101), "1");
        set(d, 101, "5000");
        // 5000 lies above the range, so a step down lands on the limit 999 and not on 4999.
        click(d, 103);
        EXPECT_EQ(text(d, 101), "999");

        // A list wraps by index: from 127 up to entry 0, then back down to 127.
        click(d, 106);
        EXPECT_EQ(text(d, 105), "C-2");
        click(d, 107);
        EXPECT_EQ(text(d, 105), "G8");
        set(d, 105, "c3"); // steps go on from a typed name
        click(d, 106);
        EXPECT_EQ(text(d, 105), "C#3");

        // From entry 2, up wraps to 0, down wraps back to 2, and one more down gives 1.
        click(d, 113);
        EXPECT_EQ(text(d, 112), "Linear");
        click(d, 114);
        EXPECT_EQ(text(d, 112), "Link");
        click(d, 114);
        EXPECT_EQ(text(d, 112), "Loop");
        click(d, 1);
    });
    // OK stores what the last step of each field left: 999, C#3 = 61 and Loop = 1.
    EXPECT_EQ(v.count, 999);
    EXPECT_EQ(v.key, 61);
    EXPECT_EQ(v.mode, 1);
}

// Spins, typing and clicks work on the widgets alone until OK, so leaving in another way has to
// keep every variable.
TEST_F(TableDialogTest, CancelAfterSpinsAndTypingChangesNothing) {
    const Vars before = v;
    for (int button : {2, 6, 7}) {
        v = before;
        const int result = run([button](QDialog* d) {
            click(d, 113);
            click(d, 106);
            click(d, 102);
            set(d, 100, "Other");
            click(d, 117);
            click(d, 118);
            click(d, button);
        });
        // Cancel gives 0 although its button id is 2; Yes and No return their ids, 6 and 7, yet
        // write nothing back either.
        EXPECT_EQ(result, button == 2 ? 0 : button);
        EXPECT_TRUE(v == before) << "button " << button;
    }
    v = before;
    EXPECT_EQ(run([](QDialog* d) {
                  click(d, 113);
                  // Escape counts as Cancel, after a step that would have changed the mode from 1
                  // to 2.
                  QTest::keyClick(d, Qt::Key_Escape);
              }),
              0);
    EXPECT_TRUE(v == before);
}

// OK checks the fields before it writes any. A refused one shows a single message, keeps the
// dialog open and selects the text of the field at fault.
TEST_F(TableDialogTest, RefusedOkKeepsTheDialogOpenOnTheOffendingField) {
    struct Case {
        int id;
        const char* text;
        int message;
    };
    // A number that parses but lies outside its limits is out of range, even one too large for 32
    // bits; text that is no number or no note name is invalid. Field 104 takes 0 to 10, field 101
    // takes 1 to 999, so 11, -1 and 0 fall just outside.
    const Case cases[] = {
        {104, "11", S_OUT_OF_RANGE},  {104, "-1", S_OUT_OF_RANGE}, {101, "0", S_OUT_OF_RANGE},
        {101, "99999999999", S_OUT_OF_RANGE}, {104, "abc", S_INVALID_ENTRY}, {104, "", S_INVALID_ENTRY},
        {104, "1 2", S_INVALID_ENTRY}, {104, "+", S_INVALID_ENTRY},  {105, "H3", S_INVALID_ENTRY},
        {105, "C#", S_INVALID_ENTRY},
    };
    for (const Case& c : cases) {
        const Vars before = v;
        sink.shown.clear();
        run([&c](QDialog* d) {
            set(d, 101, "42"); // a valid field before the offending one
            set(d, c.id, c.text);
            click(d, 1);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), ctl<QLineEdit>(d, c.id));
            // The whole text is selected, ready to be typed over. For the empty entry both sides
            // are empty.
            EXPECT_EQ(ctl<QLineEdit>(d, c.id)->selectedText(), ctl<QLineEdit>(d, c.id)->text());
            click(d, 2);
        });
        // Comparing the whole list also catches a second message for the same refusal.
        EXPECT_EQ(sink.numbers(), std::vector<int>{c.message}) << c.id << " \"" << c.text << "\"";
        // Nothing is written by a refused OK, so the Cancel after it keeps all.
        EXPECT_TRUE(v == before) << c.id << " \"" << c.text << "\"";
    }
    // Mended, the same dialog writes both.
    sink.shown.clear();
    // The first OK is refused for the 11 and the second goes through with 10, so one message is
    // recorded and the 42 is stored by the second.
    run([](QDialog* d) {
        set(d, 101, "42");
        set(d, 104, "11");
        click(d, 1);
        set(d, 104, "10");
        click(d, 1);
    });
    EXPECT_FALSE(left_open);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_OUT_OF_RANGE});
    EXPECT_EQ(v.count, 42);
    EXPECT_EQ(v.second, 10);
}

// The expected keys follow (octave + 2) * 12 plus the step within the octave: A4 is 6 * 12 + 9 =
// 81, G8 is 10 * 12 + 7 = 127, C-2 is 0.
TEST_F(TableDialogTest, NoteNamesAreFoundInAnyCaseAndTheCurrentSpelling) {
    const std::pair<const char*, int> typed[] = {{"c3", 60}, {"C#3", 61}, {"g8", 127}, {"c-2", 0}, {" a4 ", 81}};
    for (const auto& [name, key] : typed) {
        // The name is copied into a capture of its own, because C++17 does not let a lambda
        // capture a structured binding directly.
        run([name = name](QDialog* d) {
            set(d, 105, name);
            click(d, 1);
        });
        EXPECT_FALSE(left_open) << name;
        EXPECT_EQ(v.key, key) << name;
    }
    build_note_names(9); // B flat major names the black keys with flats
    run([](QDialog* d) {
        EXPECT_EQ(text(d, 105), "A4"); // v.key is 81
        set(d, 105, "db3");
        click(d, 1);
    });
    // Db3 under the flat spelling is the same key as C#3 under the sharp one.
    EXPECT_EQ(v.key, 61);
}

// The lists hold 128, 3 and 17 entries and the radio group 3, so all four values point outside.
// The dialog has to open without reading past a list, and show nothing chosen.
TEST_F(TableDialogTest, ValuesOutsideTheirListsShowBlankAndAreNeverUsed) {
    v.key = 300;
    v.mode = -4;
    v.channel = 40;
    v.format = 9;
    run([](QDialog* d) {
        EXPECT_EQ(text(d, 105), "");
        EXPECT_EQ(text(d, 112), "");
        EXPECT_EQ(ctl<QComboBox>(d, 116)->currentIndex(), -1);
        for (int id : {118, 119, 120}) EXPECT_FALSE(ctl<QRadioButton>(d, id)->isChecked());
        // A blank note name is no entry of the list.
        click(d, 1);
        // Refused for the key alone: unlike the blank mode and channel, it is a typed field that
        // has to hold a valid name.
        EXPECT_TRUE(d->isVisible());
        set(d, 105, "e3");
        click(d, 1);
    });
    EXPECT_FALSE(left_open);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_INVALID_ENTRY});
    EXPECT_EQ(v.key, 64);
    EXPECT_EQ(v.mode, -4);   // never stepped: left as it was
    EXPECT_EQ(v.channel, 40); // nothing chosen: left as it was
    EXPECT_EQ(v.format, 9);

    run([](QDialog* d) {
        click(d, 113); // from outside the list a step lands on its first entry
        EXPECT_EQ(text(d, 112), "Linear");
        click(d, 1);
    });
    // The step gave the field a valid entry, so this OK replaces the -4.
    EXPECT_EQ(v.mode, 0);
}

// Follows the focus from field to field: velocity takes the velocity of a played note, key its
// number, program a program change, controller the controller number. Messages of another sort are
// still taken by the open dialog, so true and an unchanged field go together.
TEST_F(TableDialogTest, MidiGoesOnlyIntoTheFocusedField) {
    EXPECT_FALSE(midi({0x90, 62, 100})); // no dialog open
    run([](QDialog* d) {
        // Checks the focus as well, since a field that refused it would make the MIDI checks that
        // follow meaningless.
        auto focus = [d](int id) {
            ctl<QWidget>(d, id)->setFocus(Qt::OtherFocusReason);
            EXPECT_EQ(QApplication::focusWidget(), ctl<QWidget>(d, id)) << id;
        };
        focus(108);
        // Status 0x91 is a note-on on the second channel and 0x90 one on the first; both are
        // accepted.
        EXPECT_TRUE(midi({0x91, 62, 100}));
        EXPECT_EQ(text(d, 108), "100");
        EXPECT_EQ(text(d, 105), "C3");
        // The click steps 100 up, and the note after it can only arrive as 33 if the focus stayed
        // in 108.
        click(d, 109); // a spin button leaves the focus in its field
        EXPECT_TRUE(midi({0x90, 62, 33}));
        EXPECT_EQ(text(d, 108), "33");

        focus(105);
        EXPECT_TRUE(midi({0x90, 62, 90}));
        EXPECT_EQ(text(d, 105), "D3");
        EXPECT_EQ(text(d, 108), "33");
        // By the MIDI convention a note-on with velocity 0 ends a note.
        EXPECT_FALSE(midi({0x90, 64, 0})); // a note-off is no played note
        EXPECT_TRUE(midi({0xC0, 5}));      // a program change is for the program field
        EXPECT_EQ(text(d, 105), "D3");
        EXPECT_EQ(text(d, 111), "0");

        focus(111);
        // The number goes in as sent, counted from 0, whatever the channel in the status byte.
        EXPECT_TRUE(midi({0xC3, 17}));
        EXPECT_EQ(text(d, 111), "17");
        EXPECT_TRUE(midi({0x90, 70, 70}));
        EXPECT_EQ(text(d, 111), "17");

        focus(115);
        // Controller 3 picks CONTROLLERS[3], "Volume"; the value byte 64 plays no part.
        EXPECT_TRUE(midi({0xB0, 3, 64}));
        EXPECT_EQ(ctl<QComboBox>(d, 115)->currentText(), "Volume");
        EXPECT_TRUE(midi({0xB0, 100, 64})); // beyond the list: no entry chosen
        EXPECT_EQ(ctl<QComboBox>(d, 115)->currentText(), "Volume");

        focus(100); // a text field takes nothing
        EXPECT_TRUE(midi({0x90, 72, 99}));
        EXPECT_EQ(text(d, 100), "Piano");

        // 0x80 has its top bit set and so cannot be a data byte.
        EXPECT_FALSE(midi({0x90, 0x80, 10})); // malformed
        // The timing clock is a lone status byte with nothing for a field.
        EXPECT_FALSE(midi({0xF8}));
        click(d, 1);
    });
    EXPECT_FALSE(left_open);
    EXPECT_EQ(v.velocity, 33);
    EXPECT_EQ(v.key, 62);
    EXPECT_EQ(v.program, 17);
    EXPECT_STREQ(v.controller, "Volume");
}

TEST_F(TableDialogTest, PlayedKeyBeyondTheListLeavesTheField) {
    run([](QDialog* d) {
        ctl<QWidget>(d, 105)->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(midi({0x90, 127, 10}));
        EXPECT_EQ(text(d, 105), "G8");
        click(d, 1);
    });
    EXPECT_EQ(v.key, 127);
    // A list of 0..100 takes no key above 100.
    bind();
    // items_[5] is the key field 105. RunTableDialog is called directly below, as run() would bind
    // again and put 127 back.
    items_[5].max = 100;
    v.key = 50;
    QTimer::singleShot(0, [] {
        QDialog* d = ActiveTableDialog();
        ctl<QWidget>(d, 105)->setFocus(Qt::OtherFocusReason);
        // Key 120 is taken by the dialog but has no entry in the shortened list, so the field
        // keeps key 50, D2.
        EXPECT_TRUE(midi({0x90, 120, 10}));
        EXPECT_EQ(text(d, 105), "D2");
        click(d, 1);
    });
    EXPECT_EQ(RunTableDialog(table(), nullptr), 1);
    EXPECT_EQ(v.key, 50);
}

// The limit of field 100 is 20 bytes, while QLineEdit counts characters, so accented letters use
// up two each.
TEST_F(TableDialogTest, TextLimitsCountUtf8Bytes) {
    const int beeps = BeepCount();
    run([](QDialog* d) {
        QLineEdit* name = ctl<QLineEdit>(d, 100);
        name->clear();
        type(name, QString(9, QChar(0xE9)) + "a"); // 19 bytes
        type(name, QString(QChar(0xE9)));           // 2 more do not fit
        type(name, "bc");                           // 1 more does, the next not
        EXPECT_EQ(name->text().toUtf8().size(), 20);
        click(d, 1);
    });
    // One beep for the accented letter at 19 bytes, one for the "c" at 20.
    EXPECT_EQ(BeepCount() - beeps, 2);
    EXPECT_EQ(std::strlen(v.name), 20u);
    // Nine letters of two bytes fill bytes 0 to 17; "a" and "b" follow.
    EXPECT_EQ(std::string(v.name).substr(18), "ab");

    // A Latin-1 name that takes more than the limit as UTF-8 is shown cut at
    // a character and stored within the limit when edited.
    std::memset(v.name, '\xe9', 20);
    v.name[20] = '\0';
    run([](QDialog* d) {
        // Twenty Latin-1 letters would need 40 bytes as UTF-8; ten of them fill the 20 allowed.
        EXPECT_EQ(text(d, 100).size(), 10);
        // The text is selected on opening, so without End the Backspace would delete all of it.
        QTest::keyClick(ctl<QLineEdit>(d, 100), Qt::Key_End);
        QTest::keyClick(ctl<QLineEdit>(d, 100), Qt::Key_Backspace);
        click(d, 1);
    });
    // Nine letters are left, 18 bytes, and the edited name is now stored as UTF-8 instead of
    // Latin-1.
    EXPECT_EQ(std::strlen(v.name), 18u);
    EXPECT_EQ(std::string(v.name).substr(0, 2), "\xc3\xa9");
}

TEST_F(TableDialogTest, OneTableDialogAtATime) {
    // -1 is no result of the dialog, so the 0 checked below proves that the inner call returned.
    int inner = -1;
    const int beeps = BeepCount();
    run([&inner, this](QDialog* d) {
        // Called while the outer dialog is up: it beeps and returns 0 at once, leaving the outer
        // one to be cancelled as usual.
        inner = RunTableDialog(table(), d);
        click(d, 2);
    });
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(BeepCount() - beeps, 1);
    EXPECT_EQ(ActiveTableDialog(), nullptr);
}

TEST_F(TableDialogTest, ItemsWithoutTheirControlAreReportedAndLeftOut) {
    std::int16_t x = 0;
    const DialogItem missing[] = {{999, 1, DI_INT, &x, 0, 9, 0, nullptr}};
    // Closes the dialog should it open without the missing control, so that the first call
    // returns.
    QTimer::singleShot(0, [] {
        if (QDialog* d = ActiveTableDialog()) d->reject();
    });
    EXPECT_EQ(RunTableDialog(MakeDialogTable("TABLETEST", missing), nullptr), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_CHECK_FORMAT});
    sink.shown.clear();
    // No timer is queued for this call, so it has to report the unknown template and return
    // without waiting for input.
    EXPECT_EQ(RunTableDialog(MakeDialogTable("NO_SUCH_TEMPLATE", missing), nullptr), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_CHECK_FORMAT});
}

// Starts from a table that passes, then breaks one item at a time and looks for the matching
// reason in the text.
TEST_F(TableDialogTest, CheckNamesWhatKeepsATableFromItsTemplate) {
    bind();
    std::string why;
    EXPECT_TRUE(CheckDialogTable(table(), why)) << why;

    struct Case {
        std::size_t index;
        DialogItem item;
        const char* why;
    };
    std::int16_t x = 0;
    char buf[4] = "";
    // The index says which item is replaced. The list case has -1 below its minimum of 0, the
    // radio case a group 119 to 120 that leaves out button 118, and the spin at index 0 has
    // nothing in front of it to step.
    const Case cases[] = {
        {1, {999, 1, DI_INT, &x, 0, 9, 0, nullptr}, "no such control"},
        {1, {101, 1, DI_CHECK, &x, 0, 1, 0, nullptr}, "not of the item's kind"},
        {1, {101, 1, 10, &x, 0, 1, 0, nullptr}, "no such kind"},
        {1, {101, 1, DI_INT, nullptr, 0, 9, 0, nullptr}, "no variable"},
        {2, {103, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr}, "not an up button"},
        {3, {102, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr}, "not a down button"},
        {0, {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr}, "no field before it"},
        {4, {104, 1, DI_TEXT, buf, 0, 0, 0, nullptr}, "without room"},
        {18, {118, 1, DI_RADIO, &x, 119, 120, 0, nullptr}, "outside its group"},
        {12, {112, 1, DI_LIST, &x, 0, -1, 0, MODES}, "empty list"},
    };
    for (const Case& c : cases) {
        // A fresh table for each case, so the one replaced item is the only thing to object to.
        bind();
        items_[c.index] = c.item;
        EXPECT_FALSE(CheckDialogTable(table(), why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.why << " -> " << why;
    }
    bind();
    items_[1].kind = DI_TEXT; // the spin after it has nothing to step now
    // The text item gets a length so that it passes by itself and the check goes on to the spin
    // behind it.
    items_[1].length = 5;
    EXPECT_FALSE(CheckDialogTable(table(), why));
    EXPECT_NE(why.find("no number or list field"), std::string::npos) << why;
    EXPECT_FALSE(CheckDialogTable(DialogTable{"NO_SUCH", 0, nullptr}, why));
}

} // namespace
} // namespace quavero
