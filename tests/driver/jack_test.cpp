// JACK through libjack against a private dummy server: our output reaches a
// client at the scheduled frame, and input comes into the input ring.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <thread>

#include "driver/tempo_map.h"
#include "tests/driver/jack_client.h"
#include "tests/driver/jack_server.h"
#include "tests/driver/virtual_fixture.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {
namespace {

class JackDriver : public ::testing::Test {
protected:
    void SetUp() override {
        if (find_jackd().empty()) GTEST_SKIP() << "jackd is not installed";
        std::string error;
        server = std::make_unique<JackServer>(256, error);
        ASSERT_EQ(error, "");
        drv_register_backends();
        drv_reset_params();
        DriverConfig c;
        c.backends = {DriverBackend::Jack};
        drv_configure(c);
        drv_ring_init(in_ring, INPUT_RING_CAPACITY);
        drv_ring_init(out_ring, OUTPUT_RING_CAPACITY);
        seq = drv_open(nullptr, &listener, DRV_SEQUENCE, in_ring, out_ring);
        ASSERT_GE(seq, DRV_MIN_HANDLE);
        probe = std::make_unique<JackProbe>();
        ASSERT_TRUE(probe->ok());
        ASSERT_TRUE(probe->connect_from("quavero:out_1"));
        ASSERT_TRUE(probe->connect_to("quavero:in_1"));
    }
    void TearDown() override {
        if (seq) drv_close(seq);
        probe.reset();
        drv_configure(DriverConfig{});
        drv_reset_params();
        server.reset();
    }
    bool wait_for(std::uint32_t message, int seconds) { return listener.wait_for(message, seconds); }

    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackProbe> probe;
    RecordingListener listener;
    alignas(8) std::uint8_t in_ring[sizeof(RingHeader) + INPUT_RING_CAPACITY]{};
    alignas(8) std::uint8_t out_ring[sizeof(RingHeader) + OUTPUT_RING_CAPACITY]{};
    std::int32_t seq = 0;
};

TEST_F(JackDriver, EveryEventArrivesAtItsScheduledFrame) {
    char name[64];
    EXPECT_EQ(drv_port_name(name, sizeof name, 0, 0), 1);
    EXPECT_STREQ(name, "JACK Output 1");
    EXPECT_EQ(drv_port_name(name, sizeof name, 0, 1), 1);
    EXPECT_STREQ(name, "JACK Input 1");
    const CondEvent map[] = {{COND_TEMPO, 0, 240}, {COND_METER, 0, 4}, {COND_BEAT, 0, 480},
                             {COND_TEMPO, 500, 173}, {COND_END, 500, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, map, 5), 1);
    const std::uint32_t ticks[] = {0, 1, 7, 100, 333, 480, 481, 500, 777, 959, 1000};
    auto tm = drv::TempoMap::from_records(map, 5, 240, 4, 480);
    auto tick_of = [&](std::uint8_t key) {
        for (std::uint32_t t : ticks)
            if (t % 128 == key) return t;
        ADD_FAILURE() << "unexpected key " << int(key);
        return 0u;
    };
    // One run from the start: the note-ons the probe got, and the cycles
    // the server missed meanwhile.
    std::size_t seen = 0;
    auto run = [&](std::vector<Received>& got) -> std::uint64_t {
        const std::uint64_t xruns = probe->xruns();
        drv_locate(seq, 0);
        EXPECT_TRUE(wait_for(DM_LOCATED, 5));
        for (std::uint32_t t : ticks) {
            const Event e = make_event(0x90, t, static_cast<std::uint8_t>(t % 128), 100);
            EXPECT_EQ(put_event(seq, e), 1);
        }
        const Event end = make_event(DATA_END, 1010);
        EXPECT_EQ(put_event(seq, end), 1);
        EXPECT_EQ(drv_start(seq), 1);
        EXPECT_TRUE(wait_for(DM_IDLE, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the last cycle
        const std::vector<Received> all = probe->received();
        got.clear();
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].bytes[0] == 0x90) got.push_back(all[i]); // the song end also silences the notes
        seen = all.size();
        return probe->xruns() - xruns;
    };
    // A cycle the server missed (it runs without real-time priority here)
    // loses what passed between clients in it, and what was due in it goes
    // out late: such a run is done again, and the last one, if no run was
    // undisturbed, is judged on the notes of the cycles that were on time.
    std::vector<Received> got;
    std::uint64_t missed = 0;
    for (int attempt = 0; attempt < 4 && (attempt == 0 || missed != 0); ++attempt) missed = run(got);
    if (missed == 0) {
        EXPECT_EQ(got.size(), std::size(ticks));
    }
    ASSERT_GE(got.size(), 2u);
    std::vector<std::int64_t> offsets;
    for (const Received& r : got) {
        const double frame = static_cast<double>(tm->tick_to_ns(tick_of(r.bytes[1]))) * 48000 / 1e9;
        offsets.push_back(r.frame - static_cast<std::int64_t>(std::llround(frame)));
    }
    // A note is never early: the earliest one against its schedule is on
    // time, and the others are measured from it.
    const std::int64_t reference = *std::min_element(offsets.begin(), offsets.end());
    std::size_t on_time = 0;
    bool off_period = false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::uint32_t t = tick_of(got[i].bytes[1]);
        if (i > 0) {
            EXPECT_LT(tick_of(got[i - 1].bytes[1]), t); // in order, none twice
        }
        if (offsets[i] - reference <= 1) {
            ++on_time;
            off_period |= got[i].frame % 256 != 0;
            continue;
        }
        // Undisturbed, every note is at its frame; a note due in a missed
        // cycle goes out late, at the start of a later one.
        EXPECT_NE(missed, 0u) << t << " is " << offsets[i] - reference << " frames late";
        EXPECT_EQ(got[i].frame % 256, 0) << t;
    }
    EXPECT_GE(on_time, 2u); // at least one distance was measured
    EXPECT_TRUE(off_period); // not delivered at period starts
}

