// Quantize, swing, humanize and the event transforms: the cases of their
// rules, the faults they no longer have, and what a refusal leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "edit/transforms.h"
#include "resources/strings.h"
#include "store/song_changes.h"
#include "store/timebase.h"
#include "tests/edit/edit_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::set_track;
using test::track_events;

// Runs the commands on small hand-made tracks and checks the resulting events, the undo name and
// the messages shown. A test calls expect_refused before any command that succeeds, since a
// success sets song_modified and the helper wants it to be 0.
class Transforms : public test::EditTest {
protected:
    // A refused command leaves the song, its modified flag and undo alone.
    void expect_refused(int result, const std::vector<Event>& before, int message) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(test::same_bytes(track_events(0), before));
        EXPECT_EQ(song_modified, 0);
        EXPECT_EQ(undo_available, 0);
        if (message) {
            // The sink collects messages, and exactly one is wanted here, so a test with several
            // refusals clears sink.shown between them. Message 0 stands for a refusal that shows
            // nothing.
            EXPECT_EQ(sink.numbers(), std::vector<int>{message});
        } else {
            EXPECT_TRUE(sink.shown.empty());
        }
    }
};

TEST_F(Transforms, QuantizeSnapsByMethodAndStrength) {
    // COHERENT shifts both ends by the same amount: 359 is 119 past the line at 240, so 400
    // becomes 281. DURATION ignores the old end and sets it one tick before the next grid line,
    // 240 + 240 - 1 = 479. NOTE_ON moves the start and leaves the end unless the start passes it.
    struct Case {
        std::uint32_t on, off, grid;
        int method, strength;
        std::uint32_t want_on, want_off;
    } cases[] = {
        {359, 400, 240, QUANTIZE_COHERENT, 100, 240, 281},
        {360, 400, 240, QUANTIZE_COHERENT, 100, 240, 280}, // half-way goes down
        {361, 400, 240, QUANTIZE_COHERENT, 100, 480, 519},
        {80, 100, 60, QUANTIZE_COHERENT, 50, 70, 90},      // 20 after a line: 10 back
        {100, 130, 60, QUANTIZE_COHERENT, 50, 110, 140},   // 40 after: 10 before the next
        {240, 250, 240, QUANTIZE_DURATION, 100, 240, 479},
        {250, 600, 240, QUANTIZE_DURATION, 100, 240, 479},
        {361, 400, 240, QUANTIZE_NOTE_ON, 100, 480, 480},  // the start passed its end: the end follows
        {130, 400, 240, QUANTIZE_NOTE_ON, 100, 240, 400},
        {359, 400, 0, QUANTIZE_COHERENT, 100, 359, 400},   // grid 0: left alone
    };
    for (const Case& c : cases) {
        Event a = on(c.on, 60), b = off(c.off, 60);
        EXPECT_TRUE(quantize_note(&a, &b, c.grid, c.method, c.strength));
        EXPECT_EQ(a.time, c.want_on) << c.on << " " << c.method;
        EXPECT_EQ(b.time, c.want_off) << c.on << " " << c.method;
    }
    // Without a note-off only the start moves, even for the method that sets lengths: 361 is past
    // the middle at 360 and goes up to 480.
    Event lone = on(361, 60);
    quantize_note(&lone, nullptr, 240, QUANTIZE_DURATION, 100);
    EXPECT_EQ(lone.time, 480u);
}

TEST_F(Transforms, QuantizeMarksTheNoteOffItMovedAndSorts) {
    // Two notes of one key: the first note-off belongs to the first note.
    set_track(0, {on(130, 60), on(200, 60), off(300, 60), off(361, 60), cc(250, 7, 1)});
    // The first note goes from 130 to 240 and takes its end from 300 to 410; the second goes from
    // 200 to 240 and takes its end from 361 to 401. The ends have changed places, so the track
    // needs sorting afterwards. The mark keeps the second note from taking the first note-off
    // again.
    ASSERT_EQ(quantize_notes(240, QUANTIZE_COHERENT, 100), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{240, 240, 250, 401, 410}));
    EXPECT_EQ(undo_menu_name(), "Quantize");
    EXPECT_EQ(song_modified, 1);
}

