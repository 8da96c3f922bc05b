// The staff layout: one dense system, every page of a long two-hand track,
// and a page at the end of a full track.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "notation/score_pages.h"
#include "notation/staff_layout.h"
#include "store/timebase.h"

namespace quavero {
namespace {

const double advances[] = {0.672, 0.996, 0.904, 0.4,  2.684, 2.736, 1.688, 1.18, 1.056, 1.116, 1.048, 1.048, 1.18,
                           1.18,  1.132, 1.132, 1.08, 1.0,   1.224, 1.168, 1.096, 1.1, 1.28,  1.452, 1.696};

// Collects events in whatever order the generators produce them; done() puts them in playing order
// and closes the list.
struct Builder {
    std::vector<Event> ev;
    // A note is two 0x90 events; the second has velocity 0, which MIDI treats as a note-off.
    void note(std::uint32_t t, std::uint32_t len, int key) {
        ev.push_back(make_event(0x90, t, static_cast<std::uint8_t>(key), 90));
        ev.push_back(make_event(0x90, t + len, static_cast<std::uint8_t>(key), 0));
    }
    std::vector<Event> done() {
        // At equal times everything that is not a note-on goes first. A key released at tick 120
        // and struck again at tick 120 therefore ends its old note before the new one starts.
        std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
            const std::uint32_t ta = a.time, tb = b.time;
            if (ta != tb) return ta < tb;
            return !is_note_on(a) && is_note_on(b);
        });
        // The end marker takes the time of the last event after sorting, or 0 for an empty list.
        const std::uint32_t last = ev.empty() ? 0 : ev.back().time;
        ev.push_back(make_event(DATA_END, last));
        return ev;
    }
};

// Chords every sixteenth in both hands.
std::vector<Event> dense(int bars) {
    Builder b;
    for (int i = 0; i < bars * 16; ++i) {
        // Sixteen steps of 120 ticks make a bar of 1920. Five notes a step are ten events, so 8
        // bars give 1280 events and the end marker.
        const auto t = static_cast<std::uint32_t>(i) * 120;
        // The upper chord shifts by 0 to 4 keys and the lower by 0 to 2, so the same pair of
        // chords returns only after 15 steps.
        for (int k : {72, 76, 79}) b.note(t, 120, k + (i % 5));
        for (int k : {43, 50}) b.note(t, 120, k + (i % 3));
    }
    return b.done();
}

// Two hands with held notes, stray note-offs and same-key overlaps.
std::vector<Event> two_hands(int bars, std::uint32_t seed) {
    Builder b;
    // The seed fixes the random sequence, so a benchmark lays out the same song in every
    // iteration.
    std::mt19937 rng(seed);
    for (int bar = 0; bar < bars; ++bar) {
        const auto t0 = static_cast<std::uint32_t>(bar) * 1920;
        // Lasts one, two or three whole bars, so it can still sound when the next bar's bass
        // starts.
        b.note(t0, 1920 * (1 + rng() % 3), 36 + static_cast<int>(rng() % 12)); // held bass
        // Starts are 240 ticks apart but lengths run from 200 to 499, so a note can reach past the
        // next two starts.
        for (int e = 0; e < 8; ++e) b.note(t0 + static_cast<std::uint32_t>(e) * 240, 200 + rng() % 300, 67 + static_cast<int>(rng() % 14));
        b.note(t0 + 480, 960, 60 + static_cast<int>(rng() % 5));
        if (bar % 7 == 0) b.ev.push_back(make_event(0x80, t0 + 100, 70, 0));   // stray note-off
        if (bar % 5 == 0) b.note(t0 + 960, 1200, 72);                          // overlaps the eighths' 72s
    }
    return b.done();
}

void BM_DenseSystem(benchmark::State& state) {
    // The meter map is global, so the benchmark sets its own before laying anything out.
    meter_map_init(4, 4);
    const MusicMetrics m = metrics_from_advances(48, 32, advances);
    const std::vector<Event> ev = dense(8);
    LayoutState st;
    st.staffCount = 2;
    st.beamOption = 1;
    for (auto _ : state) {
        ScoreLayout l = layoutStaves(ev.data(), static_cast<std::uint32_t>(ev.size()), st, 0, PAGE_WIDTH, 24, m);
        benchmark::DoNotOptimize(l.displayEnd);
    }
}
BENCHMARK(BM_DenseSystem)->Unit(benchmark::kMicrosecond);

void BM_AllPagesOf500Bars(benchmark::State& state) {
    meter_map_init(4, 4);
    const MusicMetrics m = metrics_from_advances(48, 32, advances);
    const std::vector<Event> ev = two_hands(500, 3);
    PageRequest r;
    r.state.beamOption = 1;
    // Declared outside the loop so that the counter below can report the last iteration's page
    // count.
    std::size_t pages = 0;
    for (auto _ : state) {
        Pages p = layout_pages(ev.data(), static_cast<std::uint32_t>(ev.size()), r, 0, m);
        pages = p.pages.size();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["events"] = static_cast<double>(ev.size());
}
BENCHMARK(BM_AllPagesOf500Bars)->Unit(benchmark::kMillisecond);

void BM_PageAtTheEndOf128000Events(benchmark::State& state) {
    meter_map_init(4, 4);
    const MusicMetrics m = metrics_from_advances(48, 32, advances);
    std::vector<Event> ev = two_hands(6000, 5);
    ev.resize(MAX_EVENTS - 1);
    const std::uint32_t last = ev.back().time;
    // With this end marker the list holds exactly MAX_EVENTS entries.
    ev.push_back(make_event(DATA_END, last));
    PageRequest r;
    r.state.beamOption = 1;
    r.state.displayStart = bar_start(ticks_to_bbt(last).bar - 20);
    r.maxPages = 1;
    for (auto _ : state) {
        Pages p = layout_pages(ev.data(), static_cast<std::uint32_t>(ev.size()), r, 0, m);
        benchmark::DoNotOptimize(p.pages.size());
    }
    state.counters["events"] = static_cast<double>(ev.size());
}
BENCHMARK(BM_PageAtTheEndOf128000Events)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quavero

// Expands to a main function that runs the benchmarks registered by the BENCHMARK lines.
BENCHMARK_MAIN();
