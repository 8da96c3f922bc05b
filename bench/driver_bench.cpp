// Driver benchmarks:
//  - JACK loopback scheduling error at periods 64, 256 and 1024 (a private
//    dummy server, our output read back by a client; counters in ms);
//  - events per second the driver sustains into JACK and into the synth;
//  - offline render time against `fluidsynth -F` on the same MIDI file;
//  - MIDI input through JACK in bursts of many messages a period, with the
//    program's thread reading promptly or stalling: messages lost.
// Run: build/bin/driver_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "driver/tempo_map.h"
#include "tests/driver/jack_client.h"
#include "tests/driver/jack_server.h"

namespace quavero {
namespace {

// Hands the event over as its raw bytes. A result of false means the driver did not take the
// event, and fill() stops on that.
bool put(std::int32_t h, const Event& e) { return drv_put(h, reinterpret_cast<const std::uint8_t*>(&e), 0) != 0; }

// Plays the part of the engine: tops up the driver's queue from the song on
// every position message, then acknowledges it.
class WaitListener : public DriverListener {
public:
    explicit WaitListener(std::vector<Event> s) : song(std::move(s)) {}
    // Leaves next at the first event refused, so the following call offers that same event again
    // and none is skipped. next is a plain integer, so two calls must not overlap: the benchmarks
    // make their own call before drv_start and leave the later ones to post().
    void fill() {
        while (next < song.size() && put(32, song[next])) ++next;
    }
    void post(std::uint32_t message, std::uint16_t, std::int32_t) override {
        if (message == DM_POSITION) {
            fill();
            // Comes after fill(), so the new events are already queued when the driver sees the
            // acknowledgement.
            drv_position_ack(32);
        }
        // Nothing sets the flag back to false, so one listener serves one playback. A second start
        // with the same object would find wait_idle() returning at once.
        if (message == DM_IDLE) idle.store(true);
    }
    std::vector<Event> song;
    std::size_t next = 0;
    // Polls once a millisecond and returns false if the time runs out first. The flag is read once
    // more at the end, so an idle message that lands right at the deadline still counts.
    bool wait_idle(int seconds) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!idle.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return idle.load();
    }
    // Atomic because the waiting thread sleeps and polls while post() sets the flag from another
    // one.
    std::atomic<bool> idle{false};
};

// Storage for the two rings of one open handle, each a header followed by its data bytes. drv_open
// gets bare pointers into it, so the object has to outlive the handle.
struct Rings {
    Rings() {
        drv_ring_init(in, INPUT_RING_CAPACITY);
        drv_ring_init(out, OUTPUT_RING_CAPACITY);
    }
    // The array is made of bytes, which alone would promise no alignment for the RingHeader at its
    // start.
    alignas(8) std::uint8_t in[sizeof(RingHeader) + INPUT_RING_CAPACITY];
    alignas(8) std::uint8_t out[sizeof(RingHeader) + OUTPUT_RING_CAPACITY];
};

// Nearest-rank percentile: the smallest value with at least a share p of the samples at or below
// it. With 1000 samples, 0.50 picks index 499, 0.99 picks 989 and 1.0 picks 999, the maximum. p
// must be above 0, or the rank falls below the first element. The vector comes by value, so
// sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[i];
}

