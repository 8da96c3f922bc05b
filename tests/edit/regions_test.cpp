/*
 * Checks which events a command may touch: those inside a marked region whose kind, values,
 * length, channel and beat pass the filter. A test fills a track and changes the shared region
 * list, event_filter or meter map. It then either walks the track with next_region_event and
 * compares the ticks it stops at, or asks in_region, measure_marked and filter_accepts directly.
 * The state is global, so SetUp puts it back before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "edit/event_filter.h"
#include "edit/regions.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::set_track;

class RegionsAndFilter : public test::SongTest {
protected:
    void SetUp() override {
        test::SongTest::SetUp();
        clear_regions();
        event_filter = EventFilter{};
    }
    std::vector<std::uint32_t> visited(int trk) {
        std::vector<std::uint32_t> t;
        // The walk returns the event itself, so it must resume at e + 1 or it would stop on the
        // same event again; null ends it before the end marker is listed. The unary plus pushes
        // the value, not a reference to the field.
        for (Event* e = next_region_event(patinfo[trk].begaddr); e; e = next_region_event(e + 1)) t.push_back(+e->time);
        return t;
    }
};

TEST_F(RegionsAndFilter, NothingMarkedMeansEverythingAndMarkedEventsAreSkipped) {
    set_track(0, {cc(0, 7, 1), cc(100, 7, 2), cc(200, 7, 3)});
    // A cleared top status bit is the mark, so the event at 100 is passed over although nothing
    // else excludes it.
    patinfo[0].begaddr[1].status &= 0x7F;
    EXPECT_EQ(visited(0), (std::vector<std::uint32_t>{0, 200}));
    EXPECT_EQ(first_region_start(), 0u);
    EXPECT_EQ(last_region_end(), REGION_OPEN_END);
}

TEST_F(RegionsAndFilter, RegionsAreInclusiveUnsortedAndCapped) {
    add_region(500, 600);
    add_region(100, 50); // end before start: a one-tick region
    add_region(1000, REGION_OPEN_END);
    EXPECT_TRUE(in_region(600));
    EXPECT_TRUE(in_region(100));
    EXPECT_FALSE(in_region(101));
    EXPECT_TRUE(in_region(0xFFFFFFF0u));
    // Regions stay in the order they were added, so the earliest start has to be searched for:
    // 100, from the second one.
    EXPECT_EQ(first_region_start(), 100u);
    EXPECT_EQ(first_region_end(), 100u);
    EXPECT_EQ(last_region_end(), REGION_OPEN_END);
    // Tick 550 lies in 500 to 600 and gives that start; 700 lies in no region, which is answered
    // with 0.
    EXPECT_EQ(region_start_at(550), 500u);
    EXPECT_EQ(region_end_at(700), 0u);
    // Index 0 is the region added first, 500 to 600, not the one that starts earliest.
    delete_region(0);
    EXPECT_FALSE(in_region(550));
    // Two regions are left; of the 200 more, those beyond MAX_REGIONS are dropped.
    for (int i = 0; i < 200; ++i) add_region(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i));
    EXPECT_EQ(num_regions, MAX_REGIONS);
    clear_regions();
    // A 4/4 bar is 1920 ticks, so this covers bar 1 to its last tick and nothing of bar 2.
    add_region(0, 1919);
    EXPECT_TRUE(measure_marked(1));
    EXPECT_FALSE(measure_marked(2));
}

TEST_F(RegionsAndFilter, FilterCases) {
    set_track(0, {on(0, 60, 100), off(100, 60), on(200, 62, 50), off(500, 62), make_event(0xE0, 10, 0, 64),
                  make_event(0xE0, 20, 0, 70), make_event(0xE1, 30, 0, 60), cc(40, 7, 1, 3), make_event(SYSEX, 50)});
    struct Case {
        const char* what;
        EventFilter f;
        std::vector<std::uint32_t> want;
    };
    // The notes last 100 and 300 ticks, so only the first is under 120. The note-off at 500 still
    // passes, because a length condition is not applied to note-offs.
    EventFilter notes_short;
    notes_short.type = FILTER_NOTES;
    notes_short.length_cond = COND_LESS;
    notes_short.length_low = 120;
    // Bends are compared as signed distances from the centre: 64 counts as 0 and fails, 60 is
    // negative, and only 70 is above it.
    EventFilter bend_up;
    bend_up.type = FILTER_PITCH_BEND;
    bend_up.data1_cond = COND_GREATER;
    bend_up.data1_low = 0;
    EventFilter sysex_any_channel;
    sysex_any_channel.type = FILTER_SYSEX;
    sysex_any_channel.channel_cond = COND_EQUAL;
    sysex_any_channel.channel_low = 5;
    // Filter channels count from 1, so 4 matches the controller whose status nibble is 3.
    EventFilter channel4;
    channel4.channel_cond = COND_EQUAL;
    channel4.channel_low = 4;
    Case cases[] = {
        {"short notes and the note-offs", notes_short, {0, 100, 500}},
        {"upward bends only", bend_up, {20}},
        {"sysex whatever the channel bounds", sysex_any_channel, {50}},
        {"All with a channel passes sysex", channel4, {40, 50}},
    };
    for (const auto& c : cases) {
        event_filter = c.f;
        // The walk follows the array, and the track above is not listed in time order, so both
        // sides are sorted before comparing.
        auto got = visited(0);
        std::sort(got.begin(), got.end());
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }
}

// The public test takes a note's length from its track, or from its caller
// for an event outside any track; it never reads past a track's events.
TEST_F(RegionsAndFilter, TheFilterMeasuresANoteInItsTrackOrAsTold) {
    event_filter.type = FILTER_NOTES;
    event_filter.length_cond = COND_LESS;
    event_filter.length_low = 120;
    set_track(0, {on(0, 60), on(10, 60), off(50, 60), off(300, 60), on(400, 62)});
    const struct {
        std::uint32_t i;
        bool in;
    } in_track[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}};
    // 0 holds the nested one (length 300), 1 is 40 long, 4 has no note-off,
    // 5 is the end marker, 6 lies past it.
    for (const auto& c : in_track) EXPECT_EQ(filter_accepts(0, c.i), c.in) << c.i;
    EXPECT_FALSE(filter_accepts(-1, 0));
    EXPECT_FALSE(filter_accepts(NUM_TRACKS, 0));
    const Event lone = on(0, 60);
    // The bound itself is excluded: 119 passes and 120 does not. A note without a note-off does
    // not count as short.
    EXPECT_TRUE(filter_accepts(lone, 119));
    EXPECT_FALSE(filter_accepts(lone, 120));
    EXPECT_FALSE(filter_accepts(lone, NO_NOTE_OFF));
}

TEST_F(RegionsAndFilter, BeatWindowReachesBackOverTheBarLine) {
    event_filter.beat_on = 1;
    event_filter.beat_from = 1;
    event_filter.beat_to = 1;
    event_filter.beat_window = 10;
    struct Case {
        std::uint32_t p;
        bool in;
    } cases[] = {{0, true}, {10, true}, {11, false}, {1909, false}, {1910, true}, {1919, true}, {1920 + 5, true}};
    // The window is measured to the nearest bar line on either side: 1910 is 10 before 1920 and
    // passes, 1909 is 11 before it and fails.
    for (const auto& c : cases) EXPECT_EQ(filter_accepts(cc(c.p, 7, 1), NO_NOTE_OFF), c.in) << c.p;
    // A bar of 32 whole notes is longer than 16 signed bits can hold.
    meter_map_init(32, 1);
    // The bar is 32 * 1920 = 61440 ticks long, so 61435 is 5 before its end, while 40000 is far
    // from both lines.
    EXPECT_TRUE(filter_accepts(cc(61440 - 5, 7, 1), NO_NOTE_OFF));
    EXPECT_FALSE(filter_accepts(cc(40000, 7, 1), NO_NOTE_OFF));
}

TEST_F(RegionsAndFilter, FirstRegionEndTakesTheFirstOfEqualStarts) {
    add_region(500, 900);
    add_region(100, 300);
    add_region(100, 200);
    EXPECT_EQ(first_region_start(), 100u);
    // Two regions start at 100; the one added first decides, so the end is 300 and not the smaller
    // 200.
    EXPECT_EQ(first_region_end(), 300u);
    clear_regions();
    EXPECT_EQ(first_region_end(), REGION_OPEN_END);
}

TEST_F(RegionsAndFilter, MeasureMarkedFollowsAMeterChange) {
    meter_map[1] = MeterRec{3, 3, 4}; // bar 3 from 3840, 1440 ticks long
    meter_count = 2;
    add_region(3840, 3840 + 1439);
    // Bar 3 runs from 3840 to 5279 and must be covered whole; one tick less, as set_last_region
    // leaves it below, no longer marks it.
    EXPECT_TRUE(measure_marked(3));
    EXPECT_FALSE(measure_marked(2));
    EXPECT_FALSE(measure_marked(4));
    set_last_region(3840, 3840 + 1438);
    EXPECT_FALSE(measure_marked(3));
}

TEST_F(RegionsAndFilter, EveryTypeTakesItsKind) {
    set_track(0, {on(0, 60), off(1, 60), make_event(0x80, 2, 60, 0), make_event(0xA0, 3, 60, 9), cc(4, 7, 9),
                  make_event(0xC0, 5, 3), make_event(0xD0, 6, 9), make_event(0xE0, 7, 0, 64), make_event(SYSEX, 8)});
    // Each event's tick is its place in the track, and row n holds the ticks for type n. Tick 2, a
    // true 0x80 status, shows up under type 0 alone: the notes type takes only the 0x90 form,
    // where velocity 0 is the note-off.
    const std::vector<std::uint32_t> want[] = {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}, {6}, {3}, {7}, {5}, {4}, {8}};
    for (std::uint16_t type = 0; type < 8; ++type) {
        event_filter = EventFilter{};
        event_filter.type = type;
        EXPECT_EQ(visited(0), want[type]) << type;
    }
}

TEST_F(RegionsAndFilter, EveryConditionOnEveryValue) {
    struct Cond {
        std::uint16_t cond;
        int lo, hi;
        // INSIDE includes its bounds, as 15 to 30 takes the value 30; the conditions with one
        // bound ignore hi.
        std::vector<std::uint32_t> want; // of the values 10, 20, 30 at ticks 0, 1, 2
    } conds[] = {
        {COND_ALL, 0, 0, {0, 1, 2}},     {COND_EQUAL, 20, 0, {1}},      {COND_NOT_EQUAL, 20, 0, {0, 2}},
        {COND_LESS, 20, 0, {0}},         {COND_GREATER, 20, 0, {2}},    {COND_INSIDE, 15, 30, {1, 2}},
        {COND_OUTSIDE, 15, 25, {0, 2}},
    };
    for (const Cond& c : conds) {
        // The first value of a controller, the second, the channel and a note's length.
        set_track(0, {cc(0, 10, 10), cc(1, 20, 20), cc(2, 30, 30)});
        event_filter = EventFilter{};
        event_filter.type = FILTER_CONTROL;
        event_filter.data1_cond = c.cond;
        event_filter.data1_low = static_cast<std::int16_t>(c.lo);
        event_filter.data1_high = static_cast<std::int16_t>(c.hi);
        EXPECT_EQ(visited(0), c.want) << "data1 " << c.cond;
        event_filter = EventFilter{};
        event_filter.type = FILTER_CONTROL;
        event_filter.data2_cond = c.cond;
        event_filter.data2_low = static_cast<std::uint16_t>(c.lo);
        event_filter.data2_high = static_cast<std::uint16_t>(c.hi);
        EXPECT_EQ(visited(0), c.want) << "data2 " << c.cond;
        // The lengths are 10, 20 and 30, so the same table of wanted ticks serves again.
        set_track(0, {on(0, 60), on(1, 61), on(2, 62), off(10, 60), off(21, 61), off(32, 62)});
        event_filter = EventFilter{};
        event_filter.type = FILTER_NOTES;
        event_filter.length_cond = c.cond;
        event_filter.length_low = static_cast<std::uint16_t>(c.lo);
        event_filter.length_high = static_cast<std::uint32_t>(c.hi);
        auto got = visited(0);
        // Note-offs pass whatever the length condition; they lie at tick 10 or later and are
        // dropped to leave the note-ons.
        got.erase(std::remove_if(got.begin(), got.end(), [](std::uint32_t t) { return t >= 10; }), got.end());
        EXPECT_EQ(got, c.want) << "length " << c.cond;
    }
    // Channels, 1-based, with a middle one.
    set_track(0, {cc(0, 7, 1, 0), cc(1, 7, 1, 4), cc(2, 7, 1, 15)});
    event_filter = EventFilter{};
    event_filter.channel_cond = COND_INSIDE;
    // Status nibbles 0, 4 and 15 are channels 1, 5 and 16, so 2 to 16 leaves out only the first.
    event_filter.channel_low = 2;
    event_filter.channel_high = 16;
    EXPECT_EQ(visited(0), (std::vector<std::uint32_t>{1, 2}));
    event_filter.channel_cond = COND_EQUAL;
    event_filter.channel_low = 5;
    EXPECT_EQ(visited(0), (std::vector<std::uint32_t>{1}));
}

} // namespace
} // namespace quavero
