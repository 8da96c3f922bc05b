/*
 * Saves setup files and mute maps to a temporary directory, loads them again and checks which
 * global song state changes and which messages appear. Tests overwrite the globals between saving
 * and loading, so a value seen afterwards must have come from the file. Damaged input is made by
 * editing saved bytes or by filling a buffer directly. The message sink gathers across calls, so
 * it is cleared wherever a later check must see only its own messages.
 */
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "files/setup_file.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/files/file_helpers.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::Bytes;

class SetupFile : public test::SongTest {
protected:
    void SetUp() override {
        // The default header and the instrument file name are globals that tests change, so both
        // are set back before each test.
        test::SongTest::SetUp();
        default_song_header = new_song_header();
        set_instrument_file(DEFAULT_INSTRUMENT_FILE);
    }
    // A test may install a hook that captures a local string by reference; emptying the hooks
    // keeps later tests from calling it after that string is gone.
    void TearDown() override { song_hooks = SongHooks{}; }
    test::TempDir dir;
};

TEST_F(SetupFile, MetronomeSettingsCarryIntoNewSongs) {
    song_header.metro_accent = 0;
    song_header.metro_play = 1;
    song_header.leadin_beats = 8;
    set_fixed_text(setup_dirs[0], "/home/u/songs");
    set_instrument_file("gm.db");
    const std::string p = dir.path("my.cfg");
    ASSERT_EQ(save_setup(p), 1);
    const Bytes b = test::read_bytes(p);
    ASSERT_EQ(b.size(), SETUP_FILE_SIZE);
    test::write_seed("setup", "my.cfg", b);
    EXPECT_EQ(b[0], 0x64);
    EXPECT_EQ(b[1], 0x00);

    // Everything that was saved is overwritten here, so the checks after load_setup() cannot pass
    // on leftover values.
    default_song_header = new_song_header();
    set_instrument_file(DEFAULT_INSTRUMENT_FILE);
    setup_dirs[0][0] = 0;
    std::string reloaded;
    song_hooks.reload_instruments = [&](const std::string& n) { reloaded = n; };
    song_modified = 1;
    ASSERT_EQ(load_setup(p), 1);
    EXPECT_EQ(song_modified, 1) << "Read Setup keeps the song's unsaved edits in question";
    EXPECT_EQ(reloaded, "gm.db");
    EXPECT_STREQ(setup_dirs[0], "/home/u/songs");
    EXPECT_EQ(drv_get(DP_LEADIN_BEATS), 8);
    // The current header is reset as well, so the 0, 1 and 8 found after new_song() come from the
    // defaults that the setup file left behind.
    song_header = new_song_header();
    new_song();
    EXPECT_EQ(song_header.metro_accent, 0);
    EXPECT_EQ(song_header.metro_play, 1);
    EXPECT_EQ(song_header.leadin_beats, 8);
}

TEST_F(SetupFile, OnlyStartUpCountsTheSongAsUnchangedAfterReading) {
    const std::string p = dir.path("quavero.cfg");
    song_header.leadin_beats = 3;
    ASSERT_EQ(save_setup(p), 1);
    song_header = new_song_header();
    song_modified = 1;
    ASSERT_EQ(load_startup_setup(p), 1);
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(song_header.leadin_beats, 3);
    song_modified = 1;
    // The return value 0 reports that nothing was read, yet the modified flag is still cleared.
    EXPECT_EQ(load_startup_setup(dir.path("none.cfg")), 0);
    EXPECT_EQ(song_modified, 0) << "a new song without a setup file is unchanged too";
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(SetupFile, WrongVersionChangesNothing) {
    const std::string p = dir.path("x.cfg");
    ASSERT_EQ(save_setup(p), 1);
    Bytes b = test::read_bytes(p);
    // Byte 0 was written as 0x64, so 0x65 no longer matches. The load still returns 1: a wrong
    // version gives a message but does not count as a failed read.
    b[0] = 0x65;
    b[6] = 99; // tempo_max of the header: would show if read
    test::write_bytes(p, b);
    const SongHeader before = default_song_header;
    EXPECT_EQ(load_setup(p), 1);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_SETUP_WRONG_VERSION});
    EXPECT_EQ(std::memcmp(&before, &default_song_header, sizeof before), 0);
}