// Plays `ticks` at 120 bpm through JACK and compares each arrival frame
// with the tempo map's time (relative to the first event).
void run_jack(benchmark::State& state, const std::vector<std::uint32_t>& ticks) {
    const int period = static_cast<int>(state.range(0));
    std::string error;
    // Declared ahead of the probe and the rings, so it is destroyed after them and the server
    // outlives its clients.
    test::JackServer server(period, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    drv_register_backends();
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Jack};
    drv_configure(c);
    Rings rings;
    // Event i gets channel i % 16, key i / 16 % 128 and velocity 1 + i / 2048 % 127. Event 5000
    // becomes channel 8, key 56, velocity 3. That gives 16 * 128 * 127 = 260,096 distinct names,
    // and ticks must not be longer than that. Velocity starts at 1 because a note-on with velocity
    // 0 means note-off.
    std::vector<Event> song;
    // Key and velocity name each event, so a lost one does not shift the rest.
    for (std::size_t i = 0; i < ticks.size(); ++i)
        song.push_back(make_event(static_cast<std::uint8_t>(0x90 | (i % 16)), ticks[i], static_cast<std::uint8_t>(i / 16 % 128),
                                  static_cast<std::uint8_t>(1 + i / 2048 % 127)));
    // The end marker lies 10 ticks after the last note, so ticks must hold at least one entry.
    song.push_back(make_event(DATA_END, ticks.back() + 10));
    WaitListener listener(song);
    // Opened before the probe connects, because the connection names one of the driver's own
    // ports.
    const std::int32_t h = drv_open(nullptr, &listener, DRV_SEQUENCE, rings.in, rings.out);
    test::JackProbe probe;
    if (h < DRV_MIN_HANDLE || !probe.ok() || !probe.connect_from("quavero:out_1")) {
        state.SkipWithError("JACK setup failed");
        drv_configure(DriverConfig{});
        return;
    }
    // Fills the queue before the clock starts, so the first events do not depend on a position
    // message arriving in time.
    listener.fill();
    // 120 bpm at 480 ticks a quarter is 960 ticks a second, so one tick lasts about 1.04 ms.
    auto tm = drv::TempoMap::constant(120, 4, 480);
    const auto t0 = std::chrono::steady_clock::now();
    // Good for one pass: afterwards the song is used up and the listener's idle flag stays set.
    for (auto _ : state) {
        drv_start(h);
        listener.wait_idle(60);
    }
    // Covers the whole playback, so events_per_s cannot rise much above the density of the music
    // itself. 96,000 events spread over 2 s give at most about 48,000. The sleep below is left out
    // of it.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Gives the last periods time to reach the probe before its list is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<test::Received> got;
    for (const auto& r : probe.received())
        if ((r.bytes[0] & 0xF0) == 0x90 && r.bytes[2] > 0) got.push_back(r);
    std::vector<double> err_ms;
    // A frame of -1 means that no reference event has been found yet.
    std::int64_t first_frame = -1, first_ns = 0;
    for (const auto& r : got) {
        // Reverses the naming used when the song was built: channel 8, key 56, velocity 3 give 8 +
        // 16 * (56 + 128 * 2) = 5000.
        const std::size_t i = (r.bytes[0] & 15u) + 16 * (r.bytes[1] + 128 * static_cast<std::size_t>(r.bytes[2] - 1));
        // Keeps an unexpected note from indexing past the end of ticks.
        if (i >= ticks.size()) continue;
        const std::int64_t ns = tm->tick_to_ns(ticks[i]);
        // The first arrival becomes zero on both time scales, which cancels the constant delay
        // between start and output. Its own scheduled time is stored too, so the reference need
        // not be event 0.
        if (first_frame < 0) first_frame = r.frame, first_ns = ns;
        // Frames are counted at 48,000 a second. A note 9 ticks after the reference is due 9.375
        // ms or 450 frames later; if it arrives after 460 frames, the error is 10 / 48 = 0.21 ms.
        const double expect = static_cast<double>(ns - first_ns) * 48000 / 1e9;
        err_ms.push_back(std::fabs(static_cast<double>(r.frame - first_frame) - expect) / 48.0);
    }
    state.counters["xruns"] = static_cast<double>(probe.xruns());
    // 1.0 means that as many note-ons came back as were sent.
    state.counters["delivered"] = static_cast<double>(got.size()) / static_cast<double>(ticks.size());
    state.counters["p50_ms"] = percentile(err_ms, 0.50);
    state.counters["p99_ms"] = percentile(err_ms, 0.99);
    state.counters["max_ms"] = percentile(err_ms, 1.0);
    state.counters["events_per_s"] = static_cast<double>(got.size()) / secs;
    // Closed while the rings and the listener still exist, since the driver holds pointers to
    // both.
    drv_close(h);
    drv_configure(DriverConfig{});
}

