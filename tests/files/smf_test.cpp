/*
 * Builds Standard MIDI Files byte by byte, imports them into the global song and checks the
 * tracks, the conductor, the meter map and the messages; export tests compare the written bytes or
 * import them again. Imported chunks fill tracks from the first selected one, so select_only()
 * decides where events land, and a freshly reset song starts at track 0. The song and the message
 * sink are shared state, so a test that imports several times resets the song, and clears the sink
 * where messages are counted. Event counts include the DATA_END marker: an empty track has 1
 * event.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "conductor/conductor.h"
#include "files/file_io.h"
#include "files/smf.h"
#include "resources/strings.h"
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
using test::cat;
using test::ev;
using test::meta;
using test::smf_chunk;
using test::smf_header;
using test::tempo_event;

class SmfImport : public test::SongTest {
protected:
    int import(const Bytes& b, SmfImportOptions o = {}) { return read_smf_bytes(b.data(), b.size(), o); }
    // Picks the tempo entries out of the conductor table, which also holds other types such as
    // meters, and keeps them in table order.
    std::vector<CondEvent> tempo_points() {
        std::vector<CondEvent> r;
        for (int i = 0; i < cond_count; ++i)
            if (cond_table()[i].type == COND_TEMPO) r.push_back(cond_table()[i]);
        return r;
    }
};

// Four events at ticks 0, 96, 96 and 192. The last has no status byte: it relies on running status
// 0x90, where velocity 0 ends the note. Once imported, the body gives 5 events with DATA_END.
const Bytes NOTE_BODY = cat({ev(0, {0x90, 60, 100}), ev(96, {0x80, 60, 64}), ev(0, {0x90, 62, 100}), ev(96, {62, 0})});

TEST_F(SmfImport, Format0AtDivision96LandsInTheFirstSelectedTrackScaled) {
    select_only(2);
    // The song runs at 480 ticks per beat, so division 96 scales times by 5: 96 becomes 480 and
    // 192 becomes 960. DATA_END then lies at 1920, the end of the 4/4 bar.
    ASSERT_EQ(import(cat({smf_header(0, 1, 96), smf_chunk(NOTE_BODY)}), {true, true, true}), 1);
    const auto e = test::track_events(2);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(+e[1].time, 480u);
    EXPECT_EQ(e[1].status, 0x80) << "note-offs stay as read";
    EXPECT_EQ(e[1].data2, 64);
    EXPECT_EQ(e[3].status, 0x90) << "running status";
    EXPECT_EQ(+e[3].time, 960u);
    EXPECT_EQ(e[4].status, DATA_END);
    EXPECT_EQ(+e[4].time, 1920u);
}

TEST_F(SmfImport, Format1FillsConsecutiveTracksAndTheFirstChunksEventsFollowThem) {
    select_only(9);
    const std::uint8_t gm_reset[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes file = cat({smf_header(1, 4, 480),
                            smf_chunk(cat({meta(0, 0x03, {'C', 'o', 'n', 'd'}), meta(0, 0x04, {'I'}), meta(0, 0x20, {3}),
                                           tempo_event(0, 500000), ev(0, {0xF0, 5}), Bytes(gm_reset, gm_reset + 5),
                                           NOTE_BODY, tempo_event(0, 400000)})),
                            smf_chunk(cat({meta(0, 0x03, {'A'}), NOTE_BODY})), smf_chunk(NOTE_BODY),
                            smf_chunk(cat({meta(0, 0x20, {5}), NOTE_BODY}))});
    test::write_seed("smf", "format1.mid", file);
    // Chunks 1 to 3 go to tracks 9, 10 and 11 with 5 events each. The first chunk's sysex and four
    // note events follow in track 12, which makes 6 with DATA_END.
    ASSERT_EQ(import(file), 1);
    EXPECT_TRUE(sink.shown.empty());
    for (int t = 0; t < 64; ++t) EXPECT_EQ(patinfo[t].num_events, (t >= 9 && t <= 11) ? 5u : t == 12 ? 6u : 1u) << t;
    EXPECT_STREQ(track_records[9].name, "A");
    // The channel meta event counts from 0 and the track record from 1, so the 5 in the file
    // becomes 6.
    EXPECT_EQ(track_records[11].channel, 6);
    // The first chunk's channel and sysex events, in a track named after it.
    EXPECT_STREQ(track_records[12].name, "Cond");
    EXPECT_STREQ(track_records[12].instrument, "") << "only the name: its other settings stay as they were";
    EXPECT_EQ(track_records[12].channel, 0);
    EXPECT_TRUE(is_sysex(patinfo[12].begaddr[0]));
    // The file's sysex length covers the closing 0xF7, but the stored bytes leave it out: 5 bytes
    // in, 4 kept.
    EXPECT_EQ(sysex_bytes(sysex_handle_of(patinfo[12].begaddr[0])), std::vector<std::uint8_t>(gm_reset, gm_reset + 4));
    EXPECT_EQ(patinfo[12].begaddr[1].status, 0x90);
    // Its tempo events count once.
    EXPECT_EQ(tempo_points().size(), 3u);
    EXPECT_EQ(song_header.tempo, 120);
    EXPECT_EQ(tempo_at(191), 120);
    // The second tempo follows the 192 ticks of NOTE_BODY, and 60,000,000 / 400,000 gives 150. The
    // three tempo points are the start, the old tempo held at 191 and the new one at 192.
    EXPECT_EQ(tempo_at(192), 150);
    EXPECT_EQ(test::track_invariant_fault(), "");
}

TEST_F(SmfImport, WhereTheFirstChunksEventsGo) {
    struct Case {
        const char* what;
        int selected;
        Bytes file;
        std::vector<int> filled; // tracks that hold events afterwards
        std::vector<int> messages;
    };
    const Bytes tempo_only = smf_chunk(tempo_event(0, 500000));
    const Bytes notes = smf_chunk(NOTE_BODY);
    // In the third case the empty chunk 1 holds track 4, chunk 2 goes to 5 and the first chunk's
    // notes to 6, so only 5 and 6 are filled. In the last case chunks 1 and 2 use up tracks 62 and
    // 63, which leaves no track for the first chunk's notes.
    const Case cases[] = {
        {"a format 1 file of one chunk", 4, cat({smf_header(1, 1, 480), notes}), {4}, {}},
        {"a first chunk without notes takes no track", 4, cat({smf_header(1, 3, 480), tempo_only, notes, notes}), {4, 5}, {}},
        {"an empty chunk still takes its track", 4, cat({smf_header(1, 3, 480), notes, smf_chunk({}), notes}), {5, 6}, {}},
        {"beyond the last track", 62, cat({smf_header(1, 3, 480), notes, notes, notes}), {62, 63}, {S_EXTRA_TRACKS_LEFT_OUT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::reset_song();
        sink.shown.clear();
        select_only(c.selected);
        ASSERT_EQ(import(c.file), 1);
        std::vector<int> filled;
        // More than one event means that the track holds something besides DATA_END.
        for (int t = 0; t < 64; ++t)
            if (patinfo[t].num_events > 1) filled.push_back(t);
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(sink.numbers(), c.messages);
    }
}

TEST_F(SmfImport, TempoStepsAtItsTick) {
    ASSERT_EQ(import(cat({smf_header(1, 1, 480), smf_chunk(cat({tempo_event(0, 500000), tempo_event(1920, 400000)}))})), 1);
    EXPECT_EQ(song_header.tempo, 120);
    const auto p = tempo_points();
    // A step takes two points: the old tempo repeated one tick before the change, and the new
    // tempo at the change itself. Together with the point at tick 0 that makes three.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(+p[0].time, 0u);
    EXPECT_EQ(+p[0].value, 120);
    EXPECT_EQ(p[1].time, 1919u);
    EXPECT_EQ(p[1].value, 120);
    EXPECT_EQ(+p[2].time, 1920u);
    EXPECT_EQ(+p[2].value, 150);
}

TEST_F(SmfImport, TemposRoundToTheNearestBeatPerMinute) {
    // Truncation would fail here: 60,000,000 / 652,174 is just under 92 and would become 91. The
    // largest 24-bit value, 0xFFFFFF, gives about 3.58 and rounds to 4.
    const struct {
        std::uint32_t us;
        std::uint16_t bpm;
    } cases[] = {{652174, 92}, {500000, 120}, {400000, 150}, {461539, 130}, {1000001, 60},
                 {600001, 100}, {1090909, 55}, {909090, 66}, {0xFFFFFF, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.us);
        test::reset_song();
        // The same tempo is set again at tick 960, so the rounding is checked for the initial
        // tempo and for a later change.
        ASSERT_EQ(import(cat({smf_header(1, 1, 480), smf_chunk(cat({tempo_event(0, c.us), tempo_event(960, c.us)}))})), 1);
        EXPECT_EQ(song_header.tempo, c.bpm);
        EXPECT_EQ(tempo_at(0), c.bpm);
        EXPECT_EQ(tempo_at(960), c.bpm);
    }
}

TEST_F(SmfImport, TempoFaults) {
    // A second tempo at the same tick wins; a tempo from a later chunk that
    // lies earlier in time takes the tempo in effect just before it.
    const Bytes file = cat({smf_header(1, 2, 480),
                            smf_chunk(cat({tempo_event(0, 500000), tempo_event(3840, 600000), tempo_event(0, 400000)})),
                            smf_chunk(cat({tempo_event(1920, 1000000), tempo_event(0, 0)}))});
    ASSERT_EQ(import(file), 1);
    EXPECT_EQ(tempo_at(3839), 60) << "the tempo in effect before 3840 is the one set at 1920";
    EXPECT_EQ(tempo_at(3840), 150) << "the later event at one tick wins";
    EXPECT_EQ(tempo_at(1919), 120);
    EXPECT_EQ(tempo_at(1920), 60);
    EXPECT_EQ(tempo_at(0), 120);
    EXPECT_TRUE(sink.shown.empty()) << "a tempo of 0 microseconds is skipped quietly";
}

TEST_F(SmfImport, KeepOptionsOffInsertNothing) {
    const Bytes file = cat({smf_header(0, 1, 480),
                            smf_chunk(cat({tempo_event(1920, 400000), meta(0, 0x58, {3, 2, 24, 8})}))});
    ASSERT_EQ(import(file, {false, false, false}), 1);
    // Four conductor entries and one 4/4 meter are what the song holds without the file's tempo
    // and time signature.
    EXPECT_EQ(cond_count, 4);
    EXPECT_EQ(meter_count, 1);
    EXPECT_EQ(meter_map[0].beats, 4);
}

TEST_F(SmfImport, TimeSignaturesBecomeMetersAtTheirBarStart) {
    const std::uint32_t bar5 = 4 * 1920;
    const Bytes file = cat({smf_header(1, 2, 480), smf_chunk(cat({meta(0, 0x58, {6, 3, 24, 8}), meta(bar5 - 1 /*bar 5 at 6/8 ...*/, 0x01, {})})),
                            smf_chunk(meta(0, 0x03, {'x'}))});
    // First meter 6/8: bars of 1440 ticks, bar 5 starts at 5760.
    ASSERT_EQ(import(file), 1);
    // The second byte of a time signature is a power of two: 3 stands for 2^3 = 8, so the file's 6
    // and 3 mean 6/8.
    EXPECT_EQ(song_header.meter_beats, 6);
    EXPECT_EQ(song_header.meter_beat_len, 8);
    EXPECT_EQ(meter_map[0].value, 8);

    test::reset_song();
    // The 3/4 signature at tick 8380 is moved back to the start of its bar, 7680, which is bar 5.
    // The next one, 3/64 at tick 10300, falls in a later bar and adds no meter, so the count stays
    // at 2.
    const Bytes later = cat({smf_header(0, 1, 480), smf_chunk(cat({meta(bar5 + 700, 0x58, {3, 2, 24, 8}), meta(1920, 0x58, {3, 6, 24, 8})}))});
    ASSERT_EQ(import(later), 1);
    ASSERT_EQ(meter_count, 2);
    EXPECT_EQ(meter_map[1].bar, 5);
    EXPECT_EQ(meter_map[1].beats, 3);
    EXPECT_EQ(meter_map[1].value, 4);
    // A meter change is kept in two places, so the conductor table must hold an entry at the bar
    // start too, with the number of beats as its value.
    bool meter_at_bar5 = false;
    for (int i = 0; i < cond_count; ++i)
        meter_at_bar5 |= cond_table()[i].type == COND_METER && cond_table()[i].time == bar5 && cond_table()[i].value == 3;
    EXPECT_TRUE(meter_at_bar5);
}

