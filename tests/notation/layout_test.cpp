// The staff layout, rule by rule: each case a small track and the notation
// it must give (see summary() in notation_fixture.h for the notation).
#include <gtest/gtest.h>

#include "conductor/conductor.h"
#include "notation/key_signature.h"
#include "notation/score_pages.h"
#include "notation/staff_layout.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

// Each run replaces ev with the events of its track, so a test can lay the same track out again
// with other settings, as the narrow window test does.
class Layout : public SongTest {
protected:
    MusicMetrics m = normal_metrics();
    // Width for `columns` columns of system 0.
    int width_for(int columns) const { return 52 + 2 * m.width(G_WHOLE_HEAD) * columns; }
    // The column count only sets the width. The layout decides how many columns it makes, and key
    // 0 is C major.
    ScoreLayout run(const Track& t, LayoutState st, int columns, int key = 0) {
        ev = t.array();
        return lay(ev, st, width_for(columns), m, key);
    }
    std::vector<Event> ev;
};

TEST(NoteValueFor, ThresholdsAtEveryRow) {
    // The rows pair the lowest duration of a value with the tick just below it. At 480 ticks a
    // quarter, a plain value starts at 0.875 of its length and a dotted one at 1.25: 420 and 600
    // for the quarter. A missing note-off counts as a dotted whole, and 64ths get no dot.
    struct Case { std::uint32_t d; NoteValue v; bool dot; } cases[] = {
        {NO_NOTE_OFF, NV_WHOLE, true}, {2400, NV_WHOLE, true}, {2399, NV_WHOLE, false}, {1680, NV_WHOLE, false},
        {1679, NV_HALF, true}, {1200, NV_HALF, true}, {1199, NV_HALF, false}, {840, NV_HALF, false},
        {839, NV_QUARTER, true}, {600, NV_QUARTER, true}, {599, NV_QUARTER, false}, {420, NV_QUARTER, false},
        {419, NV_EIGHTH, true}, {300, NV_EIGHTH, true}, {299, NV_EIGHTH, false}, {210, NV_EIGHTH, false},
        {209, NV_16TH, true}, {150, NV_16TH, true}, {149, NV_16TH, false}, {105, NV_16TH, false},
        {104, NV_32ND, true}, {75, NV_32ND, true}, {74, NV_32ND, false}, {53, NV_32ND, false},
        {52, NV_64TH, false}, {0, NV_64TH, false},
    };
    for (const auto& c : cases) EXPECT_EQ(noteValueFor(c.d), (ValueDot{c.v, c.dot})) << c.d;
}

TEST_F(Layout, BeatGridsOfTheExamples) {
    auto grid = [&](int beats, int value, int res) {
        meter_map_init(static_cast<std::uint16_t>(beats), static_cast<std::uint16_t>(value));
        // An empty track will do, since the grid comes from the meter and the column length.
        ev = Track().array();
        const ScoreLayout l = lay(ev, one_system(res), width_for(16), m);
        std::string s;
        const auto& g = l.systems[0].treble->beatGrid;
        // A digit is the longest value that may start in the column: 6 whole, 5 half, 4 quarter, 3
        // eighth, 2 sixteenth. In 4/4 with 120-tick columns, column 0 allows a whole, column 8 a
        // half, and columns 4 and 12 a quarter.
        for (auto v : g) s += static_cast<char>('0' + v);
        return s;
    };
    EXPECT_EQ(grid(4, 4, 120), "6232423252324232");  // one bar of 16 columns
    EXPECT_EQ(grid(3, 4, 240), "534343" "534343"); // two bars
    EXPECT_EQ(grid(6, 8, 240), "534343" "534343");
}

