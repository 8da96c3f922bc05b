// File formats: MIDI file import, song file serialisation and parsing, all
// in memory (no disk, no flush).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "conductor/conductor.h"
#include "files/smf.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "platform/messages.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

using namespace quavero;

namespace {

// Drops messages and answers No to questions, so that no load or import waits for a user.
class Silent : public MessageSink {
public:
    void show(const Message&) override {}
    Answer ask(const Message&, Buttons) override { return Answer::No; }
};

// Sets up the shared tables once, since several benchmarks call this in one process. The sink is
// static because only its address is handed over.
void start_up() {
    static bool done = false;
    if (done) return;
    done = true;
    static Silent sink;
    set_message_sink(&sink);
    init_tracks();
    meter_map_init(song_header.meter_beats, song_header.meter_beat_len);
    cond_init();
    select_only(0);
}

// The lowest 7 bits come first into the buffer and are pushed last, with the top bit marking that
// more bytes follow. The deltas used here, 0 and 120, fit in one byte.
void put_vlq(std::vector<std::uint8_t>& b, std::uint32_t v) {
    std::uint8_t t[5];
    int n = 0;
    t[n++] = v & 0x7F;
    while (v >>= 7) t[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n) b.push_back(t[--n]);
}

// A format 1 file of about `bytes` bytes: a tempo chunk, then up to 63 track
// chunks of notes (running status) with a controller now and then.
std::vector<std::uint8_t> make_smf(std::size_t bytes) {
    // 1 MB is split over 8 tracks of 131,072 bytes; 20 MB goes over 63 of about 333,000.
    const int tracks = bytes > (4u << 20) ? 63 : 8;
    const std::size_t per_track = bytes / tracks;
    // The track count includes the tempo chunk, hence the extra one.
    std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks + 1), 0x01, 0xE0};
    const std::uint8_t tempo[] = {'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0};
    f.insert(f.end(), tempo, tempo + sizeof tempo);
    for (int t = 0; t < tracks; ++t) {
        std::vector<std::uint8_t> body;
        body.reserve(per_track + 16);
        const auto ch = static_cast<std::uint8_t>(t & 15);
        std::uint32_t n = 0;
        // The 16 bytes of slack cover the largest pass, 8 bytes, and the 4 bytes that end the
        // track. The limit on n keeps a track within its 128,000 events: 120,000 notes and 1,875
        // controllers make 121,875.
        while (body.size() + 16 < per_track && n < 120000) {
            if (n % 64 == 0) {
                body.insert(body.end(), {0, static_cast<std::uint8_t>(0xB0 | ch), 7, static_cast<std::uint8_t>(n & 127)});
                // The controller changed the running status, so the note-on status has to be
                // written again. At n = 0 this also sets it for the first time.
                body.insert(body.end(), {0, static_cast<std::uint8_t>(0x90 | ch)});
                body.insert(body.end(), {60, 100});
            } else {
                // Even n starts a note at once and odd n ends it 120 ticks later with velocity 0.
                // Both use n / 2 for the key, so n = 2 and n = 3 share key 37.
                put_vlq(body, (n & 1) ? 120 : 0);
                body.push_back(static_cast<std::uint8_t>(36 + (n / 2) % 60));
                body.push_back((n & 1) ? 0 : 90);
            }
            n += 1;
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        // The length goes in front of the data but is known only now, so each track is built in a
        // buffer of its own.
        const auto len = static_cast<std::uint32_t>(body.size());
        const std::uint8_t head[] = {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
                                     static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
        f.insert(f.end(), head, head + 8);
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

void BM_SmfImport(benchmark::State& state) {
    start_up();
    const std::vector<std::uint8_t> file = make_smf(static_cast<std::size_t>(state.range(0)) << 20);
    // Done before the timed loop, so writing the copy does not affect the result.
    if (const char* out = std::getenv("QUAVERO_BENCH_SMF_OUT")) {
        // The same file for other tools to read (midicsv, mido).
        std::string name = std::string(out) + "-" + std::to_string(state.range(0)) + "mb.mid";
        if (std::FILE* fp = std::fopen(name.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), fp);
            std::fclose(fp);
        }
    }
    for (auto _ : state) {
        if (read_smf_bytes(file.data(), file.size(), {}) != 1) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    std::uint64_t events = 0;
    // num_events includes the end marker, which is not counted here. The tracks hold the result of
    // the last import.
    for (int t = 0; t < NUM_TRACKS; ++t) events += patinfo[t].num_events - 1;
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_SmfImport)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// 64 tracks of 128,000 events each (64 MB of events).
void fill_song() {
    start_up();
    for (int t = 0; t < NUM_TRACKS; ++t) {
        EventArray a = alloc_events(MAX_EVENTS);
        for (std::uint32_t i = 0; i + 1 < MAX_EVENTS; ++i)
            a.data[i] = Event{static_cast<std::uint8_t>(0x90 | (t & 15)), i * 60, static_cast<std::uint8_t>(36 + i % 60),
                              static_cast<std::uint8_t>(i & 1 ? 0 : 100), 0};
        // Takes the last place in the array, with time 0 until fix_track_end is called below.
        a.data[MAX_EVENTS - 1] = Event{DATA_END, 0, 0, 0, 0};
        install_track_array(t, std::move(a), MAX_EVENTS, true);
        fix_track_end(t);
    }
}

void BM_SongSerialize(benchmark::State& state) {
    fill_song();
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> b = serialize_song();
        // Kept for the byte rate, because the buffer is freed at the end of each pass.
        size = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SongSerialize)->Unit(benchmark::kMillisecond);

void BM_SongParse(benchmark::State& state) {
    fill_song();
    // Serialised once, outside the timing. Each pass then parses the same bytes and loads them
    // over the current song.
    const std::vector<std::uint8_t> b = serialize_song();
    for (auto _ : state) {
        if (load_song_bytes(b.data(), b.size(), "bench") != 1) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_SongParse)->Unit(benchmark::kMillisecond);

} // namespace
