// The install sequence against a scripted front end: disks, replace rules,
// errors and their answers, links, INI entries, the group, the last program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "install/fsops.h"
#include "install/installer.h"
#include "script.h"
#include "tmpdir.h"

namespace install {
namespace {

namespace fs = std::filesystem;

struct RecordingServer : GroupServer {
    std::vector<std::string> commands;
    std::size_t nak_from = SIZE_MAX; // commands from this index on fail
    bool start() override { return true; }
    bool execute(const std::string& c) override {
        commands.push_back(c);
        // The command is already stored, so size() is its index plus one: with nak_from 0 the
        // first gives 1 <= 0 and fails, with 2 the third is the first to fail.
        return commands.size() <= nak_from;
    }
};

// In [Dirs], "#" stands for the windows directory and a leading "$" for the system directory,
// whatever follows it. Stray names directory 9, which has no entry, and Library lies on the second
// disk, which forces one disk change.
const char* DEFAULT_INF =
    "[Application]\r\n"
    "AppName=Test App\r\n"
    "DefDir=C:\\APP\\SUB\r\n"
    "DefPMGroup=TEST.GRP,Test\r\n"
    "[Disks]\r\n"
    "1=Disk One\r\n"
    "2=Disk Two\r\n"
    "[Dirs]\r\n"
    "0=.\r\n"
    "1=bin\r\n"
    "2=#\r\n"
    "3=$anything\r\n"
    "[Files]\r\n"
    "Program,prog,1,1\r\n"
    "Data,data.txt,0,1\r\n"
    "Config,conf.ini,2,1\r\n"
    "Stray,stray.dat,9,1\r\n"
    "Library,lib.dat,3,2\r\n"
    "[PM Info]\r\n"
    "prog,Program\r\n"
    "[End]\r\n";

// Local noon of a day well in the past, so that a minute later is the same day.
time_t noon() {
    std::tm tm{};
    tm.tm_year = 120;
    tm.tm_mon = 5;
    tm.tm_mday = 10;
    tm.tm_hour = 12;
    // -1 makes mktime work out whether daylight time applies, so the result is noon on the local
    // clock.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// tmp comes first because the paths below are built from it, and members are initialised in order.
// A test may call run() again: the files, group and spawned carry over, and it must replace fe or
// group itself when it needs them empty.
struct Sequence : ::testing::Test {
    test::TempDir tmp;
    std::string disk1 = tmp / "disk1", disk2 = tmp / "disk2", dest = tmp / "dest";
    std::string win = tmp / "config/quavero", sys = tmp / "data/quavero", home = tmp / "home";
    test::ScriptedFrontend fe;
    RecordingServer group;
    std::vector<std::string> spawned;
    bool use_default_server = false;

    void SetUp() override {
        fs::create_directories(disk1);
        fs::create_directories(disk2);
        fs::create_directories(home);
        inf(DEFAULT_INF);
        for (const char* f : {"prog", "data.txt", "conf.ini", "stray.dat"}) put(disk1, f, std::string("content of ") + f);
        put(disk2, "lib.dat", "the library");
        ::chmod((disk1 + "/" + source_name("prog")).c_str(), 0777);
        fe.welcome_answers = {dest + "/"};
        fe.disk_answers = {disk2};
    }
    void inf(const std::string& text) { test::write_file(disk1 + "/INSTALL.INF", text); }
    // The file is stored under source_name(name), so "data.txt" becomes "data.tx_". The date is
    // set after writing, since writing would reset it, and it defaults to noon() because the
    // replace rule compares days.
    void put(const std::string& disk, const std::string& name, const std::string& content, time_t t = noon()) {
        const std::string p = disk + "/" + source_name(name);
        test::write_file(p, content);
        test::set_mtime(p, t);
    }
    // Both INI directories point below tmp, so no run touches the user's own settings. Settings
    // and Installer are new on every call.
    int run() {
        Settings s;
        s.source = disk1;
        s.home = home;
        s.cwd = tmp.path();
        s.windows_dir = win;
        s.system_dir = sys;
        s.group = &group;
        // Nothing is started: the program and its working directory are noted, the arguments
        // dropped.
        s.spawn = [this](const std::string& p, const std::vector<std::string>&, const std::string& dir) {
            spawned.push_back(p + " in " + dir);
            return true;
        };
        return Installer(fe, s).run();
    }
    // Temporaries of the copy or the INI writer left anywhere.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.path().filename().string().starts_with(".")) out.push_back(e.path().string());
        return out;
    }
};

TEST_F(Sequence, WholeInstallOverTwoDisks) {
    const std::string packed = test::mscompress(tmp, std::string(5000, 'x') + "compressed data");
    ASSERT_FALSE(packed.empty());
    test::write_file(disk1 + "/data.tx_", packed);
    test::set_mtime(disk1 + "/data.tx_", noon());
    fe.welcome_answers = {dest + "//"};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_INSTALLED_ADDED});
    EXPECT_EQ(test::read_file(dest + "/bin/prog"), "content of prog");
    EXPECT_EQ(test::read_file(dest + "/data.txt"), std::string(5000, 'x') + "compressed data");
    EXPECT_EQ(test::read_file(win + "/conf.ini"), "content of conf.ini");
    EXPECT_EQ(test::read_file(sys + "/lib.dat"), "the library");
    // A [Dirs] number that is not there is the destination.
    EXPECT_EQ(test::read_file(dest + "/stray.dat"), "content of stray.dat");
    const FileInfo prog = file_info(dest + "/bin/prog");
    // The source was made 0777; write permission for group and others is taken away.
    EXPECT_EQ(prog.mode, 0755u);
    EXPECT_EQ(prog.mtime, noon());
    EXPECT_EQ(fe.disks_asked, std::vector<std::string>{"Disk Two"});
    EXPECT_EQ(fe.traces.front(), "dir " + dest);
    EXPECT_EQ(fe.meter_max, 5u);
    EXPECT_EQ(fe.meter_pos, 5u);
    ASSERT_EQ(group.commands.size(), 4u);
    EXPECT_EQ(group.commands[0], "[CreateGroup(Test,TEST.GRP)]");
    // The bare name "prog" from [PM Info] is resolved through its [Files] entry to bin. With no
    // icon given, the program's own path and index 0 fill those fields.
    EXPECT_EQ(group.commands[3], "[AddItem(" + dest + "/bin/prog,Program," + dest + "/bin/prog,0)]");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Sequence, DefDirLiesUnderHome) {
    fe.welcome_answers = {"QUIT"};
    std::string seen;
    // ScriptedFrontend does not record the preset it is offered, so this override copies it out
    // and then quits by returning false.
    struct Peek : test::ScriptedFrontend {
        std::string* seen;
        bool welcome(const std::string&, std::string& d) override {
            *seen = d;
            return false;
        }
    } peek;
    peek.seen = &seen;
    Settings s;
    s.source = disk1;
    s.home = home;
    s.cwd = tmp.path();
    EXPECT_EQ(Installer(peek, s).run(), OUTCOME_NOT_INSTALLED);
    // The drive letter is dropped and the rest of the INF's DefDir goes below home, with
    // backslashes turned into slashes.
    EXPECT_EQ(seen, home + "/APP/SUB");
    EXPECT_EQ(default_destination("~/.local/opt/q", "/h"), "/h/.local/opt/q");
    EXPECT_EQ(default_destination("\\\\x\\y", "/h"), "/h/x/y");
    EXPECT_EQ(qualify_destination("rel/dir", "/h", "/w", true), "/h/rel/dir");
    EXPECT_EQ(qualify_destination("rel/dir", "/h", "/w", false), "/w/rel/dir");
    EXPECT_EQ(qualify_destination("/abs/dir/", "/h", "/w", false), "/abs/dir");
    EXPECT_EQ(source_name("APP.EXE"), "APP.EX_");
    // The last character gives way to "_" unless it is the dot, which is kept: "prog" becomes
    // "pro_" but "README." becomes "README._".
    EXPECT_EQ(source_name("README."), "README._");
}