TEST_F(Transforms, SwingMovesOffBeatsAndKeepsLengths) {
    set_track(0, {on(20, 60), off(30, 60), on(140, 61), off(150, 61), on(240, 62), off(300, 62)});
    ASSERT_EQ(swing_notes(100, 480), 1);
    const auto ev = track_events(0);
    // A note-off moves by as much as its note-on: 140 goes to 160 and 150 to 170, 240 goes to 320
    // and 300 to 380. The targets 160 and 320 are the thirds of 480, and the note at 20 stays.
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{20, 30, 160, 170, 320, 380}));
    (void)ev;
}

TEST_F(Transforms, HumanizeKeepsVelocitiesInRangeAndZeroRangesStillSnapshot) {
    set_track(0, {on(0, 60, 126), off(100, 60), on(200, 61, 2), off(300, 61)});
    const auto before = track_events(0);
    // With all ranges at 0 no byte changes, yet the command counts as done and leaves an undo step
    // under its name.
    ASSERT_EQ(humanize_notes(0, 0, 0), 1);
    EXPECT_TRUE(test::same_bytes(track_events(0), before));
    EXPECT_EQ(undo_menu_name(), "Humanize");
    for (std::uint32_t seed = 1; seed < 60; ++seed) {
        // The velocities 126 and 2 lie close to the limits and a range of 30 shifts them by up to
        // 15 either way, so many seeds would leave 1 to 127 without a clamp. The track is not
        // refilled, so the changes add up over the rounds.
        humanize_seed(seed);
        ASSERT_EQ(humanize_notes(30, 0, 0), 1);
        for (const Event& e : track_events(0))
            if (is_note_on(e)) {
                EXPECT_GE(e.data2, 1);
                EXPECT_LE(e.data2, 127);
            }
    }
    // Start and end only ever move later, the note-off with its note-on.
    set_track(0, {on(0, 60), off(100, 60)});
    humanize_seed(1);
    ASSERT_EQ(humanize_notes(0, 120, 120), 1);
    const auto ev = track_events(0);
    EXPECT_LT(ev[0].time, 120u);
    // The note-off first gets the shift of its note-on and then its own, which is 0 or more, so
    // the note does not get shorter than 100. This also keeps ev[0] the note-on after sorting.
    EXPECT_GE(ev[1].time, 100 + ev[0].time);
}

TEST_F(Transforms, HumanizeDrawsAreTheDocumentedGenerator) {
    set_track(0, {on(0, 60, 64), off(100, 60)});
    humanize_seed(1);
    ASSERT_EQ(humanize_notes(30, 0, 0), 1);
    // next = 1 * 1103515245 + 12345; R = (next >> 16) & 0x7FFF = 16838; 16838 * 30 / 32768 = 15; 15 - 15 = 0
    EXPECT_EQ(track_events(0)[0].data2, 64);
    // The generator is not seeded again, so this command takes the second number of the sequence.
    // That holds only because the first command drew once: ranges of 0 for start and end draw
    // nothing.
    ASSERT_EQ(humanize_notes(30, 0, 0), 1);
    // next R = 5758: 5758 * 30 / 32768 = 5, 5 - 15 = -10
    EXPECT_EQ(track_events(0)[0].data2, 54);
}

TEST_F(Transforms, SlideBackToTheStartButNotPastIt) {
    set_track(0, {cc(100, 7, 1), on(200, 60), off(300, 60)});
    add_region(0, 150);
    const auto before = track_events(0);
    // Only the controller at 100 lies in the region, and -101 would put it before tick 0. A slide
    // by 0 is refused too, but without a message, and -100 lands exactly on 0.
    expect_refused(slide_events(-101), before, S_CANT_SHIFT_AHEAD);
    sink.shown.clear();
    expect_refused(slide_events(0), before, 0);
    ASSERT_EQ(slide_events(-100), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{0, 200, 300}));
    clear_regions();
    ASSERT_EQ(slide_events(50), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{50, 250, 350}));
}

