// Copy, Cut, Clear, Delete and Paste: the stretch they take, the hole,
// the limits, undo, and memory running out at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "conductor/conductor.h"
#include "edit/clipboard.h"
#include "edit/transforms.h"
#include "resources/strings.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "tests/edit/edit_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::same_bytes;
using test::set_track;
using test::track_events;

// The commands read shared state: the selected tracks, the marked regions, event_filter and the
// clipboard slots in clipinfo. They return 1 when carried out, even if they found nothing to take,
// and 0 when refused. A test that runs several of them in a row must therefore reset regions,
// filter and clipboard itself. track_events ends with the closing DATA_END event, while times
// leaves it out.
class Clipboard : public test::EditTest {
protected:
    // The index is a clipboard slot, not a track. The times in a slot count from the start of the
    // copied stretch, not from the start of the song.
    std::vector<std::uint32_t> slot_times(int s) {
        std::vector<std::uint32_t> t;
        for (std::uint32_t i = 0; i < clipinfo[s].num_events; ++i) t.push_back(clipinfo[s].array.data[i].time);
        return t;
    }
    // Every note-on has a note-off and every note-off a note-on, by the pairing rule.
    static bool paired(int trk) {
        auto ev = track_events(trk);
        std::vector<bool> used(ev.size(), false);
        // Each note-on, in track order, takes the first later note-off of its channel and key that
        // is not yet taken. Note-ons at 10 and 20 with note-offs at 30 and 40 give 10 to 30 and 20
        // to 40. Without `used`, both note-ons would take the one at 30.
        for (std::size_t i = 0; i < ev.size(); ++i) {
            if (!is_note_on(ev[i])) continue;
            std::size_t j = i + 1;
            for (; j < ev.size(); ++j)
                if (!used[j] && is_note_off(ev[j]) && channel_of(ev[j]) == channel_of(ev[i]) && ev[j].data1 == ev[i].data1) break;
            if (j == ev.size()) return false;
            used[j] = true;
        }
        // The first pass only looks forward from note-ons, so it can't notice a note-off that none
        // of them took, such as one standing before the first note-on of its key.
        for (std::size_t i = 0; i < ev.size(); ++i)
            if (is_note_off(ev[i]) && !used[i]) return false;
        return true;
    }
};

TEST_F(Clipboard, CopyTakesTheMarkedStretchToABarLine) {
    set_track(0, {on(100, 60), off(3000, 60), cc(500, 7, 1), on(2000, 61), off(2100, 61)});
    // The note at 100 starts inside the region and brings its note-off at 3000 along, although
    // that lies beyond both the region and the 1920 ticks of the span. The control event at 500 is
    // outside and stays behind.
    add_region(0, 480); // ends at 1:2:0: the span reaches 2:1:0
    ASSERT_EQ(edit_copy(), 1);
    EXPECT_EQ(clip_span, 1920u);
    EXPECT_EQ(slot_times(0), (std::vector<std::uint32_t>{100, 3000})); // the note whole
    clear_regions();
    add_region(0, 1920);
    ASSERT_EQ(edit_copy(), 1);
    EXPECT_EQ(clip_span, 1920u); // already on a bar line
    clear_regions();
    // With no region marked the whole track is copied and the span runs to the track's end.
    ASSERT_EQ(edit_copy(), 1);
    EXPECT_EQ(clip_span, track_end(0));
    // A note begun before the region is not copied, its note-off neither.
    clear_regions();
    add_region(200, 2500);
    ASSERT_EQ(edit_copy(), 1);
    // The control event at 500 and the note at 2000 to 2100, each less the region's start of 200.
    EXPECT_EQ(slot_times(0), (std::vector<std::uint32_t>{300, 1800, 1900}));
    EXPECT_TRUE(same_bytes(track_events(0), track_events(0)));
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(undo_available, 0);
}

TEST_F(Clipboard, CopyOfNothingWarnsAndEmptiesTheClipboard) {
    set_track(0, {cc(0, 7, 1)});
    // The first copy fills the clipboard, so that the second, which finds no notes, has something
    // to empty. Copying nothing still returns 1: it warns but is not a refusal.
    ASSERT_EQ(edit_copy(), 1);
    event_filter.type = FILTER_NOTES;
    ASSERT_EQ(edit_copy(), 1);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_NOTHING_COPIED});
    EXPECT_TRUE(clipboard_empty());
}