TEST_F(Layout, CMajorScaleAndWholeRests) {
    Track t;
    const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) t.note(static_cast<std::uint32_t>(480 * i), 480, keys[i]);
    // Notes and stems are numbered by column but rests by half column, so r16:6 is a whole rest at
    // column 8, the empty third bar. Steps count downward from the middle line: key 71 is 0, 60 is
    // 6 and 72 is -1, the first with its stem down.
    const ScoreLayout l = run(t, one_system(), 12);
    EXPECT_EQ(l.columnTicks, 480u);
    EXPECT_EQ(treble(l), "n0:4/6 s0:4u n1:4/5 s1:4u n2:4/4 s2:4u n3:4/3 s3:4u n4:4/2 s4:4u n5:4/1 s5:4u n6:4/0 s6:4u "
                         "n7:4/-1 s7:4d |4 |8 r16:6");
    EXPECT_EQ(bass(l), "|4 r0:6 |8 r8:6 r16:6");
}

TEST_F(Layout, GridSplitsAndDots) {
    // A quarter on the second eighth of a beat: two tied eighths.
    EXPECT_EQ(treble(run(Track().note(240, 480, 72), one_system(240), 8)),
              "n1:3/-1 s1:3d n2:3/-1 s2:3d t1-2 r0:3 r6:3 r8:5");
    // A dotted quarter on beat 1 (the grid allows a half) and on beat 2 (a quarter).
    EXPECT_EQ(treble(run(Track().note(0, 720, 72), one_system(120), 16)), "n0:4./-1 s0:4d r12:3 r16:5");
    // The note covers columns 4 to 10. Beat 2 allows no more than a quarter, so columns 4 to 8
    // become one and the remaining 240 ticks a tied eighth. The rests resume at r20, which is
    // column 10.
    EXPECT_EQ(treble(run(Track().note(480, 720, 72), one_system(120), 16)),
              "n4:4/-1 s4:4d n8:3/-1 s8:3d t4-8 r0:4 r20:3 r24:4");
}

TEST_F(Layout, LimitToResolution) {
    LayoutState st = one_system(240);
    Track t;
    t.note(0, 120, 72);
    // Without the limit the note is a sixteenth, half a column long, and a sixteenth rest at r1
    // fills the other half. With it the note is written as an eighth and that rest goes.
    EXPECT_EQ(treble(run(t, st, 8)), "n0:2/-1 s0:2d r1:2 r2:3 r4:4 r8:5");
    st.limitOption = 1;
    EXPECT_EQ(treble(run(t, st, 8)), "n0:3/-1 s0:3d r2:3 r4:4 r8:5");
}

TEST_F(Layout, EmptyThreeFourBarIsHalfAndQuarterRest) {
    meter_map_init(3, 4);
    // Both bars last 1440 ticks and get a half rest, then a quarter rest at tick 960. That is
    // column 2 (r4) with 480-tick columns and column 4 (r8) with 240.
    EXPECT_EQ(treble(run(Track(), one_system(480), 3)), "r0:5 r4:4");
    meter_map_init(6, 8);
    EXPECT_EQ(treble(run(Track(), one_system(240), 6)), "r0:5 r8:4");
}

TEST_F(Layout, BarShorterThanFixedResolutionHasNoColumns) {
    meter_map_init(1, 8);
    const ScoreLayout l = run(Track().note(0, 240, 72), one_system(480), 8);
    EXPECT_EQ(l.systems[0].treble->columnCount, 0);
    EXPECT_EQ(l.systems[0].bass->columnCount, 0);
    EXPECT_EQ(treble(l), "");
    // displayEnd is the last tick shown, not the one after it: two bars of 240 ticks end at 479.
    EXPECT_EQ(l.displayEnd, 2u * 240 - 1);
}

