/*
 * Checks the conversions between ticks and bars, lengths, SMPTE times and video frames. Bars
 * depend on the meter map and frames on the tempo map, both of which are shared globals, so the
 * tests change a map first and convert afterwards. A quarter note is 480 ticks, which makes a 4/4
 * bar 1920.
 */
#include <gtest/gtest.h>

#include "conductor/conductor.h"
#include "store/timebase.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

class TimeBase : public test::SongTest {};

TEST_F(TimeBase, PositionsInFourFour) {
    struct Case {
        std::uint32_t tick;
        const char* text;
    } cases[] = {{0, "  1:01:000"}, {479, "  1:01:479"}, {480, "  1:02:000"}, {1920, "  2:01:000"},
                 {999u * 1920 - 1, "999:04:479"}, {999u * 1920, "888:88:888"}};
    // Only the text runs out at bar 999. The first tick of bar 1000 prints as 888:88:888 but still
    // converts to a position and back.
    for (const auto& c : cases) {
        EXPECT_EQ(format_position(c.tick), c.text) << c.tick;
        const BarBeatTick p = ticks_to_bbt(c.tick);
        EXPECT_EQ(bbt_to_ticks(p), c.tick);
    }
}

TEST_F(TimeBase, MeterChangesShiftTheBars) {
    // Bars 1 and 2 stay in 4/4 and fill 3840 ticks; from bar 3 on a bar is 3 * 480 = 1440.
    meter_map[1] = MeterRec{3, 3, 4};
    meter_count = 2;
    EXPECT_EQ(ticks_to_bbt(3840), (BarBeatTick{3, 1, 0}));
    EXPECT_EQ(ticks_to_bbt(3840 + 1440), (BarBeatTick{4, 1, 0}));
    EXPECT_EQ(bbt_to_ticks({4, 1, 0}), 5280u);
    EXPECT_EQ(ticks_to_bbt(3839), (BarBeatTick{2, 4, 479}));
    EXPECT_EQ(meter_at_bar(2).beats, 4);
    EXPECT_EQ(meter_at_bar(3).beats, 3);
    EXPECT_EQ(length_to_ticks(3, {1, 1, 0}), 1440u + 480u);
    // Round trips across the change.
    for (std::uint32_t t = 0; t < 20000; t += 37) EXPECT_EQ(bbt_to_ticks(ticks_to_bbt(t)), t);
}

TEST_F(TimeBase, BarZeroDoesNotUnderflow) {
    EXPECT_EQ(bbt_to_ticks({0, 1, 0}), 0u);
    EXPECT_EQ(bbt_to_ticks({0, 0, 5}), 5u);
}

TEST_F(TimeBase, LengthsAndTheirTexts) {
    // The largest tick value stands for no length and prints as stars. Lengths count from 0,
    // unlike positions, which start at 1:01.
    EXPECT_EQ(format_length(0, 0xFFFFFFFFu), "*****:**:***");
    EXPECT_EQ(format_length(0, 1920 + 480 + 5), "  1:01:005");
    EXPECT_EQ(ticks_to_length(0, 5000u * 1920).bar, 999u);
    EXPECT_EQ(format_length(0, 0), "  0:00:000");
}

TEST_F(TimeBase, WholeNoteBeatsStillFitSixteenBits) {
    // 32 whole notes are 32 * 1920 = 61440 ticks, just under the 65535 that sixteen bits hold.
    EXPECT_EQ(bar_length({32, 1}), 61440);
    meter_map_init(32, 1);
    EXPECT_EQ(ticks_to_bbt(61440), (BarBeatTick{2, 1, 0}));
}

TEST_F(TimeBase, Smpte) {
    EXPECT_EQ(frames_to_smpte(108000, 30), (Smpte{1, 0, 0, 0}));
    EXPECT_EQ(frames_to_smpte(90000, 25), (Smpte{1, 0, 0, 0}));
    // One minute and two seconds are 62 seconds of 24 frames, plus 3.
    EXPECT_EQ(smpte_to_frames(24, {0, 1, 2, 3}), 24u * 62 + 3);
    EXPECT_EQ(frames_to_ms(25, 25), 1000u);
    EXPECT_EQ(frames_to_ms(1, 30), 33u);
    smpte_option = 1;
    EXPECT_EQ(smpte_rate(), 25);
    smpte_option = 0;
}

TEST_F(TimeBase, TicksToFramesFollowsTheTempoMap) {
    // 120 bpm: one quarter note is half a second, 15 frames at 30 fps.
    EXPECT_EQ(ticks_to_frames(480, 30), 15u);
    EXPECT_EQ(ticks_to_frames(1920 * 60, 30), 30u * 120);
    // 60 bpm from bar 2: the second bar takes twice as long.
    cond_insert(1920, COND_TEMPO, 60);
    // A tempo placed at 1920 must not alter the bar before it: two seconds, 60 frames.
    EXPECT_EQ(ticks_to_frames(1920, 30), 60u);
    EXPECT_EQ(ticks_to_frames(3840, 30), 60u + 120u);
}

} // namespace
} // namespace quavero
