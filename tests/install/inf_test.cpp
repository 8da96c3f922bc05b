// Reading INSTALL.INF: sections, fields, widths and capacities, refusals.
#include <gtest/gtest.h>

#include "install/inf.h"
#include "tmpdir.h"

namespace install {
namespace {

// A refusal is recorded with EXPECT_TRUE, so the caller carries on with whatever parse_inf left in
// inf. Starting line at -1 lets the failure text show when the parser reported no line at all.
Inf parse_ok(const std::string& text) {
    Inf inf;
    int line = -1;
    EXPECT_TRUE(parse_inf(text, inf, line)) << "line " << line;
    return inf;
}

// Gives 0 when the text is accepted, otherwise the line parse_inf blamed, counted from 1, so one
// number covers both results. On a refusal it also expects files and app_name to be empty: entries
// read before the bad line must not reach the caller.
int bad_line(const std::string& text) {
    Inf inf;
    int line = 0;
    if (parse_inf(text, inf, line)) return 0;
    EXPECT_TRUE(inf.files.empty() && inf.app_name.empty());
    return line;
}

// One text mixes CRLF and LF, padded lines, section and key names in odd case, an unknown section
// and a line with no equals sign. None of these may stop the parse or disturb the entries around
// them.
TEST(Inf, SectionsFieldsAndDecisions) {
    const std::string text =
        "; comment\r\n"
        "  [application]  \r\n"
        "AppName = Quavero \r\n"
        "defdir=~/.local/opt/quavero\n"
        "SpaceNeeded=12abc\r\n"
        "DefPMGroup=Only A Name\r\n"
        "WinExecProg=bin/quavero --x\r\n"
        "WinExecDir=3\r\n"
        "[Disks]\r\n"
        "1 = First disk\r\n"
        "no equals sign here\r\n"
        "[Unknown]\r\n"
        "anything=at all\r\n"
        "[DIRS]\r\n"
        "0=.\r\n"
        "3=share\\quavero\\\\fonts\r\n"
        "[files]\r\n"
        "Program, quavero, 0, 1, extra, fields\r\n"
        "Short line, short\r\n"
        "[PM Info]\r\n"
        "quavero,Quavero\r\n"
        "[WIN.INI Info]\r\n"
        "Sec, Key, a, value, with commas\r\n"
        "[End]\r\n"
        "[Files]\r\n"
        "After end,after,0,1\r\n";
    const Inf inf = parse_ok(text);
    EXPECT_EQ(inf.app_name, "Quavero");
    EXPECT_EQ(inf.def_dir, "~/.local/opt/quavero");
    EXPECT_EQ(inf.space_needed, 12u);
    EXPECT_TRUE(inf.has_group);
    EXPECT_EQ(inf.group_file, "");
    EXPECT_EQ(inf.group_name, "Only A Name");
    EXPECT_EQ(inf.exec_prog, "bin/quavero --x");
    EXPECT_TRUE(inf.has_exec_dir);
    EXPECT_EQ(inf.exec_dir, 3);
    ASSERT_EQ(inf.disks.size(), 1u);
    EXPECT_EQ(inf.disks[0].description, "First disk");
    ASSERT_EQ(inf.dirs.size(), 2u);
    EXPECT_EQ(inf.dirs[1].path, "share/quavero//fonts");
    // The text holds three [Files] lines, but the third follows [End], where reading stops. The
    // short line still counts, with its missing directory and disk taken as 0.
    ASSERT_EQ(inf.files.size(), 2u);
    EXPECT_EQ(inf.files[0].name, "quavero");
    EXPECT_EQ(inf.files[1].name, "short");
    EXPECT_EQ(inf.files[1].dir, 0);
    EXPECT_EQ(inf.files[1].disk, 0);
    ASSERT_EQ(inf.items.size(), 1u);
    EXPECT_EQ(inf.items[0].icon_file, "");
    EXPECT_EQ(inf.items[0].icon_index, 0);
    ASSERT_EQ(inf.win_ini.size(), 1u);
    // Only the first two commas split the line; the rest belong to the value.
    EXPECT_EQ(inf.win_ini[0].value, "a, value, with commas");
    EXPECT_EQ(inf.file("QUAVERO"), &inf.files[0]);
    install::test::save_seed("inf", "full.inf", text);
}

TEST(Inf, NoEndAndNoGroup) {
    // The last line has neither a newline nor an [End] after it and must still be read.
    const Inf inf = parse_ok("[Files]\nA,a,0,1");
    EXPECT_EQ(inf.files.size(), 1u);
    EXPECT_FALSE(inf.has_group);
    EXPECT_EQ(parse_ok("[Application]\nSpaceNeeded=x\n").space_needed, 0u);
}

TEST(Inf, WidthsAtAndPastTheirLimits) {
    const auto s = [](std::size_t n) { return std::string(n, 'a'); };
    // Text fields step by one character, numbers by one in value: 4294967295 is the largest 32-bit
    // value and 65535 the largest 16-bit one, and the next is refused instead of wrapping to 0.
    struct Case {
        std::string section, at, past;
    };
    // Each line at its width is read; one character more is refused.
    const Case cases[] = {
        {"[Application]", "DefDir=" + s(65), "DefDir=" + s(66)},
        {"[Application]", "WinExecProg=" + s(79), "WinExecProg=" + s(80)},
        {"[Application]", "DefPMGroup=" + s(13) + ",G", "DefPMGroup=" + s(14) + ",G"},
        {"[Application]", "SpaceNeeded=4294967295", "SpaceNeeded=4294967296"},
        {"[Application]", "WinExecDir=65535", "WinExecDir=65536"},
        {"[Dirs]", "65535=" + s(29), "1=" + s(30)},
        {"[Dirs]", "1=x", "65536=x"},
        {"[Files]", "d," + s(13) + ",0,1", "d," + s(14) + ",0,1"},
        {"[Files]", "d,n,65535,65535", "d,n,0,65536"},
        {"[PM Info]", s(13) + ",d," + s(13) + ",65535", s(13) + ",d," + s(14) + ",0"},
        {"[WIN.INI Info]", s(39) + "," + s(39) + "," + s(79), s(40) + ",k,v"},
        {"[WIN.INI Info]", "s,k," + s(79), "s," + s(40) + ",v"},
        {"[SYSTEM.INI Info]", "s,k," + s(79), "s,k," + s(80)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bad_line(c.section + "\n" + c.at + "\n"), 0) << c.at;
        // The leading comment counts as a line: comment 1, section 2, offending entry 3. The
        // answer 3 therefore shows that the entry was blamed, not its section.
        EXPECT_EQ(bad_line("; x\n" + c.section + "\n" + c.past + "\n"), 3) << c.past;
    }
}

TEST(Inf, DisplayTextsAreCutByCharacters) {
    const std::string e = "\xc3\xa9"; // é
    std::string long_name;
    // 45 characters of two bytes each make 90 bytes, so a cut counted in bytes would give a
    // different length from one counted in characters.
    for (int i = 0; i < 45; ++i) long_name += e;
    const Inf inf = parse_ok("[Application]\nAppName=" + long_name + "\nDefPMGroup=g.grp," + long_name +
                             "\n[Disks]\n1=" + std::string(60, 'd') + "\n[Files]\n" + std::string(60, 'f') +
                             ",n,0,1\n[PM Info]\nn," + long_name + "\n");
    EXPECT_EQ(char_count(inf.app_name), 39u);
    EXPECT_EQ(inf.app_name.size(), 78u);
    EXPECT_EQ(char_count(inf.group_name), 29u);
    EXPECT_EQ(inf.disks[0].description.size(), 49u);
    EXPECT_EQ(inf.files[0].description.size(), 49u);
    EXPECT_EQ(char_count(inf.items[0].description), 29u);
    // An invalid byte is a Latin-1 character.
    EXPECT_EQ(parse_ok("[Application]\nAppName=Caf\xe9\n").app_name, "Caf\xc3\xa9");
}

TEST(Inf, CapacitiesAtAndPastTheirLimits) {
    struct Case {
        const char* section;
        std::size_t capacity;
        std::string (*line)(std::size_t);
    };
    const Case cases[] = {
        {"[Disks]", 10, [](std::size_t i) { return std::to_string(i) + "=d"; }},
        {"[Dirs]", 30, [](std::size_t i) { return std::to_string(i) + "=dir"; }},
        {"[Files]", 200, [](std::size_t i) { return "d,f" + std::to_string(i) + ",0,1"; }},
        {"[PM Info]", 20, [](std::size_t i) { return "f" + std::to_string(i) + ",d"; }},
        {"[WIN.INI Info]", 50, [](std::size_t i) { return "s,k" + std::to_string(i) + ",v"; }},
        {"[SYSTEM.INI Info]", 51, [](std::size_t i) { return "s,k" + std::to_string(i) + ",v"; }},
    };
    for (const auto& c : cases) {
        std::string text = std::string(c.section) + "\n";
        for (std::size_t i = 0; i < c.capacity; ++i) text += c.line(i) + "\n";
        EXPECT_EQ(bad_line(text), 0) << c.section;
        EXPECT_EQ(bad_line(text + c.line(c.capacity) + "\n"), static_cast<int>(c.capacity) + 2) << c.section;
    }
}

TEST(Inf, PathsAndNamesThatLeaveTheTreeAreRefused) {
    // Where a hex escape stands before other text, the next character must not be a hex digit or
    // it would join the escape: "\x01z" is byte 1 and then z.
    const char* bad[] = {
        "[Dirs]\n2=A\\..\\..\\x\n", "[Dirs]\n2=a/../b\n", "[Dirs]\n2=..\\x\\..\n" /* begins with "." */,
        "[Dirs]\n2=C:\\x\n",        "[Dirs]\n2=a\x01z\n", "[Files]\nd,a/b,0,1\n",
        "[Files]\nd,a\\b,0,1\n",    "[Files]\nd,..,0,1\n", "[Files]\nd,.,0,1\n",
        "[Files]\nd,a:b,0,1\n",     "[Files]\nd,,0,1\n",   "[Files]\nd,a\x7f,0,1\n",
        "[PM Info]\n,desc\n",       "[PM Info]\nf,d,../i.png\n", "[WIN.INI Info]\ns],k,v\n",
        "[WIN.INI Info]\ns,k=x,v\n", "[WIN.INI Info]\n,k,v\n",
    };
    for (const char* text : bad) {
        const bool dot_first = std::string(text).find("2=..") != std::string::npos;
        // A path beginning with "." is the destination itself: harmless.
        EXPECT_EQ(bad_line(text), dot_first ? 0 : 2) << text;
    }
    // A leading separator or empty parts stay below the destination.
    EXPECT_EQ(parse_ok("[Dirs]\n1=\\bin\\\\x\n").dirs[0].path, "/bin//x");
}

} // namespace
} // namespace install