TEST_F(Layout, ChannelFilterAndStaffSplit) {
    Track t;
    t.note(0, 480, 60, 2).note(480, 480, 59, 1);
    LayoutState st = one_system(480);
    // displayChannel counts from 1 and the channel given to note() from 0, so 2 shows the note on
    // channel 1 and hides the one on channel 2. At 0 no channel is filtered out.
    st.displayChannel = 2;
    EXPECT_EQ(treble(run(t, st, 4)), "r0:6");
    EXPECT_EQ(bass(run(t, st, 4)), "n1:4/-5 s1:4d r0:4 r4:5");
    st.displayChannel = 0;
    EXPECT_EQ(treble(run(t, st, 4)), "n0:4/6 s0:4u r2:4 r4:5");
}

TEST_F(Layout, MeterChangeStartsASystem) {
    ASSERT_EQ(meter_map_add(2, 3, 4), 1);
    LayoutState st = one_system(480);
    st.staffCount = 4;
    const ScoreLayout l = run(Track(), st, 40);
    EXPECT_EQ(l.systems[0].treble->columnCount, 4);
    EXPECT_EQ(l.systems[1].start, 1920u);
    EXPECT_EQ(l.systems[1].numerator, 3);
    // The width has room for 40 columns, but only whole bars are placed: 13 bars of three make 39.
    // System 0 stops at 4 columns because the meter changes at bar 2.
    EXPECT_EQ(l.systems[1].treble->columnCount, 39);
}

TEST_F(Layout, NoteAcrossSystemsTiesOutAndIn) {
    LayoutState st = one_system(480);
    st.staffCount = 4;
    // The note runs from 1440 to 2400 and the second system starts at 1920. The tie t3-4 leads
    // past the last column of the first system, and tL-0 brings it in from the left edge for the
    // other 480 ticks.
    const ScoreLayout l = run(Track().note(1440, 960, 72), st, 4);
    EXPECT_EQ(treble(l, 0), "n3:4/-1 s3:4d t3-4 r0:5 r4:4");
    EXPECT_EQ(treble(l, 1), "n0:4/-1 s0:4d tL-0 r2:4 r4:5");
}

TEST_F(Layout, SecondsAlternateAndChordStems) {
    // C D E F as one chord: D and F shifted right; one stem (one value).
    Track t;
    for (int k : {72, 74, 76, 77}) t.note(0, 480, k);
    EXPECT_EQ(treble(run(t, one_system(480), 4)), "n0:4/-1 n0:4/-2> n0:4/-3 n0:4/-4> s0:4d r2:4 r4:5");
    // Two values, separated: a half below two quarters.
    Track sep;
    // Stems of two values point away from each other, the quarters up and the half down. No rest
    // follows the quarters, because the half still sounds until tick 960, where r4:5 begins.
    sep.note(0, 960, 64).note(0, 480, 72).note(0, 480, 76);
    EXPECT_EQ(treble(run(sep, one_system(480), 4)), "n0:5/4 n0:4/-1 n0:4/-3 s0:4u s0:5d r4:5");
    // Two values interleaved: the lowest note's value moves left.
    Track mix;
    mix.note(0, 960, 64).note(0, 480, 67).note(0, 960, 72);
    EXPECT_EQ(treble(run(mix, one_system(480), 4)), "n0:5/4< n0:4/2 n0:5/-1< s0:4u s0:5d r4:5");
    // Three values: each its own stem.
    Track three;
    three.note(0, 960, 60).note(0, 480, 67).note(0, 240, 72);
    EXPECT_EQ(treble(run(three, one_system(240), 8)), "n0:5/6 n0:4/2< n0:3/-1 s0:3u s0:4d s0:5d r8:5");
}

