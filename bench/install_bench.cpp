// Expanding an 8 MB mscompress file in memory (the installer's copy of a
// large program or font): target 150 MB/s of expanded data.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "install/szdd.h"

namespace {

// Binary-like data: runs of instructions that repeat with variations, tables,
// some noise; mscompress makes about half of it.
std::string sample(std::size_t n) {
    // The fixed seed gives the same bytes on every run, so rates from different runs compare.
    std::mt19937 rng(42);
    std::string out;
    out.reserve(n);
    std::vector<std::string> pieces;
    for (int i = 0; i < 64; ++i) {
        // Piece i has 24 + i % 40 bytes, so 24 for i = 0, 63 for i = 39 and 24 again for i = 40.
        std::string p;
        for (int k = 0; k < 24 + i % 40; ++k) p.push_back(static_cast<char>(rng() % 64));
        pieces.push_back(p);
    }
    while (out.size() < n) {
        if (rng() % 8 == 0)
            for (int k = 0; k < 16; ++k) out.push_back(static_cast<char>(rng()));
        else
            out += pieces[rng() % pieces.size()];
    }
    // The last append can run past n, so the surplus is cut off.
    out.resize(n);
    return out;
}

// Returns an empty vector when the command fails, which the benchmark reports as an error.
std::vector<std::uint8_t> compressed(std::size_t n) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "install_bench_XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string's own buffer.
    if (!::mkdtemp(dir.data())) std::abort();
    const std::string file = dir + "/big.bin";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before mscompress reads it.
    std::ofstream(file, std::ios::binary) << sample(n);
    if (std::system(("mscompress '" + file + "' >/dev/null 2>&1").c_str()) != 0) {
        fs::remove_all(dir);
        return {};
    }
    std::ifstream in(file + "_", std::ios::binary);
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), {});
    fs::remove_all(dir);
    return out;
}

void BM_ExpandEightMegabytes(benchmark::State& state) {
    // Static, because the library may call this function several times and the sample needs
    // compressing only once.
    static const std::vector<std::uint8_t> packed = compressed(8 * 1024 * 1024);
    if (packed.empty()) {
        state.SkipWithError("mscompress is missing");
        return;
    }
    std::vector<std::uint8_t> out;
    out.reserve(8 * 1024 * 1024);
    for (auto _ : state) {
        if (install::expand_buffer(packed.data(), packed.size(), out) != install::Expand::Ok)
            state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts expanded bytes, not packed ones, to match the target rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 1024 * 1024);
    state.counters["ratio"] = static_cast<double>(packed.size()) / (8 * 1024 * 1024);
}
BENCHMARK(BM_ExpandEightMegabytes)->Unit(benchmark::kMillisecond);

} // namespace
