// Song store and conductor at full capacity.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "conductor/conductor.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

// Replaces the track's events with a copy of the given ones plus an end record, hence the size + 1
// in both calls. The new array is moved into the track table.
void install(int trk, const std::vector<Event>& events) {
    EventArray a = alloc_events(static_cast<std::uint32_t>(events.size() + 1));
    std::copy(events.begin(), events.end(), a.data.get());
    a.data[events.size()] = Event{DATA_END, 0, 0, 0, 0};
    install_track_array(trk, std::move(a), static_cast<std::uint32_t>(events.size() + 1), true);
}

std::vector<Event> controllers(std::size_t n, bool shuffled) {
    std::vector<Event> ev(n);
    // Events stand 10 ticks apart, so event 3 is at tick 30 and no two share a time.
    for (std::size_t i = 0; i < n; ++i) ev[i] = make_event(0xB0, static_cast<std::uint32_t>(i * 10), 7, 1);
    if (shuffled) std::shuffle(ev.begin(), ev.end(), std::mt19937(1));
    return ev;
}

// Sets up the global tables once per process. A benchmark that changes them must put back what
// later ones rely on.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    init_tracks();
    meter_map_init(4, 4);
    cond_init();
}

void BM_SortTrack(benchmark::State& state) {
    prepare();
    // One place is left for the end record that install() adds.
    const auto ev = controllers(MAX_EVENTS - 1, state.range(0) != 0);
    for (auto _ : state) {
        // sort_track leaves the track sorted, so each iteration installs the original order again,
        // outside the measured time.
        state.PauseTiming();
        install(0, ev);
        state.ResumeTiming();
        sort_track(0);
    }
    state.SetLabel(state.range(0) ? "128,000 shuffled" : "128,000 sorted");
}
BENCHMARK(BM_SortTrack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_InsertEvent(benchmark::State& state) {
    prepare();
    // With the end record this leaves two places below MAX_EVENTS.
    const auto ev = controllers(MAX_EVENTS - 3, true);
    auto sorted = ev;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    for (auto _ : state) {
        state.PauseTiming();
        install(0, sorted); // 127,998 events with the end
        state.ResumeTiming();
        // Tick 5 falls between the first event at 0 and the second at 10, so nearly the whole
        // track lies behind the insertion point.
        insert_event(0, make_event(0x90, 5, 60, 100), 100);
    }
}
BENCHMARK(BM_InsertEvent)->Unit(benchmark::kMillisecond);

void BM_NoteLengthEveryNote(benchmark::State& state) {
    prepare();
    // Notes of 4 keys; one in ten has no note-off.
    std::vector<Event> ev;
    std::mt19937 rng(2);
    std::uint32_t t = 0;
    // A pass adds at most two events, so the list stops at MAX_EVENTS - 1 or below and the end
    // record still fits.
    while (ev.size() < MAX_EVENTS - 2) {
        const auto key = static_cast<std::uint8_t>(60 + rng() % 4);
        ev.push_back(make_event(0x90, t, key, 100));
        if (rng() % 10 != 0) ev.push_back(make_event(0x90, t + 100, key, 0));
        t += 120;
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    install(0, ev);
    for (auto _ : state) {
        // Built inside the loop, so the cost of preparing the pairing is measured along with the
        // lookups.
        NotePairing pairing(patinfo[0].begaddr, patinfo[0].num_events);
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i + 1 < patinfo[0].num_events; ++i)
            if (is_note_on(patinfo[0].begaddr[i])) total += pairing.length(i);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_NoteLengthEveryNote)->Unit(benchmark::kMillisecond);

void BM_RegenRamps(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        state.PauseTiming();
        // Starts again from the four basic records; otherwise the previous iteration's ramps and
        // tempo points would still be in the table.
        cond_init();
        std::mt19937 rng(3);
        for (std::uint32_t i = 1; i < 4000; ++i)
            cond_insert(i * 960, COND_TEMPO, static_cast<std::uint16_t>(60 + rng() % 6));
        state.ResumeTiming();
        cond_regen_ramps();
    }
    state.SetLabel("4,000 tempo points");
}
BENCHMARK(BM_RegenRamps)->Unit(benchmark::kMillisecond);

void BM_TicksToBbt(benchmark::State& state) {
    prepare();
    meter_map_init(4, 4);
    // Meters start at bars 4, 7, 10 and so on with 2 to 6 beats; i = 4 gives 6/4 at bar 13.
    for (int i = 1; i < METER_MAX; ++i)
        meter_map[i] = MeterRec{static_cast<std::uint16_t>(i * 3 + 1), static_cast<std::uint16_t>(2 + i % 5), 4};
    meter_count = METER_MAX;
    std::uint32_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ticks_to_bbt(tick));
        // 7919 shares no factor with 2000000, so the walk jumps about the range and visits every
        // tick in it before repeating.
        tick = (tick + 7919) % 2000000;
    }
    // prepare() will not run again, so the plain 4/4 map is restored here.
    meter_map_init(4, 4);
}
BENCHMARK(BM_TicksToBbt);

} // namespace
} // namespace quavero