TEST_F(Sequence, SourceNamesIgnoreCaseWhenNotExact) {
    // source_name("prog") is "pro_", so after the rename only a search that ignores case can find
    // the file.
    fs::rename(disk1 + "/pro_", disk1 + "/PRO_");
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(test::read_file(dest + "/bin/prog"), "content of prog");
}

// The sources date from noon(). The installed prog is three days newer and prompts the question;
// data.txt is ten minutes newer but of the same day, so it is replaced without one; conf.ini is
// five days newer and falls under the repeated Skip.
TEST_F(Sequence, ReplaceAsksOnlyForALaterDay) {
    put(disk1, "prog", "new prog");
    put(disk1, "data.txt", "new data");
    put(disk1, "conf.ini", "new conf");
    test::write_file(dest + "/bin/prog", "old prog");
    test::set_mtime(dest + "/bin/prog", noon() + 3 * 86400);
    test::write_file(dest + "/data.txt", "same day");
    test::set_mtime(dest + "/data.txt", noon() + 600);
    test::write_file(win + "/conf.ini", "newer conf");
    test::set_mtime(win + "/conf.ini", noon() + 5 * 86400);
    // Skip with "Repeat for all following files": the later newer file is skipped silently.
    fe.replace_answers = {{ReplaceChoice::Skip, true}};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(fe.replaced_files, std::vector<std::string>{"prog"});
    EXPECT_EQ(test::read_file(dest + "/bin/prog"), "old prog");
    EXPECT_EQ(test::read_file(dest + "/data.txt"), "new data");
    EXPECT_EQ(test::read_file(win + "/conf.ini"), "newer conf");
    EXPECT_NE(std::find(fe.traces.begin(), fe.traces.end(), "skip " + win + "/conf.ini"), fe.traces.end());
}