TEST_F(SmfImport, ARepeatedTimeSignatureIsNoConflict) {
    const std::uint32_t bar5 = 4 * 1920;
    const Bytes same = meta(bar5, 0x58, {3, 2, 24, 8});
    ASSERT_EQ(import(cat({smf_header(1, 3, 480), smf_chunk(same), smf_chunk(same), smf_chunk(same)})), 1);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(meter_count, 2);
    test::reset_song();
    // All three signatures fall on bar 5. The 3/4 read first stays, and both 5/4 and 6/4 conflict
    // with it, yet only one message is shown.
    ASSERT_EQ(import(cat({smf_header(1, 3, 480), smf_chunk(same), smf_chunk(meta(bar5, 0x58, {5, 2, 24, 8})),
                          smf_chunk(meta(bar5, 0x58, {6, 2, 24, 8}))})),
              1);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_BAR_DEFINED}) << "shown once per import";
    EXPECT_EQ(meter_map[1].beats, 3);
}

TEST_F(SmfImport, NamesAreCutTo20Characters) {
    const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(meta(0, 0x03, Bytes(name.begin(), name.end())))})), 1);
    EXPECT_STREQ(track_records[0].name, "abcdefghijklmnopqrst");
}

TEST_F(SmfImport, WrappedFilesAndUnknownChunks) {
    // The wrapper's size field is 0 and the import still succeeds, so that field is not relied on.
    // The header announces 3 track chunks and the "Junk" chunk is not one of them: the empty first
    // chunk and the two note chunks make up the count.
    const Bytes file = cat({Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'}, smf_header(1, 3, 480),
                            smf_chunk({}), smf_chunk(Bytes{1, 2, 3}, false, "Junk"), smf_chunk(NOTE_BODY),
                            smf_chunk(NOTE_BODY)});
    ASSERT_EQ(import(file), 1);
    EXPECT_EQ(patinfo[0].num_events, 5u);
    EXPECT_EQ(patinfo[1].num_events, 5u) << "the unknown chunk takes no track's place";
}

