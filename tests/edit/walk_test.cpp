// The region walk and the order restore against the plain definitions they
// replace, on random tracks, regions and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "edit/clipboard.h"
#include "edit/edit_command.h"
#include "edit/region_walk.h"
#include "edit/transforms.h"
#include "store/timebase.h"
#include "tests/edit/edit_fixture.h"

namespace quavero {
namespace {

using test::random_track;
using test::same_bytes;
using test::set_track;
using test::track_events;

// The sort of the store as its text defines it: neighbour swaps of strictly
// earlier successors until a pass swaps nothing, the end marker left out.
void bubble_sort(std::vector<Event>& ev) {
    // The end marker counts in the size, so two entries hold at most one event and there is
    // nothing to order.
    if (ev.size() <= 2) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Stopping at i + 2 keeps the marker out of every comparison; its time could otherwise
        // pull it forward. The strict comparison below leaves events of equal time as they were,
        // which makes the sort stable.
        for (std::size_t i = 0; i + 2 < ev.size(); ++i)
            if (ev[i + 1].time < ev[i].time) {
                std::swap(ev[i], ev[i + 1]);
                swapped = true;
            }
    }
}

// Draws a filter whose bounds fall where random_track puts its values, so that conditions split
// the events instead of taking all or none. Each upper bound is the lower one plus something, so a
// range is not reversed.
EventFilter random_filter(std::mt19937& rng) {
    EventFilter f;
    f.type = static_cast<std::uint16_t>(rng() % 8);
    auto cond = [&] { return static_cast<std::uint16_t>(rng() % 7); };
    f.data1_cond = cond();
    // Bends are compared as signed distances from the centre and need bounds on both sides of 0;
    // for other kinds 20 to 99 lies within the 7-bit data values.
    f.data1_low = static_cast<std::int16_t>(f.type == FILTER_PITCH_BEND ? int(rng() % 8000) - 4000 : int(rng() % 80) + 20);
    f.data1_high = static_cast<std::int16_t>(f.data1_low + int(rng() % 60));
    f.data2_cond = cond();
    f.data2_low = static_cast<std::uint16_t>(rng() % 100);
    f.data2_high = static_cast<std::uint16_t>(f.data2_low + rng() % 60);
    f.length_cond = cond();
    f.length_low = static_cast<std::uint16_t>(rng() % 500);
    f.length_high = f.length_low + rng() % 500;
    f.channel_cond = rng() % 2 ? cond() : std::uint16_t{COND_ALL};
    // Counted from 1: channels 1 to 3 are the status nibbles 0 to 2 that random_track uses.
    f.channel_low = static_cast<std::uint16_t>(1 + rng() % 3);
    f.channel_high = static_cast<std::uint16_t>(f.channel_low + rng() % 2);
    f.beat_on = static_cast<std::uint16_t>(rng() % 3 == 0);
    f.beat_from = static_cast<std::int16_t>(1 + rng() % 3);
    f.beat_to = static_cast<std::int16_t>(f.beat_from + rng() % 2);
    f.beat_window = static_cast<std::int16_t>(rng() % 200);
    return f;
}

// Runs the fast walk, sort and paste beside slow versions written out in the tests, on the same
// random input, and compares the event arrays byte for byte. The seeds are fixed, so a failing
// round comes back on the next run with the same library.
class Walk : public test::EditTest {
protected:
    void random_setup(std::mt19937& rng) {
        clear_regions();
        // Up to four regions, which may overlap and come in no order; with none, the whole track
        // counts. One end in six is left open.
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t s = rng() % 20000;
            add_region(s, rng() % 6 == 0 ? REGION_OPEN_END : s + rng() % 6000);
        }
        event_filter = rng() % 4 == 0 ? EventFilter{} : random_filter(rng);
        // A meter change on a bar line that 4/4 bars do not fill evenly.
        meter_map[1] = MeterRec{4, 3, 8};
        // Bar 4 starts at 5760 and 3/8 bars are 720 ticks, so bar 7 starts at 7920, which is not a
        // multiple of its own 2400. Bars counted from tick 0 would be wrong from there on.
        meter_map[2] = MeterRec{7, 5, 4};
        meter_count = 3;
    }
};