TEST_F(SetupFile, ShortOrMissingFiles) {
    const std::string p = dir.path("x.cfg");
    ASSERT_EQ(save_setup(p), 1);
    Bytes b = test::read_bytes(p);
    b.resize(300);
    test::write_bytes(p, b);
    EXPECT_EQ(load_setup(p), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_PROBLEM_READING_FILE});
    sink.shown.clear();
    EXPECT_EQ(load_setup(dir.path("quavero.cfg")), 0);
    EXPECT_TRUE(sink.shown.empty()) << "a missing setup file is silent";
    EXPECT_EQ(save_setup(dir.path("none/quavero.cfg")), 0);
    EXPECT_TRUE(sink.shown.empty()) << "so is failing to create quavero.cfg";
    // The same failure as above under another file name does show a message, so the silence
    // depends on the name quavero.cfg.
    EXPECT_EQ(save_setup(dir.path("none/other.cfg")), 0);
    EXPECT_EQ(sink.shown.size(), 1u);
}

TEST_F(SetupFile, DatabaseNameWithADirectoryFallsBack) {
    const std::string p = dir.path("x.cfg");
    set_instrument_file("../evil.db");
    ASSERT_EQ(save_setup(p), 1);
    ASSERT_EQ(load_setup(p), 1);
    EXPECT_STREQ(instrument_file, "instrmnt.db");
    EXPECT_STREQ(default_instrument_file, "instrmnt.db");
}

TEST_F(SetupFile, MuteMapSetsOnlyPlayStatus) {
    for (int t = 0; t < 64; ++t) track_records[t].play_status = t % 2 ? PLAY_MUTE : PLAY_PLAY;
    const std::string p = dir.path("x.mut");
    ASSERT_EQ(save_mute_map(p), 1);
    const Bytes b = test::read_bytes(p);
    ASSERT_EQ(b.size(), MUTE_MAP_SIZE);
    test::write_seed("mute_map", "x.mut", b);
    // Each track takes two bytes, low byte first: track 1, which is muted, starts at byte 2 and
    // its high byte is 0.
    EXPECT_EQ(b[2], PLAY_MUTE);
    EXPECT_EQ(b[3], 0);
    test::set_track(1, {test::on(0, 60)});
    set_fixed_text(track_records[1].name, "keep");
    // With all tracks set to play, the muted odd tracks can come back only from the file.
    for (auto& r : track_records) r.play_status = PLAY_PLAY;
    ASSERT_EQ(load_mute_map(p), 1);
    for (int t = 0; t < 64; ++t) EXPECT_EQ(track_records[t].play_status, t % 2 ? PLAY_MUTE : PLAY_PLAY);
    EXPECT_STREQ(track_records[1].name, "keep");
    EXPECT_EQ(patinfo[1].num_events, 2u);
}

TEST_F(SetupFile, DamagedMuteMapChangesNothing) {
    Bytes b(MUTE_MAP_SIZE, 0);
    // Byte 10 is the low byte of track 5, and 7 is no valid play status. The other buffer has only
    // 20 bytes, too few for a whole map.
    b[10] = 7;
    for (const Bytes& bad : {b, Bytes(20, 1)}) {
        sink.shown.clear();
        EXPECT_EQ(load_mute_map_bytes(bad.data(), bad.size()), 0);
        EXPECT_EQ(sink.numbers(), std::vector<int>{S_PROBLEM_READING_FILE});
        for (const auto& r : track_records) EXPECT_EQ(r.play_status, PLAY_PLAY);
    }
}

} // namespace
} // namespace quavero
