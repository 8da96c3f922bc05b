// The compiled-in dialog templates: each parses, builds and reaches every
// control by its id. With QUAVERO_SCREENSHOTS=DIR each one is also saved
// there as a PNG, to be looked at.
#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/dialog_template.h"
#include "shell/template_dialog.h"

namespace quavero {
namespace {

// Takes the compiled-in templates from source text to a live window: each source is parsed afresh
// for its error text, looked up as a ready template, then built into a dialog whose widgets are
// compared with the template's ids. The second test drives one such dialog by mouse and Escape, to
// tie button ids to the command signal and the result. The third gives the parser short texts,
// first faulty ones and then a good one, with no widgets involved.
TEST(DialogTemplates, EveryTemplateBuildsWithAllItsControls) {
    const std::vector<std::string> names = dialog_template_names();
    ASSERT_GE(names.size(), 28u);
    const char* shots = std::getenv("QUAVERO_SCREENSHOTS");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        DialogTemplate parsed;
        std::string error;
        ASSERT_TRUE(parse_dialog_template(dialog_template_source(name), parsed, error)) << error;
        EXPECT_EQ(parsed.name, name) << "a template is named after its file";
        const DialogTemplate* tpl = find_dialog_template(name);
        ASSERT_NE(tpl, nullptr);
        EXPECT_FALSE(tpl->caption.empty());
        ASSERT_FALSE(tpl->buttons.empty());
        EXPECT_TRUE(tpl->find(1) || tpl->find(2)) << "a way out: OK, Continue or Close";

        TemplateDialog dialog(name, nullptr);
        ASSERT_TRUE(dialog.valid());
        EXPECT_EQ(dialog.windowTitle().toStdString(), tpl->caption);
        for (int id : tpl->ids()) {
            QWidget* w = dialog.control(id);
            ASSERT_NE(w, nullptr) << "id " << id;
            // A control left without a parent would be a window of its own, so this shows that it
            // really sits inside the dialog.
            EXPECT_EQ(w->window(), &dialog);
        }
        for (const DialogControl& c : tpl->controls) {
            if (c.kind != ControlKind::Spin) continue;
            auto* up = dialog.control_as<QToolButton>(c.id);
            auto* down = dialog.control_as<QToolButton>(c.down_id);
            ASSERT_TRUE(up && down);
            // The field keeps the focus while its arrows are pressed and held.
            EXPECT_EQ(up->focusPolicy(), Qt::NoFocus);
            EXPECT_TRUE(up->autoRepeat() && down->autoRepeat());
            EXPECT_EQ(up->arrowType(), Qt::UpArrow);
            EXPECT_EQ(down->arrowType(), Qt::DownArrow);
        }
        // Each label with a mnemonic leads to a control.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // An ampersand in a label marks its Alt key, and Qt passes that key on to the label's
            // buddy; without a buddy the key would lead nowhere.
            if (label->text().contains('&')) {
                EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
            }
        }

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // isVisible is true only when the parents are shown too, so this has to follow show(), and
        // it also catches a control inside a hidden group.
        for (int id : tpl->ids()) EXPECT_TRUE(dialog.control(id)->isVisible()) << "id " << id;
        if (shots) {
            QDir().mkpath(shots);
            dialog.grab().save(QString::fromUtf8(shots) + "/" + QString::fromStdString(name) + ".png");
        }
    }
}

