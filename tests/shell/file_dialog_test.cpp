// The program's own file dialogs, driven through their widgets: the OK
// rules of open and save, filters in any case, directory changes and the
// caller's directory buffer.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/setup_file.h"
#include "shell/beep.h"
#include "shell/file_dialog.h"
#include "tests/shell/config_fixture.h"

namespace quavero {
namespace {

namespace fs = std::filesystem;
using test::ConfigDir;

// The texts in row order, so comparing them checks the sorting as well as the contents.
std::vector<std::string> items(QListWidget* l) {
    std::vector<std::string> r;
    for (int i = 0; i < l->count(); ++i) r.push_back(l->item(i)->text().toStdString());
    return r;
}

int row_of(QListWidget* l, const std::string& text) {
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->text().toStdString() == text) return i;
    // No such entry. Tests use -1 to show that an entry is missing.
    return -1;
}

// Gives each test a small directory tree with names in mixed case, hidden entries and
// subdirectories, and checks that the process stays in its working directory.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = cfg.path("songs");
        fs::create_directories(root + "/sub/deeper");
        // Neither this directory nor .secret.sng appears in any expected list: hidden entries are
        // left out.
        fs::create_directories(root + "/.hidden");
        for (const char* f : {"SONG1.SNG", "b.sng", "tune.MID", "other.mid", "notes.txt", ".secret.sng"})
            test::write_text(root + "/" + f, "x");
        test::write_text(root + "/sub/inner.sng", "x");
        // `dir` is the buffer handed to the dialogs, which write to it; `root` stays fixed for
        // building the expected paths.
        dir = root;
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof buf));
        cwd = buf;
    }
    void TearDown() override {
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof buf));
        EXPECT_EQ(std::string(buf), cwd) << "a dialog changed the working directory";
    }
    // A click on a disabled button does nothing, so with an empty name this leaves the dialog as
    // it was.
    void ok(FileDialog& d) { d.control_as<QPushButton>(1)->click(); }
    void type(FileDialog& d, const std::string& text) { d.name_field()->setText(QString::fromStdString(text)); }

    ConfigDir cfg;
    std::string root, dir, cwd;
};

TEST_F(FileDialogTest, ListsMatchingFilesInAnyCaseAndTheDirectoriesWithBothDrives) {
    FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), "Open Song or MIDI File");
    // Sorted without regard to case: by bytes, "S" (0x53) would come before "b" (0x62) and
    // SONG1.SNG would be first.
    EXPECT_EQ(items(d.file_list()), (std::vector<std::string>{"b.sng", "SONG1.SNG"}));
    // The parent comes first, then the subdirectories, then the two "drives", root and home.
    EXPECT_EQ(items(d.dir_list()), (std::vector<std::string>{"[..]", "[sub]", "[/]", "[~]"}));
    // The full path is in the tool tip, so it can be read there whatever the label itself shows.
    EXPECT_EQ(d.control_as<QLabel>(472)->toolTip().toStdString(), root);
    EXPECT_EQ(d.name_field()->text().toStdString(), "*.SNG");
    EXPECT_TRUE(d.control_as<QRadioButton>(480)->isChecked());

    // The MIDI format radio button switches the filter.
    d.control_as<QRadioButton>(481)->click();
    EXPECT_EQ(items(d.file_list()), (std::vector<std::string>{"other.mid", "tune.MID"}));
    EXPECT_EQ(d.name_field()->text().toStdString(), "*.MID");
    EXPECT_FALSE(d.control_as<QRadioButton>(480)->isChecked());

    // A typed pattern is a new filter; the field shows the default one again.
    d.control_as<QRadioButton>(480)->click();
    type(d, "*.txt");
    ok(d);
    // OK on a pattern only filters the list; the dialog stays open.
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(items(d.file_list()), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(d.name_field()->text().toStdString(), "*.SNG");
}

