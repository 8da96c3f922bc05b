#pragma once
// An empty song with nothing marked, the initial filter and an empty clipboard.
#include <random>
#include <vector>

#include "edit/clipboard.h"
#include "edit/event_filter.h"
#include "edit/regions.h"
#include "files/undo.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {

class EditTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        clear_regions();
        event_filter = EventFilter{};
        clipboard_clear();
    }
    void TearDown() override {
        clipboard_clear();
        undo_close();
    }
    // The times of a track's events, its end marker left out.
    static std::vector<std::uint32_t> times(int trk) {
        std::vector<std::uint32_t> t;
        for (const Event& e : track_events(trk))
            if (!is_data_end(e)) t.push_back(e.time);
        return t;
    }
    static void select(std::initializer_list<int> tracks) {
        for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = 0;
        for (int t : tracks) track_records[t].selected = 1;
    }
};

// A sorted track of notes (same-key overlaps on purpose), controllers, key and
// channel pressure, bends, programs and sysex events without data.
inline std::vector<Event> random_track(std::mt19937& rng, int count, std::uint32_t length) {
    std::vector<Event> ev;
    std::uniform_int_distribution<std::uint32_t> when(0, length);
    std::uniform_int_distribution<int> kind(0, 9), key(58, 63), ch(0, 2), val(0, 127), dur(0, 700);
    while (static_cast<int>(ev.size()) < count) {
        const std::uint32_t t = when(rng);
        const auto c = static_cast<std::uint8_t>(ch(rng));
        switch (kind(rng)) {
        case 0: case 1: case 2: case 3: {
            const auto k = static_cast<std::uint8_t>(key(rng));
            ev.push_back(on(t, k, static_cast<std::uint8_t>(1 + val(rng) % 127), c));
            if (rng() % 8) ev.push_back(off(t + static_cast<std::uint32_t>(dur(rng)), k, c));
            break;
        }
        case 4: ev.push_back(cc(t, static_cast<std::uint8_t>(rng() % 3 + 7), static_cast<std::uint8_t>(val(rng)), c)); break;
        case 5: ev.push_back(make_event(static_cast<std::uint8_t>(0xA0 | c), t, static_cast<std::uint8_t>(key(rng)), static_cast<std::uint8_t>(val(rng)))); break;
        case 6: ev.push_back(make_event(static_cast<std::uint8_t>(0xD0 | c), t, static_cast<std::uint8_t>(val(rng)))); break;
        case 7: ev.push_back(make_event(static_cast<std::uint8_t>(0xE0 | c), t, static_cast<std::uint8_t>(val(rng)), static_cast<std::uint8_t>(val(rng)))); break;
        case 8: ev.push_back(make_event(static_cast<std::uint8_t>(0xC0 | c), t, static_cast<std::uint8_t>(val(rng)))); break;
        default: ev.push_back(make_event(SYSEX, t)); break;
        }
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    // A note-off of the key at the same tick as its note-on stays after it.
    return ev;
}

inline bool same_bytes(const std::vector<Event>& a, const std::vector<Event>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Event)) == 0;
}

} // namespace quavero::test