TEST(DialogTemplates, ButtonsEndTheDialogAndReportTheirIds) {
    TemplateDialog dialog("METER", nullptr);
    std::vector<int> commands;
    QObject::connect(&dialog, &TemplateDialog::command, [&](int id) { commands.push_back(id); });
    dialog.show();
    // Buttons 102 and 113 report their ids but leave the dialog open; Escape counts as command 2
    // and closes it with result 0, so the list ends as 102, 113, 2.
    QTest::mouseClick(dialog.control_as<QAbstractButton>(102), Qt::LeftButton);
    QTest::mouseClick(dialog.control_as<QAbstractButton>(113), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(commands, (std::vector<int>{102, 113, 2}));

    dialog.show();
    QTest::mouseClick(dialog.control_as<QAbstractButton>(1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(TemplateDialog("NO_SUCH", nullptr).valid());
}

TEST(DialogTemplates, ParserNamesTheLineOfAFault) {
    const std::pair<const char*, const char*> bad[] = {
        {"", "no DIALOG"},
        {"ROW", "expected DIALOG"},
        {"DIALOG X", "expected DIALOG"},
        {"DIALOG X \"x\"\nEDIT", "line 2: EDIT needs its id"},
        {"DIALOG X \"x\"\nEDIT 5\nCHECK 5 \"a\"", "line 3: id 5 given twice"},
        {"DIALOG X \"x\"\nSPIN 5 5", "id 5 given twice"},
        {"DIALOG X \"x\"\nEDIT 70000", "outside"},
        {"DIALOG X \"x\"\nGROUP \"g\"\nEDIT 1", "GROUP without its END"},
        {"DIALOG X \"x\"\nEND", "END without"},
        {"DIALOG X \"x\"\nGROUP \"g\"\nBUTTONS 1 \"OK\"\nEND", "inside a GROUP"},
        {"DIALOG X \"x\"\nBUTTONS 1", "pairs"},
        {"DIALOG X \"x\"\nBUTTONS 1 \"OK\"\nBUTTONS 2 \"Cancel\"", "second BUTTONS"},
        {"DIALOG X \"x\"\nLABEL \"open", "closing quote"},
        {"DIALOG X \"x\"\nEDIT 3 W=0", "attribute"},
        {"DIALOG X \"x\"\nEDIT 3 DEFAULT", "DEFAULT is for buttons"},
        {"DIALOG X \"x\"\nSLIDER 3", "unknown statement"},
        {"DIALOG X \"x\"\nLABEL \"&a\" FOR=9\nEDIT 8", "FOR=9 names no control"},
        {"DIALOG X \"x\"\nEDIT 8 FOR=8", "attribute"},
    };
    for (const auto& [text, why] : bad) {
        DialogTemplate t;
        std::string error;
        EXPECT_FALSE(parse_dialog_template(text, t, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }

    DialogTemplate t;
    std::string error;
    ASSERT_TRUE(parse_dialog_template("# c\nDIALOG X \"A b\" # c\nLABEL \"&N:\"\nEDIT 4 W=3 SPAN=2\nSPIN 5 6\n"
                                      "ROW\nGROUP \"G\"\n ROW\n ROW\n RADIO 7 \"r\"\nEND\nBUTTONS 1 \"OK\" 2 \"No\"",
                                      t, error))
        << error;
    EXPECT_EQ(t.caption, "A b");
    ASSERT_EQ(t.controls.size(), 5u);
    EXPECT_EQ(t.controls[1].span, 2);
    EXPECT_EQ(t.controls[2].column, 1); // the arrows share their field's cell
    EXPECT_EQ(t.controls[3].row, 1);
    EXPECT_EQ(t.controls[4].parent, 3);
    // Two ROWs open the group, yet the radio is in row 1: rows count from 0 inside a group, and
    // the first ROW of an empty group adds none.
    EXPECT_EQ(t.controls[4].row, 1);
    // Label and group have no id, the spin gives two, and the buttons follow the controls whatever
    // their numbers: 4, then 5 and 6, then 7, then 1 and 2.
    EXPECT_EQ(t.ids(), (std::vector<int>{4, 5, 6, 7, 1, 2}));
    // The text has no DEFAULT, so the first button becomes the default one.
    EXPECT_TRUE(t.buttons[0].is_default);
    EXPECT_FALSE(t.buttons[1].is_default);
}

} // namespace
} // namespace quavero