TEST_F(Walk, VisitsAndPairsExactlyAsNextRegionEventAndFindNoteOff) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        random_setup(rng);
        set_track(0, random_track(rng, 40 + static_cast<int>(rng() % 200), 24000));
        PatInfo& pi = patinfo[0];

        // A visited event is listed by its index and a note-off taken with its note-on by the
        // negative index. The two cannot be confused, since a note-off follows its note-on and so
        // is not at index 0.
        std::vector<std::int64_t> expected;
        for (Event* e = next_region_event(pi.begaddr); e; e = next_region_event(e + 1)) {
            expected.push_back(e - pi.begaddr);
            if (is_note_on(*e))
                if (Event* o = const_cast<Event*>(find_note_off(e))) {
                    // The mark hides the note-off from the rest of the walk and from later
                    // searches; without it the note-off would be listed twice or taken by two
                    // notes.
                    o->status &= 0x7F;
                    expected.push_back(-(o - pi.begaddr));
                }
        }
        // The marks sit in the events themselves, so they must be removed before the second walk
        // reads the same track.
        unmark_events(pi.begaddr);

        std::vector<std::int64_t> got;
        const WalkScope scope;
        RegionWalk w(scope, pi.begaddr, pi.num_events);
        for (Event* e; (e = w.next());) {
            got.push_back(w.index(e));
            // take_note_off does in one call what the loop above does by hand: it finds the
            // note-off and keeps it from being visited or taken again.
            if (is_note_on(*e))
                if (Event* o = w.take_note_off(e)) got.push_back(-static_cast<std::int64_t>(w.index(o)));
        }
        unmark_events(pi.begaddr);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

TEST_F(Walk, CommandsGiveTheArraysOfTheLiteralLoops) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        random_setup(rng);
        const std::vector<Event> source = random_track(rng, 40 + static_cast<int>(rng() % 200), 24000);
        // Quantize, slide, rechannel and length scaling take turns, 50 rounds each. The literal
        // loop works on track 1 and the command on track 0, both filled from the same source.
        const int which = round % 4;
        const std::uint32_t grid = 1 + rng() % 500;
        const int method = 1 + static_cast<int>(rng() % 3), strength = 1 + static_cast<int>(rng() % 100);
        // A slide of 0 or more cannot push an event before the start of the song.
        const std::int64_t slide = static_cast<std::int64_t>(rng() % 9000);

        // The literal loop on track 1.
        set_track(1, source);
        PatInfo& ref = patinfo[1];
        for (Event* e = next_region_event(ref.begaddr); e; e = next_region_event(e + 1)) {
            Event* o = nullptr;
            {
                // The note-off is found and marked before either event changes. The walk then does
                // not meet it again at its new time, where it might fall into or out of a region.
                o = is_note_on(*e) ? const_cast<Event*>(find_note_off(e)) : nullptr;
                if (o) o->status &= 0x7F;
            }
            switch (which) {
            case 0:
                if (is_note_on(*e)) quantize_note(e, o, grid, method, strength);
                break;
            case 1:
                // A note-off met alone has its note-on outside the selection, so it stays where
                // that note needs it.
                if (is_note_off(*e)) break;
                e->time += static_cast<std::uint32_t>(slide);
                if (o) o->time += static_cast<std::uint32_t>(slide);
                break;
            case 2:
                if (e->status < 0xF0 && !is_note_off(*e)) {
                    // The note-off is marked at this point, so 0x70 keeps its top bit clear: 0x10
                    // becomes 0x13, and unmark_events turns that into 0x93. Setting the top bit
                    // here would let the walk visit it again.
                    if (o) o->status = static_cast<std::uint8_t>((o->status & 0x70) | 0x3);
                    e->status = static_cast<std::uint8_t>((e->status & 0xF0) | 0x3);
                }
                break;
            default:
                if (!is_note_off(*e)) {
                    // The length has to be taken before the start is halved. A note from 100 to
                    // 200 becomes 50 to 200: the start at 50 percent, the length of 100 at 150
                    // percent.
                    const std::uint32_t len = o ? o->time - e->time : 0;
                    e->time = e->time / 2;
                    if (o) o->time = e->time + len * 3 / 2;
                }
            }
        }
        unmark_events(ref.begaddr);
        std::vector<Event> expected = track_events(1);
        bubble_sort(expected);

        set_track(0, source);
        // Only track 0 is selected, so the command cannot touch track 1.
        select({0});
        switch (which) {
        case 0: ASSERT_EQ(quantize_notes(grid, method, strength), 1); break;
        case 1: ASSERT_EQ(slide_events(slide), 1); break;
        case 2: ASSERT_EQ(rechannel_events(3), 1); break;
        default: ASSERT_EQ(scale_lengths(150, 50), 1);
        }
        std::vector<Event> got = track_events(0);
        // The end markers: both fixed as sort_track fixes them.
        set_track(1, std::vector<Event>(expected.begin(), expected.end() - 1));
        expected = track_events(1);
        ASSERT_TRUE(same_bytes(got, expected)) << "round " << round << " command " << which;
    }
}