TEST_F(SmfImport, SysexBecomesAChain) {
    ASSERT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(cat({ev(0, {0xF0, 4, 0x7E, 0x7F, 0x09, 0xF7})}))})), 1);
    ASSERT_EQ(patinfo[0].num_events, 2u);
    // The four bytes announced in the file include the closing 0xF7, so three are stored, behind a
    // single event that holds their handle.
    EXPECT_EQ(sysex_bytes(sysex_handle_of(patinfo[0].begaddr[0])), (Bytes{0x7E, 0x7F, 0x09}));
}

TEST_F(SmfImport, DamagedFilesAreRefused) {
    const Bytes head = smf_header(0, 1, 480);
    // Each entry breaks one rule. "chunk past the end" announces 256 bytes but only 2 follow; the
    // 5-byte delta exceeds the limit of four bytes per variable-length number; 0xE728 has its top
    // bit set, which marks SMPTE time. An unknown chunk whose name starts with "MT" is refused,
    // although one named "Junk" is skipped elsewhere.
    const struct {
        const char* what;
        Bytes file;
        int message;
    } cases[] = {
        {"no header", Bytes{'M', 'T', 'h'}, S_NOT_MIDI_FILE},
        {"division 0", cat({smf_header(0, 1, 0), smf_chunk(NOTE_BODY)}), S_NOT_MIDI_FILE},
        {"header length 5", cat({smf_header(0, 1, 480, 5)}), S_NOT_MIDI_FILE},
        {"chunk past the end", cat({head, Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0x90}}), S_NOT_MIDI_FILE},
        {"missing chunk", cat({smf_header(1, 3, 480), smf_chunk({})}), S_NOT_MIDI_FILE},
        {"5-byte delta", cat({head, smf_chunk(Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})}), S_NOT_MIDI_FILE},
        {"data before any status", cat({head, smf_chunk(Bytes{0, 60, 100})}), S_NOT_MIDI_FILE},
        {"status where data belongs", cat({head, smf_chunk(Bytes{0, 0x90, 60, 0x90})}), S_NOT_MIDI_FILE},
        {"no end of track", cat({head, smf_chunk(NOTE_BODY, false)}), S_NOT_MIDI_FILE},
        {"data after end of track", cat({head, smf_chunk(cat({NOTE_BODY, ev(0, {0xFF, 0x2F, 0}), ev(0, {0x90, 1, 1})}), false)}), S_NOT_MIDI_FILE},
        {"meta length past chunk", cat({head, smf_chunk(Bytes{0, 0xFF, 0x03, 0x7F, 'a'}, false)}), S_NOT_MIDI_FILE},
        {"sysex length past chunk", cat({head, smf_chunk(Bytes{0, 0xF0, 0x7F, 1}, false)}), S_NOT_MIDI_FILE},
        {"other M chunk", cat({head, smf_chunk(NOTE_BODY, true, "MTxx")}), S_NOT_MIDI_FILE},
        {"SMPTE", cat({smf_header(0, 1, 0xE728), smf_chunk(NOTE_BODY)}), S_SMPTE_NOT_SUPPORTED},
        {"format 2", cat({smf_header(2, 1, 480), smf_chunk(NOTE_BODY)}), S_UNSUPPORTED_MIDI_FORMAT},
    };
    for (const auto& c : cases) {
        test::reset_song();
        sink.shown.clear();
        EXPECT_EQ(import(c.file), 0) << c.what;
        EXPECT_EQ(sink.numbers(), std::vector<int>{c.message}) << c.what;
        EXPECT_EQ(test::track_invariant_fault(), "") << c.what;
        // An import that fails partway must also give back the sysex blocks it has taken.
        EXPECT_EQ(sysex_blocks_in_use(), 0u) << c.what;
    }
}