TEST_F(Sequence, ReplaceCancelAsksAgainAfterNo) {
    test::write_file(dest + "/bin/prog", "old prog");
    test::set_mtime(dest + "/bin/prog", noon() + 3 * 86400);
    // Cancel is withdrawn by the No below, which leads back to the same question, so a second
    // answer is needed.
    fe.replace_answers = {{ReplaceChoice::Cancel, false}, {ReplaceChoice::Replace, false}};
    fe.answers[MSG_SURE_TO_CANCEL] = {Answer::No};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(fe.replaced_files, (std::vector<std::string>{"prog", "prog"}));
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SURE_TO_CANCEL, MSG_INSTALLED_ADDED}));
    EXPECT_EQ(test::read_file(dest + "/bin/prog"), "content of prog");
}

TEST_F(Sequence, MissingDiskCancelledIsNotInstalled) {
    // No answer is scripted for MSG_SURE_TO_CANCEL, so the front end's default confirms the
    // cancel.
    fe.disk_answers = {"CANCEL"};
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SURE_TO_CANCEL, MSG_NOT_INSTALLED}));
    // What was copied stays; nothing else is written.
    EXPECT_TRUE(fs::exists(dest + "/bin/prog"));
    EXPECT_FALSE(fs::exists(sys + "/lib.dat"));
    EXPECT_TRUE(group.commands.empty());
}

TEST_F(Sequence, StatusCancelConfirmedOrWithdrawn) {
    fe.cancel_at_poll = 2;
    fe.answers[MSG_SURE_TO_CANCEL] = {Answer::No};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SURE_TO_CANCEL, MSG_INSTALLED_ADDED}));
    test::ScriptedFrontend again;
    again.welcome_answers = {dest};
    // The seventh poll cancels, and with no No scripted this time the cancel is confirmed.
    again.cancel_at_poll = 6;
    fe = again;
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SURE_TO_CANCEL, MSG_NOT_INSTALLED}));
}

TEST_F(Sequence, CreateFailureThenRetry) {
    // A directory with content stands where data.txt belongs, so the file cannot be put there.
    fs::create_directories(dest + "/data.txt/inner");
    // The hook clears the directory before message() returns Retry, so the second attempt
    // succeeds.
    fe.on_message = [&](int id) {
        if (id == MSG_CANT_CREATE_DEST) fs::remove_all(dest + "/data.txt");
    };
    fe.answers[MSG_CANT_CREATE_DEST] = {Answer::Retry};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_CANT_CREATE_DEST, MSG_INSTALLED_ADDED}));
    EXPECT_EQ(test::read_file(dest + "/data.txt"), "content of data.txt");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Sequence, DamagedSourceIsToldAndNeverRetriedAlone) {
    std::string packed = test::mscompress(tmp, std::string(3000, 'y') + "tail");
    packed.resize(packed.size() / 2);
    test::write_file(disk1 + "/data.tx_", packed);
    fe.answers[MSG_SOURCE_DAMAGED] = {Answer::Retry, Answer::Cancel};
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SOURCE_DAMAGED, MSG_SOURCE_DAMAGED, MSG_SURE_TO_CANCEL,
                                             MSG_NOT_INSTALLED}));
    EXPECT_NE(fe.texts[0].find(disk1 + "/data.tx_"), std::string::npos);
    EXPECT_FALSE(fs::exists(dest + "/data.txt"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Sequence, SourceThatIsNoFileIsDamaged) {
    // A FIFO in a disk file's place is refused, not waited on.
    fs::remove(disk1 + "/data.tx_");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((disk1 + "/data.tx_").c_str(), 0600), 0);
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_SOURCE_DAMAGED, MSG_SURE_TO_CANCEL, MSG_NOT_INSTALLED}));
}