TEST_F(Clipboard, CutAndClearRemoveWholeNotesAndKeepNotesBegunBefore) {
    for (bool cut : {true, false}) {
        set_track(0, {on(0, 60), on(1000, 62), off(1100, 60), off(5000, 62), cc(1500, 7, 1)});
        clear_regions();
        // The note at 1000 starts in the region and goes with its note-off at 5000, far outside.
        // The note at 0 started before it, so its note-off at 1100 stays although the region
        // covers that tick. Which events go is decided by where a note starts.
        add_region(1000, 2000);
        ASSERT_EQ(cut ? edit_cut() : edit_clear(), 1);
        EXPECT_EQ(times(0), (std::vector<std::uint32_t>{0, 1100}));
        EXPECT_TRUE(paired(0));
        EXPECT_EQ(undo_menu_name(), cut ? "Cut" : "Clear");
        EXPECT_EQ(clipboard_empty(), !cut);
        // Otherwise the events taken by Cut would still be there in the second pass, where Clear
        // must leave the clipboard empty.
        clipboard_clear();
    }
}

TEST_F(Clipboard, DeleteClosesTheInclusiveSpan) {
    set_track(0, {cc(1000, 7, 1), cc(1920, 7, 2), cc(3840, 7, 3), cc(3841, 7, 4), cc(5000, 7, 5)});
    // Both ends belong to the region, so 3840 - 1920 + 1 = 1921 ticks go, the event at 3840 among
    // them. What follows moves back by 1921: 3841 to 1920 and 5000 to 3079.
    add_region(1920, 3840);
    ASSERT_EQ(edit_delete(), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{1000, 1920, 3079})); // 3841 lands on the start
}

