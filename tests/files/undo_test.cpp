/*
 * Checks single-level undo: take_undo_snapshot stores the selected tracks and the conductor in a
 * file, undo_flush reports whether that file was written, and undo_last puts the state back once.
 * The tests also cover where the file is placed, who may read it and how a name already in use is
 * avoided. The fixture points TMP at a directory of its own, which undo_path depends on, and
 * undo_close has to run before that directory is removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conductor/conductor.h"
#include "files/undo.h"
#include "store/sysex.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

namespace fs = std::filesystem;
using test::cc;
using test::on;
using test::off;
using test::set_track;
using test::track_events;

class Undo : public test::SongTest {
protected:
    // The process id in the name keeps test programs running at the same time apart, and
    // remove_all clears what an aborted run may have left. TMP is set before the base class sets
    // up, so nothing there can see the old value.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavero-undo-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("TMP", dir.c_str(), 1);
        test::SongTest::SetUp();
    }
    void TearDown() override {
        undo_close();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Undo, RestoresSelectedTracksAndConductorOnly) {
    bool ok;
    const std::uint8_t bytes[] = {0x43, 0x10, 0x4C};
    Event sx = make_event(SYSEX, 30);
    set_sysex_handle(sx, sysex_from_bytes(bytes, 3, ok));
    set_track(2, {on(0, 60), off(100, 60), sx});
    set_track(3, {cc(0, 7, 100)});
    set_track(4, {cc(0, 10, 1)});
    set_fixed_text(track_records[2].name, "Bass");
    track_records[2].selected = track_records[3].selected = 1;
    track_records[0].selected = 0;

    ASSERT_EQ(take_undo_snapshot("Quantize"), 1);
    EXPECT_EQ(undo_menu_name(), "Quantize");
    // The operation and a later change to an unselected track.
    clear_track(2);
    set_fixed_text(track_records[2].name, "Changed");
    insert_event(3, cc(50, 7, 1), 0);
    insert_event(4, cc(60, 10, 2), 0);
    cond_insert(1920, COND_TEMPO, 90);
    // Cleared so that the 1 seen later can only have been set by undo_last.
    song_modified = 0;

    ASSERT_EQ(undo_last(), 1);
    auto t2 = track_events(2);
    // Three events and the end marker.
    ASSERT_EQ(t2.size(), 4u);
    ASSERT_TRUE(is_sysex(t2[2]));
    EXPECT_EQ(sysex_bytes(sysex_handle_of(t2[2])), std::vector<std::uint8_t>(bytes, bytes + 3));
    EXPECT_STREQ(track_records[2].name, "Bass");
    EXPECT_EQ(patinfo[3].num_events, 2u);
    EXPECT_EQ(patinfo[4].num_events, 3u); // not selected at the snapshot: keeps its change
    // Four records as in a new song: the tempo inserted at 1920 is gone.
    EXPECT_EQ(cond_count, 4);
    EXPECT_EQ(song_modified, 1);

    // Undo right after an Undo is not available, and the menu shows no name.
    EXPECT_EQ(undo_available, 0);
    EXPECT_EQ(undo_last(), 0);
    EXPECT_EQ(undo_menu_name(), "");
}

TEST_F(Undo, FileIsPrivateAndNamedAsExpected) {
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    EXPECT_EQ(fs::path(undo_path()), dir / "quavero.und");
    struct stat st {};
    ASSERT_EQ(stat(undo_path().c_str(), &st), 0);
    // The mask keeps the permission bits alone. 0600 lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    undo_close();
    EXPECT_FALSE(fs::exists(dir / "quavero.und"));
}

TEST_F(Undo, DirectoryComesFromTmpThenTemp) {
    unsetenv("TMP");
    setenv("TEMP", (dir / "t").c_str(), 1);
    EXPECT_EQ(fs::path(undo_path()), dir / "t" / "quavero.und");
    setenv("TEMP", (dir.string() + "/").c_str(), 1);
    // Compared as text, because path comparison treats a doubled slash like a single one and would
    // not notice it after a TEMP that ends in a slash.
    EXPECT_EQ(undo_path(), dir.string() + "/quavero.und");
    unsetenv("TEMP");
    // Puts back the setting from SetUp for the code that runs after this.
    setenv("TMP", dir.c_str(), 1);
}

TEST_F(Undo, PlantedLinkIsNotFollowed) {
    const fs::path target = dir / "victim";
    { std::ofstream(target) << "keep me"; }
    fs::create_symlink(target, dir / "quavero.und");
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    // The usual name is taken by a link, so the snapshot goes to a different file and the link's
    // target keeps its text.
    EXPECT_NE(fs::path(undo_path()), dir / "quavero.und");
    std::ifstream in(target);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "keep me");
    ASSERT_EQ(undo_last(), 1);
}

TEST_F(Undo, SecondInstanceUsesItsOwnFileAndAStaleOneIsReused) {
    // Another running instance holds the usual name, locked.
    const fs::path usual = dir / "quavero.und";
    // flock belongs to the open file description, so a second open in this same process conflicts
    // with it just as one from another process would.
    int other = ::open(usual.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    EXPECT_EQ(fs::path(undo_path()), dir / ("quavero-" + std::to_string(::getpid()) + ".und"));
    // The file of the other instance has not been written to.
    EXPECT_EQ(fs::file_size(usual), 0u);
    undo_close();
    // Once that instance is gone, its left-over file is taken over.
    ::close(other);
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    EXPECT_EQ(fs::path(undo_path()), usual);
}

TEST_F(Undo, FailedSnapshotLeavesNoUndo) {
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    undo_close();
    // undo_close has removed the first file, so the next snapshot must create one, in a directory
    // that does not exist.
    setenv("TMP", (dir / "gone").c_str(), 1);
    EXPECT_EQ(take_undo_snapshot("Paste"), 0);
    EXPECT_EQ(undo_available, 0);
    EXPECT_EQ(undo_last(), 0);
    // One message for the failed snapshot; the undo_last that follows is refused silently.
    EXPECT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "File Error");
}

TEST_F(Undo, FileHoldsTheSnapshotOnceWrittenAndAFailedWriteRefusesUndo) {
    set_track(1, {on(0, 60), off(100, 60)});
    ASSERT_EQ(take_undo_snapshot("Cut"), 1);
    ASSERT_EQ(undo_flush(), 1);
    std::uintmax_t tracks = 0;
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (track_records[t].selected) tracks += patinfo[t].num_events * sizeof(Event);
    // 0x3000 and 512 equal the track record and patinfo blocks of a song file (64 * 192 and 64 *
    // 8). One selected track with just an 8-byte end marker and four conductor records give 12288
    // + 512 + 8 + 8 + 2 + 28 = 12846.
    EXPECT_EQ(fs::file_size(undo_path()), 0x3000u + 512u + 8u + tracks + 2u + 7u * static_cast<unsigned>(cond_count));

    // The file may not grow past a page: the writer fails after the command went on.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, before {};
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    struct rlimit small = old;
    // Lowers the soft limit alone, since an unprivileged process could not raise the hard limit
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept until the limit and the signal handler are back, because they apply to
    // the whole process, including the test's own output.
    const int taken = take_undo_snapshot("Paste");
    const int written = undo_flush();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(taken, 1);
    // The snapshot itself reported success, so the failure first shows up here and undo must then
    // be refused.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(undo_last(), 0);
    EXPECT_EQ(undo_available, 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "File Error");
}

} // namespace
} // namespace quavero