TEST_F(SmfImport, RejectedHeaderLeavesTheSongAlone) {
    test::set_track(4, {test::on(0, 60), test::off(10, 60)});
    EXPECT_EQ(import(cat({smf_header(2, 1, 480), smf_chunk(NOTE_BODY)})), 0);
    EXPECT_EQ(import(cat({smf_header(0, 1, 0xE728), smf_chunk(NOTE_BODY)})), 0);
    // Both files are refused on their header, before track 4 is touched: its two notes and
    // DATA_END are still there.
    EXPECT_EQ(patinfo[4].num_events, 3u);
}

TEST_F(SmfImport, SystemBytesInsideATrackAreSkipped) {
    // Skipped messages must still use up their data bytes, or 0x12 would be taken for the next
    // delta time. Their own delta times count as well: 10 before 0xF1 and 10 before the second
    // note put that note at tick 20. Running status 0x90 outlasts them all.
    const Bytes body = cat({ev(0, {0x90, 60, 100}), ev(0, {0xF8}), ev(10, {0xF1, 0x12}), ev(0, {0xF2, 1, 2}),
                            ev(10, {61, 100}), ev(0, {0xFE})});
    ASSERT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(body)})), 1);
    const auto e = test::track_events(0);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].data1, 61);
    EXPECT_EQ(+e[1].time, 20u);
}