TEST_F(Walk, OrderRestoreIsTheStoresSort) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<Event> ev(1 + rng() % 400);
        std::uint32_t t = 0;
        // Steps of 0 to 2 give many equal times, and the random data byte tells such events apart,
        // so a sort that swaps equals fails the byte comparison.
        for (auto& e : ev) e = make_event(0xB0, t += rng() % 3, static_cast<std::uint8_t>(rng() % 128));
        // A few moved far, many moved a little, by round.
        const std::size_t moves = round % 2 ? ev.size() : 1 + rng() % 4;
        for (std::size_t i = 0; i < moves; ++i) {
            Event& e = ev[rng() % ev.size()];
            // Odd rounds shift a time by -2 to +2, and the min keeps it from going below 0: time 1
            // loses at most 1. Even rounds throw a few events anywhere in the track.
            e.time = round % 2 ? e.time + rng() % 5 - std::min<std::uint32_t>(e.time, 2) : static_cast<std::uint32_t>(rng() % (t + 1));
        }
        ev.push_back(make_event(DATA_END, 0));
        std::vector<Event> expected = ev;
        bubble_sort(expected);
        std::vector<Event> merged = ev;
        // The count includes the marker, which must stay last although its time is 0; sort_moved
        // below is given the count without it.
        restore_order(ev.data(), static_cast<std::uint32_t>(ev.size()));
        ASSERT_TRUE(same_bytes(ev, expected)) << round;
        // Given the places that moved (here: all out of order ones and some more).
        std::vector<std::uint32_t> moved;
        std::uint32_t latest = 0;
        for (std::uint32_t i = 0; i + 1 < merged.size(); ++i) {
            // The places left out of the list must already be in order among themselves, so latest
            // grows only with those. Of the times 5, 9, 7, 10 the 7 is listed and 9 stays the bar
            // for the next one. The random extras check that listing an event already in place
            // does no harm.
            if (merged[i].time < latest || rng() % 5 == 0) moved.push_back(i);
            else latest = merged[i].time;
        }
        sort_moved(merged.data(), static_cast<std::uint32_t>(merged.size() - 1), moved);
        ASSERT_TRUE(same_bytes(merged, expected)) << round;
    }
}

