// The program group: the commands the client sends, their quoting, and the
// menu files the server makes of them.
#include <gtest/gtest.h>

#include "install/fsops.h"
#include "install/progman.h"
#include "tmpdir.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Plays the server's side by noting each command and answering from its settings. A refused
// command is noted too, so the list ends with the one that was turned down.
struct Recorder : GroupServer {
    std::vector<std::string> commands;
    // Index of the command to refuse, counted from 0. The default is beyond any real index, so
    // nothing is refused.
    std::size_t nak_at = SIZE_MAX;
    bool started = true;
    bool start() override { return started; }
    bool execute(const std::string& c) override {
        commands.push_back(c);
        return commands.size() - 1 != nak_at;
    }
};

// Covers three kinds of item: one with its own icon, one without, and "gone", which has no entry
// in files. The third field of a file is the number of its directory in dirs.
Inf sample_inf(const std::string& group_file) {
    Inf inf;
    inf.has_group = true;
    inf.group_file = group_file;
    inf.group_name = "My (Group)";
    inf.dirs = {{1, "bin"}, {2, "share/icons"}};
    inf.files = {{"p", "prog", 1, 1}, {"i", "prog.svg", 2, 1}, {"t", "tool", 1, 1}};
    inf.items = {{"prog", "Prog, the first", "prog.svg", 2}, {"tool", "Tool", "", 0}, {"gone", "Gone", "", 0}};
    return inf;
}

// One directory comes without and one with a trailing slash, and the expected commands have a
// single slash in both cases. Both contain a space, which alone does not call for quotes.
std::string resolve(std::uint16_t n) { return n == 1 ? "/opt/a b/bin" : n == 2 ? "/opt/a b/share/icons/" : ""; }

TEST(Group, CommandsInOrderAndQuoted) {
    Recorder r;
    // "gone" is no file of the INF: a bare name (the desktop server refuses it).
    EXPECT_TRUE(register_group(sample_inf("G.GRP"), resolve, r, nullptr));
    // Names with a comma or parentheses are quoted, since these characters separate the parts of a
    // command. An item without an icon uses the program's path in its place, as Tool does.
    const std::vector<std::string> expected = {
        "[CreateGroup(\"My (Group)\",G.GRP)]",
        "[ShowGroup(\"My (Group)\",5)]",
        "[ReplaceItem(\"Prog, the first\")]",
        "[AddItem(/opt/a b/bin/prog,\"Prog, the first\",/opt/a b/share/icons/prog.svg,2)]",
        "[ReplaceItem(Tool)]",
        "[AddItem(/opt/a b/bin/tool,Tool,/opt/a b/bin/tool,0)]",
        "[ReplaceItem(Gone)]",
        "[AddItem(gone,Gone,gone,0)]",
    };
    EXPECT_EQ(r.commands, expected);
}

TEST(Group, StopsAtTheFirstRefusal) {
    Recorder r;
    // Index 3 comes after CreateGroup, ShowGroup and the first ReplaceItem, so exactly four
    // commands are recorded.
    r.nak_at = 3; // the first AddItem
    EXPECT_FALSE(register_group(sample_inf(""), resolve, r, nullptr));
    ASSERT_EQ(r.commands.size(), 4u);
    // No group file: the name alone, without a comma.
    EXPECT_EQ(r.commands[0], "[CreateGroup(\"My (Group)\")]");
    Recorder dead;
    dead.started = false;
    std::vector<std::string> log;
    // The server does not start, so nothing is sent, yet the log names the first command as
    // refused.
    EXPECT_FALSE(register_group(sample_inf(""), resolve, dead, [&](const std::string& l) { log.push_back(l); }));
    EXPECT_TRUE(dead.commands.empty());
    EXPECT_EQ(log, std::vector<std::string>{"NAK [CreateGroup(\"My (Group)\")]"});
}

TEST(Group, ArgumentsSurviveTheRoundTrip) {
    // Arguments that would be split, trimmed or lost without quoting: separators, brackets,
    // quotes, spaces at either end and an empty string.
    const std::vector<std::string> args = {"plain", "a,b", "(x)", "[y]", "say \"hi\"", " edge", "edge ", "",
                                           "/p/a b/c"};
    std::string command = "[AddItem(";
    for (std::size_t i = 0; i < args.size(); ++i) command += (i ? "," : "") + quote_argument(args[i]);
    command += ")]";
    std::string name;
    std::vector<std::string> back;
    ASSERT_TRUE(parse_command(command, name, back)) << command;
    EXPECT_EQ(name, "AddItem");
    EXPECT_EQ(back, args);
    // A quote inside a quoted argument is doubled, which lets the parser tell it from the closing
    // one.
    EXPECT_EQ(quote_argument("say \"hi\""), "\"say \"\"hi\"\"\"");
    // No brackets, a quote that is never closed, a quote in the middle of a bare argument, and no
    // parentheses.
    for (const char* bad : {"AddItem(x)", "[AddItem(\"x)]", "[AddItem(x\"y)]", "[AddItem x]"})
        EXPECT_FALSE(parse_command(bad, name, back)) << bad;
}