TEST_F(SmfImport, TooManyEventsEndTheImport) {
    Bytes body;
    // Each controller takes 4 bytes, its delta time included. MAX_EVENTS of them leave no room for
    // DATA_END, so the import fails; with the last 4 bytes cut off, events and marker together
    // come to exactly MAX_EVENTS.
    for (std::uint32_t i = 0; i < MAX_EVENTS; ++i) body.insert(body.end(), {0, 0xB0, 1, 1});
    EXPECT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(body)})), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_TOO_MANY_EVENTS});
    body.resize(body.size() - 4);
    test::reset_song();
    EXPECT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(body)})), 1);
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS);
}

TEST_F(SmfImport, ExtraChunksAreCountedAndLeftOut) {
    select_only(63);
    ASSERT_EQ(import(cat({smf_header(0, 2, 480), smf_chunk(NOTE_BODY), smf_chunk(NOTE_BODY)})), 1);
    EXPECT_EQ(patinfo[63].num_events, 5u);
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_EXTRA_TRACKS_LEFT_OUT});
    // The 4 events are those of NOTE_BODY; the end-of-track marker is not counted.
    EXPECT_EQ(sink.shown[0].text, "Extra tracks are being ignored: 1 track chunks with 4 events left out");

    // Format 1 from track 62: chunks 1 and 2 fit; 3, 4 and the first chunk's
    // events (a sysex and a controller) do not. A damaged chunk among those
    // left out is counted as far as it reads and fails nothing.
    test::reset_song();
    sink.shown.clear();
    select_only(62);
    const Bytes body = cat({ev(0, {0xF0, 2, 1, 0xF7}), ev(0, {0xB0, 7, 1}), tempo_event(0, 400000)});
    ASSERT_EQ(import(cat({smf_header(1, 8, 480), smf_chunk(body), smf_chunk(NOTE_BODY), smf_chunk(NOTE_BODY),
                          smf_chunk(NOTE_BODY), smf_chunk(cat({NOTE_BODY, ev(0, {0xB0, 1, 2})})),
                          smf_chunk(ev(0, {0x90, 60}), false), Bytes{'M', 'T', 'r', 'k', 0, 0, 1}})),
              1)
        << "the header promises one more chunk than there is";
    EXPECT_EQ(patinfo[62].num_events, 5u);
    EXPECT_EQ(patinfo[63].num_events, 5u);
    EXPECT_EQ(song_header.tempo, 150) << "the first chunk's tempo still counts";
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_EXTRA_TRACKS_LEFT_OUT});
    // Left out are chunks 3, 4 and 5 and the first chunk's own events, which makes 4 chunks. The
    // events are 4 + 5 + 0 + 2 = 11: the damaged chunk gives none, and the first chunk's tempo is
    // not counted because it was used.
    EXPECT_EQ(sink.shown[0].text, "Extra tracks are being ignored: 4 track chunks with 11 events left out");
}

