// The desktop program on the UI thread, offscreen: start-up to the shown
// frame, and what the views cost when the song position moves and when
// everything changed, with 50 views open.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <memory>

#include "driver/driver.h"
#include "engine/engine.h"
#include "platform/messages.h"
#include "shell/frame_window.h"
#include "shell/program.h"
#include "shell/view_changes.h"
#include "shell/view_registry.h"
#include "store/song_changes.h"
#include "store/track_table.h"
#include "tests/engine/fake_driver.h"

namespace quavero {
namespace {

class QuietSink : public MessageSink {
public:
    void show(const Message&) override {}
    Answer ask(const Message&, Buttons) override { return Answer::No; }
};

void StartupToShownFrame(benchmark::State& state) {
    QuietSink sink;
    MessageSink* previous = set_message_sink(&sink);
    DriverConfig driver;
    driver.backends = {DriverBackend::Virtual};
    for (auto _ : state) {
        Program program;
        StartOptions o;
        o.driver = driver;
        o.message_boxes = false;
        if (!program.start(o)) {
            state.SkipWithError("start-up failed");
            break;
        }
        benchmark::DoNotOptimize(QTest::qWaitForWindowExposed(program.frame()));
        state.PauseTiming();
        program.shut_down();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    set_message_sink(previous);
}
BENCHMARK(StartupToShownFrame)->Unit(benchmark::kMillisecond);


// An area with the fixed views and 50 views of every kind, all shown.
struct FiftyViews {
    FiftyViews() {
        for (int code = VK_FIRST_TABLE; code <= VK_LAST; ++code)
            SetViewFactory(code, [code] { return new ViewWidget(code); });
        mdi.resize(1280, 900);
        mdi.show();
        CreateFixedViews(&mdi);
        for (QMdiSubWindow* f : {TrackSheetWindow(), SongEditorWindow(), TempoMapWindow()}) f->showNormal();
        for (int i = 0; i < MAX_VIEWS; ++i) OpenView(VK_FIRST_TABLE + i % 8);
        TileHorizontal(&mdi);
        QApplication::processEvents();
    }
    ~FiftyViews() {
        DestroyAllViews();
        for (int code = VK_FIRST_TABLE; code <= VK_LAST; ++code) SetViewFactory(code, {});
    }
    QMdiArea mdi;
};

void deliver() { QCoreApplication::sendPostedEvents(nullptr, ViewWidget::notify_event_type()); }

// One driver position message while playing: the engine tops up the queue
// and the views that follow the position are told and take their
// notification. With range(0) = 1 the views also repaint.
void BM_PositionMessage50Views(benchmark::State& state) {
    init_tracks();
    test::fake.reset();
    test::fake.keep_sequence = false;
    engine_open_driver(nullptr);
    InstallViewHooks();
    FiftyViews views;
    drv_set(DP_RUNNING, 1);
    engine_cue_start();
    const bool repaint = state.range(0) != 0;
    std::int32_t tick = 0;
    for (auto _ : state) {
        test::fake.drain();
        engine_message(DM_POSITION, 0, tick);
        tick += 48;
        deliver();
        if (repaint) QApplication::processEvents();
    }
    drv_set(DP_RUNNING, 0);
    RemoveViewHooks();
    engine_close_driver();
}
BENCHMARK(BM_PositionMessage50Views)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// NotifyAll with 50 views open: the broadcast and the delivery of every
// notification; range(0) = 1 with the repaint.
void BM_NotifyAll50Views(benchmark::State& state) {
    FiftyViews views;
    const bool repaint = state.range(0) != 0;
    for (auto _ : state) {
        NotifyAll(1);
        deliver();
        if (repaint) QApplication::processEvents();
    }
}
BENCHMARK(BM_NotifyAll50Views)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An edit that announces `range(0)` event changes on one track (as a long
// operation does), with 50 views open: the announcements and the views'
// notifications once it is over.
void BM_SongChangeBurst50Views(benchmark::State& state) {
    FiftyViews views;
    SubscribeViewsToSongChanges();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const auto tick = static_cast<std::uint32_t>(i);
            notify_song_changed({ChangeKind::Events, 3, tick, tick});
        }
        for (int i = 0; i < 3; ++i) deliver();
    }
    UnsubscribeViewsFromSongChanges();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_SongChangeBurst50Views)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quavero

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Its own configuration directory: the user's settings are not read.
    const auto config = std::filesystem::temp_directory_path() / ("quavero-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return 0;
}