TEST_F(Transforms, TimesPastTheRangeRefuseTheCommand) {
    set_track(0, {on(0xFFFFFFF0u, 60), off(0xFFFFFFF8u, 60)});
    const auto before = track_events(0);
    song_modified = 0;
    // 0xFFFFFFF0 + 0x100 does not fit in 32 bits; it would wrap round to a small time and put the
    // note at the start of the song.
    expect_refused(slide_events(0x100), before, S_OUT_OF_RANGE);
    sink.shown.clear();
    // The start is 546 past a multiple of 999, more than half the grid, so it would snap upward
    // beyond the largest 32-bit time.
    expect_refused(quantize_notes(999, QUANTIZE_COHERENT, 100), before, S_OUT_OF_RANGE);
    sink.shown.clear();
    expect_refused(scale_lengths(100, 200), before, S_OUT_OF_RANGE);
}

TEST_F(Transforms, LengthScalesInIntegers) {
    set_track(0, {on(100, 60), off(200, 60), cc(300, 7, 1)});
    // In floating point 0.29 * 100 comes out just under 29 and would be cut to 28, which is why
    // the percentage is worked out in integers.
    ASSERT_EQ(scale_lengths(29, 100), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{100, 129, 300})); // 29 % of 100 is 29
    ASSERT_EQ(scale_lengths(0, 100), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{100, 100, 300}));
    set_track(0, {on(100, 60), off(200, 60), cc(300, 7, 1)});
    // The first argument scales lengths and the second positions: 100 goes to 200, the note keeps
    // its 100 ticks and ends at 300, and the controller goes from 300 to 600.
    ASSERT_EQ(scale_lengths(100, 200), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{200, 300, 600}));
}

TEST_F(Transforms, RechannelLeavesSysexAndLoneNoteOffs) {
    set_track(0, {on(0, 60), make_event(SYSEX, 600), on(700, 62), off(900, 60), off(1000, 62)});
    add_region(500, 1000);
    // The channel is the status nibble, counted from 0, so 5 gives 0x95. A note-off changes only
    // through its note-on: moved by itself to another channel, the one at 900 would leave the note
    // from tick 0 sounding.
    ASSERT_EQ(rechannel_events(5), 1);
    const auto ev = track_events(0);
    EXPECT_EQ(ev[0].status, 0x90);  // begun before the region
    EXPECT_EQ(ev[1].status, SYSEX);
    EXPECT_EQ(ev[2].status, 0x95);
    EXPECT_EQ(ev[3].status, 0x90);  // its note-off, met alone, stays with it
    EXPECT_EQ(ev[4].status, 0x95);
}

TEST_F(Transforms, RetrogradeMirrorsInsideEachRegion) {
    set_track(0, {on(0, 60), off(100, 60), on(480, 61), off(500, 61)});
    add_region(0, 1920);
    ASSERT_EQ(retrograde_notes(), 1);
    // A start at t goes to 1920 - t and the length still runs forward: 480 becomes 1440 with its
    // end at 1460, and 0 becomes 1920 with its end at 2020, past the region.
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{1440, 1460, 1920, 2020}));
}

TEST_F(Transforms, RetrogradeWithNothingMarkedOrAnOpenEndMirrorsToTheTrackEnd) {
    for (bool open : {false, true}) {
        clear_regions();
        if (open) add_region(0, REGION_OPEN_END);
        set_track(0, {on(0, 60), off(100, 60), on(480, 61), off(500, 61)});
        // The last event is at 500 but the track ends on the bar line, and the mirrored times
        // below are counted from that 1920.
        ASSERT_EQ(track_end(0), 1920u);
        ASSERT_EQ(retrograde_notes(), 1);
        EXPECT_EQ(times(0), (std::vector<std::uint32_t>{1440, 1460, 1920, 2020})) << open;
    }
}

