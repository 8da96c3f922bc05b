#include <gtest/gtest.h>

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
        for (Event* e = next_region_event(patinfo[trk].begaddr); e; e = next_region_event(e + 1)) t.push_back(+e->time);
        return t;
    }
};

TEST_F(RegionsAndFilter, NothingMarkedMeansEverythingAndMarkedEventsAreSkipped) {
    set_track(0, {cc(0, 7, 1), cc(100, 7, 2), cc(200, 7, 3)});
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
    EXPECT_EQ(first_region_start(), 100u);
    EXPECT_EQ(first_region_end(), 100u);
    EXPECT_EQ(last_region_end(), REGION_OPEN_END);
    EXPECT_EQ(region_start_at(550), 500u);
    EXPECT_EQ(region_end_at(700), 0u);
    delete_region(0);
    EXPECT_FALSE(in_region(550));
    for (int i = 0; i < 200; ++i) add_region(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i));
    EXPECT_EQ(num_regions, MAX_REGIONS);
    clear_regions();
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
    EventFilter notes_short;
    notes_short.type = FILTER_NOTES;
    notes_short.length_cond = COND_LESS;
    notes_short.length_low = 120;
    EventFilter bend_up;
    bend_up.type = FILTER_PITCH_BEND;
    bend_up.data1_cond = COND_GREATER;
    bend_up.data1_low = 0;
    EventFilter sysex_any_channel;
    sysex_any_channel.type = FILTER_SYSEX;
    sysex_any_channel.channel_cond = COND_EQUAL;
    sysex_any_channel.channel_low = 5;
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
        auto got = visited(0);
        std::sort(got.begin(), got.end());
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }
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
    for (const auto& c : cases) EXPECT_EQ(filter_accepts(cc(c.p, 7, 1)), c.in) << c.p;
    // A bar of 32 whole notes is longer than 16 signed bits can hold.
    meter_map_init(32, 1);
    EXPECT_TRUE(filter_accepts(cc(61440 - 5, 7, 1)));
    EXPECT_FALSE(filter_accepts(cc(40000, 7, 1)));
}

} // namespace
} // namespace quavero