TEST_F(Layout, BeamsAndAFlippedLoneStem) {
    LayoutState st = one_system(240);
    st.beamOption = 1;
    // Two eighths in a beat, both below the middle line: one beam, up-stems.
    EXPECT_EQ(treble(run(Track().note(0, 240, 64).note(240, 240, 65), st, 8)),
              "n0:3/4 s0:3u= B0:3-3 n1:3/3 s1:3u= r4:4 r8:5");
    // An up-stem and a lone down-stem: the second turns to join the first.
    const ScoreLayout l = run(Track().note(0, 240, 64).note(240, 240, 77), st, 8);
    // Key 77 lies above the middle line and would have a down-stem alone; joined to the first note
    // it is expected with an up-stem.
    EXPECT_EQ(treble(l), "n0:3/4 s0:3u= B0:3-3 n1:3/-4 s1:3u= r4:4 r8:5");
    // An eighth and a sixteenth: one full beam and a stub at the sixteenth.
    LayoutState s16 = one_system(120);
    s16.beamOption = 1;
    const ScoreLayout b = run(Track().note(0, 240, 64).note(240, 120, 65), s16, 16);
    const Beam* beam = nullptr;
    for (const auto& o : b.systems[0].treble->columns[0])
        if (o->classId() == ID_BEAM) beam = static_cast<const Beam*>(o.get());
    ASSERT_NE(beam, nullptr);
    DisplayList dl;
    beam->draw(dl);
    // One piece is the beam across both notes, the other the stub. The stub has to end at the
    // beam's right edge, since the sixteenth is the second note.
    ASSERT_EQ(dl.ops.size(), 2u);
    EXPECT_EQ(dl.ops[1].x2 - dl.ops[1].x, m.width(G_REFERENCE_HEAD) - 2);
    EXPECT_EQ(dl.ops[1].x2, beam->right);
}

TEST(LayoutOptions, FileValuesOutsideTheirSetsMeanTheDefaults) {
    LayoutState s;
    s.resolutionOption = 100;
    s.staffCount = 10;
    s.displayChannel = 17;
    const LayoutState t = sanitize_layout_state(s);
    EXPECT_EQ(t.resolutionOption, 0);
    EXPECT_EQ(t.staffCount, 8);
    EXPECT_EQ(t.displayChannel, 0);
    // The second argument lets a staff count of 10 through, which otherwise falls back to 8.
    EXPECT_EQ(sanitize_layout_state(s, true).staffCount, 10);
    for (int r : {0, 480, 240, 120, 60, 30}) {
        s.resolutionOption = r;
        EXPECT_EQ(sanitize_layout_state(s).resolutionOption, r);
    }
    // Valid keys are 0 to 14: C major, then one to seven sharps, then one to seven flats. Anything
    // outside becomes C major.
    EXPECT_EQ(sanitize_key(15), 0);
    EXPECT_EQ(sanitize_key(-1), 0);
    EXPECT_EQ(sanitize_key(14), 14);
}

// ---- the mended faults

TEST_F(Layout, NarrowWindowShowsOneBarWithoutMessage) {
    // Room for no column at all still has to give one full bar of four, and so does a width of 10,
    // less than the fixed 52 in width_for.
    const ScoreLayout l = run(Track().note(0, 480, 72), one_system(480), 0);
    EXPECT_EQ(l.status, LayoutStatus::Ok);
    EXPECT_EQ(l.systems[0].treble->columnCount, 4);
    const ScoreLayout narrow = lay(ev, one_system(480), 10, m);
    EXPECT_EQ(narrow.status, LayoutStatus::Ok);
    EXPECT_EQ(narrow.systems[0].treble->columnCount, 4);
}

TEST_F(Layout, WideWindowStopsBeforeTheColumnLimit) {
    // A 4/4 bar has 1920 / 30 = 64 columns. Two bars reach 128 exactly, and a third would pass the
    // limit.
    const ScoreLayout l = run(Track(), one_system(30), 100000);
    EXPECT_EQ(l.status, LayoutStatus::Ok);
    EXPECT_EQ(l.systems[0].treble->columnCount, 128);
    // One bar of more than 128 columns is message 88.
    meter_map_init(16, 4);
    // A 16/4 bar needs 7680 / 30 = 256 columns. Since a bar is not divided between systems, this
    // is an error and not a shorter row.
    const ScoreLayout big = run(Track(), one_system(30), 100000);
    EXPECT_EQ(big.status, LayoutStatus::TooManyColumns);
}

