/*
 * Checks the track arrays and the operations that edit them: insert, delete, sort, merge, punch,
 * split and clear. A track is an array of events closed by a DATA_END event, which is included in
 * num_events and whose time is the track's end, normally the next bar line. Tests fill a track,
 * run an operation and read the events back, along with the messages caught by the fixture's sink.
 * Two things recur: a failed operation must not leave a half-changed track, and a sysex event
 * refers to a chain of blocks that needs exactly one owner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "resources/strings.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::set_track;
using test::track_events;

class TrackTable : public test::SongTest {};

std::vector<std::uint32_t> times(const std::vector<Event>& ev) {
    std::vector<std::uint32_t> t;
    // The unary plus makes a temporary, so push_back binds its reference to a copy and not to the
    // field itself.
    for (const auto& e : ev) t.push_back(+e.time);
    return t;
}

TEST_F(TrackTable, NewSongHasEmptyTracksWithNewTrackValues) {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        // An empty track still has one event, its DATA_END.
        ASSERT_EQ(patinfo[t].num_events, 1u);
        EXPECT_EQ(track_end(t), 0u);
        const TrackRecord& r = track_records[t];
        EXPECT_EQ(r.play_status, PLAY_PLAY);
        EXPECT_EQ(r.pan, 64);
        // Link slot 0 of a new track holds the track's own number counted from 1. A track emptied
        // by clear_track gets 0 there instead.
        EXPECT_EQ(r.link(0), t + 1);
        EXPECT_EQ(r.link(1), 0);
    }
    fix_track_end(0);
    EXPECT_EQ(track_end(0), 0u);
    // The first event of an empty track is the end marker itself. Deleting it has to be refused
    // quietly, as the empty sink below confirms.
    delete_event(patinfo[0], patinfo[0].begaddr); // DATA_END stays
    EXPECT_EQ(patinfo[0].num_events, 1u);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(TrackTable, InsertPutsNewEventFirstAmongEqualTimesAndAddsNoteOff) {
    set_track(0, {cc(0, 7, 100), cc(480, 10, 64), cc(960, 7, 90)});
    song_modified = 0;
    ASSERT_EQ(insert_event(0, on(480, 60), 240), 1);
    auto ev = track_events(0);
    // Three controllers, the note, its note-off and DATA_END make six. The last controller at 960
    // puts the end at 1920.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(times(ev), (std::vector<std::uint32_t>{0, 480, 480, 720, 960, 1920}));
    EXPECT_TRUE(is_note_on(ev[1]));
    EXPECT_EQ(ev[2].data1, 10); // the old event at 480 follows the new one
    EXPECT_TRUE(is_note_off(ev[3]));
    // The note-off is stored with a note-on status. MIDI reads a note-on of velocity 0 as a
    // note-off, so code must test with is_note_off and not by the status alone.
    EXPECT_EQ(ev[3].status, 0x90);
    EXPECT_EQ(song_modified, 1);
}

TEST_F(TrackTable, InsertZeroLengthNoteKeepsOnBeforeOff) {
    // A new event normally goes in front of others at the same time. Applied to the note-off here,
    // that rule would put it before its own note-on and break the pairing.
    ASSERT_EQ(insert_event(0, on(100, 60), 0), 1);
    auto ev = track_events(0);
    EXPECT_TRUE(is_note_on(ev[0]));
    EXPECT_TRUE(is_note_off(ev[1]));
    EXPECT_EQ(note_length(&patinfo[0].begaddr[0]), 0u);
}

TEST_F(TrackTable, CapacityLimitRefusesNoteButTakesController) {
    std::vector<Event> many(MAX_EVENTS - 3, cc(0, 1, 1)); // 127,997 + DATA_END
    set_track(0, many);
    ASSERT_EQ(patinfo[0].num_events, MAX_EVENTS - 2);
    ASSERT_EQ(insert_event(0, on(10, 60), 10), 1); // 127,998 -> 128,000
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS);

    set_track(0, std::vector<Event>(MAX_EVENTS - 2, cc(0, 1, 1))); // 127,999 events
    ASSERT_EQ(patinfo[0].num_events, MAX_EVENTS - 1);
    // A note needs two places, and 127,999 + 2 would exceed the limit. It is refused as a whole,
    // never stored without its note-off, while the controller below still takes the last place.
    EXPECT_EQ(insert_event(0, on(10, 60), 10), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_TOO_MANY_EVENTS}));
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS - 1);
    EXPECT_EQ(insert_event(0, cc(10, 7, 1), 0), 1);
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS);
}

TEST_F(TrackTable, OutOfMemoryLeavesTrackAsItWas) {
    set_track(0, {cc(0, 7, 100)});
    // Fill the block to capacity so the insert must allocate.
    while (track_memory(0).capacity > patinfo[0].num_events) ASSERT_EQ(insert_event(0, cc(5, 1, 1), 0), 1);
    auto before = track_events(0);
    // The argument counts allocations up to the one that fails, so 1 makes the very next one fail.
    store_fail_allocation_after(1);
    EXPECT_EQ(insert_event(0, cc(1, 1, 1), 0), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_OUT_OF_MEMORY}));
    auto after = track_events(0);
    ASSERT_EQ(after.size(), before.size());
    // The comparison covers whole events byte by byte, so a partial shift before the failure would
    // show.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(Event)), 0);
}

TEST_F(TrackTable, TrackEndFollowsBarLines) {
    struct Case {
        std::uint32_t last;
        std::uint32_t end;
    } cases[] = {{0, 0}, {1, 1920}, {1919, 1920}, {1920, 1920}, {1921, 3840}};
    // The end is rounded up to a bar line, and an event exactly on one stays there: 1920 gives
    // 1920, but 1921 gives 3840. A last event at 0 gives 0.
    for (const auto& c : cases) {
        set_track(0, {cc(c.last, 7, 1)});
        EXPECT_EQ(track_end(0), c.end) << c.last;
    }
}

TEST_F(TrackTable, FarTrackEndDoesNotWrapTheBarCounter) {
    // Bar 70,000 at 4/4 lies past 16 bits; the end must still follow the event.
    const std::uint32_t t = 70000u * 1920u + 5;
    set_track(0, {cc(t, 7, 1)});
    // In sixteen bits bar 70,000 would become 4,464 and the end would fall far before the event.
    EXPECT_EQ(track_end(0), 70001u * 1920u);
    set_track(0, {cc(0xFFFFFFF0u, 7, 1)});
    // The next bar line after this event lies beyond 32 bits and would wrap to a small number. The
    // exact end is left open; it just must not come before the event.
    EXPECT_GE(track_end(0), 0xFFFFFFF0u);
}

TEST_F(TrackTable, BrokenEndMarkerIsReportedAndWorkGoesOn) {
    // The new track's only event is its DATA_END, so this leaves the array without an end marker.
    patinfo[0].begaddr[0].status = 0xB0;
    EXPECT_EQ(track_end(0), 0u);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "Quavero Internal Error");
    // The report quotes the failed condition literally, so rewording that condition in the store
    // changes this text. The line number is left out of the check because it moves with edits.
    EXPECT_NE(sink.shown[0].text.find("patinfo[trk].begaddr[patinfo[trk].num_events-1].status == DATA_END"),
              std::string::npos);
    EXPECT_NE(sink.shown[0].text.find("FILE: edit, LINE: "), std::string::npos);
    // The marker is put back so that whatever handles the track after this test finds a proper
    // end.
    patinfo[0].begaddr[0].status = DATA_END;
}

TEST_F(TrackTable, DeletingNoteOnTakesItsNoteOffButNotTheOtherWayRound) {
    set_track(0, {on(0, 60), on(10, 62), off(100, 60), off(110, 62)});
    // The note-off at 100 goes along, although another note starts in between. What remains is the
    // pair for key 62 and the end marker.
    delete_event(patinfo[0], &patinfo[0].begaddr[0]);
    auto ev = track_events(0);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].data1, 62);
    EXPECT_EQ(ev[1].data1, 62);

    set_track(0, {on(0, 60), off(100, 60)});
    delete_event(patinfo[0], &patinfo[0].begaddr[1]);
    EXPECT_EQ(patinfo[0].num_events, 2u);
    // A note-on whose note-off is gone stays in the track, and its length is the special value
    // NO_NOTE_OFF. Code that adds lengths to times has to test for it first.
    EXPECT_EQ(note_length(&patinfo[0].begaddr[0]), NO_NOTE_OFF);
}

TEST_F(TrackTable, OverlappingNotesOfOneKeyPairPlainlyButMeasureNested) {
    // outer 0..300, inner 100..200 of the same key and channel
    set_track(0, {on(0, 60), on(100, 60), off(200, 60), off(300, 60), off(400, 60, 1)});
    const Event* first = patinfo[0].begaddr;
    // find_note_off takes the next matching note-off, the one at 200. note_length counts nesting
    // instead: the note-on at 100 must be closed first, by 200, so the outer note ends at 300.
    EXPECT_EQ(find_note_off(first), first + 2);
    EXPECT_EQ(note_length(first), 300u);
    EXPECT_EQ(note_length(first + 1), 100u);
    // 0x8n note-offs pair too; another channel does not.
    set_track(0, {on(0, 60), make_event(0x81, 50, 60, 64), make_event(0x80, 70, 60, 64)});
    // The note-off at 50 is on channel 1 and is passed over; the one at 70 matches.
    EXPECT_EQ(note_length(patinfo[0].begaddr), 70u);
}

TEST_F(TrackTable, SortKeepsEqualTimesInOrderAndEndInPlace) {
    set_track(0, {cc(500, 1, 1), cc(100, 2, 1), cc(500, 3, 1), cc(100, 4, 1)});
    patinfo[0].begaddr[4].time = 7; // a stale end must not take part
    sort_track(0);
    auto ev = track_events(0);
    std::vector<int> order;
    // The bound i + 1 leaves out DATA_END, which is checked separately.
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) order.push_back(ev[i].data1);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
    EXPECT_TRUE(is_data_end(ev.back()));
    // The stale 7 is gone: the last event is at 500, so the end becomes 1920.
    EXPECT_EQ(+ev.back().time, 1920u);
}

TEST_F(TrackTable, RangeDeletionRemovesOnlyTheKindChannelAndController) {
    set_track(0, {cc(0, 7, 1), cc(100, 7, 2), cc(100, 10, 3), cc(200, 7, 4, 1), make_event(0xE0, 150, 0, 64),
                  cc(300, 7, 5)});
    // Both bounds count: the events at exactly 100 and 300 go. The data2 values serve as tags, so
    // the list below shows that controller 10, channel 1 and the pitch bend survive.
    ASSERT_EQ(delete_range_controller(7, 0, 100, 300, 0), 1);
    auto ev = track_events(0);
    std::vector<int> left;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) left.push_back(ev[i].data2);
    EXPECT_EQ(left, (std::vector<int>{1, 3, 4, 64}));
    ASSERT_EQ(delete_range_kind(0xE0, 0, 0, 0xFFFFFFFF, 0), 1);
    EXPECT_EQ(patinfo[0].num_events, 4u);
}

TEST_F(TrackTable, MergeTakesSecondInputFirstOnTiesAndCopiesSysexWhenAsked) {
    bool ok;
    const std::uint8_t bytes[] = {0x41, 0x10, 0x42};
    Event sx = make_event(SYSEX, 50);
    set_sysex_handle(sx, sysex_from_bytes(bytes, 3, ok));
    // The inputs are plain arrays, each with its own end marker included in the count passed.
    Event a[] = {cc(0, 1, 1), cc(50, 1, 2), {DATA_END, 100, 0, 0, 0}};
    Event b[] = {sx, cc(60, 1, 3), {DATA_END, 60, 0, 0, 0}};
    EventArray m = merge_events(a, 3, b, 3, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m.data[0].data2, 1);
    EXPECT_TRUE(is_sysex(m.data[1])); // tie at 50: the second input's event first
    EXPECT_EQ(m.data[2].data2, 2);
    EXPECT_EQ(m.data[3].data2, 3);
    EXPECT_TRUE(is_data_end(m.data[4])); // at the later end: the first input's, past its last event
    EXPECT_EQ(+m.data[4].time, 100u);
    // The copy has a new handle with the same bytes. Sharing one handle would have both events
    // free the same chain.
    EXPECT_NE(sysex_handle_of(m.data[1]), sysex_handle_of(sx));
    EXPECT_EQ(sysex_bytes(sysex_handle_of(m.data[1])), sysex_bytes(sysex_handle_of(sx)));
    // These arrays were never installed in a track, so the test must free both chains itself.
    free_sysex(sysex_handle_of(m.data[1]));
    free_sysex(sysex_handle_of(sx));
}

TEST_F(TrackTable, PunchMergeKeepsOldOutsideAndTakeInside) {
    std::vector<Event> old = {on(0, 60), off(100, 60), on(500, 62), off(700, 62), cc(900, 7, 1),
                              {DATA_END, 1920, 0, 0, 0}};
    std::vector<Event> take = {on(10, 70), off(20, 70), on(450, 72), off(1200, 72), {DATA_END, 3840, 0, 0, 0}};
    // Between 400 and 800 the take replaces the old events: the old note at 500 goes, and the
    // take's note at 450 comes in. Its note-off at 1200 comes too, though it lies past the range,
    // since the note would otherwise never end. The take's note at 10 is left out, and the later
    // of the two ends, 3840, is kept.
    PunchResult r = punch_merge(old.data(), 6, take.data(), 5, 400, 800);
    ASSERT_TRUE(r.array);
    std::vector<Event> got(r.array.data.get(), r.array.data.get() + r.count);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(times(got), (std::vector<std::uint32_t>{0, 100, 450, 900, 1200, 3840}));
    // The old array is still the caller's after the merge, so its status bytes must keep their
    // high bit, also in events that were dropped.
    for (const auto& e : old) EXPECT_TRUE(e.status & 0x80);
}

TEST_F(TrackTable, PunchMergeDropsOverlappingNotesWithTheirOwnNoteOffs) {
    // A dropped note-off no longer pairs, so the second note takes the next one.
    std::vector<Event> old = {on(500, 60), on(510, 60), off(520, 60), off(530, 60), {DATA_END, 1920, 0, 0, 0}};
    std::vector<Event> take = {{DATA_END, 0, 0, 0, 0}};
    // The note at 500 uses up the note-off at 520, so the one at 510 pairs with 530. Only the end
    // marker remains.
    PunchResult r = punch_merge(old.data(), 5, take.data(), 1, 400, 600);
    ASSERT_TRUE(r.array);
    ASSERT_EQ(r.count, 1u);
    EXPECT_TRUE(is_data_end(r.array.data[0]));
}

TEST_F(TrackTable, SplitByChannelCopiesSysexAndStopsAtLastTrack) {
    bool ok;
    const std::uint8_t bytes[] = {1, 2, 3};
    Event sx = make_event(SYSEX, 5);
    set_sysex_handle(sx, sysex_from_bytes(bytes, 3, ok));
    std::vector<Event> src = {sx, on(10, 60, 100, 3), off(20, 60, 3), cc(30, 7, 1, 0), {DATA_END, 1920, 0, 0, 0}};
    // Destinations follow the channel order without gaps: channel 0 goes to track 5 and channel 3
    // to track 6. The names count channels from 1. The sysex event has no channel and goes to the
    // first destination.
    ASSERT_EQ(split_by_channel(src.data(), static_cast<std::uint32_t>(src.size()), 5), 1);
    EXPECT_STREQ(track_records[5].name, "Channel 1");
    EXPECT_STREQ(track_records[6].name, "Channel 4");
    ASSERT_EQ(patinfo[5].num_events, 3u);
    EXPECT_TRUE(is_sysex(patinfo[5].begaddr[0]));
    delete_event(patinfo[5], patinfo[5].begaddr); // frees only the copy
    EXPECT_EQ(sysex_bytes(sysex_handle_of(sx)), std::vector<std::uint8_t>(bytes, bytes + 3));

    // Two channels from track 64: the second has no track left and must not be written anywhere.
    EXPECT_EQ(split_by_channel(src.data(), static_cast<std::uint32_t>(src.size()), 63), 0);
    // Unlike running out of memory, running out of tracks keeps what fitted: the first channel is
    // installed although the call returns 0.
    EXPECT_STREQ(track_records[63].name, "Channel 1");
    free_sysex(sysex_handle_of(sx));
}

TEST_F(TrackTable, SplitByChannelReadsItsSourceEvenWhenItIsADestination) {
    // Separate Channels on a track of its own: the source array is the first
    // destination's array, so it must be read whole before anything is installed.
    bool ok;
    const std::uint8_t bytes[] = {0x7E, 0x7F, 9, 1};
    Event sx = make_event(SYSEX, 0);
    set_sysex_handle(sx, sysex_from_bytes(bytes, 4, ok));
    set_track(5, {sx, cc(0, 7, 100, 2), on(10, 60, 90, 0), on(20, 64, 80, 2), off(30, 60, 0), off(40, 64, 2),
                  cc(50, 10, 5, 9)});
    // A copy of the events as they were, because the split replaces the array that begaddr points
    // to.
    const std::vector<Event> before = track_events(5);
    ASSERT_EQ(split_by_channel(patinfo[5].begaddr, patinfo[5].num_events, 5), 1);
    EXPECT_STREQ(track_records[5].name, "Channel 1");
    EXPECT_STREQ(track_records[6].name, "Channel 3");
    EXPECT_STREQ(track_records[7].name, "Channel 10");
    auto ch1 = track_events(5), ch3 = track_events(6), ch10 = track_events(7);
    ASSERT_EQ(ch1.size(), 4u);
    EXPECT_TRUE(is_sysex(ch1[0]));
    EXPECT_EQ(sysex_bytes(sysex_handle_of(ch1[0])), std::vector<std::uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(times(ch1), (std::vector<std::uint32_t>{0, 10, 30, 1920}));
    ASSERT_EQ(ch3.size(), 4u);
    EXPECT_EQ(ch3[0].data2, 100);
    EXPECT_EQ(ch3[1].data1, 64);
    EXPECT_EQ(times(ch3), (std::vector<std::uint32_t>{0, 20, 40, 1920}));
    ASSERT_EQ(ch10.size(), 2u);
    EXPECT_EQ(ch10[0].data2, 5);
    EXPECT_EQ(ch10[0].status, 0xB9);
    EXPECT_EQ(before.size(), 8u);

    // Out of memory for the second destination: no track changes at all.
    set_track(5, {cc(0, 7, 100, 2), on(10, 60, 90, 0), off(30, 60, 0)});
    set_track(6, {cc(5, 1, 1)});
    const std::vector<Event> src5 = track_events(5), src6 = track_events(6);
    store_fail_allocation_after(2);
    EXPECT_EQ(split_by_channel(patinfo[5].begaddr, patinfo[5].num_events, 5), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_OUT_OF_MEMORY});
    EXPECT_EQ(times(track_events(5)), times(src5));
    // The channel 2 event still leads track 5; a split already installed would have left only
    // channel 1 events here.
    EXPECT_EQ(track_events(5)[0].status, 0xB2);
    EXPECT_EQ(times(track_events(6)), times(src6));
    EXPECT_STREQ(track_records[5].name, "Channel 1") << "the names stay those of the first split";
    EXPECT_STREQ(track_records[6].name, "Channel 3");
}

TEST_F(TrackTable, InsertingACopyOfTheTracksOwnEventInsertsThatEvent) {
    // The event given may live in the very array the insertion grows or shifts.
    struct Case {
        const char* what;
        std::uint32_t spare; // extra capacity before the insertion
        std::uint32_t index; // which of the track's events is inserted again
        std::uint32_t duration;
    };
    // Each chosen event has a neighbour of the same time before it, so it is
    // inserted one place before where it lives.
    const Case cases[] = {
        {"array reallocated, controller", 0, 4, 0},
        {"array reallocated, note", 0, 2, 100},
        {"array shifted in place, controller", 8, 4, 0},
        {"array shifted in place, note", 8, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::reset_song();
        const std::vector<Event> events = {cc(0, 7, 1),      cc(100, 1, 3),  on(100, 60, 77), cc(200, 10, 99),
                                           cc(200, 11, 98), off(300, 60), cc(400, 12, 5)};
        // The extra 1 is for DATA_END. With no spare the array is exactly full and the insertion
        // must allocate; with 8 it shifts the events where they are.
        EventArray a = alloc_events(static_cast<std::uint32_t>(events.size() + 1 + c.spare));
        std::copy(events.begin(), events.end(), a.data.get());
        a.data[events.size()] = Event{DATA_END, 0, 0, 0, 0};
        // The track takes over the array by move, so a must not be used afterwards.
        install_track_array(0, std::move(a), static_cast<std::uint32_t>(events.size() + 1), true);
        fix_track_end(0);
        // Copied before the call, because the insertion may move or overwrite the event it is
        // given.
        const Event original = events[c.index];
        // With index 4, the new event goes to place 3, in front of the controller 10 at the same
        // time. Once the events have shifted, place 4 holds that controller 10, so reading the
        // argument only then would insert the wrong event.
        ASSERT_EQ(insert_event(0, patinfo[0].begaddr[c.index], c.duration), 1);
        const auto ev = track_events(0);
        ASSERT_EQ(ev.size(), events.size() + 1 + (is_note_on(original) ? 2 : 1));
        for (const Event& old : events) {
            const auto same = std::count_if(ev.begin(), ev.end(), [&](const Event& e) {
                return std::memcmp(&e, &old, sizeof(Event)) == 0;
            });
            // The event inserted again must occur twice, and the others once. No two source events
            // have the same bytes, so a mix-up changes one of these counts.
            EXPECT_EQ(same, std::memcmp(&old, &original, sizeof(Event)) == 0 ? 2 : 1)
                << "event at " << +old.time << " status " << int(old.status) << " data1 " << int(old.data1);
        }
    }
}

TEST_F(TrackTable, ClearTrackReleasesSysexAndResetsPlayState) {
    bool ok;
    const std::uint8_t bytes[600] = {};
    Event sx = make_event(SYSEX, 5);
    set_sysex_handle(sx, sysex_from_bytes(bytes, sizeof bytes, ok));
    // Counted while the chain exists. 600 bytes take two blocks, so clearing the track must bring
    // the count down by two.
    const std::size_t before = sysex_blocks_in_use();
    set_track(2, {sx});
    track_records[2].play_status = PLAY_MUTE;
    // A cursor left at 1 would point past the single event of the cleared track.
    edit_cursor[2] = 1;
    clear_track(2);
    EXPECT_EQ(sysex_blocks_in_use(), before - 2);
    EXPECT_EQ(patinfo[2].num_events, 1u);
    EXPECT_EQ(edit_cursor[2], 0u);
    EXPECT_EQ(track_records[2].play_status, PLAY_PLAY);
    EXPECT_EQ(track_records[2].link(0), 0);
}

TEST(Interpolate, Cases) {
    struct Case {
        std::uint32_t x0, x1, x;
        long y0, y1, want;
    } cases[] = {
        {0, 0, 5, 7, 9, 7},        // no span
        {0, 100, 50, 0, 10, 5},    // rising
        {0, 100, 50, 10, 0, 5},    // falling
        {0, 3, 1, 0, 10, 3},       // truncates
        {0, 3, 1, 10, 0, 7},       // truncates toward the start value
        {100, 200, 200, 60, 72, 72},
    };
    // In the falling case the change is truncated, not the result: a third of 10 is cut to 3, and
    // 10 - 3 = 7, where cutting 6.67 would give 6. Equal x values return y0, which avoids a
    // division by zero.
    for (const auto& c : cases) EXPECT_EQ(interpolate(c.x0, c.x1, c.x, c.y0, c.y1), c.want);
}

} // namespace
} // namespace quavero