// 1000 events at irregular ticks over about 5 s.
void BM_JackSchedulingError(benchmark::State& state) {
    std::vector<std::uint32_t> ticks;
    std::uint32_t t = 0;
    // The steps run through 1, 9, 8, 7, 6, 5, 4, 3, 2 and repeat, 5 ticks on average. Each is at
    // least 1, so no two events share a tick.
    for (int i = 0; i < 1000; ++i) ticks.push_back(t += 1 + static_cast<std::uint32_t>((i * 7919) % 9));
    run_jack(state, ticks);
}
// At 48 kHz these periods last about 1.3, 5.3 and 21.3 ms.
BENCHMARK(BM_JackSchedulingError)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

// Dense output into JACK: `range(1)` events on every tick for 2 s of music
// (960 ticks a second); all must arrive, on time.
void BM_JackThroughput(benchmark::State& state) {
    std::vector<std::uint32_t> ticks;
    // Repeats each tick in a row, so the list stays in time order as the song requires.
    for (std::uint32_t t = 0; t < 1920; ++t)
        for (int k = 0; k < state.range(1); ++k) ticks.push_back(t);
    run_jack(state, ticks);
}
// These come to 9,600, 48,000 and 115,200 events a second. The largest run has 230,400 events,
// still within the number of distinct names run_jack can give.
BENCHMARK(BM_JackThroughput)->Args({256, 10})->Args({256, 50})->Args({256, 120})->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- MIDI input through JACK ----