// What the filter keeps inside the span stays where it is; what lies after the
// span comes back by its length; each note keeps its own note-off. Bars are
// 1920 ticks; bar 3 is 3840..5759.
TEST_F(Clipboard, DeleteKeepsFilterKeptEventsAndNotePairs) {
    constexpr std::uint32_t OPEN = REGION_OPEN_END;
    // `track` and `expected` are given without the closing DATA_END. In the bar 3 cases the gap is
    // 5759 - 3840 + 1 = 1920 ticks, so an event at 6000 after the span is expected at 4080, while
    // a note kept inside the span stays at its own time.
    struct Case {
        const char* name;
        std::uint16_t filter;
        std::uint32_t from, to; // to 0: nothing marked
        std::vector<Event> track, expected;
    } cases[] = {
        {"notes, nothing marked: the pedal stays", FILTER_NOTES, 0, 0,
         {on(0, 60), cc(100, 64, 127), off(400, 60), cc(4320, 64, 0), on(5000, 62), off(5100, 62), cc(7200, 64, 127)},
         {cc(100, 64, 127), cc(4320, 64, 0), cc(7200, 64, 127)}},
        {"notes, open end from bar 2: a note begun before ends at the start", FILTER_NOTES, 1920, OPEN,
         {on(100, 60), off(200, 60), on(1000, 61), off(2500, 61), on(3000, 62), off(3100, 62), cc(4320, 64, 0), cc(7200, 64, 1)},
         {on(100, 60), off(200, 60), on(1000, 61), off(1920, 61), cc(4320, 64, 0), cc(7200, 64, 1)}},
        {"control, bar 3: the notes in it stay", FILTER_CONTROL, 3840, 5759,
         {cc(4000, 7, 1), on(4320, 60), off(4500, 60), on(4800, 62), off(5000, 62), on(5280, 64), off(5400, 64),
          cc(6000, 7, 2), on(6500, 60), off(6600, 60)},
         {cc(4080, 7, 2), on(4320, 60), off(4500, 60), on(4580, 60), off(4680, 60), on(4800, 62), off(5000, 62),
          on(5280, 64), off(5400, 64)}},
        {"control, bar 3: notes over each edge", FILTER_CONTROL, 3840, 5759,
         {on(3000, 60), off(4000, 60), cc(4000, 7, 1), on(5000, 62), on(5700, 64), cc(5759, 7, 2), cc(5760, 7, 3),
          off(5800, 64), off(7500, 62)},
         // 60 begun before ends at the start; 62's end comes back; 64's would
         // come back before its start: it ends where it starts.
         {on(3000, 60), off(3840, 60), cc(3840, 7, 3), on(5000, 62), off(5580, 62), on(5700, 64), off(5700, 64)}},
        {"control, bar 3: a later note of the key comes back around a kept one", FILTER_CONTROL, 3840, 5759,
         {cc(3900, 7, 1), on(4320, 60), off(4800, 60), on(5800, 60), off(7000, 60)},
         // 3880..5080 around the kept 4320..4800: the outer one ends with the inner.
         {on(3880, 60), on(4320, 60), off(4800, 60), off(4800, 60)}},
        {"control, bar 3: a later note comes back inside a kept one", FILTER_CONTROL, 3840, 5759,
         {on(4000, 60), off(5500, 60), on(6000, 60), off(6100, 60)},
         // 4080..4180 inside 4000..5500: the inner one ends with the outer.
         {on(4000, 60), on(4080, 60), off(5500, 60), off(5500, 60)}},
        {"control, bar 3: a kept note's note-off comes back inside another kept note", FILTER_CONTROL, 3840, 5759,
         {on(4000, 60), on(4100, 60), off(5700, 60), off(6000, 60)},
         // 4100..6000 ends at 4100 by the gap, inside 4000..5700: it ends with it.
         {on(4000, 60), on(4100, 60), off(5700, 60), off(5700, 60)}},
        {"control, bar 3: a lone note-off comes back into a kept note", FILTER_CONTROL, 3840, 5759,
         {on(4320, 60), off(4800, 60), off(6400, 60)},
         // It goes before the note, where the key was silent.
         {off(4320, 60), on(4320, 60), off(4800, 60)}},
        {"control, bar 3: a note-on without note-off comes back before a kept note", FILTER_CONTROL, 3840, 5759,
         {on(4320, 60), off(4800, 60), on(6000, 60)},
         // It waits until the kept note has ended, and takes no note-off.
         {on(4320, 60), off(4800, 60), on(4800, 60)}},
    };
    for (const Case& c : cases) {
        clear_regions();
        if (c.to) add_region(c.from, c.to);
        // Starting from a default filter keeps any setting of the case before out of this one;
        // only the type differs between cases.
        event_filter = EventFilter{};
        event_filter.type = c.filter;
        set_track(0, c.track);
        const auto before = track_events(0);
        ASSERT_EQ(edit_delete(), 1) << c.name;
        auto now = track_events(0);
        // Takes off DATA_END, which `expected` doesn't list. `before` keeps it, so the check after
        // Undo covers the closing event as well.
        now.pop_back();
        EXPECT_TRUE(same_bytes(now, c.expected)) << c.name << ": " << ::testing::PrintToString(times(0));
        // The comparison is strict, so events at equal times pass in either order. Which of them
        // comes first is checked by the byte comparison above.
        EXPECT_TRUE(std::is_sorted(now.begin(), now.end(), [](const Event& a, const Event& b) { return a.time < b.time; }))
            << c.name;
        ASSERT_EQ(undo_last(), 1) << c.name;
        EXPECT_TRUE(same_bytes(track_events(0), before)) << c.name;
    }
}