TEST_F(SmfImport, OutOfMemoryEndsTheImportWithAnEmptyTrack) {
    store_fail_allocation_after(1);
    EXPECT_EQ(import(cat({smf_header(0, 1, 480), smf_chunk(NOTE_BODY)}), {true, true, true}), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_OUT_OF_MEMORY});
    // Only DATA_END is left, so the track is still well formed after the failure.
    EXPECT_EQ(patinfo[0].num_events, 1u);
}

// The collected hazard files: none crashes or leaves a broken track; the
// damaged ones are refused with a message.
TEST_F(SmfImport, HazardFiles) {
    // QUAVERO_TEST_DATA must be defined as a quoted string, because it is joined to "/midi" as
    // adjacent literals.
    const std::string dir = QUAVERO_TEST_DATA "/midi";
    const struct {
        const char* name;
        int result;
    } expected[] = {
        {"test-c-major-scale.mid", 1}, {"test-corrupt-file-extra-byte.mid", 1},
        {"test-corrupt-file-missing-byte.mid", 0}, {"test-illegal-message-all.mid", 1},
        {"test-illegal-message-f1-xx.mid", 1}, {"test-illegal-message-f8.mid", 1},
        {"test-non-midi-track.mid", 1}, {"test-running-status-metaevent.mid", 1},
        {"test-running-status-sysex.mid", 1}, {"test-empty.mid", 1}, {"test-empty-file.mid", 0},
        {"test-2-tracks-type-2.mid", 0}, {"test-smpte-offset.mid", 1}, {"test-vlq-4-byte.mid", 1},
        {"test-karaoke-kar.mid", 1}, {"test-not-a-midi-file.mid", 0}, {"test-2-tracks-type-1.mid", 1},
    };
    for (const auto& f : expected) {
        test::reset_song();
        sink.shown.clear();
        EXPECT_EQ(read_smf(dir + "/" + f.name, {}), f.result) << f.name;
        // Success must be silent and failure must show something, so this check ties the message
        // to the expected result in both directions.
        EXPECT_EQ(sink.shown.empty(), f.result == 1) << f.name;
        EXPECT_EQ(test::track_invariant_fault(), "") << f.name;
    }
    test::reset_song();
    ASSERT_EQ(read_smf(dir + "/test-non-midi-track.mid", {}), 1);
    EXPECT_GT(patinfo[0].num_events, 1u) << "the track after the unknown chunk is read";
    // Its notes in the first chunk and the second: 16 channel events each
    // (as another reader counts them), the first chunk's in track 2.
    test::reset_song();
    ASSERT_EQ(read_smf(dir + "/test-2-tracks-type-1.mid", {}), 1);
    // The 17 events are the 16 channel events and DATA_END. Index 0 holds the second chunk and
    // index 1 the notes of the first.
    EXPECT_EQ(patinfo[0].num_events, 17u);
    EXPECT_EQ(patinfo[1].num_events, 17u);
}

TEST_F(SmfImport, MissingFileCannotBeOpened) {
    EXPECT_EQ(read_smf("/nonexistent/x.mid", {}), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_CANT_OPEN_FILE});
}

TEST(MidiNames, ByExtensionOnly) {
    // Only the extension at the very end of the file name counts, in upper or lower case: neither
    // ".MID" in the middle of a name nor a directory called "a.mid" makes a MIDI file. Saving
    // accepts fewer extensions than opening, and needs a name in front of the dot.
    EXPECT_TRUE(is_midi_name_for_open("a.MID"));
    EXPECT_TRUE(is_midi_name_for_open("dir.x/a.Midi"));
    EXPECT_TRUE(is_midi_name_for_open("song.kar"));
    EXPECT_TRUE(is_midi_name_for_open("song.RMI"));
    EXPECT_FALSE(is_midi_name_for_open("my.MIDsong.sng"));
    EXPECT_FALSE(is_midi_name_for_open("a.mid/b.sng"));
    EXPECT_TRUE(is_midi_name_for_save("x.midi"));
    EXPECT_FALSE(is_midi_name_for_save("x.kar"));
    EXPECT_FALSE(is_midi_name_for_save(".mid"));
}

class SmfExport : public test::SongTest {
protected:
    // The write limit is global, so it is switched off with -1 after each test; otherwise the
    // writes of later tests would fail.
    void TearDown() override { file_io_fail_writes_after(-1); }
    test::TempDir dir;
};

