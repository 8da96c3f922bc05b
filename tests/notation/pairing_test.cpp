// The layout's pairing against the literal passes: marker bits cleared on a
// copy of the track, a forward search per note-on, a backward search per
// unmatched note-off, all marks restored per system; with the same mends
// (the window shifted by half a column, notes carried in by their own end,
// notes sounding through a system). Same layouts on random tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "conductor/conductor.h"
#include "notation/staff_layout.h"
#include "store/note_pairing.h"
#include "store/track_table.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

// Channel 0 lets everything through; otherwise the channel counts from 1 and the status from 0, so
// channel 3 matches 0x92.
bool passes(const Event& e, int channel) { return channel == 0 || (e.status & 0x0F) + 1 == channel; }
// Note events start with the high bit set. Clearing it, as in 0x90 to 0x10, says that the event
// has been used up by a pairing.
bool marked(const Event& e) { return (e.status & 0x80) != 0; }

// Serves as the reference that the layout's own pairing is compared with. Marks are cleared only
// in copy_, while lengths are read from orig_, whose status bytes stay whole; both share the same
// indices. The source keeps a reference to the caller's vector, which must outlive it.
class LiteralSource : public NoteSource {
public:
    LiteralSource(const std::vector<Event>& events, int channel) : orig_(events), copy_(events), channel_(channel) {}

    // Events from lo up to but not including hi belong to the system, and carried notes are
    // measured from start. Each placement holds the event's index, its length and whether it was
    // carried in. The loops stop at DATA_END, so the track must have one.
    void system(std::uint32_t start, std::uint32_t lo, std::uint32_t hi, std::vector<Placement>& out) override {
        std::size_t i0 = 0;
        while (!is_data_end(copy_[i0]) && copy_[i0].time < lo) ++i0;
        int ons = 0, offs = 0;
        std::size_t i = i0;
        for (; !is_data_end(copy_[i]) && copy_[i].time < hi; ++i) {
            const Event& e = copy_[i];
            if (!passes(e, channel_)) continue;
            if (marked(e) && is_note_on(e)) {
                out.push_back({static_cast<std::uint32_t>(i), note_length(&orig_[i]), false});
                ++ons;
                // The search runs on past hi to the end of the track, so a release in a later
                // system is claimed too and counted in offs at once.
                for (std::size_t j = i + 1; !is_data_end(copy_[j]); ++j) {
                    Event& f = copy_[j];
                    if (marked(f) && is_note_off(f) && channel_of(f) == channel_of(e) && f.data1 == e.data1) {
                        f.status &= 0x7F;
                        ++offs;
                        break;
                    }
                }
            } else if (marked(e) && is_note_off(e)) {
                // A release claimed by an earlier note-on has lost its mark and does not get here,
                // so it is not counted twice.
                ++offs;
            }
        }
        std::vector<std::uint32_t> carried;
        // Releases outnumbering note-ons means that some belong to notes begun earlier. Those
        // still marked in the window are then traced backwards.
        if (offs > ons) {
            for (std::size_t j = i0; j < i; ++j) {
                const Event& e = copy_[j];
                if (!passes(e, channel_) || !marked(e) || !is_note_off(e)) continue;
                // k starts at j and is lowered before use, so the walk goes from the event just
                // before the release down to index 0 without the unsigned index wrapping.
                for (std::size_t k = j; k-- > 0;) {
                    Event& c = copy_[k];
                    if (!marked(c) || !is_note_on(c) || channel_of(c) != channel_of(e) || c.data1 != e.data1) continue;
                    // A match inside the window was already placed by the forward pass, so it only
                    // loses its mark here.
                    if (c.time < lo) {
                        const std::uint32_t len = note_length(&orig_[k]);
                        // The note's own length decides its end; the release found here serves
                        // only when it has none. The sum is 64 bits wide so that a late start plus
                        // a long length cannot wrap.
                        const std::uint64_t end = len == NO_NOTE_OFF ? e.time : std::uint64_t{c.time} + len;
                        // A note at 1800 of length 360 ends at 2160; with start at 1920 it is
                        // placed with the remaining 240. One that ended by start adds nothing but
                        // still uses up its mark.
                        if (end > start) {
                            out.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(end - start), true});
                            carried.push_back(static_cast<std::uint32_t>(k));
                        }
                    }
                    c.status &= 0x7F;
                    break;
                }
            }
        }
        // Notes begun before lo and ending at or after hi may have no release in the window to
        // trace them by, so they are looked up by their length. Notes without a release are left
        // out.
        for (std::size_t k = 0; !is_data_end(orig_[k]); ++k) {
            const Event& e = orig_[k];
            if (!is_note_on(e) || !passes(e, channel_) || e.time >= lo) continue;
            const std::uint32_t len = note_length(&e);
            if (len == NO_NOTE_OFF) continue;
            const std::uint64_t end = std::uint64_t{e.time} + len;
            if (end < hi || end <= start) continue;
            // The backward pass may have placed such a note already, when the release that led to
            // it is not the one its length was measured to.
            if (std::find(carried.begin(), carried.end(), k) != carried.end()) continue;
            out.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(end - start), true});
        }
        // The marks go back on because copy_ is used again for the next system, whose search must
        // begin with all events free.
        unmark_events(copy_.data());
    }