// A JACK client that sends `burst` note-ons in each of `cycles` periods,
// each message naming its number (channel, key, velocity).
class BurstSender {
public:
    BurstSender(int burst, int cycles) : burst_(burst), cycles_(cycles) {
        jack_status_t status;
        // With JackNoStartServer the open fails if no server is running, instead of launching one
        // that the benchmark does not control.
        client_ = jack_client_open("quavero-burst", JackNoStartServer, &status);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // JACK wants its callbacks set before jack_activate, which starts calling them. The
        // atomics have their initial values by then, and running_ keeps process() silent until
        // go().
        jack_set_process_callback(client_, &BurstSender::process, this);
        jack_set_xrun_callback(
            client_, [](void* arg) { static_cast<BurstSender*>(arg)->xruns.fetch_add(1); return 0; }, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            // Makes ok() report the failure and keeps the destructor from closing the client a
            // second time.
            client_ = nullptr;
        }
    }
    ~BurstSender() {
        if (client_) {
            // Stops the process callback before the client and the members it uses go away.
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ != nullptr; }
    bool connect(const std::string& to) { return jack_connect(client_, "quavero-burst:out", to.c_str()) == 0; }
    void go() { running_.store(true, std::memory_order_release); }
    bool done() const { return cycle_.load(std::memory_order_acquire) >= cycles_; }
    // The number of messages written so far, which is also the number the next message will carry.
    int sent() const { return sent_.load(std::memory_order_acquire); }
    std::atomic<std::uint64_t> xruns{0};

private:
    // Runs on JACK's real-time thread, so it shares state with the benchmark through atomics and
    // takes no lock.
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<BurstSender*>(arg);
        void* out = jack_port_get_buffer(self->out_, n);
        // A MIDI output buffer has to be cleared in each period, even a silent one, so this comes
        // before the early return.
        jack_midi_clear_buffer(out);
        if (!self->running_.load(std::memory_order_acquire) || self->done()) return 0;
        int i = self->sent_.load(std::memory_order_relaxed);
        for (int k = 0; k < self->burst_; ++k, ++i) {
            const std::uint8_t m[3] = {static_cast<std::uint8_t>(0x90 | (i % 16)), static_cast<std::uint8_t>(i / 16 % 128),
                                       static_cast<std::uint8_t>(1 + i / 2048 % 127)};
            // Spreads the burst evenly over the period, in rising frame order as JACK requires.
            // With 1000 messages in 256 frames, k = 0 to 3 land on frame 0, k = 4 on frame 1 and k
            // = 999 on frame 255. When the buffer is full the loop ends without advancing i, so
            // the refused message is not counted and the next period reuses its number.
            if (jack_midi_event_write(out, static_cast<jack_nframes_t>(k * static_cast<int>(n) / self->burst_), m, 3) != 0)
                break;
        }
        // Stored before cycle_ moves on, so a thread that sees done() return true also reads the
        // final count from sent().
        self->sent_.store(i, std::memory_order_release);
        self->cycle_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    int burst_, cycles_;
    std::atomic<bool> running_{false};
    std::atomic<int> cycle_{0}, sent_{0};
};

// Ignores each message: the benchmark takes its input straight from the ring.
class CountingListener : public DriverListener {
public:
    void post(std::uint32_t, std::uint16_t, std::int32_t) override {}
};

// range(0): period, range(1): messages a period, range(2): periods,
// range(3): ms the reading thread stalls once the bursts begin.
void BM_JackInputBursts(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    const int burst = static_cast<int>(state.range(1)), cycles = static_cast<int>(state.range(2));
    const int stall_ms = static_cast<int>(state.range(3));
    std::string error;
    test::JackServer server(period, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    drv_register_backends();
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Jack};
    drv_configure(c);
    Rings rings;
    CountingListener listener;
    const std::int32_t h = drv_open(nullptr, &listener, DRV_SEQUENCE, rings.in, rings.out);
    BurstSender sender(burst, cycles);
    if (h < DRV_MIN_HANDLE || !sender.ok() || !sender.connect("quavero:in_1")) {
        state.SkipWithError("JACK setup failed");
        drv_configure(DriverConfig{});
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the connection in the graph
    std::vector<std::uint8_t> got;
    for (auto _ : state) {
        sender.go();
        const auto t0 = std::chrono::steady_clock::now();
        // A stall of 0 ms counts as already done, so the loop below reads promptly throughout.
        bool stalled = stall_ms == 0;
        // The program's thread: reads the ring every millisecond, until a
        // second after the last burst has nothing more come.
        auto quiet_since = std::chrono::steady_clock::now();
        for (;;) {
            // Waits 10 ms first, so that the stall falls while the bursts are running. It happens
            // once.
            if (!stalled && std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
                stalled = true;
            }
            // As large as the ring's capacity, so one read has room for a whole backlog.
            std::uint8_t buf[INPUT_RING_CAPACITY];
            const std::size_t n = drv_ring_read(rings.in, buf, sizeof buf);
            got.insert(got.end(), buf, buf + n);
            if (n) quiet_since = std::chrono::steady_clock::now();
            // Ends the run once the sender has finished and nothing has arrived for 500 ms.
            if (sender.done() && std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(500)) break;
            // A limit in case the sender's periods stop coming and done() stays false.
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Each message is 7 bytes in the ring: status, tick, key, velocity.
    std::size_t received = 0, out_of_order = 0;
    long last = -1;
    for (std::size_t i = 0; i + 7 <= got.size(); i += 7) {
        // Message boundaries are known by position alone, so once a status byte is not a note-on
        // the rest cannot be split reliably.
        if ((got[i] & 0xF0) != 0x90) break;
        // Bytes 1 to 4 are the tick; key and velocity follow at 5 and 6. The sum undoes the
        // sender's naming.
        const long index = (got[i] & 15) + 16L * (got[i + 5] + 128L * (got[i + 6] - 1));
        ++received;
        // Catches repeats and steps backwards. A gap in the numbers is no error here; it shows up
        // in the lost counter.
        if (index <= last) ++out_of_order;
        last = index;
    }
    state.counters["sent"] = sender.sent();
    state.counters["received"] = static_cast<double>(received);
    state.counters["lost"] = static_cast<double>(sender.sent()) - static_cast<double>(received);
    state.counters["out_of_order"] = static_cast<double>(out_of_order);
    // The driver's own count of lost input, to be compared with the difference worked out above.
    state.counters["reported_lost"] = static_cast<double>(drv_input_lost());
    state.counters["xruns"] = static_cast<double>(sender.xruns.load());
    drv_close(h);
    drv_configure(DriverConfig{});
}
// At 256 frames, 20 periods last about 107 ms, so a stall of 1000 ms outlasts the bursts. The 400
// periods of the last case take about 2.1 s, so reading resumes while messages still arrive.
BENCHMARK(BM_JackInputBursts)
    ->Args({256, 1000, 20, 0})
    ->Args({256, 1000, 20, 1000})
    ->Args({256, 100, 400, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the synth: offline renders ----

struct Song {
    std::vector<Event> events; // time-ordered, DATA_END last
};

// A busy piano-and-drums song: chords every eighth, drums every sixteenth.
Song make_song(int bars) {
    Song s;
    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 16; ++step) {
            // A bar is 1920 ticks, divided into 16 steps of 120.
            const std::uint32_t t = static_cast<std::uint32_t>(bar * 1920 + step * 120);
            if (step % 2 == 0)
                for (int k : {0, 4, 7, 12}) {
                    const auto key = static_cast<std::uint8_t>(48 + (bar % 12) + k);
                    s.events.push_back(make_event(0x90, t, key, 90));
                    // 200 ticks is shorter than the 240 between chords, so a key is released
                    // before it is struck again.
                    s.events.push_back(make_event(0x90, t + 200, key, 0));
                }
            s.events.push_back(make_event(0x99, t, step % 4 == 0 ? 36 : 42, 100));
            s.events.push_back(make_event(0x99, t + 60, step % 4 == 0 ? 36 : 42, 0));
        }
    // Note-offs were added ahead of their time, so the list needs sorting. A stable sort keeps
    // events of equal time in the order they were added.
    std::stable_sort(s.events.begin(), s.events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    s.events.push_back(make_event(DATA_END, static_cast<std::uint32_t>(bars * 1920)));
    return s;
}

// Format 0, 480 ticks per quarter, tempo 120.
void write_smf(const Song& s, const std::string& path) {
    std::vector<std::uint8_t> trk = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    std::uint32_t last = 0;
    // Writes a MIDI variable-length number: 7 bits a byte, highest group first, with the top bit
    // set on all but the last. The groups come out lowest first, so they are buffered and then
    // reversed: 200 becomes 0x81 0x48.
    auto vlq = [&](std::uint32_t v) {
        std::uint8_t b[5];
        int n = 0;
        b[n++] = v & 0x7F;
        while (v >>= 7) b[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
        while (n) trk.push_back(b[--n]);
    };
    for (const Event& e : s.events) {
        // DATA_END is the song's own marker and not a MIDI message. Its time is used below to
        // place the end of the track.
        if (e.status == DATA_END) break;
        // The times must be in order, or this unsigned difference would wrap to a huge delta.
        vlq(e.time - last);
        last = e.time;
        // Writes three bytes for each event, which suits the note messages make_song produces but
        // not messages of other lengths.
        trk.insert(trk.end(), {e.status, e.data1, e.data2});
    }
    vlq(s.events.back().time - last);
    trk.insert(trk.end(), {0xFF, 0x2F, 0x00});
    std::ofstream f(path, std::ios::binary);
    const std::uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    // The chunk length is stored big-endian and can be written once the track data is complete.
    const std::uint32_t n = static_cast<std::uint32_t>(trk.size());
    const char len[] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    f.write(len, 4);
    f.write(reinterpret_cast<const char*>(trk.data()), static_cast<std::streamsize>(trk.size()));
}

// Returns the wall time in seconds, or -1 if the driver cannot be opened. Callers test for a value
// above 0 before dividing.
double render_ours(const Song& s, const std::string& soundfont, const std::string& wav) {
    drv_register_backends();
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Offline};
    c.soundfont = soundfont;
    c.offline_wav = wav;
    c.offline_tail_seconds = 0;
    // Starts ahead of drv_configure so that setup is counted, as the fluidsynth figure includes
    // starting its process.
    const auto t0 = std::chrono::steady_clock::now();
    drv_configure(c);
    Rings rings;
    WaitListener listener(s.events);
    const std::int32_t h = drv_open(nullptr, &listener, DRV_SEQUENCE, rings.in, rings.out);
    if (h < DRV_MIN_HANDLE) return -1;
    listener.fill();
    drv_start(h);
    listener.wait_idle(600);
    drv_close(h);
    drv_configure(DriverConfig{});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OfflineRenderVsFluidsynth(benchmark::State& state) {
    const int bars = static_cast<int>(state.range(0));
    const Song song = make_song(bars);
    // The process id keeps two runs at the same time out of each other's files.
    const std::string dir = "/tmp/quavero-bench-" + std::to_string(getpid());
    if (std::system(("mkdir -p " + dir).c_str()) != 0) state.SkipWithError("mkdir failed");
    const std::string mid = dir + "/song.mid";
    write_smf(song, mid);
    const std::string sf = DEFAULT_SOUNDFONT;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = render_ours(song, sf, dir + "/ours.wav");
        // A second render, outside the time kept in ours, to check that the same song gives the
        // same bytes.
        render_ours(song, sf, dir + "/again.wav");
        state.counters["same_output"] =
            std::system(("cmp -s " + dir + "/ours.wav " + dir + "/again.wav").c_str()) == 0 ? 1 : 0;
        const auto t0 = std::chrono::steady_clock::now();
        const std::string cmd = "fluidsynth -ni -q -r 48000 -F " + dir + "/theirs.wav " + sf + " " + mid + " >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) state.SkipWithError("fluidsynth -F failed");
    }
    const double music = bars * 2.0; // seconds at 120, 4/4
    state.counters["music_s"] = music;
    state.counters["ours_s"] = ours;
    state.counters["fluidsynth_F_s"] = theirs;
    // Below 1 means that our render took less time.
    state.counters["ours_vs_fluidsynth"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_x_realtime"] = ours > 0 ? music / ours : 0;
    state.counters["synth_events_per_s"] = ours > 0 ? static_cast<double>(song.events.size()) / ours : 0;
    if (std::system(("rm -rf " + dir).c_str()) != 0) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_OfflineRenderVsFluidsynth)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

// Events per second of wall time into the synth: 10 s of very short notes,
// 8 on every tick-step of 4 ticks (about 3,800 events per second of music).
void BM_SynthThroughput(benchmark::State& state) {
    Song song;
    for (std::uint32_t t = 0; t < 9600; t += 4)
        for (int k = 0; k < 8; ++k) {
            // The eight notes of a step lie 5 keys apart, so they differ from each other, and the
            // modulo keeps them between 40 and 99.
            const auto key = static_cast<std::uint8_t>(40 + (t / 4 + static_cast<std::uint32_t>(k) * 5) % 60);
            song.events.push_back(make_event(static_cast<std::uint8_t>(0x90 | k), t, key, 80));
            // Ends 2 ticks before the next step begins, so each step starts with the previous
            // notes released.
            song.events.push_back(make_event(static_cast<std::uint8_t>(0x90 | k), t + 2, key, 0));
        }
    std::stable_sort(song.events.begin(), song.events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    song.events.push_back(make_event(DATA_END, 9600));
    double secs = 0;
    for (auto _ : state) secs = render_ours(song, TEST_SOUNDFONT, "/tmp/quavero-bench-synth.wav");
    std::remove("/tmp/quavero-bench-synth.wav");
    state.counters["events"] = static_cast<double>(song.events.size());
    state.counters["events_per_s"] = secs > 0 ? static_cast<double>(song.events.size()) / secs : 0;
    state.counters["x_realtime"] = secs > 0 ? 10.0 / secs : 0;
}
BENCHMARK(BM_SynthThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quavero

BENCHMARK_MAIN();
