// The frame: start-up to the shown frame window (the driver on its virtual
// clock, so that no audio device's start-up is timed).
#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/messages.h"
#include "shell/frame_window.h"
#include "shell/program.h"

namespace {

class QuietSink : public quavero::MessageSink {
public:
    void show(const quavero::Message&) override {}
    quavero::Answer ask(const quavero::Message&, quavero::Buttons) override { return quavero::Answer::No; }
};

void StartupToShownFrame(benchmark::State& state) {
    QuietSink sink;
    quavero::MessageSink* previous = quavero::set_message_sink(&sink);
    quavero::DriverConfig driver;
    driver.backends = {quavero::DriverBackend::Virtual};
    for (auto _ : state) {
        quavero::Program program;
        quavero::StartOptions o;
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
    quavero::set_message_sink(previous);
}
BENCHMARK(StartupToShownFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Its own configuration directory: the user's settings are not read.
    const auto config = std::filesystem::temp_directory_path() / ("quavero-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return 0;
}