TEST_F(Transforms, TransposeChecksEveryTrackFirst) {
    set_track(0, {on(0, 60), off(10, 60)});
    set_track(1, {on(0, 120), off(10, 120)});
    select({0, 1});
    const auto before = track_events(0);
    // Track 0 could be transposed, but 120 + 12 on track 1 is over 127. Track 0 must be unchanged,
    // so the check has to cover the selected tracks before the first one is written.
    expect_refused(transpose_by(12), before, S_FOUND_NOTE_TOO_HIGH);
    sink.shown.clear();
    // Key pressure carries a key as well, so it is checked and moved like a note: 5 - 6 is below
    // 0, while 5 - 5 = 0 is still allowed further down.
    set_track(1, {make_event(0xA0, 0, 5, 9)});
    expect_refused(transpose_by(-6), before, S_FOUND_NOTE_TOO_LOW);
    EXPECT_STREQ(load_string(S_FOUND_NOTE_TOO_LOW), "Found note too low to transpose. Data not affected.");
    ASSERT_EQ(transpose_by(0), 1);
    EXPECT_EQ(undo_menu_name(), "Transpose");
    ASSERT_EQ(transpose_by(-5), 1);
    EXPECT_EQ(track_events(0)[0].data1, 55);
    EXPECT_EQ(track_events(0)[1].data1, 55);
    EXPECT_EQ(track_events(1)[0].data1, 0);
}

TEST_F(Transforms, SetPitchAndMapPitches) {
    set_track(0, {on(0, 60), on(1, 66), on(2, 72), off(3, 60), off(4, 66), off(5, 72), make_event(0xA0, 6, 66, 1)});
    event_filter.type = FILTER_CONTROL; // the mapping does not look at the filter
    // The range 60 to 72 is mapped onto 72 down to 60, so 66 in the middle stays. The last 0 in
    // the list belongs to the end marker, which track_events includes.
    ASSERT_EQ(map_pitches(60, 72, 72, 60), 1);
    std::vector<int> keys;
    for (const Event& e : track_events(0)) keys.push_back(e.data1);
    EXPECT_EQ(keys, (std::vector<int>{72, 66, 60, 72, 66, 60, 66, 0}));
    event_filter = EventFilter{};
    ASSERT_EQ(set_pitch(40), 1);
    keys.clear();
    for (const Event& e : track_events(0)) keys.push_back(e.data1);
    EXPECT_EQ(keys, (std::vector<int>{40, 40, 40, 40, 40, 40, 40, 0}));
    EXPECT_EQ(undo_menu_name(), "Set Pitch");
}

TEST_F(Transforms, RemapRewritesEachPairOfKinds) {
    struct Case {
        int src, dst;
        Event in, want;
    } cases[] = {
        {REMAP_CONTROLLER, REMAP_CONTROLLER, cc(0, 1, 50, 2), cc(0, 11, 50, 2)},
        {REMAP_CONTROLLER, REMAP_AFTER_TOUCH, cc(0, 1, 50, 2), make_event(0xD2, 0, 50, 50)},
        {REMAP_CONTROLLER, REMAP_PITCH_BEND, cc(0, 1, 50, 2), make_event(0xE2, 0, 0, 50)},
        {REMAP_AFTER_TOUCH, REMAP_CONTROLLER, make_event(0xD2, 0, 70), cc(0, 11, 70, 2)},
        {REMAP_AFTER_TOUCH, REMAP_PITCH_BEND, make_event(0xD2, 0, 70), make_event(0xE2, 0, 0, 70)},
        {REMAP_PITCH_BEND, REMAP_CONTROLLER, make_event(0xE2, 0, 0, 64), cc(0, 11, 64, 2)},
        {REMAP_PITCH_BEND, REMAP_AFTER_TOUCH, make_event(0xE2, 0, 5, 64), make_event(0xD2, 0, 64, 64)},
        {REMAP_CONTROLLER, REMAP_CONTROLLER, cc(0, 2, 50, 2), cc(0, 2, 50, 2)}, // another controller
    };
    for (const Case& c : cases) {
        set_track(0, {c.in});
        // Controller 1 is the source and 11 the target, and the channel is kept. A bend gives and
        // takes only its coarse byte, so the fine 5 is lost; a channel pressure made here holds
        // the value in both data bytes.
        ASSERT_EQ(remap_events(c.src, c.dst, 1, 11), 1);
        const Event got = track_events(0)[0];
        EXPECT_EQ(got.status, c.want.status) << c.src << c.dst;
        EXPECT_EQ(got.data1, c.want.data1) << c.src << c.dst;
        EXPECT_EQ(got.data2, c.want.data2) << c.src << c.dst;
    }
}

