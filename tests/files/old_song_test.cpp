/*
 * Builds song files of an older format in memory and loads them through the ordinary song loader.
 * A test changes fields of OldFile, bytes() lays them out in file order, and OldSong::load passes
 * the result to load_song_bytes, which returns 1 on success and 0 on failure. The outcome is then
 * read from global state such as song_header, the track tables, the conductor table and the meter
 * map. The tests cover conversion to 480 ticks per beat, settings that depend on the version, and
 * refusal of damaged files.
 */
#include <gtest/gtest.h>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/song_file.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/files/file_helpers.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::Bytes;

// Builds a file of the older format.
struct OldFile {
    int version = -240; // 0 = none: the file starts with the tempo
    std::uint16_t tempo = 100, beats = 3, beat_len = 4, resolution = 192, key = 2;
    std::uint8_t pan_byte = 0;
    std::vector<std::vector<std::uint8_t>> events = std::vector<std::vector<std::uint8_t>>(64); // 7-byte records
    // Replaces the stored event count of track 0 only, so the count can disagree with the events
    // written; 0 keeps the true count.
    std::uint16_t count_override = 0;
    std::uint16_t map_beats = 0; // the meter map's first beats; 0 = as the header
    // Four different values, so a test can tell which of the words reached a setting.
    std::uint8_t drv[4] = {1, 2, 3, 4};
    std::uint32_t start_time = 0, stop_time = 0;