TEST_F(Sequence, PlantedLinksAreNotFollowed) {
    const std::string outside = tmp / "outside";
    fs::create_directories(outside);
    fs::create_directories(dest);
    fs::create_directory_symlink(outside, dest + "/bin");
    // The failed directory leads back to the welcome screen, so "QUIT" is needed to end the run,
    // and quitting there adds no message.
    fe.welcome_answers = {dest, "QUIT"};
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_CANT_MAKE_DIR});
    EXPECT_NE(fe.texts[0].find(dest + "/bin"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside));
    // A link in a file's place is replaced, its target left alone.
    fs::remove(dest + "/bin");
    test::write_file(outside + "/target", "keep");
    fs::create_symlink(outside + "/target", dest + "/data.txt");
    fe = test::ScriptedFrontend{};
    fe.welcome_answers = {dest};
    fe.disk_answers = {disk2};
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(test::read_file(outside + "/target"), "keep");
    // symlink_status looks at the entry itself; status would follow a link and report the target
    // as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest + "/data.txt")));
}

TEST_F(Sequence, TooLittleSpaceReturnsToWelcome) {
    // replace() with length 0 inserts, here at the end of [Application]. The figure fits 32 bits
    // but counts kilobytes, about four terabytes, and the temporary directory must have less than
    // that free.
    inf(std::string(DEFAULT_INF).replace(std::string(DEFAULT_INF).find("[Disks]"), 0, "SpaceNeeded=4000000000\r\n"));
    // None of these directories exists, so the free space has to be measured at the nearest parent
    // that does, which is tmp.
    fe.welcome_answers = {dest + "/not/yet/there", "QUIT"};
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_NO_SPACE});
    EXPECT_EQ(fe.welcomes, 2);
    // The nearest existing directory is named, with 64-bit figures.
    EXPECT_NE(fe.texts[0].find("Drive " + tmp.path() + " contains"), std::string::npos) << fe.texts[0];
    EXPECT_NE(fe.texts[0].find("minimum of 4000000000K"), std::string::npos);
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Sequence, BadInfIsToldWithItsLine) {
    inf("[Application]\nAppName=x\n[Dirs]\n2=A\\..\\..\\x\n");
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_INF_DAMAGED});
    EXPECT_EQ(fe.texts[0], "The " + disk1 + "/INSTALL.INF file is damaged (line 4).\nPlease verify the distribution diskette.");
    // The INF is read before the welcome screen, so a bad one ends the run with a single message.
    EXPECT_EQ(fe.welcomes, 0);
    fs::remove(disk1 + "/INSTALL.INF");
    fe = test::ScriptedFrontend{};
    EXPECT_EQ(run(), OUTCOME_NOT_INSTALLED);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_FILE_NOT_FOUND});
}

TEST_F(Sequence, InfIsReadPastTenKilobytes) {
    std::string text = "[Files]\n";
    while (text.size() < 200000) text += "; padding padding padding padding padding\n";
    // The only entry comes after 200000 bytes of comments, so it is found only if the whole file
    // is read.
    inf(text + "Data,data.txt,0,1\n");
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_TRUE(fs::exists(dest + "/data.txt"));
}

TEST_F(Sequence, IniEntriesKeepTheOtherLines) {
    inf(std::string(DEFAULT_INF).replace(std::string(DEFAULT_INF).find("[End]"), 0,
                                         "[WIN.INI Info]\r\nQuavero,Port,2\r\nNew,Key,v\r\n"
                                         "[SYSTEM.INI Info]\r\nboot,x,y\r\n"));
    // Names differ in case, lines end in CRLF and the last has no line end. The result must reuse
    // [quavero], keep the trailing blanks of Other, and finish A=b with CRLF before appending
    // [New].
    const std::string before = "; mine\r\n[quavero]\r\nport = 1\r\nOther=keep  \r\n\r\n[Else]\r\nA=b";
    test::write_file(win + "/win.ini", before);
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_EQ(test::read_file(win + "/win.ini"),
              "; mine\r\n[quavero]\r\nPort=2\r\nOther=keep  \r\n\r\n[Else]\r\nA=b\r\n[New]\r\nKey=v\r\n");
    // A new file has no line ending to follow, so it gets plain newlines.
    EXPECT_EQ(test::read_file(win + "/system.ini"), "[boot]\nx=y\n");
    EXPECT_NE(std::find(fe.traces.begin(), fe.traces.end(), "ini " + win + "/win.ini [New] Key=v"), fe.traces.end());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Sequence, FailedIniWriteIsTold) {
    inf(std::string(DEFAULT_INF).replace(std::string(DEFAULT_INF).find("[End]"), 0, "[WIN.INI Info]\r\nS,K,V\r\n"));
    // A directory in the file's place makes the write fail. The install still finishes and
    // registers the group, and the outcome drops to OUTCOME_PARTLY.
    fs::create_directories(win + "/win.ini");
    EXPECT_EQ(run(), OUTCOME_PARTLY);
    EXPECT_EQ(fe.messages, (std::vector<int>{MSG_CANT_WRITE_INI, MSG_INSTALLED_ADDED}));
    EXPECT_EQ(fe.texts[0], "Install could not write the " + win + "/win.ini file.");
}