// Random tracks: in order, as many notes paired as before, every event that is
// not a note where the rule puts it.
TEST_F(Clipboard, DeleteOfRandomTracksKeepsOrderAndPairs) {
    // The fixed seed draws the same numbers on each run, so the round printed by a failure can be
    // reached again.
    std::mt19937 rng(12);
    // Per channel and key, the first note-on still sounding takes the next note-off.
    auto pairs = [](const std::vector<Event>& ev) {
        std::map<int, std::deque<std::size_t>> sounding;
        std::array<std::size_t, 3> n{}; // paired, note-ons alone, note-offs alone
        for (std::size_t i = 0; i < ev.size(); ++i) {
            // data1 is a byte, so channel times 256 plus key gives each pair of channel and key
            // its own number.
            const int k = channel_of(ev[i]) * 256 + ev[i].data1;
            if (is_note_on(ev[i])) {
                sounding[k].push_back(i);
            } else if (is_note_off(ev[i])) {
                if (sounding[k].empty()) ++n[2];
                else {
                    // The oldest sounding note ends first. With note-ons at 0 and 10 and a
                    // note-off at 20, the note at 0 is the paired one, and the note at 10 is
                    // counted as alone after the loop.
                    sounding[k].pop_front();
                    ++n[0];
                }
            }
        }
        // Whatever is still queued at the end of the track never got a note-off.
        for (auto& [k, q] : sounding) n[1] += q.size();
        return n;
    };
    for (int round = 0; round < 400; ++round) {
        // The size argument runs from 60 to 180 in steps of 20, since round % 7 is taken before
        // the multiplication.
        auto track = test::random_track(rng, 60 + round % 7 * 20, 4 * 1920);
        clear_regions();
        const std::uint32_t from = static_cast<std::uint32_t>(rng() % 5000), to = from + static_cast<std::uint32_t>(rng() % 3000);
        // Of every four rounds one has no region, two have a closed one and one is open to the
        // end. `to` is never below `from`, so a closed region covers at least one tick.
        if (round % 4) add_region(from, round % 4 == 3 ? REGION_OPEN_END : to);
        event_filter = EventFilter{};
        // The types go through 0 to 7. As 4 divides 8, types 0 and 4 run with nothing marked, and
        // 3 and 7 with an open end.
        event_filter.type = static_cast<std::uint16_t>(round % 8);
        set_track(0, track);
        // The events the command removes, by the walk it shares with Cut.
        select({0});
        // Clear removes events without moving the rest, so its result shows which events must
        // survive Delete and at what times they stood before. Undo then gives the track back, so
        // that Delete starts from the same events.
        ASSERT_EQ(edit_clear(), 1);
        auto kept = track_events(0);
        kept.pop_back();
        ASSERT_EQ(undo_last(), 1);
        ASSERT_EQ(edit_delete(), 1);
        auto now = track_events(0);
        now.pop_back();
        // Delete may move events or end a note earlier, but it must not drop or add any beyond
        // what Clear removed.
        ASSERT_EQ(now.size(), kept.size()) << round;
        EXPECT_TRUE(std::is_sorted(now.begin(), now.end(), [](const Event& a, const Event& b) { return a.time < b.time; }))
            << round;
        // Compares numbers and not times, because a note-off may move to a place the plain shift
        // does not give.
        EXPECT_EQ(pairs(now), pairs(kept)) << round;
        const std::uint32_t gap_start = first_region_start(), gap_end = first_region_end();
        // A note-on that has its note-off never moves but with the rule.
        auto paired_ons = [&](const std::vector<Event>& ev, bool rule) {
            std::map<int, std::deque<std::size_t>> sounding;
            // A multiset, because two notes may share time, channel, key and velocity, and losing
            // one of them has to show.
            std::multiset<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t>> ons;
            for (std::size_t i = 0; i < ev.size(); ++i) {
                const int k = channel_of(ev[i]) * 256 + ev[i].data1;
                if (is_note_on(ev[i])) {
                    sounding[k].push_back(i);
                } else if (is_note_off(ev[i]) && !sounding[k].empty()) {
                    const Event& o = ev[sounding[k].front()];
                    sounding[k].pop_front();
                    // Only times after the gap are reduced, so the subtraction can't go below
                    // gap_start. With a gap of 3840 to 5759, a start at 5800 becomes 3880.
                    const std::uint32_t t = rule && o.time > gap_end ? o.time - (gap_end - gap_start + 1) : o.time;
                    ons.emplace(t, o.status, o.data1, o.data2);
                }
            }
            return ons;
        };
        EXPECT_EQ(paired_ons(now, false), paired_ons(kept, true)) << round;
        // Events other than notes have no pairs to protect, so the plain shift must hold for them
        // without exception. Their order at equal times is not compared here.
        std::multiset<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t>> want, got;
        for (const Event& e : kept)
            if (kind_of(e) != 0x80 && kind_of(e) != 0x90)
                want.emplace(e.time > gap_end ? e.time - (gap_end - gap_start + 1) : e.time, e.status, e.data1, e.data2);
        for (const Event& e : now)
            if (kind_of(e) != 0x80 && kind_of(e) != 0x90) got.emplace(e.time, e.status, e.data1, e.data2);
        EXPECT_EQ(got, want) << round;
    }
    EXPECT_TRUE(sink.shown.empty()); // no internal check failed
}

