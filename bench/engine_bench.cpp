// The engine's merge at full load: 64 tracks of 128,000 events each, handed
// to a stand-in driver that only counts them (the driver's own cost is
// measured by its own benchmarks).
#include <benchmark/benchmark.h>

#include "driver/driver.h"
#include "engine/engine.h"
#include "store/track_table.h"
#include "tests/engine/fake_driver.h"

namespace quavero {
namespace {

constexpr std::uint32_t EVENTS_PER_TRACK = MAX_EVENTS - 1; // and the end marker

// Notes on every track, interleaved across tracks as a dense song is.
void build_full_song() {
    static bool built = false;
    if (built) return;
    built = true;
    init_tracks();
    for (int t = 0; t < NUM_TRACKS; ++t) {
        EventArray a = alloc_events(MAX_EVENTS);
        for (std::uint32_t i = 0; i < EVENTS_PER_TRACK; ++i) {
            const auto key = static_cast<std::uint8_t>(36 + (i / 2 + t) % 60);
            a.data[i] = make_event(static_cast<std::uint8_t>(0x90 | (t % 16)), i / 2 * 60 + static_cast<std::uint32_t>(t % 7),
                                   key, i % 2 ? 0 : 100);
        }
        a.data[EVENTS_PER_TRACK] = make_event(DATA_END, (EVENTS_PER_TRACK / 2 + 1) * 60);
        install_track_array(t, std::move(a), MAX_EVENTS, true);
        track_records[t].channel = static_cast<std::uint8_t>(t % 16 + 1);
        track_records[t].pitch = static_cast<std::int8_t>(t % 3);
    }
    engine_open_driver(nullptr);
}

// Events per second handed to the driver by one full fill of the song.
void BM_EngineFill(benchmark::State& state) {
    build_full_song();
    test::fake.reset();
    test::fake.keep_sequence = false;
    std::int64_t events = 0;
    for (auto _ : state) {
        engine_cue_start();
        test::fake.drain();
        engine_fill();
        events += static_cast<std::int64_t>(test::fake.queued);
    }
    state.SetItemsProcessed(events);
}
BENCHMARK(BM_EngineFill)->Unit(benchmark::kMillisecond);

// One position message while playing that song: the driver has room for
// `range(0)` events again, the engine tops it up and acknowledges. The
// driver's queue is the sequence output ring, 9 bytes an event: an empty
// ring takes 1820, the worst case for one message.
void BM_PositionMessage(benchmark::State& state) {
    build_full_song();
    test::fake.reset();
    test::fake.keep_sequence = false;
    test::fake.queue_limit = static_cast<std::size_t>(state.range(0));
    drv_set(DP_RUNNING, 1);
    engine_cue_start();
    std::uint32_t tick = 0;
    for (auto _ : state) {
        test::fake.drain();
        engine_message(DM_POSITION, 0, static_cast<std::int32_t>(tick++));
        if (all_done) {
            state.PauseTiming();
            engine_cue_start();
            state.ResumeTiming();
        }
    }
    drv_set(DP_RUNNING, 0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PositionMessage)->Arg(64)->Arg((OUTPUT_RING_CAPACITY - 1) / 9)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quavero