TEST_F(Transforms, ControllerNames) {
    EXPECT_STREQ(controller_name(0), "BANK SELECT MSB");
    // A controller without a name of its own gets the general text with its number, as 3 and 120
    // do.
    EXPECT_STREQ(controller_name(3), "CONTROL CHANGE   3");
    EXPECT_STREQ(controller_name(7), "VOLUME");
    EXPECT_STREQ(controller_name(19), "G.P. CONTROLLER 4");
    EXPECT_STREQ(controller_name(92), "TREMELO DEPTH");
    EXPECT_STREQ(controller_name(120), "CONTROL CHANGE   120");
    EXPECT_STREQ(controller_name(127), "POLY ON (MONO OFF)");
}

TEST_F(Transforms, RefusedWhileRunningOrWithNoTrack) {
    set_track(0, {on(130, 60), off(200, 60)});
    const auto before = track_events(0);
    drv_set(DP_RUNNING, 1);
    expect_refused(quantize_notes(240, QUANTIZE_COHERENT, 100), before, 0);
    expect_refused(swing_notes(100, 480), before, 0);
    expect_refused(transpose_by(1), before, 0);
    // The driver has to be stopped again first, so that the refusal below comes from the empty
    // selection alone.
    drv_set(DP_RUNNING, 0);
    select({});
    expect_refused(quantize_notes(240, QUANTIZE_COHERENT, 100), before, 0);
}

TEST_F(Transforms, BeatWindowCountsInTheEventsOwnBar) {
    // 4/4 for two bars, then 3/4: bar 3 starts at 3840, which is not a
    // multiple of the 3/4 bar (1440).
    meter_map[1] = MeterRec{3, 3, 4};
    meter_count = 2;
    event_filter.beat_on = 1;
    event_filter.beat_from = 1;
    event_filter.beat_to = 1;
    event_filter.beat_window = 10;
    set_track(0, {cc(3840, 7, 1), cc(3850, 7, 2), cc(3851, 7, 3), cc(3840 + 1430, 7, 4), cc(3840 + 1429, 7, 5)});
    // Bar 3 starts at 3840, and 3840 % 1440 = 960, so counting bars of the current length from
    // tick 0 would put its first event in the middle of a bar. The bar has to be found through the
    // meter map; it ends at 5280, 10 past the fourth event and 11 past the fifth.
    EXPECT_TRUE(filter_accepts(0, 0));
    EXPECT_TRUE(filter_accepts(0, 1));
    EXPECT_FALSE(filter_accepts(0, 2));
    EXPECT_TRUE(filter_accepts(0, 3)); // 10 before the next bar line
    EXPECT_FALSE(filter_accepts(0, 4));
}

TEST_F(Transforms, ACommandAnnouncesItsTracksAndARefusalNothing) {
    set_track(0, {on(130, 60), off(200, 60)});
    set_track(2, {on(130, 120), off(200, 120)});
    select({0, 2});
    std::vector<SongChange> heard;
    // Subscribed after the tracks are set up, so that nothing announced by the setup is counted.
    // The callback refers to heard, which is declared first and therefore outlives the
    // subscription.
    SongChangeSubscription sub([&](const SongChange& c) { heard.push_back(c); });
    ASSERT_EQ(transpose_by(12), 0);
    EXPECT_TRUE(heard.empty());
    ASSERT_EQ(transpose_by(1), 1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().kind, ChangeKind::Events);
    EXPECT_EQ(heard.back().track, 2);
    // The last two announcements follow track order, 0 and then 2; track 1 is not selected.
    EXPECT_EQ(heard[heard.size() - 2].track, 0);
}

} // namespace
} // namespace quavero