TEST_F(Clipboard, DeleteRefusesTwoRegionsAndWrapsNoGap) {
    set_track(0, {cc(100, 7, 1), cc(5000, 7, 2)});
    const auto before = track_events(0);
    add_region(0, 10);
    add_region(20, 30);
    ASSERT_EQ(edit_delete(), 0);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_CANT_DELETE_HOLE});
    EXPECT_TRUE(same_bytes(track_events(0), before));
    EXPECT_EQ(undo_available, 0);
    EXPECT_EQ(song_modified, 0);
    // A region ending before it starts covers nothing: nothing goes, nothing moves.
    clear_regions();
    add_region(0, 0);
    // Written straight into the arrays to get an end before the start. The length 50 - 100 + 1
    // would wrap to a huge number in unsigned arithmetic, and the event at 5000 shows that no such
    // shift took place.
    region_start[0] = 100;
    region_end[0] = 50;
    ASSERT_EQ(edit_delete(), 1);
    EXPECT_EQ(times(0), (std::vector<std::uint32_t>{100, 5000}));
}

TEST_F(Clipboard, PasteKeepsTheTracksLayoutFromTheFirstSelected) {
    set_track(2, {cc(0, 7, 1)});
    set_track(4, {cc(0, 7, 2)});
    set_track(62, {cc(0, 7, 3)});
    select({2, 4, 62});
    ASSERT_EQ(edit_copy(), 1);
    // Each slot keeps its distance from the first copied track: 2, 4 and 62 go to 9, 11 and 69.
    // The last is beyond the tracks there are and is dropped without refusing the paste.
    select({9});
    ASSERT_EQ(edit_paste(0, 1, false), 1);
    EXPECT_EQ(patinfo[9].num_events, 2u);
    // Only DATA_END: the unselected track 3 left a space in the layout, and pasting doesn't close
    // it.
    EXPECT_EQ(patinfo[10].num_events, 1u);
    EXPECT_EQ(patinfo[11].num_events, 2u);
    for (int t = 12; t < NUM_TRACKS; ++t) // 62 would land past 64
        if (t != 62) {
            EXPECT_EQ(patinfo[t].num_events, 1u) << t;
        }
}

TEST_F(Clipboard, PasteInsertRepeatsAndMovesTheRest) {
    const std::uint32_t bar = 1920;
    set_track(0, {cc(0, 7, 1), cc(bar, 7, 2)}); // four bars
    // The last tick is 7679, and going up to the bar line makes the span 7680, so each repeat
    // starts on a bar line.
    add_region(0, 4 * bar - 1);
    ASSERT_EQ(edit_copy(), 1);
    ASSERT_EQ(clip_span, 4 * bar);
    clear_regions();
    set_track(1, {cc(0, 10, 1), on(3 * bar, 60), off(5 * bar, 60), cc(4 * bar, 10, 2), cc(6 * bar, 10, 3)});
    select({1});
    // Three repeats of four bars push what starts at bar offset 4 or later back by 12 bars: 4 to
    // 16 and 6 to 18. The note begun at 3 keeps its note-off at 5, inside the pasted stretch,
    // because moving it would stretch the note.
    ASSERT_EQ(edit_paste(4 * bar, 3, false), 1);
    EXPECT_EQ(times(1), (std::vector<std::uint32_t>{0, 3 * bar, 4 * bar, 5 * bar, 5 * bar, 8 * bar, 9 * bar,
                                                    12 * bar, 13 * bar, 16 * bar, 18 * bar}));
    EXPECT_TRUE(paired(1));
    // At or after the end a paste merges whatever the box says.
    set_track(1, {cc(100, 10, 1), cc(1000, 10, 1)});
    ASSERT_EQ(edit_paste(track_end(1), 1, false), 1);
    EXPECT_EQ(times(1), (std::vector<std::uint32_t>{100, 1000, 1920, 3840}));
}

