/*
 * Checks the song file format by turning the song in memory into bytes, changing the bytes or the
 * song, and loading again. serialize_song and load_song_bytes work on buffers, while save_song and
 * load_song go through files in the fixture's temporary directory. The song lives in globals such
 * as track_records and patinfo, so many tests reset them between writing and reading; otherwise
 * old values could pass for loaded ones. Messages for the user are collected in sink, where tests
 * compare them by number or title.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/file_io.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "store/bookmarks.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/files/file_helpers.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::Bytes;

// Byte offsets of the fixed-size blocks. Magic and version take 4 bytes and the header the next
// 164. The 64 track records of 192 bytes run from 168 to 168 + 12288 = 12456, and 64 patinfo
// entries of 8 bytes then reach 12968, where the variable-length part begins. Resizing one block
// moves those after it.
constexpr std::size_t HEADER_AT = 4, RECORDS_AT = 168, PATINFO_AT = 12456, TRACKS_AT = 12968;

// Copies with memcpy because fields in the file need not be aligned for a 32-bit read. The range
// is not checked, so at + 4 must lie within the buffer.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Takes the low byte first whatever the host, so the bytes 0x69, 0x00 read as 105.
std::uint16_t u16_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// These two patch a field without changing the length of the buffer, so the offsets of later
// fields stay valid. They write in the host's byte order.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The payload goes into the sysex store and the event carries a handle to it instead of the bytes.
// Empty data is a legal payload and is used below.
Event sysex_event(std::uint32_t t, const Bytes& data) {
    bool ok = true;
    Event e{SYSEX, t, 0, 0, 0};
    set_sysex_handle(e, sysex_from_bytes(data.data(), data.size(), ok));
    return e;
}

// A song that uses every part of the file.
void build_rich_song() {
    // The remainder keeps the payload within 0..127, since MIDI reserves bytes with the top bit
    // set for status.
    Bytes big(1300);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 128);
    // Payloads of 3 and 0 bytes in one track: their lengths and data must be matched to the right
    // events when the file is read back.
    test::set_track(0, {test::on(0, 60), sysex_event(10, {0x41, 0x10, 0x42}), test::off(480, 60),
                        sysex_event(500, {}), test::cc(960, 7, 100)});
    test::set_track(5, {sysex_event(0, big), test::on(1920, 64, 90, 3), test::off(2400, 64, 3)});
    set_fixed_text(track_records[0].name, "Piano");
    set_fixed_text(track_records[5].instrument, "Strings");
    track_records[5].channel = 4;
    track_records[5].patch = 49;
    track_records[5].bank = 3;
    track_records[5].mode = MODE_LINK;
    track_records[5].set_link(0, 1);
    track_records[5].set_link(1, 6);
    // Tick 3840 is the start of bar 3 in 4/4 at 480 ticks per beat (2 * 4 * 480), the bar where
    // the meter change below is put.
    cond_insert(3840, COND_TEMPO, 90);
    cond_regen_ramps();
    meter_map_add(3, 3, 4);
    add_bookmark("Verse", 1920);
    // Exactly 20 characters, to show that a name of this length comes back uncut.
    add_bookmark("Chorus with a long n", 7680);
    song_header.key_signature = 3;
    song_header.metro_play = 1;
    // Held by the driver and not by the song's own globals, so saving has to fetch it from there.
    drv_set(DP_METRO_NOTE, 80);
}

class SongFile : public test::SongTest {
protected:
    // Both settings are global and outlive a test. A leftover write failure would break later
    // saves, and hooks may hold lambdas that refer to locals of a finished test.
    void TearDown() override {
        file_io_fail_writes_after(-1);
        song_hooks = SongHooks{};
    }
    test::TempDir dir;
};

TEST_F(SongFile, NewSongHasTheDocumentedLayout) {
    const Bytes b = serialize_song();
    test::write_seed("song", "new.sng", b);
    // After the fixed blocks come one 8-byte end event for each of 64 tracks, a conductor count
    // with four 7-byte records, a meter count with one 6-byte record, a bookmark count, 13 bytes
    // of instrument file name and 4 driver bytes: 12968 + 569 = 13537.
    ASSERT_EQ(b.size(), TRACKS_AT + 64 * 8 + 2 + 4 * 7 + 2 + 6 + 2 + 13 + 4);
    EXPECT_EQ(b[0], 'W');
    EXPECT_EQ(b[1], 'Q');
    EXPECT_EQ(u16_at(b, 2), 105);
    EXPECT_EQ(u16_at(b, HEADER_AT + 0), 120);  // tempo of the first tempo record
    EXPECT_EQ(u16_at(b, HEADER_AT + 82), 480); // resolution
    for (int t = 0; t < 64; ++t) {
        EXPECT_EQ(u32_at(b, PATINFO_AT + 8 * t), 0u) << "address bytes are written as 0";
        // The event count includes the end marker, so an empty track has 1 and not 0.
        EXPECT_EQ(u32_at(b, PATINFO_AT + 8 * t + 4), 1u);
        EXPECT_EQ(b[TRACKS_AT + 8 * t], DATA_END);
    }
    std::size_t at = TRACKS_AT + 64 * 8;
    EXPECT_EQ(u16_at(b, at), 4);
    EXPECT_EQ(b[at + 2], COND_TEMPO);
    // The fourth record starts at 3 * 7 = 21. The end record is part of the count of 4.
    EXPECT_EQ(b[at + 2 + 21], COND_END);
    at += 2 + 28;
    EXPECT_EQ(u16_at(b, at), 1);
    // A meter record is three 16-bit fields: bar number, beats and note value, here bar 1 in 4/4.
    EXPECT_EQ(u16_at(b, at + 2), 1);
    EXPECT_EQ(u16_at(b, at + 4), 4);
    EXPECT_EQ(u16_at(b, at + 6), 4);
    at += 8;
    EXPECT_EQ(u16_at(b, at), 0); // bookmarks
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 2])), "instrmnt.db");
    // The 11 characters of the name leave the end of its 13-byte field zero.
    EXPECT_EQ(b[at + 2 + 12], 0);
    // Skips the 2-byte bookmark count and the 13-byte name.
    const std::size_t drv = at + 15;
    EXPECT_EQ(b[drv + 2], drv_get(DP_METRO_CHANNEL));
    EXPECT_EQ(b[drv + 3], drv_get(DP_METRO_NOTE));
}

TEST_F(SongFile, SaveLoadSaveIsByteIdenticalAndRestoresTheSong) {
    build_rich_song();
    const std::string before = test::song_events_text();
    const std::string p1 = dir.path("a.sng"), p2 = dir.path("b.sng");
    ASSERT_EQ(save_song(p1), 1);
    // The driver parameters are put back separately from the song, so the 80 found after loading
    // must have come from the file.
    drv_reset_params();
    test::reset_song();
    ASSERT_EQ(load_song(p1.c_str()), 1);
    EXPECT_EQ(test::song_events_text(), before);
    EXPECT_STREQ(track_records[0].name, "Piano");
    EXPECT_EQ(track_records[5].link(1), 6);
    EXPECT_EQ(meter_count, 2);
    EXPECT_EQ(bookmark_count, 2);
    EXPECT_STREQ(bookmarks[1].name, "Chorus with a long n");
    EXPECT_EQ(song_header.key_signature, 3);
    EXPECT_EQ(drv_get(DP_METRO_NOTE), 80);
    EXPECT_EQ(tempo_at(3840), 90);
    ASSERT_EQ(save_song(p2), 1);
    // Comparing the two files also catches a field that is lost in loading but not looked at
    // above.
    EXPECT_EQ(test::read_bytes(p1), test::read_bytes(p2));
    test::write_seed("song", "rich.sng", test::read_bytes(p1));
    // Sysex handles, addresses and unused slot bytes are never in the file.
    const Bytes b = test::read_bytes(p1);
    // Event 1 of track 0 is the sysex event at tick 10. A handle has meaning only in the running
    // store; writing it would make equal songs give different files.
    EXPECT_EQ(b[TRACKS_AT + 8 * 1 + 5], 0);
    EXPECT_EQ(b[TRACKS_AT + 8 * 1 + 6], 0);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(SongFile, ZeroLengthSysexStoresALengthOfZero) {
    test::set_track(0, {sysex_event(0, {})});
    const Bytes b = serialize_song();
    // track 0: one sysex event, DATA_END, then the 32-bit length 0
    EXPECT_EQ(b[TRACKS_AT], SYSEX);
    // The two events before the length take 2 * 8 = 16 bytes.
    EXPECT_EQ(u32_at(b, TRACKS_AT + 16), 0u);
    test::reset_song();
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    ASSERT_EQ(patinfo[0].num_events, 2u);
    // Handle 0 stands for an empty payload.
    EXPECT_EQ(sysex_handle_of(patinfo[0].begaddr[0]), 0);
}

TEST_F(SongFile, LoadResetsPunchAndTempoLimitsAndKeepsDriverOfOldVersions) {
    song_header.punch_enabled = 1;
    song_header.punch_in = 100;
    song_header.punch_out = 200;
    song_header.tempo_max = 250;
    Bytes b = serialize_song();
    b.resize(b.size() - 4); // a version 104 file has no driver bytes
    put16(b, 2, 104);
    test::reset_song();
    // Set after the reset, so 33 is what the driver holds when loading begins. A file without
    // driver bytes must leave it alone.
    drv_set(DP_METRO_NOTE, 33);
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    // Punch settings and tempo limits do not survive a save and load: the maximum was 250 before
    // saving and is 300 afterwards.
    EXPECT_EQ(song_header.punch_enabled, 0);
    EXPECT_EQ(+song_header.punch_in, 0u);
    EXPECT_EQ(+song_header.punch_out, 0u);
    EXPECT_EQ(song_header.tempo_min, 1);
    EXPECT_EQ(song_header.tempo_max, 300);
    EXPECT_EQ(drv_get(DP_METRO_NOTE), 33);
}

TEST_F(SongFile, LaterFirstTempoPointBecomesTheTempoAtTickZero) {
    // With the point at tick 0 gone, the first tempo in the table is the 96 at tick 1920.
    cond_delete_range(COND_TEMPO, 0, 0);
    cond_insert(1920, COND_TEMPO, 96);
    const Bytes b = serialize_song();
    // The header takes the first tempo record whatever its time; loading then uses that value from
    // tick 0 on.
    EXPECT_EQ(u16_at(b, HEADER_AT), 96);
    test::reset_song();
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    EXPECT_EQ(tempo_at(0), 96);
    EXPECT_EQ(drv_get(DP_TEMPO), 96);
    EXPECT_EQ(song_header.tempo, 96);
}

TEST_F(SongFile, FirstMeterFollowsTheHeaderEverywhere) {
    Bytes b = serialize_song();
    // Changes the header alone to 3/8. The meter map and the conductor records in the same bytes
    // still say 4/4, so loading has to bring them into line.
    put16(b, HEADER_AT + 6, 3);
    put16(b, HEADER_AT + 8, 8);
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    EXPECT_EQ(meter_map[0].beats, 3);
    EXPECT_EQ(meter_map[0].value, 8);
    EXPECT_EQ(drv_get(DP_BEATS), 3);
    // An eighth note at 480 ticks per quarter is 480 * 4 / 8 = 240 ticks.
    EXPECT_EQ(drv_get(DP_BEAT_LEN), 240);
    int found = 0;
    for (int i = 0; i < cond_count; ++i) {
        const CondEvent& c = cond_table()[i];
        // Adds one for a matching record of either type; the expected total of 2 is the meter and
        // the beat length at tick 0.
        found += (c.type == COND_METER && c.time == 0 && c.value == 3) + (c.type == COND_BEAT && c.time == 0 && c.value == 240);
    }
    EXPECT_EQ(found, 2);
}

TEST_F(SongFile, TrackEndsFollowTheHeadersFirstMeter) {
    // A header meter that differs from the map's first record: the ends must
    // be placed with the meter the song ends up with, or a reload moves them.
    test::set_track(0, {test::cc(700, 7, 1)});
    Bytes b = serialize_song();
    put16(b, HEADER_AT + 6, 1);
    put16(b, HEADER_AT + 8, 4);
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    // A 1/4 bar is 480 ticks long, so the first bar line after the event at 700 is 960. With the
    // map's 4/4 it would be 1920.
    EXPECT_EQ(track_end(0), 960u);
    const Bytes once = serialize_song();
    ASSERT_EQ(load_song_bytes(once.data(), once.size(), "x"), 1);
    // A second load and save must change nothing, which holds only if the first load left the song
    // in its final form.
    EXPECT_EQ(serialize_song(), once);
}

TEST_F(SongFile, TickZeroTempoIsChangedInPlace) {
    // The tempo record stands after the meter records at tick 0; loading a
    // header tempo that differs must not move it.
    const CondEvent table[] = {{COND_METER, 0, 4}, {COND_BEAT, 0, 480}, {COND_TEMPO, 0, 100}, {COND_END, 0, 0}};
    // The count passed includes the COND_END record.
    cond_replace(table, 4);
    Bytes b = serialize_song();
    put16(b, HEADER_AT, 132);
    test::reset_song();
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    ASSERT_EQ(cond_count, 4);
    EXPECT_EQ(cond_table()[2].type, COND_TEMPO);
    EXPECT_EQ(+cond_table()[2].value, 132);
}

TEST_F(SongFile, OverlongTrackIsCutAtItsFirstEventWithoutStatus) {
    test::set_track(0, {test::on(0, 60), test::off(480, 60), test::on(960, 62), test::off(1440, 62)});
    Bytes b = serialize_song();
    // As an old writer left it: the count covers garbage after the real data.
    const std::size_t ev = TRACKS_AT;
    // The track has five events counting the end marker at index 4. With that marker overwritten
    // below, this missing status bit is the first sign that the real data is over.
    b[ev + 2 * 8] = 0x00;     // third event: no status bit
    b[ev + 4 * 8] = 0x91;     // the old end marker overwritten
    test::reset_song();
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    ASSERT_EQ(patinfo[0].num_events, 3u);
    EXPECT_EQ(patinfo[0].begaddr[2].status, DATA_END);
    // Three events are left: the first note's on and off and a new end marker. The marker lands on
    // 1920, the first 4/4 bar line after the note-off at 480.
    EXPECT_EQ(+patinfo[0].begaddr[2].time, 1920u);
    // An empty text means that no broken rule was found in the tracks.
    EXPECT_EQ(test::track_invariant_fault(), "");
}

TEST_F(SongFile, EventsOutOfOrderAreSortedOnLoad) {
    test::set_track(0, {test::on(960, 62), test::on(0, 60)});
    const Bytes b = serialize_song();
    test::reset_song();
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    EXPECT_EQ(+patinfo[0].begaddr[0].time, 0u);
    EXPECT_EQ(test::track_invariant_fault(), "");
}

// Every truncation of a valid file is refused without a leak or a crash.
TEST_F(SongFile, EveryTruncationIsNotAValidSongFile) {
    build_rich_song();
    const Bytes full = serialize_song();
    test::reset_song();
    // Counted after the reset, so a refused load that kept a payload would show up as a higher
    // number.
    const std::size_t blocks = sysex_blocks_in_use();
    // Steps of 97 bytes sample the fixed blocks. From 13000 on, the step is a single byte, because
    // the variable part consists of small counts, lengths and records that a cut can split
    // anywhere. The shortest piece is the two letters WQ alone.
    for (std::size_t n = 2; n < full.size(); n += (n < 13000 ? 97 : 1)) {
        sink.shown.clear();
        // Written again for each length, so the empty name below proves that this load reset the
        // song and not an earlier one.
        set_fixed_text(track_records[3].name, "keep");
        ASSERT_EQ(load_song_bytes(full.data(), n, "x"), 0) << n;
        ASSERT_EQ(sink.numbers(), std::vector<int>{S_NOT_VALID_SONG}) << n;
        ASSERT_EQ(sysex_blocks_in_use(), blocks) << n;
        ASSERT_EQ(track_records[3].name[0], 0) << "the song is reset as File New leaves it";
    }
}

// One way to spoil a valid file: what labels the case in failure messages and apply changes the
// bytes in place.
struct Damage {
    const char* what;
    void (*apply)(Bytes&);
};

TEST_F(SongFile, DamagedFieldsAreRefused) {
    test::set_track(0, {test::on(0, 60), sysex_event(10, {1, 2, 3}), test::off(480, 60)});
    const Bytes good = serialize_song();
    // Counted back from the end, because the sysex data in front varies in length: 4 driver bytes,
    // 13 of file name, 2 of bookmark count, 8 for the meter count and its record, 28 for four
    // conductor records and 2 for their count.
    const std::size_t cond_at = good.size() - 4 - 13 - 2 - 8 - 28 - 2;
    // Static, because the lambdas below turn into plain function pointers and so cannot capture a
    // local variable.
    static std::size_t c_at;
    c_at = cond_at;
    // Conductor records begin at c_at + 2, each with its 16-bit value 5 bytes in. The meter count
    // follows at 2 + 28 = 30, its record at 32 and the bookmark count at 38. The sysex length
    // stands after the four events of track 0, at 4 * 8 from the start of the tracks.
    const Damage cases[] = {
        {"num_events 0", [](Bytes& b) { put32(b, PATINFO_AT + 4, 0); }},
        {"num_events 128001", [](Bytes& b) { put32(b, PATINFO_AT + 4, 128001); }},
        {"num_events past the end", [](Bytes& b) { put32(b, PATINFO_AT + 8 * 63 + 4, 100000); }},
        {"resolution 240", [](Bytes& b) { put16(b, HEADER_AT + 82, 240); }},
        {"tempo 0", [](Bytes& b) { put16(b, HEADER_AT, 0); }},
        {"key signature 15", [](Bytes& b) { put16(b, HEADER_AT + 84, 15); }},
        {"first meter 33 beats", [](Bytes& b) { put16(b, HEADER_AT + 6, 33); }},
        {"first meter value 3", [](Bytes& b) { put16(b, HEADER_AT + 8, 3); }},
        {"channel 17", [](Bytes& b) { b[RECORDS_AT] = 17; }},
        {"bank macro 20", [](Bytes& b) { b[RECORDS_AT + 170] = 20; }},
        {"link 65", [](Bytes& b) { b[RECORDS_AT + 41] = 65; }},
        {"sysex length past the end", [](Bytes& b) { put32(b, TRACKS_AT + 4 * 8, 0x7FFFFFFF); }},
        {"end marker before the last event", [](Bytes& b) { b[TRACKS_AT + 8] = DATA_END; }},
        {"conductor count 0", [](Bytes& b) { put16(b, c_at, 0); }},
        {"conductor count 9101", [](Bytes& b) { put16(b, c_at, 9101); }},
        {"conductor without end record", [](Bytes& b) { b[c_at + 2 + 21] = COND_TEMPO; }},
        {"tempo record 0", [](Bytes& b) { put16(b, c_at + 2 + 5, 0); }},
        {"beat length 0", [](Bytes& b) { put16(b, c_at + 2 + 14 + 5, 0); }},
        {"meter count 0", [](Bytes& b) { put16(b, c_at + 30, 0); }},
        {"meter count 101", [](Bytes& b) { put16(b, c_at + 30, 101); }},
        {"first meter at bar 2", [](Bytes& b) { put16(b, c_at + 32, 2); }},
        {"meter beats 0", [](Bytes& b) { put16(b, c_at + 34, 0); }},
        {"bookmark count 101", [](Bytes& b) { put16(b, c_at + 38, 101); }},
    };
    for (const auto& c : cases) {
        // Works on a fresh copy, so a refusal is due to this one change and not to an earlier
        // case.
        Bytes b = good;
        c.apply(b);
        sink.shown.clear();
        EXPECT_EQ(load_song_bytes(b.data(), b.size(), "x"), 0) << c.what;
        EXPECT_EQ(sink.numbers(), std::vector<int>{S_NOT_VALID_SONG}) << c.what;
        EXPECT_EQ(sysex_blocks_in_use(), 0u) << c.what << ": the reset song holds no sysex data";
        EXPECT_EQ(test::track_invariant_fault(), "") << c.what;
    }
    // Shows that the refusals above come from the damage and not from the song itself.
    EXPECT_EQ(load_song_bytes(good.data(), good.size(), "x"), 1) << "the undamaged file loads";
}

TEST_F(SongFile, UnterminatedNamesAreCutAtTheirField) {
    Bytes b = serialize_song();
    // The name takes bytes 20 to 40 of a track record. Filling all 21 leaves no terminating zero,
    // so loading has to put one in and keep 20 characters.
    std::memset(b.data() + RECORDS_AT + 20, 'A', 21);
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    EXPECT_EQ(std::strlen(track_records[0].name), 20u);
}

TEST_F(SongFile, InstrumentDatabaseNameMustBeABareFileName) {
    std::vector<std::string> reloaded;
    song_hooks.reload_instruments = [&](const std::string& n) { reloaded.push_back(n); };
    const struct {
        const char* stored;
        const char* used;
    } cases[] = {{"mysynth.db", "mysynth.db"}, {"../../x.db", "instrmnt.db"}, {"/etc/passwd", "instrmnt.db"},
                 {"a\\b.db", "instrmnt.db"}, {"..", "instrmnt.db"}, {"", "instrmnt.db"}};
    for (const auto& c : cases) {
        set_instrument_file(c.stored);
        const Bytes b = serialize_song();
        ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
        // A name with a slash or backslash, the name of the parent directory and an empty name all
        // give way to instrmnt.db, in the global as well as in the call to the hook.
        EXPECT_STREQ(instrument_file, c.used) << c.stored;
        EXPECT_EQ(reloaded.back(), c.used);
    }
}

TEST_F(SongFile, LoadingCallsTheUpperLayersHooks) {
    std::vector<std::string> calls;
    song_hooks.cue_start = [&] { calls.push_back("cue"); };
    song_hooks.send_preplayback = [&] { calls.push_back("pre"); };
    song_hooks.apply_key_signature = [&](int k) { calls.push_back("key" + std::to_string(k)); };
    song_hooks.clear_regions = [&] { calls.push_back("regions"); };
    // The sheet's reset comes last, with the new song's tracks in place.
    song_hooks.track_sheet_top = [&] { calls.push_back("sheet" + std::to_string(track_records[0].channel)); };
    song_header.key_signature = 9;
    track_records[0].channel = 5;
    const Bytes b = serialize_song();
    // The saved song has channel 5 and the one in memory now has 2, so the digit after "sheet"
    // tells which song was in place when the hook ran.
    track_records[0].channel = 2;
    track_records[7].selected = 1;
    current_track = 7;
    ASSERT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    // The sheet hook runs twice: first while the old song is still there, then after the new one
    // is complete.
    EXPECT_EQ(calls, (std::vector<std::string>{"sheet2", "regions", "cue", "pre", "key9", "sheet5"}));
    EXPECT_EQ(current_track, 0);
    EXPECT_EQ(selected_track_count(), 1);
}

TEST_F(SongFile, NothingHappensWhileTheSequencerRuns) {
    test::set_track(0, {test::on(0, 60)});
    // Two bytes are no valid song, so a load that looked at them would be refused with a message.
    const Bytes b = test::Bytes{'W', 'Q'};
    drv_set(DP_RUNNING, 1);
    // The result is 1 although nothing was loaded, so callers cannot take 1 as proof that the song
    // has changed.
    EXPECT_EQ(load_song_bytes(b.data(), b.size(), "x"), 1);
    EXPECT_EQ(patinfo[0].num_events, 2u);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(SongFile, OpenErrorsAndNullPath) {
    test::set_track(0, {test::on(0, 60)});
    // A failure to open comes before the song is touched. That differs from a file that opens but
    // is refused, after which the song is reset.
    EXPECT_EQ(load_song(dir.path("missing.sng").c_str()), 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "File Error");
    EXPECT_EQ(patinfo[0].num_events, 2u) << "nothing changes";
    EXPECT_EQ(load_song(nullptr), 0);
    EXPECT_EQ(sink.shown.back().number, S_CHECK_FORMAT);
}

TEST_F(SongFile, FailedWriteKeepsThePreviousFile) {
    const std::string p = dir.path("song.sng");
    ASSERT_EQ(save_song(p), 1);
    const Bytes old = test::read_bytes(p);
    // Makes the song differ from the file on disk, so that overwriting it even in part would be
    // noticed.
    test::set_track(0, {test::on(0, 60)});
    song_modified = 1;
    file_io_fail_writes_after(1000);
    EXPECT_EQ(save_song(p), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_PROBLEM_WRITING_FILE});
    EXPECT_EQ(test::read_bytes(p), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.sng"}) << "no temporary file is left";
    // The change has not reached the disk, so the song must still count as modified.
    EXPECT_EQ(song_modified, 1);
}

TEST_F(SongFile, CreateFailureShowsTheFileErrorBox) {
    // The parent directory does not exist, so saving fails at creating the file, and the message
    // has to name the path.
    EXPECT_EQ(save_song(dir.path("no/such/dir/song.sng")), 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "File Error");
    EXPECT_NE(sink.shown[0].text.find("no/such/dir/song.sng"), std::string::npos);
}

TEST_F(SongFile, SavingThroughALinkReplacesTheLinkedFile) {
    const std::string real = dir.path("real.sng"), link = dir.path("link.sng");
    ASSERT_EQ(save_song(real), 1);
    std::filesystem::create_symlink(real, link);
    // Changes the song between the saves; otherwise the target would match even if the second save
    // had gone elsewhere.
    test::set_track(0, {test::on(0, 60)});
    ASSERT_EQ(save_song(link), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::read_bytes(real), serialize_song());
}

TEST_F(SongFile, OutOfMemoryWhileLoadingIsAFailure) {
    test::set_track(0, {test::on(0, 60)});
    const Bytes b = serialize_song();
    // Makes an allocation in the middle of the load fail. This must be reported as lack of memory
    // and not as an invalid file, and the tracks must still obey their rules afterwards.
    store_fail_allocation_after(3);
    EXPECT_EQ(load_song_bytes(b.data(), b.size(), "x"), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_OUT_OF_MEMORY});
    EXPECT_EQ(test::track_invariant_fault(), "");
}

} // namespace
} // namespace quavero