TEST_F(SmfExport, EmptySongWritesOnlyTheConductor) {
    const Bytes b = smf_bytes({});
    // Empty tracks are not written, which leaves one chunk with the starting values: 120 beats per
    // minute as 500,000 microseconds, and 4/4 with its lower number as the power 2.
    const Bytes expected = cat({smf_header(1, 1, 480),
                                smf_chunk(cat({tempo_event(0, 500000), meta(0, 0x58, {4, 2, 24, 8})}))});
    EXPECT_EQ(b, expected);
}

TEST_F(SmfExport, TrackSettingsComeFirstOnTheTrackChannel) {
    test::set_track(0, {test::on(0, 60, 100, 0), test::on(0, 64, 100, 0), test::off(480, 60, 0), test::off(480, 64, 0)});
    TrackRecord& r = track_records[0];
    r.channel = 3;
    r.volume = 101;
    r.pan = 64;
    r.bank = 2;
    r.patch = 5;
    const Bytes b = smf_bytes({false, false, false});
    // Channel 3 goes out as 2 in the status byte and replaces the events' own channel 0. Volume
    // 101, bank 2 and patch 5 are each sent one lower, as 100, 1 and 4, while pan stays 64. After
    // the first note, running status drops the 0x92, and the note-offs become velocity 0. The end
    // marker waits 1440 ticks, from 480 to the bar end at 1920.
    const Bytes track = cat({meta(0, 0x03, {}), meta(0, 0x04, {}), meta(0, 0x20, {2}), ev(0, {0xB2, 7, 100}),
                             ev(0, {0xB2, 10, 64}), ev(0, {0xB2, 0, 0}), ev(0, {0xB2, 32, 1}), ev(0, {0xC2, 4}),
                             ev(0, {0x92, 60, 100}), ev(0, {64, 100}), ev(480, {60, 0}), ev(0, {64, 0}),
                             ev(1440, {0xFF, 0x2F, 0})});
    // With the options off, the conductor chunk is empty but still written, so the track remains
    // the second chunk.
    EXPECT_EQ(b, cat({smf_header(1, 2, 480), smf_chunk({}), smf_chunk(track, false)}));
}

TEST_F(SmfExport, SelectedOnlyWritesEmptySelectedTracksToo) {
    test::set_track(1, {test::on(0, 60), test::off(10, 60)});
    select_only(1);
    track_records[7].selected = 1;
    const Bytes b = smf_bytes({true, true, true});
    // The chunk count is the last field of the 14-byte header minus the division, so its low byte
    // is at offset 11. The three are the conductor, track 1 and the empty track 7.
    EXPECT_EQ(b[11], 3) << "three chunks declared";
    std::size_t chunks = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) chunks += std::memcmp(&b[i], "MTrk", 4) == 0;
    EXPECT_EQ(chunks, 3u);
}

TEST_F(SmfExport, TempoIsClampedTo24Bits) {
    // One beat per minute would need 60,000,000 microseconds, but three bytes hold at most
    // 16,777,215, so the written value stops at 0xFFFFFF.
    cond_set_initial_tempo(1);
    const Bytes b = smf_bytes({});
    const Bytes tempo{0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF};
    EXPECT_NE(std::search(b.begin(), b.end(), tempo.begin(), tempo.end()), b.end());
}

TEST_F(SmfExport, ImportExportImportKeepsTheEvents) {
    bool ok = true;
    Event sx{SYSEX, 100, 0, 0, 0};
    const Bytes data{0x43, 0x10, 0x4C};
    set_sysex_handle(sx, sysex_from_bytes(data.data(), data.size(), ok));
    test::set_track(0, {test::on(0, 60), sx, test::cc(200, 7, 90), test::off(480, 60),
                        make_event(0xE1, 500, 0, 64), make_event(0xC1, 600, 5), make_event(0xD1, 700, 30)});
    test::set_track(3, {test::on(1920, 70, 80, 9), test::off(2000, 70, 9)});
    cond_insert(1920, COND_TEMPO, 100);
    meter_map_add(3, 3, 4);
    const Bytes first = smf_bytes({});
    test::write_seed("smf", "exported.mid", first);
    test::reset_song();
    ASSERT_EQ(read_smf_bytes(first.data(), first.size(), {}), 1);
    // The reference text is taken after the first import, not from the song built above, so the
    // test compares two songs that have both passed through a file.
    const std::string events = test::song_events_text();
    const Bytes second = smf_bytes({});
    test::reset_song();
    ASSERT_EQ(read_smf_bytes(second.data(), second.size(), {}), 1);
    EXPECT_EQ(test::song_events_text(), events);
    EXPECT_EQ(tempo_at(1920), 100);
    EXPECT_EQ(meter_count, 2);
}

