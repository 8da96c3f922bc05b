// The INI reader and writer, and the XDG configuration directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/paths.h"

namespace quavero {
namespace {

TEST(Ini, ReadsSectionsKeysAndComments) {
    std::vector<IniProblem> problems;
    const IniFile ini = IniFile::parse(
        "; comment\n[Driver]\nbackends = synth, jack\n# other\n  Gain=0.5  \r\nnot a line\n[x\nkey = 1\n"
        "[driver]\nGAIN = 0.7\n",
        &problems);
    EXPECT_EQ(ini.get("driver", "BACKENDS"), "synth, jack");
    EXPECT_EQ(ini.get("DRIVER", "gain"), "0.7"); // the later value wins, sections merge
    EXPECT_EQ(ini.line_of("driver", "gain"), 10);
    EXPECT_FALSE(ini.get("driver", "none"));
    // A key under a broken header is reported and not filed under the name that the header seemed
    // to give.
    EXPECT_FALSE(ini.get("x", "key"));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].line, 6);
    EXPECT_EQ(problems[1].line, 7);
    EXPECT_EQ(problems[2].line, 8); // a key after a broken section header
}

TEST(Ini, WholeNumbersOutsideTheirRangeGiveTheFallback) {
    // The four bad cases are trailing text, a number too large for an integer, one below the range
    // and a missing key. Each gives the fallback 5; -3 is not clamped to 0.
    const IniFile ini = IniFile::parse("[s]\na = 12\nb = 12x\nc = 99999999999999999999\nd = -3\n");
    EXPECT_EQ(ini.get_int("s", "a", 5, 0, 100), 12);
    EXPECT_EQ(ini.get_int("s", "b", 5, 0, 100), 5);
    EXPECT_EQ(ini.get_int("s", "c", 5, 0, 100), 5);
    EXPECT_EQ(ini.get_int("s", "d", 5, 0, 100), 5);
    EXPECT_EQ(ini.get_int("s", "e", 5, 0, 100), 5);
}

TEST(Ini, SavesAndLoadsAgainAndAFailedSaveKeepsTheOldFile) {
    const std::string path = ::testing::TempDir() + "quavero_ini_test.ini";
    IniFile a;
    a.set("one", "k", "v");
    // Only the first equals sign separates key from value, so this value must come back whole.
    a.set("two", "k", "w = x");
    // Keys match without regard to case, so this replaces the value of k and adds no second entry.
    a.set("one", "K", "v2");
    ASSERT_TRUE(a.save(path));
    auto b = IniFile::load(path);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get("one", "k"), "v2");
    EXPECT_EQ(b->get("two", "k"), "w = x");
    EXPECT_EQ(b->text(), a.text());
    // The directory does not exist, so neither a temporary file nor the target can be created, and
    // save must return false.
    EXPECT_FALSE(a.save("/nonexistent-dir/x.ini"));
    EXPECT_FALSE(IniFile::load("/nonexistent-dir/x.ini"));
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// readdir gives names in no set order; the set sorts them for the comparison. A directory that
// cannot be opened gives an empty set.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..") names.insert(n);
        closedir(d);
    }
    return names;
}

// The old writer used a fixed "NAME.tmp" beside the file: a link of that name
// sent the settings elsewhere, and a link to the settings was replaced by a
// plain file.
TEST(Ini, SaveFollowsALinkToTheFileAndNeverWritesThroughAFixedTemporaryName) {
    const std::string dir = ::testing::TempDir() + "ini_links";
    // Leftovers of an interrupted run would make symlink fail, so the directory is emptied first.
    // The quotes keep a path with spaces in one piece.
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    { std::ofstream(dir + "/victim") << "keep"; }
    // Anything written to the fixed temporary name would pass through this link and change victim.
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/quavero.ini.tmp").c_str()), 0);
    // The target is relative to the link's directory and does not exist yet, so save has to
    // resolve it there and create it.
    ASSERT_EQ(symlink("real.ini", (dir + "/quavero.ini").c_str()), 0);
    IniFile a;
    a.set("USER", "AUTOSAVE", "1");
    ASSERT_TRUE(a.save(dir + "/quavero.ini"));
    EXPECT_EQ(file_text(dir + "/victim"), "keep");
    // readlink adds no terminating zero; the zeroed buffer and the spare last byte supply it.
    char link[64] = {};
    ASSERT_GT(readlink((dir + "/quavero.ini").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "real.ini");
    EXPECT_EQ(file_text(dir + "/real.ini"), a.text());
    // The exact set also shows that save left no temporary file of its own behind.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"quavero.ini", "quavero.ini.tmp", "real.ini", "victim"}));
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(Paths, ConfigDirFollowsXdg) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. The pointer itself
    // is afterwards only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old_xdg ? old_xdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(config_dir(), "/tmp/cfg/quavero");
    setenv("XDG_CONFIG_HOME", "relative/dir", 1); // ignored, as the rules say
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(config_dir(), "/home/someone/.config/quavero");
    if (old_xdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    const std::string dir = ::testing::TempDir() + "quavero_paths/a/b";
    EXPECT_TRUE(make_dirs(dir));
    // Directories that already exist count as success.
    EXPECT_TRUE(make_dirs(dir));
    // The unnamed stream is closed at the end of the statement, so the plain file exists when the
    // next line tries to make a directory below it.
    std::ofstream(::testing::TempDir() + "quavero_paths/file") << "x";
    EXPECT_FALSE(make_dirs(::testing::TempDir() + "quavero_paths/file/sub"));
}

TEST(Paths, DataDirIsBesideTheExecutableUnlessOverridden) {
    const char* old = std::getenv("QUAVERO_DATA_DIR");
    const std::string saved = old ? old : "";
    unsetenv("QUAVERO_DATA_DIR");
    // Test programs live in the build tree's bin/, as the programs do.
    const std::string exe = executable_dir();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.substr(exe.rfind('/')), "/bin");
    // The last path part is cut off, so a program in /b/bin finds its data in /b/share/quavero.
    const std::string expected = exe.substr(0, exe.rfind('/')) + "/share/quavero";
    EXPECT_EQ(data_dir(), expected);
    setenv("QUAVERO_DATA_DIR", "", 1); // empty counts as unset
    EXPECT_EQ(data_dir(), expected);
    // Trailing slashes are dropped, yet the root alone must stay as it is, or it would become an
    // empty path.
    setenv("QUAVERO_DATA_DIR", "/opt/q/data//", 1);
    EXPECT_EQ(data_dir(), "/opt/q/data");
    setenv("QUAVERO_DATA_DIR", "/", 1);
    EXPECT_EQ(data_dir(), "/");
    if (old) setenv("QUAVERO_DATA_DIR", saved.c_str(), 1);
    else unsetenv("QUAVERO_DATA_DIR");
}

} // namespace
} // namespace quavero