TEST_F(FileDialogTest, OkIsEnabledExactlyWhileTheNameIsNotEmpty) {
    FileDialog d(FileDialogKind::Open, "*.CFG", QStringLiteral("Open Configuration File"), "", &dir, nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), "Open Configuration File");
    auto* button = d.control_as<QPushButton>(1);
    // The field starts with the filter in it, so OK is enabled before anything is typed.
    EXPECT_TRUE(button->isEnabled());
    type(d, "");
    EXPECT_FALSE(button->isEnabled());
    type(d, "x");
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(FileDialogTest, OpenFindsTheNameWithTheDefaultExtensionAndBeepsForAMissingFile) {
    // "b" shows the order of the search: b.SNG is not there, so the lower case b.sng is taken.
    // "notes" is refused although notes.txt exists, since only the filter's extension is tried.
    struct Case {
        const char* typed;
        bool accepted;
        const char* name;
        const char* file;
    } cases[] = {
        {"SONG1", true, "SONG1.SNG", "SONG1.SNG"}, // the extension as the filter writes it
        {"b", true, "b.sng", "b.sng"},             // appended in lower case
        {"b.sng", true, "b.sng", "b.sng"},
        {"sub/inner", true, "sub/inner.sng", "sub/inner.sng"},
        {"nothing", false, "", ""},
        {"notes", false, "", ""},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so that result 0 means this name was refused and not left
        // over.
        FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
        // The count runs on through the whole process, so only the difference belongs to this
        // case.
        const int beeps = BeepCount();
        type(d, c.typed);
        ok(d);
        EXPECT_EQ(d.result(), c.accepted ? 1 : 0) << c.typed;
        EXPECT_EQ(BeepCount() - beeps, c.accepted ? 0 : 1) << c.typed;
        if (!c.accepted) continue;
        // The name keeps the directory part as typed, while the path is absolute: "sub/inner"
        // gives sub/inner.sng and root + "/sub/inner.sng".
        EXPECT_EQ(d.choice().name, c.name);
        EXPECT_EQ(d.choice().path, root + "/" + c.file);
    }
}

TEST_F(FileDialogTest, DirectoryChangesRefillTheListsAndReachTheCallersBuffer) {
    {
        FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
        // Selecting an entry offers it with the default filter.
        d.dir_list()->setCurrentRow(row_of(d.dir_list(), "[sub]"));
        // The brackets are only for show: "[sub]" is offered as "sub/" with the filter after it.
        // The dialog has not moved there yet.
        EXPECT_EQ(d.name_field()->text().toStdString(), "sub/*.SNG");
        d.enter_dir_entry(row_of(d.dir_list(), "[sub]"));
        EXPECT_EQ(d.current_dir(), root + "/sub");
        EXPECT_EQ(items(d.file_list()), std::vector<std::string>{"inner.sng"});
        EXPECT_EQ(items(d.dir_list()), (std::vector<std::string>{"[..]", "[deeper]", "[/]", "[~]"}));
        EXPECT_EQ(d.name_field()->text().toStdString(), "*.SNG");
        // The buffer follows at once, while the dialog is still open, which is why Cancel below
        // cannot take it back.
        EXPECT_EQ(dir, root + "/sub");
        d.control_as<QPushButton>(2)->click(); // Cancel keeps the directory the user went to
    }
    {
        FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
        // The next dialog starts from the buffer, where the cancelled one left it.
        EXPECT_EQ(d.current_dir(), root + "/sub");
        // A pattern with a directory part goes there; "[/]" is the root.
        type(d, "../*.mid");
        // From root/sub the ".." leads to root and "*.mid" becomes the filter there, which also
        // matches tune.MID.
        ok(d);
        EXPECT_EQ(d.current_dir(), root);
        EXPECT_EQ(items(d.file_list()), (std::vector<std::string>{"other.mid", "tune.MID"}));
        d.enter_dir_entry(row_of(d.dir_list(), "[/]"));
        EXPECT_EQ(d.current_dir(), "/");
        EXPECT_EQ(row_of(d.dir_list(), "[..]"), -1) << "no [..] at the root";
        EXPECT_NE(row_of(d.dir_list(), "[usr]"), -1);
        // Typing a directory's name and OK goes into it.
        type(d, root + "/sub");
        ok(d);
        // A directory is no choice of a file, so the dialog is not accepted.
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(d.current_dir(), root + "/sub");
    }
    // A directory that is gone starts in the working directory.
    std::string gone = root + "/removed";
    FileDialog d(FileDialogKind::Open, "*.LAY", QString(), "", &gone, nullptr);
    // The fallback is the working directory, not the nearest parent that still exists: `root` is
    // there, yet it is not used.
    EXPECT_EQ(d.current_dir(), cwd);
}

