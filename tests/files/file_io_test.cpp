// Saving through a file that takes the target's place only when complete;
// cutting stored texts to their fields.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/file_io.h"
#include "tests/files/file_helpers.h"

namespace quavero {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

// A save killed by the system in the middle of its writes (the file size
// limit sends SIGXFSZ) leaves nothing behind, and an older file stays whole.
// Names and comments are bytes: UTF-8 is cut before a character that would
// be split, Latin-1 (bytes that are no UTF-8 sequence) at the limit.
TEST(FixedText, CutsUtf8OnACharacterAndOtherBytesAtTheLimit) {
    const struct {
        std::string text;
        std::size_t max;
        std::string cut;
    } cases[] = {
        {"short", 10, "short"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"},                 // é would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC" "b", 3, "a"},          // € needs three bytes
        {"a\xF0\x9F\x8E\xB5", 4, "a"},         // a four-byte character
        {"Caf\xE9 Noir", 4, "Caf\xE9"},          // Latin-1: one byte each
        {"\xA9\xA9\xA9\xA9\xA9", 3, "\xA9\xA9\xA9"}, // no lead byte: never backs off to nothing
    };
    for (const auto& c : cases) EXPECT_EQ(cut_utf8(c.text, c.max), c.cut) << c.text << " / " << c.max;
}

TEST(SafeSave, KilledMidwayLeavesNothingBehind) {
    for (const bool had_old : {false, true}) {
        test::TempDir dir;
        const std::string path = dir.path("song.sng");
        const Bytes old = pattern(300, 1);
        if (had_old) test::write_bytes(path, old);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit core{0, 0}, size{4096, 4096};
            setrlimit(RLIMIT_CORE, &core);
            setrlimit(RLIMIT_FSIZE, &size);
            int error = 0;
            write_file_safely(path, pattern(1 << 20, 2), error);
            _exit(0); // not reached: the write past the limit kills the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << had_old;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(dir.names(), had_old ? std::vector<std::string>{"song.sng"} : std::vector<std::string>{})
            << had_old;
        if (had_old) {
            EXPECT_EQ(test::read_bytes(path), old);
        }
    }
}

TEST(SafeSave, WritesThroughLinksAndCreatesTheirMissingTarget) {
    struct Case {
        const char* name;
        const char* link_to; // the link's text, relative to the directory
        const char* lands;   // the file written
        bool target_exists;
    };
    const Case cases[] = {
        {"dangling relative", "real.sng", "real.sng", false},
        {"dangling into a subdirectory", "sub/real.sng", "sub/real.sng", false},
        {"existing", "real.sng", "real.sng", true},
        {"chain of two", "mid.sng", "real.sng", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::create_directories(dir.path("sub"));
        const std::string link = dir.path("link.sng");
        if (std::string(c.name) == "chain of two") fs::create_symlink("real.sng", dir.path("mid.sng"));
        fs::create_symlink(c.link_to, link);
        if (c.target_exists) {
            test::write_bytes(dir.path(c.lands), pattern(10, 3));
            fs::permissions(dir.path(c.lands), fs::perms::owner_read | fs::perms::owner_write);
        }
        const Bytes data = pattern(5000, 4);
        int error = 0;
        ASSERT_EQ(write_file_safely(link, data, error), SaveResult::Ok) << c.name << " " << error;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_TRUE(test::read_bytes(dir.path(c.lands)) == data) << c.name;
        EXPECT_TRUE(test::read_bytes(link) == data) << c.name;
        if (c.target_exists) {
            EXPECT_EQ(fs::status(dir.path(c.lands)).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << c.name;
        }
        for (const auto& e : fs::recursive_directory_iterator(dir.path("")))
            EXPECT_NE(e.path().filename().string()[0], '.') << c.name << ": " << e.path();
    }
}

TEST(SafeSave, LinkLoopsAndMissingDirectoriesFailWithoutWriting) {
    test::TempDir dir;
    fs::create_symlink("b.sng", dir.path("a.sng"));
    fs::create_symlink("a.sng", dir.path("b.sng"));
    fs::create_symlink("none/real.sng", dir.path("c.sng"));
    int error = 0;
    EXPECT_EQ(write_file_safely(dir.path("a.sng"), pattern(10, 5), error), SaveResult::CreateFailed);
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(write_file_safely(dir.path("c.sng"), pattern(10, 5), error), SaveResult::CreateFailed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(dir.names().size(), 3u);
}

// A file written in pieces, with its start filled in last, appears only at
// the commit; one abandoned leaves the old file as it was.
TEST(SafeSave, PiecesAppearOnlyAtTheCommit) {
    test::TempDir dir;
    const std::string path = dir.path("out.wav");
    const Bytes old = pattern(100, 6);
    test::write_bytes(path, old);
    int error = 0;
    {
        SafeFile f;
        ASSERT_TRUE(f.open(path, error));
        ASSERT_TRUE(f.write(pattern(64, 7).data(), 64, error));
        EXPECT_EQ(test::read_bytes(path), old);
        f.abandon();
    }
    EXPECT_EQ(test::read_bytes(path), old);
    SafeFile f;
    ASSERT_TRUE(f.open(path, error));
    const Bytes body = pattern(64, 8), head{1, 2, 3, 4};
    ASSERT_TRUE(f.write(body.data(), body.size(), error));
    ASSERT_TRUE(f.write_at(0, head.data(), head.size(), error));
    ASSERT_TRUE(f.write(head.data(), head.size(), error)); // still appends
    EXPECT_EQ(test::read_bytes(path), old);
    ASSERT_TRUE(f.commit(error));
    Bytes want = body;
    std::copy(head.begin(), head.end(), want.begin());
    want.insert(want.end(), head.begin(), head.end());
    EXPECT_EQ(test::read_bytes(path), want);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.wav"});
}

} // namespace
} // namespace quavero