TEST_F(Layout, LaterBarShorterThanAColumnShowsAloneAndTheWalkEnds) {
    // 4/4 then 1/16: T stays a quarter, the short bars get no columns.
    ASSERT_EQ(meter_map_add(2, 1, 16), 1);
    LayoutState st = one_system(480);
    st.staffCount = 8;
    // The 1/16 bars last 120 ticks, so the systems start at 1920, 2040 and 2160, and the last tick
    // is 2160 + 120 - 1 = 2279. The walk must move on by a bar even when that bar has no columns,
    // or it would stay at 1920.
    const ScoreLayout l = run(Track().note(1920, 120, 72), st, 8);
    EXPECT_EQ(l.systems[1].start, 1920u);
    EXPECT_EQ(l.systems[1].treble->columnCount, 0);
    EXPECT_EQ(l.systems[2].start, 2040u);
    EXPECT_EQ(l.systems[3].start, 2160u);
    EXPECT_EQ(l.displayEnd, 2279u);
}

TEST_F(Layout, NoteWithoutNoteOffIsTiedPiecesToTheEnd) {
    const ScoreLayout l = run(Track().on(480, 72), one_system(480), 8);
    // The grid divides the endless note into a quarter on beat 2, a half on beat 3 and a whole in
    // bar 2. The last tie, t4-8, leads past the final column because no end was found.
    EXPECT_EQ(treble(l), "n1:4/-1 s1:4d n2:5/-1 s2:5d n4:6/-1 t1-2 t2-4 t4-8 |4 r0:4");
}

TEST_F(Layout, NoteCarriedInUsesItsOwnEnd) {
    // Two overlapping Cs: the second system shows the first note's end.
    LayoutState st = one_system(480);
    st.staffCount = 4;
    Track t;
    t.on(1440, 72).on(1680, 72).off(1800, 72).off(2400, 72);
    const ScoreLayout l = run(t, st, 4);
    // The second system starts at 1920, so a quarter there means an end at 2400. An end at 1800
    // would leave nothing to carry in.
    EXPECT_EQ(treble(l, 1), "n0:4/-1 s0:4d tL-0 r2:4 r4:5");
}

TEST_F(Layout, NoteSoundingThroughASystemShowsTiedAcross) {
    LayoutState st = one_system(480);
    st.staffCount = 8;
    // The length is three bars and a quarter. The middle systems hold neither the start nor the
    // end of the note, so it has to be carried through them with a tie on both sides.
    const ScoreLayout l = run(Track().note(0, 3 * 1920 + 480, 48), st, 4);
    EXPECT_EQ(bass(l, 0), "n0:6/1 t0-4");
    EXPECT_EQ(bass(l, 1), "n0:6/1 tL-0 t0-4");
    EXPECT_EQ(bass(l, 2), "n0:6/1 tL-0 t0-4");
    EXPECT_EQ(bass(l, 3), "n0:4/1 s0:4u tL-0 r2:4 r4:5");
}

TEST_F(Layout, NoteJustBeforeASystemIsItsFirstColumn) {
    LayoutState st = one_system(480);
    st.staffCount = 4;
    // The start at 1819 is 101 ticks before the bar line, less than half a column, so it rounds to
    // column 4, which is column 0 of the next system. The first system must then show a whole rest
    // and no tie.
    const ScoreLayout l = run(Track().note(1919 - 100, 480, 72), st, 4);
    EXPECT_EQ(treble(l, 0), "r0:6");
    EXPECT_EQ(treble(l, 1), "n0:4/-1 s0:4d r2:4 r4:5");
}

