// The Track Sheet and the transport offscreen with 64 tracks: a whole paint,
// a selection change, and one position message while 64 full tracks play
// (the engine's refill, the counter and the repaints it causes).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "views/track_sheet.h"
#include "views/transport_bar.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/engine/fake_driver.h"

namespace {

using namespace quavero;

void full_song() {
    init_tracks();
    meter_map_init(4, 4);
    for (int t = 0; t < NUM_TRACKS; ++t) {
        TrackRecord& r = track_records[t];
        set_fixed_text(r.name, "A track name here");
        set_fixed_text(r.instrument, "Grand Piano");
        r.channel = static_cast<std::uint8_t>(t % 16 + 1);
        r.patch = 5;
        r.volume = 100;
    }
    select_only(0);
}

void BM_TrackSheetFullPaint(benchmark::State& state) {
    full_song();
    TrackSheet w;
    w.resize(1000, 64 * 20 + 60); // every track visible
    w.show();
    QApplication::processEvents();
    QImage img(w.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.render(&img);
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_TrackSheetFullPaint)->Unit(benchmark::kMillisecond);

void BM_TrackSheetSelectionChange(benchmark::State& state) {
    full_song();
    TrackSheet w;
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    int t = 0;
    for (auto _ : state) {
        sheet.key(SheetCursor::Down, false, false);
        if (++t == 30) {
            sheet.key(SheetCursor::Home, false, false);
            t = 0;
        }
        w.redraw_selection();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TrackSheetSelectionChange)->Unit(benchmark::kMicrosecond);

// One position message on the UI thread while 64 full tracks play: the
// engine tops up the driver's queue (a stand-in that takes up to `range(0)`
// events again each time, 1820 being an empty ring), the transport redraws
// its counter and both windows take their repaints. The p99 counter is the
// time 99 of 100 messages stay under.
void BM_PositionMessage(benchmark::State& state) {
    full_song();
    for (int t = 0; t < NUM_TRACKS; ++t) {
        constexpr std::uint32_t n = MAX_EVENTS - 1;
        EventArray a = alloc_events(MAX_EVENTS);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto key = static_cast<std::uint8_t>(36 + (i / 2 + t) % 60);
            a.data[i] = make_event(static_cast<std::uint8_t>(0x90 | (t % 16)),
                                   i / 2 * 60 + static_cast<std::uint32_t>(t % 7), key, i % 2 ? 0 : 100);
        }
        a.data[n] = make_event(DATA_END, (n / 2 + 1) * 60);
        install_track_array(t, std::move(a), MAX_EVENTS, true);
    }
    test::fake.reset();
    test::fake.keep_sequence = false;
    test::fake.queue_limit = static_cast<std::size_t>(state.range(0));
    engine_open_driver(nullptr);
    TransportBar bar(5, 10, 16);
    bar.resize(800, 44);
    bar.show();
    TrackSheet w;
    w.resize(1000, 700);
    w.show();
    engine_hooks.redraw_counter = [&bar] { bar.redraw_counter(); };
    QApplication::processEvents();
    drv_set(DP_RUNNING, 1);
    engine_cue_start();
    std::vector<double> times;
    std::int32_t tick = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        test::fake.drain();
        engine_message(DM_POSITION, 0, tick);
        tick += 10;
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    drv_set(DP_RUNNING, 0);
    engine_hooks.redraw_counter = nullptr;
    engine_close_driver();
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
}
BENCHMARK(BM_PositionMessage)->Arg(64)->Arg((OUTPUT_RING_CAPACITY - 1) / 9)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