TEST_F(SmfExport, GapsBeyond28BitsAreBridged) {
    // A delta time holds 28 bits, at most 0x0FFFFFFF, and this gap is 6 ticks longer. The exporter
    // must split it, and the split may not leave an extra event: three notes and DATA_END make the
    // 4 expected below.
    const std::uint32_t far = 0x10000000u + 5;
    test::set_track(0, {test::on(0, 60), test::on(far, 61), make_event(0x90, far + 1, 62, 1)});
    const Bytes b = smf_bytes({});
    test::reset_song();
    ASSERT_EQ(read_smf_bytes(b.data(), b.size(), {}), 1);
    const auto e = test::track_events(0);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(+e[1].time, far);
    EXPECT_EQ(+e[2].time, far + 1);
    EXPECT_EQ(e[2].data1, 62);
}

TEST_F(SmfExport, LinkTrackPlaysItsLinksOneAfterTheOther) {
    test::set_track(0, {test::on(0, 60), test::off(100, 60)}); // ends at 1920
    test::set_track(1, {test::on(0, 62), test::off(100, 62)});
    track_records[2].mode = MODE_LINK;
    // Links name tracks counted from 1, and 0 ends the list, so this track plays index 0 and then
    // index 1.
    track_records[2].set_link(0, 1);
    track_records[2].set_link(1, 2);
    track_records[2].set_link(2, 0);
    test::set_track(2, {test::cc(0, 1, 1)});
    const Bytes b = smf_bytes({false, true, true});
    test::reset_song();
    ASSERT_EQ(read_smf_bytes(b.data(), b.size(), {}), 1);
    const auto e = test::track_events(2);
    // Two notes from each linked track and DATA_END make 5, so the link track's own controller is
    // not written. The second track starts at 1920, where the first ends, and adds another 1920
    // ticks, which puts the end at 3840.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(+e[2].time, 1920u);
    EXPECT_EQ(e[2].data1, 62);
    EXPECT_EQ(+e[4].time, 3840u);
}

TEST_F(SmfExport, FailedWriteKeepsThePreviousFileAndTheModifiedFlag) {
    const std::string p = dir.path("x.mid");
    ASSERT_EQ(save_smf(p, {}), 1);
    EXPECT_EQ(song_modified, 0);
    const Bytes old = test::read_bytes(p);
    test::set_track(0, {test::on(0, 60), test::off(10, 60)});
    song_modified = 1;
    // The file header alone takes 14 bytes, so a limit of 20 makes the write fail partway through
    // the file.
    file_io_fail_writes_after(20);
    EXPECT_EQ(write_smf(p, {}), -1);
    EXPECT_EQ(save_smf(p, {}), 0);
    // Both calls fail but only one message appears: write_smf() just returns -1, and save_smf()
    // reports the error to the user.
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_ERROR_WRITING_DISK_FILE});
    EXPECT_EQ(song_modified, 1);
    EXPECT_EQ(test::read_bytes(p), old);
    // No partly written file may stay behind next to the old one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x.mid"});
}

// The message of a failed export names the file and the reason.
TEST_F(SmfExport, FailureMessagesNameTheFileAndTheReason) {
    struct Case {
        std::string path;
        long long fail_after;
        const char* reason;
    };
    // The first case fails for real because the directory does not exist, so its limit of -1
    // leaves writing alone. The second forces the failure after 20 bytes, which is reported as a
    // full disk.
    const Case cases[] = {{dir.path("no/such/dir/x.mid"), -1, "No such file or directory"},
                          {dir.path("full.mid"), 20, "No space left on device"}};
    for (const Case& c : cases) {
        sink.shown.clear();
        file_io_fail_writes_after(c.fail_after);
        EXPECT_EQ(save_smf(c.path, {}), 0);
        file_io_fail_writes_after(-1);
        ASSERT_EQ(sink.shown.size(), 1u) << c.path;
        EXPECT_NE(sink.shown[0].text.find(c.path), std::string::npos) << sink.shown[0].text;
        EXPECT_NE(sink.shown[0].text.find(c.reason), std::string::npos) << sink.shown[0].text;
    }
    // Neither failure may leave a file behind, not even the one that had begun to write.
    EXPECT_TRUE(dir.names().empty());
}

} // namespace
} // namespace quavero