TEST_F(Clipboard, PasteMergePutsTheTracksEventFirstAtEqualTimes) {
    set_track(0, {cc(0, 7, 1), cc(1000, 8, 1)});
    ASSERT_EQ(edit_copy(), 1);
    ASSERT_EQ(clip_span, 1920u);
    set_track(1, {cc(480, 10, 1), cc(960, 10, 2)});
    select({1});
    // The clip's events at 0 and 1000 land at 480 and 1480, then one span of 1920 later at 2400
    // and 3400. Nothing of the track moves, and at 480 its own event stays ahead of the pasted
    // one.
    ASSERT_EQ(edit_paste(480, 2, true), 1);
    const auto ev = track_events(1);
    EXPECT_EQ(times(1), (std::vector<std::uint32_t>{480, 480, 960, 1480, 2400, 3400}));
    EXPECT_EQ(ev[0].data1, 10);
    EXPECT_EQ(ev[1].data1, 7);
}

TEST_F(Clipboard, PasteRefusesBeforeAnyChange) {
    select({0});
    set_track(0, {cc(0, 7, 1)});
    ASSERT_EQ(edit_paste(0, 1, false), 0); // nothing in the clipboard
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_NOTHING_TO_PASTE});
    ASSERT_EQ(edit_copy(), 1);
    select({});
    EXPECT_EQ(edit_paste(0, 1, false), 0);
    EXPECT_EQ(undo_available, 0);
    EXPECT_EQ(song_modified, 0);
}

// A track of `n` events, DATA_END included.
void fill(int trk, std::uint32_t n, std::uint32_t step = 1) {
    // `n` must be at least 1, because n - 1 is unsigned. With 1 the list is empty and the track
    // holds just DATA_END.
    std::vector<Event> ev(n - 1);
    for (std::uint32_t i = 0; i + 1 < n; ++i) ev[i] = cc(i * step, 7, 1);
    set_track(trk, ev);
}

TEST_F(Clipboard, PasteChecksTheEventLimitForEveryDestinationAndRepeat) {
    fill(0, 1001);
    fill(1, 1001);
    select({0, 1});
    ASSERT_EQ(edit_copy(), 1); // two slots of 1000
    // The counts include DATA_END, and each repeat adds 1000 events, so the cases lie on both
    // sides of 128000: 127000 + 1000 and 126000 + 2000 pass, and one event more is refused. In the
    // last two the second destination is the full one.
    struct Case {
        std::uint32_t first, second, repeats;
        bool merge;
        int ok;
    } cases[] = {
        {127000, 1, 1, true, 1},  {127001, 1, 1, true, 0},  {127000, 1, 1, false, 1},
        {127001, 1, 1, false, 0}, {126000, 1, 2, false, 1}, {126001, 1, 2, true, 0},
        {1, 127000, 1, false, 1}, {1, 127001, 1, false, 0},
    };
    for (const Case& c : cases) {
        fill(10, c.first, 1);
        fill(11, c.second, 1);
        // A paste that succeeded leaves an undo step and a modified song behind, which would spoil
        // the checks of a later refusal.
        undo_forget();
        song_modified = 0;
        sink.shown.clear();
        const auto a = track_events(10), b = track_events(11);
        select({10});
        ASSERT_EQ(edit_paste(0, c.repeats, c.merge), c.ok) << c.first << " " << c.second;
        if (c.ok) {
            // Only the events are repeated; the track still has a single DATA_END.
            EXPECT_EQ(patinfo[10].num_events, c.first + 1000 * c.repeats);
            EXPECT_EQ(patinfo[11].num_events, c.second + 1000 * c.repeats);
        } else {
            EXPECT_EQ(sink.numbers(), std::vector<int>{S_TOO_MANY_EVENTS});
            EXPECT_TRUE(same_bytes(track_events(10), a)); // the first destination too
            EXPECT_TRUE(same_bytes(track_events(11), b));
            EXPECT_EQ(undo_available, 0);
            EXPECT_EQ(song_modified, 0);
        }
    }
}