TEST_F(JackDriver, StopAndStartLoseAndRepeatNothing) {
    // What was handed to JACK ahead of time at the stop is taken back and
    // plays after the start.
    for (std::uint32_t i = 0; i < 100; ++i) {
        const Event e = make_event(0x90, i * 10, static_cast<std::uint8_t>(i), 100);
        ASSERT_EQ(put_event(seq, e), 1);
    }
    const Event end = make_event(DATA_END, 1000);
    ASSERT_EQ(put_event(seq, end), 1);
    ASSERT_EQ(drv_start(seq), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drv_stop(seq);
    ASSERT_TRUE(wait_for(DM_STOPPED, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(drv_start(seq), 1);
    ASSERT_TRUE(wait_for(DM_IDLE, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::vector<int> keys;
    for (const Received& r : probe->received())
        if (r.bytes[0] == 0x90) keys.push_back(r.bytes[1]);
    // In order, none twice; none missing unless the server missed a cycle.
    if (probe->xruns() == 0) {
        EXPECT_EQ(keys.size(), 100u);
    }
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
}

TEST_F(JackDriver, InputIsStampedAndEchoed) {
    drv_set(DP_MIDI_ECHO, 1);
    drv_locate(seq, 960);
    ASSERT_TRUE(wait_for(DM_LOCATED, 5));
    probe->send_at(probe->frame_time() + 512, 0x92, 64, 99);
    ASSERT_TRUE(wait_for(DM_INPUT_WAITING, 5));
    std::uint8_t got[16];
    ASSERT_EQ(drv_ring_read(in_ring, got, sizeof got), 7u);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 7), (std::vector<std::uint8_t>{0x92, 0xC0, 0x03, 0, 0, 64, 99}));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (probe->received_count() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto echoed = probe->received();
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed.front().bytes[0], 0x92);
}

TEST_F(JackDriver, LongSysexInputArrivesWhole) {
    std::vector<std::uint8_t> sx(600);
    sx.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < sx.size(); ++i) sx[i] = static_cast<std::uint8_t>(i & 0x7F);
    sx.back() = 0xF7;
    probe->send_bytes_at(probe->frame_time() + 512, sx.data(), sx.size());
    ASSERT_TRUE(wait_for(DM_INPUT_WAITING, 5));
    std::vector<std::uint8_t> got(INPUT_RING_CAPACITY);
    ASSERT_EQ(drv_ring_read(in_ring, got.data(), got.size()), 1u + 4 + 598);
    EXPECT_EQ(got[0], 0xF0);
    EXPECT_TRUE(std::equal(sx.begin() + 1, sx.end() - 1, got.begin() + 5));
}

// Records one audio input with absolute frame numbers.
class AudioProbe {
public:
    explicit AudioProbe(std::size_t frames) : samples_(frames, 0.f) {
        jack_status_t status;
        client_ = jack_client_open("quavero-ear", JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &AudioProbe::process, this);
        jack_set_xrun_callback(
            client_, [](void* arg) { static_cast<AudioProbe*>(arg)->xruns_.fetch_add(1); return 0; }, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~AudioProbe() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    // Connects the first audio output whose name starts with `client`.
    bool connect_from_client(const std::string& client) {
        if (!client_) return false;
        const char** ports = jack_get_ports(client_, (client + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (!ports) return false;
        const bool ok = jack_connect(client_, ports[0], "quavero-ear:in") == 0;
        jack_free(ports);
        return ok;
    }
    // Samples from the first recorded frame on, and that frame.
    const std::vector<float>& samples() const { return samples_; }
    std::size_t recorded() const { return count_.load(); }
    std::uint64_t xruns() const { return xruns_.load(); }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<AudioProbe*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_, n));
        std::size_t at = self->count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < n && at < self->samples_.size(); ++i) self->samples_[at++] = in[i];
        self->count_.store(at, std::memory_order_release);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::vector<float> samples_;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> xruns_{0};
};

// The built-in synth on JACK's audio: its clock is the synth's own sample
// count, and each event is applied at its frame inside the render of a
// period, so the onsets keep their distances whatever the period.
TEST(SynthOnJackAudio, OnsetsKeepTheirDistancesInsideThePeriod) {
    if (find_jackd().empty()) GTEST_SKIP() << "jackd is not installed";
    std::string error;
    JackServer server(256, error);
    ASSERT_EQ(error, "");
    drv_register_backends();
    const std::uint32_t ticks[] = {480, 1001, 1555, 2400};
    // One run: the onsets heard, and the cycles the server missed meanwhile.
    auto run = [&](std::vector<std::int64_t>& onsets) -> std::uint64_t {
        drv_reset_params();
        RecordingSink sink;
        DriverConfig c;
        c.backends = {DriverBackend::Synth};
        c.soundfont = TEST_SOUNDFONT;
        c.synth_audio = "jack";
        c.synth_effects = false;
        drv_configure(c);
        TestRings rings;
        RecordingListener listener;
        const std::int32_t h = drv_open(nullptr, &listener, DRV_SEQUENCE, rings.in, rings.out);
        EXPECT_GE(h, DRV_MIN_HANDLE);
        EXPECT_TRUE(sink.shown.empty()); // the synth found its audio
        AudioProbe ear(48000 * 4);
        EXPECT_TRUE(ear.connect_from_client("quavero-synth"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drv_set(DP_TEMPO, 240);
        for (std::uint32_t t : ticks) {
            const Event on = make_event(0x99, t, 75, 127), off = make_event(0x99, t + 20, 75, 0);
            EXPECT_EQ(put_event(h, on), 1);
            EXPECT_EQ(put_event(h, off), 1);
        }
        const Event end = make_event(DATA_END, 2700);
        EXPECT_EQ(put_event(h, end), 1);
        EXPECT_EQ(drv_start(h), 1);
        EXPECT_TRUE(listener.wait_for(DM_IDLE, 10));
        drv_close(h);
        drv_configure(DriverConfig{});
        // Onsets: the first sound after at least 50 ms of silence.
        const auto& s = ear.samples();
        std::size_t quiet = 0;
        onsets.clear();
        for (std::size_t i = 0; i < ear.recorded(); ++i) {
            if (std::fabs(s[i]) > 1e-4f) {
                if (quiet >= 2400) onsets.push_back(static_cast<std::int64_t>(i));
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return ear.xruns();
    };
    // A cycle the server missed (no real-time priority here) drops audio
    // and moves the onsets: such a run is done again. When no run was
    // undisturbed, the last one that heard every onset is judged on the
    // onsets of the cycles that were on time.
    std::vector<std::int64_t> onsets, heard;
    std::uint64_t missed = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t m = run(onsets);
        if (onsets.size() == std::size(ticks)) heard = onsets, missed = m;
        if (m == 0 && onsets.size() == std::size(ticks)) break;
    }
    ASSERT_EQ(heard.size(), std::size(ticks));
    auto tm = drv::TempoMap::constant(240, 4, 480);
    auto frames = [&](std::size_t from, std::size_t to) {
        return static_cast<double>(tm->tick_to_ns(ticks[to]) - tm->tick_to_ns(ticks[from])) * 48000 / 1e9;
    };
    if (missed == 0) {
        for (std::size_t i = 1; i < heard.size(); ++i) {
            // Each onset lies within half a synth grid step of its frame.
            EXPECT_NEAR(static_cast<double>(heard[i] - heard[0]), frames(0, i), 64 + 2) << ticks[i];
        }
        return;
    }
    // Only the distances between onsets with no missed cycle between them
    // are kept; most of them must be.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < heard.size(); ++i)
        kept += std::fabs(static_cast<double>(heard[i] - heard[i - 1]) - frames(i - 1, i)) <= 64 + 2 ? 1 : 0;
    EXPECT_GE(kept, heard.size() - 2) << "of " << heard.size() - 1 << " distances";
}

TEST(JackMissing, NoServerFailsTheOpenWithAMessage) {
    setenv("JACK_DEFAULT_SERVER", "quavero-no-such-server", 1);
    drv_register_backends();
    RecordingSink sink;
    DriverConfig c;
    c.backends = {DriverBackend::Jack, DriverBackend::Virtual};
    drv_configure(c);
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 8]{};
    const std::int32_t h = drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring);
    EXPECT_GE(h, DRV_MIN_HANDLE); // the virtual backend still opens
    char name[64];
    EXPECT_EQ(drv_port_name(name, sizeof name, 0, 0), 2);
    EXPECT_STREQ(name, "Virtual Output 1");
    drv_close(h);
    drv_configure(DriverConfig{});
    const std::vector<int> numbers = sink.numbers();
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0], 258);
    EXPECT_NE(sink.shown[0].text.find("JACK"), std::string::npos);
}

} // namespace
} // namespace quavero::test