TEST(Group, NamesInFileNames) {
    EXPECT_EQ(encode_name("Quavero"), "Quavero");
    // Characters other than letters and digits become an underscore and two hex digits, a space
    // for example _20. Underscore and hyphen are encoded as well, so an encoded name cannot be
    // confused with an escape or with the hyphens that join group and item in a file name.
    EXPECT_EQ(encode_name("My App_1-x/y"), "My_20App_5F1_2Dx_2Fy");
    // Works byte by byte, so a character of two UTF-8 bytes gives two escapes.
    EXPECT_EQ(encode_name("\xc3\xa9"), "_C3_A9");
}

TEST(Group, ExecValues) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping in a desktop entry: quoting puts a backslash before $, a quote or a
    // backslash, and the string value then doubles each backslash. A dollar sign thus gets two in
    // front and one backslash becomes four. A percent sign is doubled because it would start a
    // field code, but needs no quotes.
    const Case cases[] = {
        {"/opt/q/bin/quavero", "/opt/q/bin/quavero"},
        {"/opt/a b/q", "\"/opt/a b/q\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/$x/q", "\"/opt/\\\\$x/q\""},
        {"/opt/\"q\"/x", "\"/opt/\\\\\"q\\\\\"/x\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec(c.path), c.exec) << c.path;
}

// tmp has to be declared before server, because members are built in that order and server takes
// its two directories from tmp.
struct Menus : ::testing::Test {
    test::TempDir tmp;
    DesktopMenuServer server{tmp / "data", tmp / "config"};
    bool send(const std::string& c) { return server.execute(c); }
};

TEST_F(Menus, GroupAndItemsBecomeMenuFiles) {
    test::write_file(tmp / "opt/icon.svg", "<svg/>");
    test::write_file(tmp / "opt/icon.ico", "ico");
    ASSERT_TRUE(server.start());
    // The second round repeats the same installation, which must replace the entries and not add
    // to them.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(send("[CreateGroup(My Group,MY.GRP)]"));
        EXPECT_TRUE(send("[ShowGroup(My Group,5)]"));
        EXPECT_TRUE(send("[ReplaceItem(Prog)]"));
        EXPECT_TRUE(send("[AddItem(" + tmp / "opt/prog" + ",Prog," + tmp / "opt/icon.svg" + ",0)]"));
        EXPECT_TRUE(send("[ReplaceItem(Other)]"));
        EXPECT_TRUE(send("[AddItem(" + tmp / "opt/other" + ",Other," + tmp / "opt/icon.ico" + ",0)]"));
    }
    // Installed twice, listed once.
    std::vector<std::string> apps;
    for (const auto& e : fs::directory_iterator(server.applications_dir())) apps.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(apps.begin(), apps.end());
    EXPECT_EQ(apps, (std::vector<std::string>{"pmgroup-My_20Group-Other.desktop", "pmgroup-My_20Group-Prog.desktop"}));
    const std::string prog = test::read_file(server.applications_dir() + "/pmgroup-My_20Group-Prog.desktop");
    EXPECT_NE(prog.find("\nExec=" + tmp / "opt/prog" + "\n"), std::string::npos) << prog;
    EXPECT_NE(prog.find("\nIcon=" + tmp / "opt/icon.svg" + "\n"), std::string::npos);
    // The working directory is the one that holds the program.
    EXPECT_NE(prog.find("\nPath=" + tmp / "opt" + "\n"), std::string::npos);
    // Only an icon the menus can show is named.
    EXPECT_EQ(test::read_file(server.applications_dir() + "/pmgroup-My_20Group-Other.desktop").find("Icon="),
              std::string::npos);
    const std::string menu = test::read_file(server.menus_dir() + "/pmgroup-My_20Group.menu");
    EXPECT_NE(menu.find("<Directory>pmgroup-My_20Group.directory</Directory>"), std::string::npos);
    // The first and the last match are at the same place, so the second round did not add another
    // entry.
    EXPECT_EQ(menu.find("<Filename>pmgroup-My_20Group-Prog.desktop</Filename>"),
              menu.rfind("<Filename>pmgroup-My_20Group-Prog.desktop</Filename>"));
    EXPECT_TRUE(fs::exists(server.directories_dir() + "/pmgroup-My_20Group.directory"));
    // Replacing an item removes it from the menu.
    EXPECT_TRUE(send("[ReplaceItem(Other)]"));
    EXPECT_EQ(test::read_file(server.menus_dir() + "/pmgroup-My_20Group.menu").find("Other"), std::string::npos);
}

TEST_F(Menus, RefusedCommands) {
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(send("[AddItem(/x/y,Y)]")); // no group yet
    EXPECT_TRUE(send("[CreateGroup(G)]"));
    // The program needs an absolute path, even with a group in place.
    EXPECT_FALSE(send("[AddItem(relative/prog,Y)]"));
    EXPECT_FALSE(send("[ShowGroup(Never Made,5)]"));
    // The group exists at this point; the command itself is not supported.
    EXPECT_FALSE(send("[DeleteGroup(G)]"));
    EXPECT_FALSE(send("[CreateGroup()]"));
    EXPECT_FALSE(send("not a command"));
    // Where the directories cannot be made, every command fails.
    test::write_file(tmp / "blocked", "a file");
    // A plain file stands where the data directory should be, so no directory can be made below
    // it.
    DesktopMenuServer blocked(tmp / "blocked", tmp / "config");
    EXPECT_FALSE(blocked.start());
    EXPECT_FALSE(blocked.execute("[CreateGroup(G)]"));
}

} // namespace
} // namespace install
