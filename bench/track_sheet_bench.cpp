// The Track Sheet and the transport offscreen with 64 full tracks: a whole
// paint, a selection change, and one position message (counter refill and
// the repaints it causes).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/track_commands.h"
#include "views/track_sheet.h"
#include "views/transport_bar.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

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

void BM_PositionMessage(benchmark::State& state) {
    full_song();
    TransportBar bar(5, 10, 16);
    bar.resize(800, 44);
    bar.show();
    TrackSheet w;
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    std::uint32_t tick = 0;
    for (auto _ : state) {
        tick += 10;
        set_song_pos(tick);
        bar.redraw_counter();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PositionMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