// Paste Insert against its literal definition: before At every event, a
// note-on with its note-off (find_note_off over the marks); the passes; the
// rest moved behind them; then the store's sort. Some rounds have note-offs
// of no note before At, whose moved places are out of order.
TEST_F(Walk, PasteInsertIsThePlacementInTheStoresOrder) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        clear_regions();
        clipboard_clear();
        set_track(0, random_track(rng, 20 + static_cast<int>(rng() % 150), 8000));
        const std::uint32_t from = rng() % 4000;
        add_region(from, from + rng() % 4000);
        select({0});
        ASSERT_EQ(edit_copy(), 1);
        clear_regions();
        // The region may have held no events; then there is nothing to paste and the round is
        // skipped.
        if (clipboard_empty()) continue;
        std::vector<Event> dest = random_track(rng, 20 + static_cast<int>(rng() % 300), 20000);
        if (round % 3 == 0)
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t t = rng() % 20000;
                const Event stray = test::off(t, 60);
                // Inserted behind events of the same time, which keeps the destination sorted.
                dest.insert(std::upper_bound(dest.begin(), dest.end(), stray,
                                             [](const Event& a, const Event& b) { return a.time < b.time; }),
                            stray);
            }
        const std::uint32_t at = rng() % 22000, repeats = 1 + rng() % 3;

        set_track(1, dest);
        PatInfo& ref = patinfo[1];
        std::vector<Event> expected;
        // Remembers what is already placed in front, so that the last loop moves exactly the rest
        // and nothing appears twice.
        std::vector<bool> copied(ref.num_events, false);
        const std::uint32_t last = ref.num_events - 1;
        for (std::uint32_t i = 0; i < last; ++i) {
            Event* e = &ref.begaddr[i];
            if (e->time >= at || !(e->status & 0x80) || is_note_off(*e)) continue;
            expected.push_back(*e);
            copied[i] = true;
            if (is_note_on(*e))
                if (Event* o = const_cast<Event*>(find_note_off(e))) {
                    o->status &= 0x7F;
                    expected.push_back(*o);
                    expected.back().status |= 0x80;
                    copied[static_cast<std::size_t>(o - ref.begaddr)] = true;
                }
        }
        const ClipSlot& slot = clipinfo[0];
        for (std::uint32_t j = 0; j < repeats; ++j)
            for (std::uint32_t i = 0; i < slot.num_events; ++i) {
                Event e = slot.array.data[i];
                // Clip times count from the start of the clip, so pass j begins at at + j *
                // clip_span.
                e.time += at + j * clip_span;
                expected.push_back(e);
            }
        // Running up to last itself brings the end marker along as the final entry, where
        // bubble_sort expects it. Note-offs before At that no note claimed move as well.
        for (std::uint32_t i = 0; i <= last; ++i) {
            if (copied[i]) continue;
            Event e = ref.begaddr[i];
            e.status |= 0x80;
            e.time += repeats * clip_span;
            expected.push_back(e);
        }
        bubble_sort(expected);
        set_track(1, std::vector<Event>(expected.begin(), expected.end() - 1));
        expected = track_events(1);

        set_track(2, dest);
        select({2});
        // Asked before the paste, which changes where the track ends.
        const bool merges = at >= track_end(2);
        ASSERT_EQ(edit_paste(at, repeats, false), 1);
        if (merges) continue; // at or past the end a paste merges
        ASSERT_TRUE(same_bytes(track_events(2), expected)) << "round " << round;
    }
}