TEST_F(Sequence, ReadmeAndTheGroupResult) {
    put(disk1, "README.TXT", "Late news\n");
    inf(std::string(DEFAULT_INF).replace(std::string(DEFAULT_INF).find("Library"), 0, "Notes,README.TXT,0,1\r\n"));
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_TRUE(fe.messages.empty());
    EXPECT_EQ(fe.readme_text, "Late news\n");
    // A failed registration is told even when the readme follows.
    fe = test::ScriptedFrontend{};
    fe.welcome_answers = {dest};
    fe.disk_answers = {disk2};
    group = RecordingServer{};
    // The very first command is refused, and the count of 1 below shows that no more are sent.
    group.nak_from = 0;
    EXPECT_EQ(run(), OUTCOME_PARTLY);
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_INSTALLED_NOT_ADDED});
    EXPECT_TRUE(fe.readme_shown);
    EXPECT_EQ(group.commands.size(), 1u);
}

TEST_F(Sequence, NoGroupRegistersNothing) {
    std::string text = DEFAULT_INF;
    // The length is taken from the whole line with its CRLF, so no blank remainder is left.
    // Without a group the closing message is unchanged.
    text.erase(text.find("DefPMGroup"), std::string("DefPMGroup=TEST.GRP,Test\r\n").size());
    inf(text);
    EXPECT_EQ(run(), OUTCOME_OK);
    EXPECT_TRUE(group.commands.empty());
    EXPECT_EQ(fe.messages, std::vector<int>{MSG_INSTALLED_ADDED});
}

TEST_F(Sequence, TheLastProgramMustLieInTheTree) {
    struct Case {
        std::string exec;
        bool answer_yes;
        std::vector<int> messages;
        std::string spawned;
    };
    fs::create_directories(tmp / "outside");
    test::write_file(tmp / "outside/x", "#!/bin/sh\n");
    // x is executable, so it can only be refused for lying outside the destination.
    fs::permissions(tmp / "outside/x", fs::perms::owner_all);
    // The first and third cases start the same program: " -a" is split off as an argument, and
    // WinExecDir=1 moves both the lookup and the working directory to bin. The last three are
    // refused before the question: a path climbing out, a link leading out, and a file without
    // execute permission.
    const std::vector<Case> cases = {
        {"WinExecProg=bin/prog -a", true, {MSG_INSTALLED_ADDED, MSG_START_NOW}, dest + "/bin/prog in " + dest},
        {"WinExecProg=bin/prog", false, {MSG_INSTALLED_ADDED, MSG_START_NOW}, ""},
        {"WinExecProg=prog\r\nWinExecDir=1", true, {MSG_INSTALLED_ADDED, MSG_START_NOW},
         dest + "/bin/prog in " + dest + "/bin"},
        {"WinExecProg=../outside/x", true, {MSG_INSTALLED_ADDED, MSG_CANT_START}, ""},
        {"WinExecProg=bin/link", true, {MSG_INSTALLED_ADDED, MSG_CANT_START}, ""},
        {"WinExecProg=data.txt", true, {MSG_INSTALLED_ADDED, MSG_CANT_START}, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dest);
        fs::create_directories(dest + "/bin");
        fs::create_symlink(tmp / "outside/x", dest + "/bin/link");
        inf(std::string(DEFAULT_INF).replace(std::string(DEFAULT_INF).find("[Disks]"), 0, c.exec + "\r\n"));
        fe = test::ScriptedFrontend{};
        fe.welcome_answers = {dest};
        fe.disk_answers = {disk2};
        fe.answers[MSG_START_NOW] = {c.answer_yes ? Answer::Yes : Answer::No};
        spawned.clear();
        EXPECT_EQ(run(), OUTCOME_OK) << c.exec;
        EXPECT_EQ(fe.messages, c.messages) << c.exec;
        EXPECT_EQ(spawned, c.spawned.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.spawned})
            << c.exec;
    }
}

} // namespace
} // namespace install
