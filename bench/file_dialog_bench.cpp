// The file dialog over a directory of 10,000 files: reading and filtering
// the directory, and the whole dialog with both lists filled.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "shell/file_dialog.h"

namespace {

namespace fs = std::filesystem;

// 10,000 files (a tenth of them songs) and 50 directories, made once.
const std::string& big_dir() {
    // Made on the first call, which the benchmarks do before their timed loop.
    static const std::string dir = [] {
        // An unset or empty TMPDIR falls back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quavero-bench-XXXXXX";
        // mkdtemp writes the final name over the X's in the buffer, so it needs a writable string.
        // The result points into that buffer, hence the copy returned below.
        const char* made = mkdtemp(tmpl.data());
        if (!made) std::abort();
        for (int i = 0; i < 10000; ++i) {
            const std::string name = "take" + std::to_string(i) + (i % 10 == 0 ? ".SNG" : ".wav");
            std::ofstream(std::string(made) + "/" + name) << "x";
        }
        for (int i = 0; i < 50; ++i) fs::create_directory(std::string(made) + "/dir" + std::to_string(i));
        return std::string(made);
    }();
    return dir;
}

void BM_ListDirectory(benchmark::State& state) {
    const std::string& dir = big_dir();
    quavero::DirListing listing;
    for (auto _ : state) {
        // The files end in .SNG, so the counter shows 1,000 if the match ignores case and 0 if it
        // does not.
        quavero::list_directory(dir, "*.sng", listing);
        benchmark::DoNotOptimize(listing.files.data());
    }
    state.counters["files"] = static_cast<double>(listing.files.size());
}
BENCHMARK(BM_ListDirectory)->Unit(benchmark::kMillisecond);

// Every file matches: the list widget holds all 10,000.
void BM_OpenDialogAllFiles(benchmark::State& state) {
    // A copy, because the dialog takes a pointer to a string that it could change and the shared
    // path must stay as it is.
    std::string dir = big_dir();
    for (auto _ : state) {
        // Built and destroyed within each pass, so both are timed; the dialog is not shown.
        quavero::FileDialog d(quavero::FileDialogKind::Open, "*", QString(), "", &dir, nullptr);
        benchmark::DoNotOptimize(&d);
    }
}
BENCHMARK(BM_OpenDialogAllFiles)->Unit(benchmark::kMillisecond);

void BM_OpenSongDialog(benchmark::State& state) {
    std::string dir = big_dir();
    for (auto _ : state) {
        quavero::FileDialog d(quavero::FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
        benchmark::DoNotOptimize(&d);
    }
}
BENCHMARK(BM_OpenSongDialog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform. A
    // value already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Takes Qt's own options out of the arguments before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If the filter left out all benchmarks, this call makes the directory first and then removes
    // it.
    fs::remove_all(big_dir());
    return 0;
}