// Tracks long enough for the order restore's blocks and the walk's blocks:
// quantize, slide and transpose against the literal loops, then the store's
// stable order.
TEST_F(Walk, LongTracksGiveTheArraysOfTheLiteralLoops) {
    std::mt19937 rng(13);
    for (int round = 0; round < 15; ++round) {
        clear_regions();
        // The last rounds: whole tracks, so many events go out of place.
        const bool whole = round >= 12;
        for (int i = 0; i < 3 && !whole; ++i) {
            const std::uint32_t s = rng() % 150000;
            add_region(s, s + rng() % 40000);
        }
        const int events = whole ? 40000 : 2000 + static_cast<int>(rng() % 3000);
        const std::vector<Event> source = random_track(rng, events, 200000);
        const int which = round % 3; // quantize, slide, transpose
        const bool quantize = which == 0;
        const std::uint32_t grid = 60 + rng() % 400;
        const std::uint32_t slide = rng() % 3 == 0 ? 30000 : rng() % 200;

        set_track(1, source);
        PatInfo& ref = patinfo[1];
        for (Event* e = next_region_event(ref.begaddr); e; e = next_region_event(e + 1)) {
            Event* o = is_note_on(*e) ? const_cast<Event*>(find_note_off(e)) : nullptr;
            if (o) o->status &= 0x7F;
            if (quantize) {
                if (is_note_on(*e)) quantize_note(e, o, grid, QUANTIZE_COHERENT, 100);
            } else if (which == 2) {
                // Keys run from 58 to 63, so adding 12 stays within range and the command is not
                // refused. Key pressure moves with the notes; a note-off moves only through its
                // note-on.
                if (is_note_on(*e) || kind_of(*e) == 0xA0) e->data1 = static_cast<std::uint8_t>(e->data1 + 12);
                if (o) o->data1 = static_cast<std::uint8_t>(o->data1 + 12);
            } else if (!is_note_off(*e)) {
                e->time += slide;
                if (o) o->time += slide;
            }
        }
        unmark_events(ref.begaddr);
        std::vector<Event> expected = track_events(1);
        // Gives the same order as bubble_sort, which would take far too long on 40000 events. The
        // marker at the end is left out here too.
        std::stable_sort(expected.begin(), expected.end() - 1,
                         [](const Event& a, const Event& b) { return a.time < b.time; });
        set_track(1, std::vector<Event>(expected.begin(), expected.end() - 1));
        expected = track_events(1);

        set_track(0, source);
        select({0});
        ASSERT_EQ(quantize ? quantize_notes(grid, QUANTIZE_COHERENT, 100) : which == 2 ? transpose_by(12) : slide_events(slide), 1);
        ASSERT_TRUE(same_bytes(track_events(0), expected)) << "round " << round;
    }
}

// With enough events the per-track passes share out to helper threads (kept
// from command to command): the arrays are those of one thread.
TEST_F(Walk, SharedOutPassesGiveTheOneThreadArrays) {
    std::mt19937 rng(17);
    constexpr int TRACKS = 6;
    std::vector<std::vector<Event>> source;
    for (int t = 0; t < TRACKS; ++t) source.push_back(random_track(rng, 80000, 2000000));
    // Refills the tracks and sets regions and selection anew on each call, so the two runs of a
    // command start from the same state and differ only in the number of workers.
    auto run = [&](unsigned workers, int which, const std::vector<std::uint32_t>& starts) {
        edit_workers = workers;
        clear_regions();
        for (std::uint32_t s : starts) add_region(s, s + 300000);
        for (int t = 0; t < TRACKS; ++t) set_track(t, source[static_cast<std::size_t>(t)]);
        for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = t < TRACKS;
        int ok = 0;
        switch (which) {
        case 0: ok = quantize_notes(120, QUANTIZE_COHERENT, 100); break;
        case 1: ok = transpose_by(3); break;
        default:
            // Copied from every track, pasted from the first one on.
            ok = edit_copy();
            clear_regions();
            select({0});
            ok = ok && edit_paste(500000, 2, false);
        }
        // The worker count is global, so it is put back for whatever runs next.
        edit_workers = 0;
        std::vector<std::vector<Event>> out;
        for (int t = 0; t < TRACKS; ++t) out.push_back(track_events(t));
        return std::make_pair(ok, out);
    };
    for (int which = 0; which < 3; ++which) {
        std::vector<std::uint32_t> starts;
        // Paste copies one region's worth twice: within the event limit.
        for (int i = 0; i < (which == 2 ? 1 : 6); ++i) starts.push_back(rng() % 1700000);
        const auto one = run(1, which, starts);
        const auto shared = run(0, which, starts);
        // Both runs must have succeeded before their arrays are compared: two refusals would leave
        // equal tracks and prove nothing.
        ASSERT_EQ(one.first, 1) << which;
        ASSERT_EQ(shared.first, 1) << which;
        for (int t = 0; t < TRACKS; ++t)
            ASSERT_TRUE(same_bytes(one.second[static_cast<std::size_t>(t)], shared.second[static_cast<std::size_t>(t)]))
                << "command " << which << " track " << t;
    }
}

} // namespace
} // namespace quavero