TEST_F(Clipboard, UndoAfterPasteRestoresUnselectedDestinations) {
    set_track(0, {cc(0, 7, 1)});
    set_track(1, {cc(0, 7, 2)});
    select({0, 1});
    ASSERT_EQ(edit_copy(), 1);
    set_track(5, {cc(100, 10, 1)});
    set_track(6, {cc(100, 10, 2)});
    const auto five = track_events(5), six = track_events(6);
    select({5});
    ASSERT_EQ(edit_paste(0, 1, true), 1);
    // Its own event, the pasted one and DATA_END. Track 6 was written without being selected, so
    // undo must save the destinations and not the selection.
    ASSERT_EQ(patinfo[6].num_events, 3u);
    ASSERT_EQ(undo_last(), 1);
    EXPECT_TRUE(same_bytes(track_events(5), five));
    EXPECT_TRUE(same_bytes(track_events(6), six));
    EXPECT_EQ(track_records[6].selected, 0);
}

Event sysex_event(std::uint32_t t, std::uint8_t b) {
    bool ok = true;
    // The second byte differs between the events of a test, so that their data can be told apart.
    const std::uint8_t bytes[] = {0x43, b, 0x10};
    Event e = make_event(SYSEX, t);
    set_sysex_handle(e, sysex_from_bytes(bytes, 3, ok));
    return e;
}

// Runs the command with the n-th allocation from now failing, for every n
// until one run gets through: a failed run leaves song, clipboard, undo and
// the sysex blocks as they were.
void every_allocation_failing(const std::function<int()>& command) {
    for (int n = 1; n < 40; ++n) {
        std::vector<std::vector<Event>> song;
        for (int t = 0; t < 4; ++t) song.push_back(track_events(t));
        std::vector<std::vector<Event>> clip;
        for (int s = 0; s < 4; ++s)
            clip.emplace_back(clipinfo[s].array.data.get(), clipinfo[s].array.data.get() + clipinfo[s].num_events);
        const std::size_t blocks = sysex_blocks_in_use();
        undo_forget();
        song_modified = 0;
        // Armed only after the copies for comparison are made, and switched off right after the
        // command, so that just the command meets the failure.
        store_fail_allocation_after(n);
        const int r = command();
        store_fail_allocation_after(0);
        // The run that gets through is not undone, so the next call starts from the song and
        // clipboard that this command left.
        if (r) return;
        for (int t = 0; t < 4; ++t) EXPECT_TRUE(same_bytes(track_events(t), song[static_cast<std::size_t>(t)])) << n;
        for (int s = 0; s < 4; ++s)
            EXPECT_TRUE(same_bytes(std::vector<Event>(clipinfo[s].array.data.get(), clipinfo[s].array.data.get() + clipinfo[s].num_events),
                                   clip[static_cast<std::size_t>(s)])) << n;
        EXPECT_EQ(sysex_blocks_in_use(), blocks) << n;
        EXPECT_EQ(undo_available, 0);
        EXPECT_EQ(song_modified, 0);
    }
    // Reached when all 39 runs failed, which also catches a command that is refused for some
    // reason other than memory.
    ADD_FAILURE() << "the command never got through";
}

TEST_F(Clipboard, MemoryRunningOutChangesNothing) {
    set_track(0, {sysex_event(0, 1), on(10, 60), off(20, 60), sysex_event(30, 2)});
    set_track(1, {sysex_event(5, 3), cc(6, 7, 1)});
    set_track(2, {cc(0, 10, 1), sysex_event(1000, 4)});
    select({0, 1});
    every_allocation_failing(edit_copy);
    // Cut comes after Copy because it takes the events out of tracks 0 and 1. What it leaves in
    // the clipboard feeds the two pastes.
    every_allocation_failing(edit_cut);
    select({2});
    every_allocation_failing([] { return edit_paste(0, 2, false); });
    every_allocation_failing([] { return edit_paste(0, 2, true); });
    // The pasted sysex events own their data.
    ASSERT_EQ(patinfo[2].begaddr[0].status, SYSEX);
    select({0});
    every_allocation_failing(edit_clear);
    every_allocation_failing(edit_delete);
    clipboard_clear();
    for (int t = 0; t < 4; ++t) clear_track(t);
    // With the clipboard and these four tracks empty, a count above zero would mean a sysex block
    // that was never given back.
    EXPECT_EQ(sysex_blocks_in_use(), 0u);
}

