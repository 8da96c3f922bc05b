// The installer's dialogs through a whole install, offscreen: each dialog is
// answered as a user would and saved as a picture (install-shots/ in the
// build tree) for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <set>

#include "install/meter.h"
#include "install/qt_frontend.h"
#include "tmpdir.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Accepts whatever it is sent, so the installation cannot fail at the program group, and keeps the
// commands to be counted.
struct AckAll : GroupServer {
    std::vector<std::string> commands;
    bool start() override { return true; }
    bool execute(const std::string& c) override {
        commands.push_back(c);
        return true;
    }
};

// Draws the widget into a picture, which works without a screen, and creates the directory first
// because saving would fail without it.
void shoot(QWidget* w, const char* name) {
    fs::create_directories(INSTALL_SHOT_DIR);
    EXPECT_TRUE(w->grab().save(QString::fromUtf8(INSTALL_SHOT_DIR) + "/" + name + ".png")) << name;
}

// Finds a button by its object name, such as "button1" for id 1. The result is null if there is
// none.
QPushButton* button(QWidget* w, int id) { return w->findChild<QPushButton*>(QStringLiteral("button%1").arg(id)); }

// run() blocks in one dialog after another, so a timer that fires inside their event loops plays
// the user. The checks after run() then confirm which dialogs appeared and what was installed.
TEST(InstallerDialogs, WholeInstall) {
    test::TempDir tmp;
    const std::string disk1 = tmp / "disk1", disk2 = tmp / "disk2", dest = tmp / "Quavero";
    test::write_file(disk1 + "/INSTALL.INF",
                     "[Application]\r\nAppName=Quavero\r\nDefDir=~/q\r\nDefPMGroup=Q.GRP,Quavero\r\n"
                     "[Disks]\r\n1=Quavero Disk 1\r\n2=Quavero Disk 2\r\n"
                     "[Dirs]\r\n0=.\r\n1=bin\r\n2=share/quavero\r\n"
                     "[Files]\r\nDemo song,demo.sng,2,1\r\nNotes,README.TXT,0,1\r\nThe sequencer,quavero,1,1\r\n"
                     "Music font,bravura.otf,2,2\r\n[PM Info]\r\nquavero,Quavero\r\n");
    test::write_file(disk1 + "/demo.sn_", "demo");
    test::write_file(disk1 + "/README.TX_", "Quavero\n=======\n\nLate breaking news: everything works.\n");
    test::write_file(disk1 + "/quaver_", "new program");
    test::write_file(disk2 + "/bravura.ot_", "font");
    test::write_file(dest + "/bin/quavero", "a newer program");
    // Five days ahead, so the installed program is newer than the source file just written and the
    // installer has to ask before replacing it.
    test::set_mtime(dest + "/bin/quavero", std::time(nullptr) + 5 * 86400);

    Options o;
    QtFrontend fe(o);
    std::set<std::string> seen;
    std::vector<std::string> boxes;
    double meter_at_disk = -1;
    QTimer pilot;
    // Runs every 5 ms and deals with at most one window per call.
    QObject::connect(&pilot, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            const std::string name = w->objectName().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                // No message box is expected. One that does appear is noted for the check at the
                // end and still answered, or run() would never return.
                boxes.push_back(name);
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                             : box->button(QMessageBox::No)->click();
                return;
            }
            // The status window stays open during the work and needs no answer. Other dialogs are
            // answered once, even if they are still visible at the next tick.
            if (name == "status" || seen.count(name)) continue;
            seen.insert(name);
            if (name == "welcome") {
                auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit101"));
                // The tilde in DefDir stands for the home directory given in the settings.
                EXPECT_EQ(edit->text().toStdString(), tmp / "home/q");
                // An empty destination must disable the button; typing a path enables it again for
                // the click below.
                edit->clear();
                EXPECT_FALSE(button(w, 1)->isEnabled());
                edit->setText(QString::fromStdString(dest));
                shoot(w, "welcome");
                button(w, 1)->click();
            } else if (name == "replace") {
                // Taken here because the status window is open behind this question.
                shoot(fe.status(), "status");
                EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("text100"))->text(), "quavero");
                shoot(w, "replace");
                button(w, 1)->click();
            } else if (name == "insertdisk") {
                // Read while the installer waits for the second disk; compared after the run.
                meter_at_disk = fe.status()->meter->fraction();
                EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("text102"))->text(), "Quavero Disk 2");
                w->findChild<QLineEdit*>(QStringLiteral("edit105"))->setText(QString::fromStdString(disk2));
                shoot(w, "insertdisk");
                button(w, 1)->click();
            } else if (name == "readme") {
                EXPECT_TRUE(w->findChild<QPlainTextEdit*>()->toPlainText().contains("Late breaking news"));
                shoot(w, "readme");
                button(w, 1)->click();
            }
            // Stops after one window, since a click may have closed or opened others and made this
            // list out of date.
            return;
        }
    });
    pilot.start(5);
    AckAll group;
    Settings s;
    s.source = disk1;
    s.home = tmp / "home";
    s.cwd = tmp.path();
    s.windows_dir = tmp / "config/quavero";
    s.system_dir = tmp / "data/quavero";
    s.group = &group;
    EXPECT_EQ(Installer(fe, s).run(), OUTCOME_OK);
    pilot.stop();
    EXPECT_EQ(seen, (std::set<std::string>{"welcome", "replace", "insertdisk", "readme"}));
    EXPECT_TRUE(boxes.empty());
    // Three of the four files are on disk 1, so 3 / 4 of the work is done when disk 2 is asked
    // for.
    EXPECT_DOUBLE_EQ(meter_at_disk, 0.75);
    EXPECT_EQ(test::read_file(dest + "/bin/quavero"), "new program");
    EXPECT_EQ(test::read_file(dest + "/share/quavero/bravura.otf"), "font");
    // CreateGroup and ShowGroup, then ReplaceItem and AddItem for the single item.
    EXPECT_EQ(group.commands.size(), 4u);
}

TEST(InstallerDialogs, MeterShares) {
    Meter m;
    EXPECT_EQ(m.fraction(), 0.0);
    m.setPosition(5); // no maximum yet: an empty bar, no division
    EXPECT_EQ(m.fraction(), 0.0);
    m.setMaximum(4);
    // The position of 5 is beyond the maximum of 4, so the share is held at 1 and not 1.25.
    EXPECT_EQ(m.fraction(), 1.0);
    m.setPosition(1);
    EXPECT_EQ(m.fraction(), 0.25);
    m.resize(200, 24);
    // Grabbing makes the meter paint itself once, so its drawing code is run as well.
    EXPECT_FALSE(m.grab().isNull());
}

TEST(InstallerDialogs, StatusCancelAsksFirst) {
    Options o;
    QtFrontend fe(o);
    fe.status_show("Quavero");
    EXPECT_FALSE(fe.poll_cancel());
    fe.status()->cancel->click();
    // Asking clears the request: one click gives true once and then false, so a cancel is not
    // handled twice.
    EXPECT_TRUE(fe.poll_cancel());
    EXPECT_FALSE(fe.poll_cancel());
    fe.status()->close(); // closing is a Cancel too, and the dialog stays
    EXPECT_TRUE(fe.poll_cancel());
    EXPECT_TRUE(fe.status()->isVisible());
    fe.status_hide();
}

} // namespace
} // namespace install

int main(int argc, char** argv) {
    // Lets the tests run without a display but respects a platform chosen in the environment. It
    // must come before QApplication, which reads the variable when it is built.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets may not be created before the application object exists, which is why the tests need
    // their own main.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
