// The store's fast operations against small literal reference versions, on
// many random tracks, compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::set_track;
using test::track_events;

// Passes of neighbour swaps where the successor is strictly earlier, over all
// but the final record.
void reference_bubble(std::vector<Event>& ev) {
    if (ev.size() <= 2) return;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // Stops one pair short so the end mark in the last record never moves: with 5 records the
        // last pair compared is 2 and 3. Adding to i, not subtracting from size(), avoids unsigned
        // wrap-around on a short vector.
        for (std::size_t i = 0; i + 2 < ev.size(); ++i)
            if (ev[i + 1].time < ev[i].time) {
                std::swap(ev[i], ev[i + 1]);
                swapped = true;
            }
    }
}

// The insertion by merging the track with a small sorted list.
std::vector<Event> reference_insert(const std::vector<Event>& track, Event e, std::uint32_t duration) {
    std::vector<Event> list = {e};
    // A note-on brings its own end, a copy with data2 0 placed duration later: time 100 and
    // duration 30 put it at 130. Other events ignore duration.
    if (is_note_on(e)) {
        Event o = e;
        o.time += duration;
        o.data2 = 0;
        list.push_back(o);
    }
    list.push_back(Event{DATA_END, 0, 0, 0, 0});
    std::vector<Event> out;
    std::size_t i = 0, j = 0;
    while (!is_data_end(track[i]) && !is_data_end(list[j])) {
        // On equal times the new event goes in front: inserting at 20 into 10, 20 gives 10, new,
        // 20.
        if (list[j].time <= track[i].time)
            out.push_back(list[j++]);
        else
            out.push_back(track[i++]);
    }
    // One of the two end marks is copied and the other dropped. If the list ran out, the rest of
    // the track follows with its own mark; otherwise, as with an empty track, the list's remainder
    // and mark close the result.
    if (is_data_end(list[j]))
        while (i < track.size()) out.push_back(track[i++]);
    else
        while (j < list.size()) out.push_back(list[j++]);
    return out;
}

std::uint32_t reference_note_length(const std::vector<Event>& ev, std::size_t i) {
    // Counts the note-ons with the same data1 opened after this one, so a note-off closes the
    // latest. With ons at 0 and 10 and offs at 20 and 30, the first note is 30 long and the second
    // 10.
    int depth = 0;
    for (std::size_t j = i + 1; !is_data_end(ev[j]); ++j) {
        const Event& e = ev[j];
        if (e.status == ev[i].status && e.data1 == ev[i].data1 && e.data2 > 0)
            ++depth;
        else if (is_note_off(e) && channel_of(e) == channel_of(ev[i]) && e.data1 == ev[i].data1) {
            if (depth == 0) return e.time - ev[i].time;
            --depth;
        }
    }
    return NO_NOTE_OFF;
}

std::vector<Event> random_track(std::mt19937& rng, std::size_t n, std::uint32_t max_time, bool sorted) {
    std::uniform_int_distribution<std::uint32_t> time(0, max_time);
    // Four keys on two channels make overlapping notes of one pitch common, and about a quarter of
    // the 0x90 events get data2 0. The returned vector has no end mark.
    std::uniform_int_distribution<int> key(60, 63), kind(0, 9), ch(0, 1), vel(0, 3);
    std::vector<Event> ev;
    for (std::size_t i = 0; i < n; ++i) {
        const int k = kind(rng);
        const auto c = static_cast<std::uint8_t>(ch(rng));
        Event e;
        if (k < 5)
            e = make_event(static_cast<std::uint8_t>(0x90 | c), time(rng), static_cast<std::uint8_t>(key(rng)),
                           static_cast<std::uint8_t>(vel(rng) * 40));
        else if (k < 7)
            e = make_event(static_cast<std::uint8_t>(0x80 | c), time(rng), static_cast<std::uint8_t>(key(rng)), 64);
        else
            e = make_event(static_cast<std::uint8_t>(0xB0 | c), time(rng), 7, static_cast<std::uint8_t>(i & 0x7F));
        e.data3 = static_cast<std::uint8_t>(i); // tells equal-time events apart
        ev.push_back(e);
    }
    if (sorted)
        std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    return ev;
}

bool same_bytes(const std::vector<Event>& a, const std::vector<Event>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Event)) == 0;
}

class Equivalence : public test::SongTest {};

TEST_F(Equivalence, SortTrackMatchesNeighbourSwapPasses) {
    std::mt19937 rng(1);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 59. Times up to 50 force many ties; rounds divisible by 3 spread
        // to 5000, and those divisible by 7 start out sorted.
        auto ev = random_track(rng, round % 60, round % 3 ? 50 : 5000, round % 7 == 0);
        set_track(0, ev);
        // Read back from the store so that it carries the end mark, and before sort_track changes
        // the track.
        auto expected = track_events(0);
        reference_bubble(expected);
        sort_track(0);
        auto got = track_events(0);
        expected.back().time = got.back().time; // the end is placed by fix_track_end
        ASSERT_TRUE(same_bytes(got, expected)) << "round " << round;
    }
}

TEST_F(Equivalence, InsertEventMatchesMergeInsertion) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<std::uint32_t> dur(0, 300);
    for (int round = 0; round < 300; ++round) {
        // Unsorted tracks too: the merge walk decides the place, not a binary search.
        set_track(0, random_track(rng, round % 40, 400, round % 4 != 0));
        // Times reach 450 against 400 in the track, so some events can land behind the last one.
        Event e = random_track(rng, 1, 450, true)[0];
        const std::uint32_t d = dur(rng);
        auto expected = reference_insert(track_events(0), e, d);
        ASSERT_EQ(insert_event(0, e, d), 1);
        auto got = track_events(0);
        expected.back().time = got.back().time;
        ASSERT_TRUE(same_bytes(got, expected)) << "round " << round;
    }
}

TEST_F(Equivalence, NotePairingMatchesPerNoteScans) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        auto ev = random_track(rng, 1 + round % 80, 300, true);
        ev.push_back(Event{DATA_END, 0, 0, 0, 0});
        NotePairing pairing(ev.data(), static_cast<std::uint32_t>(ev.size()));
        for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
            if (!is_note_on(ev[i])) continue;
            const Event* plain = find_note_off(&ev[i]);
            // The index is held against find_note_off, while both length functions are held
            // against the separate reference scan.
            ASSERT_EQ(pairing.note_off_index(static_cast<std::uint32_t>(i)), plain ? plain - ev.data() : -1);
            ASSERT_EQ(pairing.length(static_cast<std::uint32_t>(i)), reference_note_length(ev, i));
            ASSERT_EQ(note_length(&ev[i]), reference_note_length(ev, i));
        }
    }
}

} // namespace
} // namespace quavero