private:
    const std::vector<Event>& orig_;
    std::vector<Event> copy_;
    int channel_;
};

class Pairing : public SongTest {};

TEST_F(Pairing, SameLayoutsAsTheLiteralPassesOnRandomTracks) {
    // A fixed seed and a plain remainder give the same tracks on each platform; the standard's
    // distributions may differ between libraries. pick(n) yields 0 to n - 1.
    std::mt19937 rng(12345);
    const MusicMetrics m = normal_metrics();
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        reset_song();
        // The first change falls in bars 2 to 7 and the second in bars 9 to 14, so they cannot
        // meet or swap order.
        if (pick(3) == 0) meter_map_add(static_cast<std::uint16_t>(2 + pick(6)), static_cast<std::uint16_t>(1 + pick(7)), 8);
        if (pick(3) == 0) meter_map_add(static_cast<std::uint16_t>(9 + pick(6)), 3, 4);
        Track t;
        const int notes = 5 + pick(60);
        for (int n = 0; n < notes; ++n) {
            // Starts lie on a 60-tick grid from 0 to 2340, and about one in four is moved off it.
            // With eight keys and three channels, this makes many overlaps and repeats for the
            // pairings to disagree on.
            const auto at = static_cast<std::uint32_t>(pick(40) * 60 + (pick(4) == 0 ? pick(60) : 0));
            const int key = 55 + pick(8) * 2;
            const int ch = pick(3);
            switch (pick(8)) {
            case 0: t.on(at, key, ch); break;                        // no note-off
            case 1: t.off(at, key, ch); break;                       // stray note-off
            case 2: t.note(at, static_cast<std::uint32_t>(pick(8000)), key, ch); break; // long, overlapping
            default: t.note(at, static_cast<std::uint32_t>(30 + pick(1000)), key, ch); break;
            }
        }
        const std::vector<Event> ev = t.array();
        const std::vector<Event> before = ev;
        LayoutState st;
        st.staffCount = 2 * (1 + pick(5));
        const int res[] = {0, 0, 480, 240, 120, 60, 30};
        st.resolutionOption = res[pick(7)];
        // Channels 1 to 3 here match the zero-based 0 to 2 given to the notes; 0 shows them all.
        st.displayChannel = pick(3) == 0 ? 1 + pick(3) : 0;
        st.beamOption = pick(2);
        st.limitOption = pick(2);
        // Starting as late as bar 3 leaves notes before the first system, so the carried-in paths
        // are used.
        st.displayStart = bar_start(static_cast<std::uint32_t>(1 + pick(3)));
        const int width = 200 + pick(1500);
        // The channel must be the layout's own, or the two sides would pair different sets of
        // notes.
        LiteralSource literal(ev, st.displayChannel);
        const ScoreLayout a = lay(ev, st, width, m, 0, nullptr);
        const ScoreLayout b = lay(ev, st, width, m, 0, &literal);
        ASSERT_EQ(layout_json(a), layout_json(b)) << "round " << round;
        ASSERT_EQ(std::memcmp(ev.data(), before.data(), ev.size() * sizeof(Event)), 0) << "the layout wrote the track";
    }
}

TEST(LayoutPairingOps, ClaimsTakesAndOpenNotes) {
    Track t;
    // After sorting, the indices are 0 and 1 for the two starts of key 60, 2 to 4 for its
    // releases, 5 for key 62 and 6 for DATA_END.
    t.on(0, 60).on(10, 60).off(20, 60).off(30, 60).off(40, 60).on(50, 62);
    const std::vector<Event> ev = t.array();
    LayoutPairing p(ev.data(), static_cast<std::uint32_t>(ev.size()));
    EXPECT_EQ(p.first_at(25), 3u);
    EXPECT_EQ(p.first_at(1000), ev.size() - 1);
    // Claims go forward to the first free release, in the order asked: note 0 gets the release at
    // 20 and note 1 is left the one at 30.
    EXPECT_EQ(p.claim_note_off(0), 2);
    EXPECT_EQ(p.claim_note_off(1), 3);
    EXPECT_TRUE(p.claimed(2));
    // Takes go backward from the release to the nearest free start, so 1 comes before 0, and -1
    // says none is left.
    EXPECT_EQ(p.take_note_on(4), 1);
    EXPECT_EQ(p.take_note_on(4), 0);
    EXPECT_EQ(p.take_note_on(4), -1);
    p.reset();
    EXPECT_FALSE(p.claimed(2));
    EXPECT_EQ(p.take_note_on(4), 1);
    // Lengths ignore the claims: note 1 pairs with the release at 20, so note 0 lasts until 30.
    EXPECT_EQ(p.length(0), 30u); // nesting: the inner pair is skipped
    EXPECT_EQ(p.length(5), NO_NOTE_OFF);
    // A note counts as open at the index of its own release: note 0 ends at index 3 and is listed,
    // note 1 ended at 2 and is not.
    EXPECT_EQ(p.open_at(3), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(p.open_at(6), (std::vector<std::uint32_t>{5}));
}

} // namespace
} // namespace quavero::test