TEST_F(Layout, ShortNoteHoldsItsHalfColumn) {
    // The note is written as a 64th but takes up 240 ticks, half the column. The rests therefore
    // begin at r1 with an eighth instead of filling the 450 ticks left over with tiny values.
    EXPECT_EQ(treble(run(Track().note(0, 30, 72), one_system(480), 4)), "n0:0/-1 s0:0d r1:3 r2:4 r4:5");
}

TEST_F(Layout, StemEndingInItsOwnColumnIsNotBeamedToItself) {
    LayoutState st = one_system(240);
    st.beamOption = 1;
    const ScoreLayout l = run(Track().note(0, 120, 72).note(480, 240, 72), st, 8);
    EXPECT_EQ(treble(l).find('B'), std::string::npos);
}

TEST_F(Layout, AccidentalsRememberedInTheBar) {
    // F#, F, F in C major: sharp, natural, nothing; the next bar starts afresh.
    Track t;
    // At 480 ticks a column, the first three notes fall in bar 1 and the last two in bar 2. Both F
    // sharps of bar 2 carry their sign, while the second F natural of bar 1 has none.
    t.note(0, 480, 66).note(480, 480, 65).note(960, 480, 65).note(1920, 480, 66).note(2400, 480, 66);
    const ScoreLayout l = run(t, one_system(480), 8);
    EXPECT_EQ(treble(l), "n0:4/3# s0:4u n1:4/3n s1:4u n2:4/3 s2:4u n4:4/3# s4:4u n5:4/3# s5:4u |4 r6:4 r12:5");
    // In D major F# shows nothing and F shows its natural.
    const ScoreLayout d = run(Track().note(0, 480, 66).note(480, 480, 65), one_system(480), 4, 2);
    EXPECT_EQ(treble(d), "n0:4/3 s0:4u n1:4/3n s1:4u r4:5");
}

TEST_F(Layout, PagesNearTheLastTickEndAndEveryPageAdvances) {
    const std::vector<Event> ev = Track().note(0xFFFFF000u, 100, 72).array();
    PageRequest r;
    r.state.resolutionOption = 480;
    // Starts about 34 bars before the largest 32-bit tick, so the page walk runs into the end of
    // the range and a careless addition would wrap to a small tick.
    r.state.displayStart = bar_start(ticks_to_bbt(0xFFFF0000u).bar);
    r.toTrackEnd = false;
    r.throughTick = 0xFFFFFFFFu;
    const Pages p = layout_pages(ev.data(), static_cast<std::uint32_t>(ev.size()), r, 0, large_metrics());
    ASSERT_FALSE(p.pages.empty());
    EXPECT_LE(p.pages.size(), 3u);
    EXPECT_EQ(p.pages.back().displayEnd, 0xFFFFFFFFu);
    // Pages must join without a gap or an overlap. The last page's end is left out of the sum,
    // where adding 1 would wrap to 0.
    for (std::size_t i = 1; i < p.pages.size(); ++i)
        EXPECT_EQ(p.pages[i].displayStart, p.pages[i - 1].displayEnd + 1);
    for (const auto& page : p.pages)
        for (const auto& s : page.systems)
            if (s.laidOut) {
                // A start that had wrapped would be smaller than the start of its page.
                EXPECT_GE(s.start, page.displayStart);
            }
}

TEST_F(Layout, GridOfABarShorterThanAColumnEnds) {
    // A 1/16 bar under quarter columns: the doubling stops at the bar's value.
    meter_map_init(1, 16);
    gStaff st(m, 1, 36, 0, 1, 16);
    // The column length and the start time are set before setColumns, which builds the grid from
    // them.
    st.setColumnTicks(480);
    st.setStartTime(0);
    ASSERT_TRUE(st.setColumns(3));
    EXPECT_EQ(st.beatGrid, (std::vector<std::uint8_t>{NV_QUARTER, NV_QUARTER, NV_QUARTER}));
    // One more than the 128 columns a staff can hold, so the call must refuse.
    EXPECT_FALSE(st.setColumns(129));
}

} // namespace
} // namespace quavero::test