    static void w16(Bytes& b, std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
    static void w32(Bytes& b, std::uint32_t v) { w16(b, v & 0xFFFF); w16(b, v >> 16); }
    void add(int trk, std::uint32_t t, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        Bytes e;
        w32(e, t);
        e.insert(e.end(), {s, d1, d2});
        events[trk].insert(events[trk].end(), e.begin(), e.end());
    }
    // The pieces carry no tags and are known by position alone, so a size or order changed here
    // shifts everything behind it.
    Bytes bytes() const {
        Bytes b;
        if (version) {
            w16(b, static_cast<std::uint16_t>(version));
        }
        w16(b, tempo);
        for (std::uint16_t v : {beats, beat_len, std::uint16_t(2), std::uint16_t(1), std::uint16_t(0), std::uint16_t(5),
                                std::uint16_t(1), std::uint16_t(0), std::uint16_t(0), std::uint16_t(0)})
            w16(b, v);
        w32(b, start_time);
        w32(b, stop_time);
        w16(b, key);
        for (int i = 0; i < 2 + 2 + 1 + 3; ++i) w16(b, 1);
        for (int i = 0; i < 16; ++i) w16(b, 1);
        for (int i = 0; i < 4; ++i) w16(b, 0);
        for (int t = 0; t < 64; ++t) {
            Bytes r(170, 0);
            r[4] = 1;
            r[12] = pan_byte;
            r[20] = 'T';
            r[40] = static_cast<std::uint8_t>(t + 1);
            b.insert(b.end(), r.begin(), r.end());
        }
        for (int t = 0; t < 64; ++t) {
            w32(b, 0);
            // The end marker is not held in events but is counted, hence the + 1.
            w16(b, count_override && t == 0 ? count_override : static_cast<std::uint16_t>(events[t].size() / 7 + 1));
        }
        b.insert(b.end(), 205, 0);
        // Must equal the number of cond calls below.
        w16(b, 4);
        auto cond = [&](std::uint32_t t, std::uint8_t type, std::uint16_t v) {
            w32(b, t);
            b.push_back(type);
            w16(b, v);
            w16(b, 0);
        };
        cond(0, 1, tempo);
        cond(384, 1, 90);
        cond(384, 11, 4);
        cond(384, 8, 0);
        for (int t = 0; t < 64; ++t) {
            b.insert(b.end(), events[t].begin(), events[t].end());
            // An empty track ends at 0, others at 768, so events added by a test should not lie
            // later than that.
            const std::uint32_t end = events[t].empty() ? 0 : 768;
            w32(b, end);
            b.insert(b.end(), {DATA_END, 0, 0});
        }
        w16(b, 1);
        b.insert(b.end(), 11, 0);
        w16(b, 1);
        w16(b, map_beats ? map_beats : beats);
        w16(b, beat_len);
        // The fourth count is 2, and the loop below makes the fourth block two bytes longer to
        // match.
        for (int i = 0; i < 32; ++i) w16(b, i == 3 ? 2 : 0);
        for (int i = 0; i < 32; ++i) b.insert(b.end(), 13 + (i == 3 ? 2 : 0), 0);
        // The resolution comes after all the times that depend on it, so they can be converted
        // only once the file is read this far.
        w16(b, resolution);
        // Versions are negative and a lower one has more at the end: -240 gets all three
        // additions, 0 gets none.
        if (version <= -120 && version) b.insert(b.end(), 32, 7);
        if (version <= -211 && version) b.push_back(0);
        if (version <= -240 && version)
            for (auto d : drv) w16(b, d);
        return b;
    }
};

class OldSong : public test::SongTest {
protected:
    int load(const Bytes& b) { return load_song_bytes(b.data(), b.size(), "old"); }
};

TEST_F(OldSong, ConvertsTimesAndSettings) {
    OldFile f;
    f.add(0, 384, 0x90, 60, 100);
    f.add(0, 480, 0x90, 60, 0);
    test::write_seed("old_song", "v240.sng", f.bytes());
    ASSERT_EQ(load(f.bytes()), 1);
    EXPECT_TRUE(sink.shown.empty());
    const auto e = test::track_events(0);
    ASSERT_EQ(e.size(), 3u);
    // 384 ticks at 192 per beat are two beats, so 960 at 480 per beat; 480 becomes 1200 in the
    // same way.
    EXPECT_EQ(+e[0].time, 960u);
    EXPECT_EQ(+e[1].time, 1200u);
    EXPECT_EQ(song_header.resolution, 480);
    EXPECT_EQ(song_header.meter_beats, 3);
    EXPECT_EQ(song_header.key_signature, 2);
    EXPECT_EQ(song_header.tempo, 100);
    EXPECT_EQ(tempo_at(960), 90) << "conductor times converted too";
    EXPECT_EQ(track_records[0].pan, 64);
    EXPECT_EQ(track_records[0].bank, 0);
    // The last of the four drv words.
    EXPECT_EQ(drv_get(DP_METRO_NOTE), 4);
    EXPECT_EQ(test::track_invariant_fault(), "");
    // The file's only conductor record at time 0 carries the tempo, so a meter found there does
    // not come from that table.
    bool meter0 = false;
    for (int i = 0; i < cond_count; ++i) meter0 |= cond_table()[i].type == COND_METER && cond_table()[i].time == 0;
    EXPECT_TRUE(meter0);
}

TEST_F(OldSong, StartAndStopTimesAreConvertedLikeEventTimes) {
    struct Case {
        std::uint16_t resolution;
        std::uint32_t start, stop, want_start, want_stop;
    };
    // Times are scaled by 480 / resolution and rounded down: 1001 at 192 gives 2502.5, stored as
    // 2502. In the last case 0x40000000 times 4 no longer fits, and the result is held at
    // 0xFFFFFFFF instead of wrapping to 0.
    const Case cases[] = {
        {120, 96, 1000, 384, 4000},
        {192, 384, 1001, 960, 2502},
        {240, 240, 7, 480, 14},
        {480, 5, 6, 5, 6},
        {120, 0x40000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, // beyond 32 bits: the last tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        OldFile f;
        f.resolution = c.resolution;
        f.start_time = c.start;
        f.stop_time = c.stop;
        ASSERT_EQ(load(f.bytes()), 1);
        EXPECT_EQ(+song_header.start_time, c.want_start);
        EXPECT_EQ(+song_header.stop_time, c.want_stop);
    }
}

TEST_F(OldSong, TrackEndsFollowTheHeadersFirstMeter) {
    OldFile f;
    f.map_beats = 4; // the header says 3/4
    f.add(0, 384, 0x90, 60, 100);
    f.add(0, 400, 0x90, 60, 0);
    ASSERT_EQ(load(f.bytes()), 1);
    EXPECT_EQ(meter_map[0].beats, 3);
    // The last event, at 400, becomes 1000, and the next bar line in 3/4 is 1440. With the map's
    // 4/4 it would be 1920, which is also where the stored end marker lands.
    EXPECT_EQ(track_end(0), 1440u);
    const Bytes once = serialize_song();
    ASSERT_EQ(load_song_bytes(once.data(), once.size(), "x"), 1);
    // A converted song saved and loaded again gives the same bytes, so the second load alters
    // nothing.
    EXPECT_EQ(serialize_song(), once);
}

TEST_F(OldSong, FirstWordPositiveIsTheTempoWithoutTheTail) {
    OldFile f;
    f.version = 0;
    f.tempo = 133;
    f.resolution = 480;
    // Set before loading to show that a file without the drv words leaves the setting alone.
    drv_set(DP_METRO_NOTE, 50);
    test::write_seed("old_song", "v100.sng", f.bytes());
    ASSERT_EQ(load(f.bytes()), 1);
    EXPECT_EQ(song_header.tempo, 133);
    EXPECT_EQ(drv_get(DP_METRO_NOTE), 50);
}

TEST_F(OldSong, PanByte) {
    // Stored values count from 1, so 65 means 64 and 1 means 0, while 0 means no value and gives
    // the centre.
    for (auto [stored, pan] : {std::pair{0, 64}, {65, 64}, {1, 0}}) {
        OldFile f;
        f.pan_byte = static_cast<std::uint8_t>(stored);
        ASSERT_EQ(load(f.bytes()), 1);
        EXPECT_EQ(track_records[0].pan, pan) << stored;
    }
}

TEST_F(OldSong, BadFilesFailAndResetTheSong) {
    const struct {
        const char* what;
        OldFile file;
        std::size_t cut;
        int message;
    } cases[] = {
        {"33 beats", [] { OldFile f; f.beats = 33; return f; }(), 0, S_NOT_VALID_SONG},
        {"beat value 64", [] { OldFile f; f.beat_len = 64; return f; }(), 0, S_NOT_VALID_SONG},
        {"9201 events", [] { OldFile f; f.count_override = 9201; return f; }(), 0, S_NOT_VALID_SONG},
        {"short", OldFile{}, 100, S_PROBLEM_READING_FILE},
        {"count beyond the data", [] { OldFile f; f.count_override = 9000; return f; }(), 0, S_PROBLEM_READING_FILE},
        {"last event not the end", [] { OldFile f; f.add(0, 1, 0x90, 1, 1); f.count_override = 1; return f; }(), 0, S_PROBLEM_READING_FILE},
        {"sysex status", [] { OldFile f; f.add(0, 1, 0xF0, 1, 1); return f; }(), 0, S_NOT_VALID_SONG},
    };
    // A value out of range is reported as no valid song, and data that does not match its counts
    // as a reading problem. So 9201 events break the limit, while 9000 are allowed but run past
    // the data. A cut of 0 keeps the whole file.
    for (const auto& c : cases) {
        // Gives track 3 a note beforehand, so the count of 1 checked below, the end marker alone,
        // proves that the failed load cleared it.
        test::set_track(3, {test::on(0, 60)});
        sink.shown.clear();
        Bytes b = c.file.bytes();
        if (c.cut) b.resize(c.cut);
        EXPECT_EQ(load(b), 0) << c.what;
        EXPECT_EQ(sink.numbers(), std::vector<int>{c.message}) << c.what;
        EXPECT_EQ(patinfo[3].num_events, 1u) << c.what << ": reset as File New";
        EXPECT_EQ(test::track_invariant_fault(), "") << c.what;
    }
}

TEST_F(OldSong, EveryTruncationFails) {
    OldFile f;
    f.add(0, 10, 0x90, 60, 100);
    const Bytes full = f.bytes();
    // Steps of 7 sample the cut points, from an empty file up to cuts near the end, to keep the
    // number of loads down.
    for (std::size_t n = 0; n < full.size(); n += 7) {
        EXPECT_EQ(load(Bytes(full.begin(), full.begin() + static_cast<long>(n))), 0) << n;
        ASSERT_EQ(test::track_invariant_fault(), "");
    }
    // The uncut file loads, so the failures above come from the cutting.
    EXPECT_EQ(load(full), 1);
}

} // namespace
} // namespace quavero