// Every command, then Undo: the song is back byte for byte.
TEST_F(Clipboard, EveryCommandThenUndoGivesTheSongBack) {
    const std::pair<const char*, std::function<int()>> commands[] = {
        {"Cut", edit_cut},
        {"Clear", edit_clear},
        {"Delete", edit_delete},
        {"Paste", [] { return edit_paste(960, 2, false); }},
        {"Quantize", [] { return quantize_notes(120, QUANTIZE_DURATION, 80); }},
        {"Swing", [] { return swing_notes(75, 480); }},
        {"Humanize", [] { return humanize_notes(20, 30, 40); }},
        {"Slide", [] { return slide_events(500); }},
        {"Length", [] { return scale_lengths(50, 150); }},
        {"Rechannel", [] { return rechannel_events(3); }},
        {"Retrograde", retrograde_notes},
        {"Transpose", [] { return transpose_by(2); }},
        {"Set Pitch", [] { return set_pitch(50); }},
        {"Transpose", [] { return map_pitches(50, 70, 70, 50); }},
        {"Remap", [] { return remap_events(REMAP_CONTROLLER, REMAP_PITCH_BEND, 7, 0); }},
    };
    for (const auto& [name, command] : commands) {
        set_track(0, {sysex_event(0, 1), on(10, 60), cc(15, 7, 3), on(100, 60), off(200, 60), off(300, 60)});
        set_track(1, {on(500, 62), off(800, 62), sysex_event(900, 2)});
        set_track(3, {cc(40, 7, 4)});
        select({0});
        // Gives Paste something to insert. It runs before track 1 is selected, so the clipboard
        // holds track 0 alone.
        ASSERT_EQ(edit_copy(), 1);
        select({0, 1});
        clear_regions();
        // Reaches past the last event at 900, so both selected tracks lie wholly inside it. Track
        // 3 is not selected and must come through unchanged.
        add_region(0, 1000);
        std::vector<std::vector<Event>> before;
        std::vector<std::vector<std::uint8_t>> sysex;
        for (int t = 0; t < 4; ++t) before.push_back(track_events(t));
        // The sysex event is the first of track 0 and the third of track 1. One entry per track is
        // enough, as neither has a second one.
        for (int t = 0; t < 2; ++t) sysex.push_back(sysex_bytes(sysex_handle_of(track_events(t)[t == 0 ? 0 : 2])));
        const std::vector<TrackRecord> records(track_records, track_records + NUM_TRACKS);
        ASSERT_EQ(command(), 1) << name;
        EXPECT_EQ(undo_menu_name(), name);
        ASSERT_EQ(undo_last(), 1) << name;
        for (int t = 0; t < 4; ++t) {
            auto now = track_events(t);
            // Sysex handles are new after a restore; their data are the same.
            for (std::size_t i = 0; i < now.size(); ++i)
                if (is_sysex(now[i])) {
                    EXPECT_EQ(sysex_bytes(sysex_handle_of(now[i])), sysex[static_cast<std::size_t>(t)]) << name;
                    // Puts the old handle in once the data have been found equal, so that the byte
                    // comparison below can still check every other part of the event.
                    set_sysex_handle(now[i], sysex_handle_of(before[static_cast<std::size_t>(t)][i]));
                }
            EXPECT_TRUE(same_bytes(now, before[static_cast<std::size_t>(t)])) << name << " track " << t;
        }
        // Covers the records of all tracks, so a command that changes track settings besides
        // events must have them restored too.
        EXPECT_EQ(std::memcmp(records.data(), track_records, sizeof track_records), 0) << name;
        clipboard_clear();
    }
}

} // namespace
} // namespace quavero