TEST_F(FileDialogTest, SaveAppendsALowerCaseExtensionAndLeavesNoFileBehind) {
    FileDialog d(FileDialogKind::SongSave, "*.SNG", QString(), "", &dir, nullptr);
    type(d, "NEWSONG");
    ok(d);
    ASSERT_EQ(d.result(), 1);
    // The filter is written in upper case, but a new file gets ".sng".
    EXPECT_EQ(d.choice().name, "NEWSONG.sng");
    EXPECT_EQ(d.choice().path, root + "/NEWSONG.sng");
    EXPECT_FALSE(d.choice().exists);
    // Accepting a name only chooses it. Whatever the dialog does to find out whether it can be
    // written must leave no empty file.
    EXPECT_FALSE(fs::exists(root + "/NEWSONG.sng"));

    // A name with an extension keeps it, so tune.MID gets no ".sng" even under the *.SNG filter.
    // Refused are a missing directory, a name that ends in a slash, and places without write
    // permission.
    struct Case {
        std::string typed;
        bool accepted;
        bool exists;
        std::string path;
    } cases[] = {
        {"b.sng", true, true, root + "/b.sng"},
        {"tune.MID", true, true, root + "/tune.MID"},
        {"sub/x", true, false, root + "/sub/x.sng"},
        {"nodir/x", false, false, ""},
        {"sub/", false, false, ""},
        {"readonly.sng", false, false, ""},
        {"locked/x", false, false, ""},
    };
    test::write_text(root + "/readonly.sng", "x");
    fs::permissions(root + "/readonly.sng", fs::perms::owner_read);
    fs::create_directories(root + "/locked");
    // Read and execute without write: the directory can be entered and listed, but no file can be
    // created in it.
    fs::permissions(root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root_user = geteuid() == 0; // permissions do not stop root
    for (const Case& c : cases) {
        if (root_user && (c.typed == "readonly.sng" || c.typed == "locked/x")) continue;
        FileDialog s(FileDialogKind::Save, "*.SNG", QString(), "", &dir, nullptr);
        type(s, c.typed);
        ok(s);
        EXPECT_EQ(s.result(), c.accepted ? 1 : 0) << c.typed;
        if (!c.accepted) continue;
        // `exists` is what lets a caller ask before it replaces a file.
        EXPECT_EQ(s.choice().exists, c.exists) << c.typed;
        EXPECT_EQ(s.choice().path, c.path) << c.typed;
    }
    fs::permissions(root + "/locked", fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(root + "/sub/x.sng"));
}

TEST_F(FileDialogTest, AFileNameThatIsNotUtf8IsOpenedByItsBytes) {
    // The byte 0xE9 followed by a dot is not valid UTF-8, so turning the name into a QString and
    // back would give other bytes and a path that does not exist.
    const std::string odd = "caf\xE9.sng"; // Latin-1
    test::write_text(root + "/" + odd, "x");
    FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
    // The shown text cannot be relied on to find the row, so it is counted from its neighbour:
    // "caf..." sorts straight after b.sng.
    const int row = row_of(d.file_list(), "b.sng") + 1;
    d.file_list()->setCurrentRow(row);
    ok(d);
    ASSERT_EQ(d.result(), 1);
    EXPECT_EQ(d.choice().path, root + "/" + odd);
}

TEST_F(FileDialogTest, SongSaveStartsWithTheCurrentNameAndItsFormat) {
    // Another directory that exists, to show that the one in the current name wins over the
    // buffer.
    std::string elsewhere = cwd;
    FileDialog d(FileDialogKind::SongSave, "*.MID", QString(), root + "/sub/inner.mid", &elsewhere, nullptr);
    EXPECT_EQ(d.current_dir(), root + "/sub");
    // There is no inner.mid on the disk, only inner.sng; the name is offered all the same, as it
    // is for saving.
    EXPECT_EQ(d.name_field()->text().toStdString(), "inner.mid");
    EXPECT_TRUE(d.control_as<QRadioButton>(481)->isChecked());
    FileChoice out;
    file_dialog_runner = [](FileDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Save Song or MIDI File");
        // The filter comes from the extension of the current name, x.MID.
        EXPECT_EQ(dlg.shown_filter(), "*.MID");
        return 0;
    };
    EXPECT_EQ(SongSaveDialog(nullptr, "x.MID", out), 0);
    // This fixture's TearDown does not reset the runner, so the test does it itself.
    file_dialog_runner = nullptr;
}

TEST_F(FileDialogTest, SetupFileDirectoriesFitTheirFieldsAndFallBackWhenGone) {
    // The test's own directories have long names: these short ones fit.
    const std::string shorter = ::testing::TempDir() + "dirs";
    fs::create_directories(shorter + "/gone");
    // With the slash in front this makes 121 characters, too long for a directory field of the
    // setup.
    const std::string longer(120, 'd');
    dialog_dirs.songs = shorter;
    dialog_dirs.layouts = "/" + longer;
    dialog_dirs.mute_maps = shorter + "/gone";
    // Checks the test's own premise: were this path too long, it would come out empty and the
    // fallback below would be reached for the wrong reason.
    ASSERT_LT(dialog_dirs.mute_maps.size(), SETUP_DIR_LEN);
    DialogDirsToSetup();
    EXPECT_EQ(std::string(setup_dirs[0]), shorter);
    // A path that is too long is left out as a whole; cut short, it could name some other
    // directory.
    EXPECT_EQ(std::string(setup_dirs[1]), "");
    EXPECT_EQ(std::string(setup_dirs[2]), shorter + "/gone");
    // Removed between writing and reading the fields, so the setup names a directory that existed
    // only when it was stored.
    fs::remove_all(shorter + "/gone");
    DialogDirsFromSetup();
    EXPECT_EQ(dialog_dirs.songs, shorter);
    fs::remove_all(shorter);
    // An empty field falls back to the working directory, just as a directory that is gone does.
    EXPECT_EQ(dialog_dirs.layouts, cwd);
    EXPECT_EQ(dialog_dirs.mute_maps, cwd);
    // The working directory is kept whole, however long.
    InitDialogDirs();
    EXPECT_EQ(dialog_dirs.setups, cwd);
}

TEST(FilePaths, ResolveTakesHomeRootAndDots) {
    // Gives "~" a known meaning, whoever runs the test.
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(resolve_path("/a/b", "c.sng"), "/a/b/c.sng");
    // The ".." takes off the last part of the base: /a/b/../c becomes /a/c.
    EXPECT_EQ(resolve_path("/a/b", "../c"), "/a/c");
    // An absolute name ignores the base, and "." parts drop out.
    EXPECT_EQ(resolve_path("/a/b", "/x/./y"), "/x/y");
    EXPECT_EQ(resolve_path("/a/b", "~/s.sng"), "/home/u/s.sng");
    // The root is its own parent, so ".." cannot climb above it.
    EXPECT_EQ(resolve_path("/", ".."), "/");
    EXPECT_EQ(resolve_path("/a", "~"), "/home/u");
}

} // namespace
} // namespace quavero
