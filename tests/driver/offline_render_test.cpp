// The offline render: the synth on a sample clock writes a WAV file whose
// note onsets lie where the tempo map puts them, the same on every run.
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "driver/backends/synth_core.h"
#include "driver/backends/synth_limiter.h"
#include "driver/tempo_map.h"
#include "files/file_io.h"
#include "resources/strings.h"
#include "tests/driver/virtual_fixture.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {
namespace {

// Each render test sends one song through the whole driver: play configures the offline backend,
// opens a sequence handle, sets the tempo map, queues the events and waits for the end, and render
// then reads back the file that was written. Checks work on those WAV bytes, so they cover timing,
// level and file handling together. The limiter test and the silent synth test stand apart from
// the fixture and build their own setup. Driver configuration is shared by the whole process, so
// the tests put it back to the default after use.
class OfflineRender : public ::testing::Test {
protected:
    void SetUp() override { drv_register_backends(); }

    // Renders the song and returns the WAV bytes.
    std::vector<std::uint8_t> render(const std::vector<Event>& song, const std::string& name) {
        const std::string path = ::testing::TempDir() + name;
        play(song, path, false);
        return read(path);
    }
    // Plays the song into the file at `path`, to its end or stopped at once.
    void play(const std::vector<Event>& song, const std::string& path, bool stop_early) {
        // Parameters and configuration outlive a handle, so both are set afresh before the open.
        drv_reset_params();
        DriverConfig c;
        c.backends = {DriverBackend::Offline};
        c.soundfont = TEST_SOUNDFONT;
        c.offline_wav = path;
        c.synth_effects = false;
        // A quarter second of tail is 12000 frames at 48 kHz, the number the length check in the
        // onset test adds.
        c.offline_tail_seconds = 0.25;
        drv_configure(c);
        TestRings rings;
        RecordingListener l;
        // Without acknowledgements the render cannot run past its first position message, so a
        // stop sent after that message lands inside the song however fast the machine is.
        l.auto_ack = !stop_early; // the render waits at its first position
        const std::int32_t h = drv_open(nullptr, &l, DRV_SEQUENCE, rings.in, rings.out);
        EXPECT_GE(h, DRV_MIN_HANDLE);
        if (h < DRV_MIN_HANDLE) return;
        EXPECT_EQ(drv_set_tempo_map(h, map, map_count), 1);
        for (const Event& e : song) EXPECT_EQ(put_event(h, e), 1);
        EXPECT_EQ(drv_start(h), 1);
        if (stop_early) {
            EXPECT_TRUE(l.wait_for(DM_POSITION, 30));
            drv_stop(h);
            EXPECT_TRUE(l.wait_for(DM_STOPPED, 30));
        } else {
            EXPECT_TRUE(l.wait_for(DM_IDLE, 30));
        }
        // The rings and the listener are locals the driver was given at the open, so the handle is
        // closed before they go out of scope.
        drv_close(h);
        drv_configure(DriverConfig{});
    }
    // A file that cannot be opened gives an empty vector, which the callers' size checks then
    // catch.
    static std::vector<std::uint8_t> read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    // Skips the 44 header bytes and takes the first two of every four bytes, low byte first, as
    // one signed sample. A trailing incomplete frame is dropped.
    static std::vector<std::int16_t> left_channel(const std::vector<std::uint8_t>& wav) {
        std::vector<std::int16_t> s;
        for (std::size_t i = 44; i + 3 < wav.size(); i += 4)
            s.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
        return s;
    }

    // At 120 a tick lasts 50 frames, so the change at tick 1440 falls on frame 72000; at 90 a tick
    // lasts 66 2/3 frames. Onsets after the change therefore seldom fall on whole frames, which
    // tests the rounding too.
    const CondEvent map[5] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4}, {COND_BEAT, 0, 480},
                              {COND_TEMPO, 1440, 90}, {COND_END, 1440, 0}};
    const std::uint16_t map_count = 5;
};

TEST_F(OfflineRender, OnsetsLieAtTheirSampleFrames) {
    RecordingSink sink;
    // The note at tick 96 (frame 4800, on the grid) measures the sample's own
    // lead-in before it is heard.
    const std::uint32_t ticks[] = {96, 700, 1400, 2000, 2600};
    std::vector<Event> song;
    for (std::uint32_t t : ticks) {
        song.push_back(make_event(0x99, t, 75, 127)); // claves: short and sharp
        song.push_back(make_event(0x99, t + 20, 75, 0));
    }
    song.push_back(make_event(DATA_END, 3100));
    const auto wav = render(song, "onsets.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    const auto s = left_channel(wav);
    auto tm = drv::TempoMap::from_records(map, map_count, 120, 4, 480);
    // The song plus the tail, to the frame.
    EXPECT_EQ(static_cast<std::int64_t>(s.size()), tm->tick_to_ns(3100) * 48 / 1'000'000 + 12000);
    // Returns the first nonzero left sample in the range, or -1 for silence. Only the lower bound
    // is clamped, so the caller must keep the upper one within the recording.
    auto first_sound = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = std::max<std::int64_t>(0, from); i < to; ++i)
            if (s[static_cast<std::size_t>(i)] != 0) return i;
        return std::int64_t{-1};
    };
    const std::int64_t lead = first_sound(0, 6000) - 4800;
    // Silence would make the lead -4801, so this also stops the test when the first note was not
    // heard at all.
    ASSERT_GE(lead, 0);
    EXPECT_LT(lead, 20);
    for (std::uint32_t t : ticks) {
        const std::int64_t frame = tm->tick_to_ns(t) * 48000 / 1'000'000'000;
        // FluidSynth starts voices on its 64-frame grid: the nearest grid frame.
        const std::int64_t grid = (frame + drv::SYNTH_GRID / 2) / drv::SYNTH_GRID * drv::SYNTH_GRID;
        EXPECT_LE(std::abs(grid - frame), drv::SYNTH_GRID / 2);
        // Within two frames: the very first samples of a voice vary a little
        // with the synth's state.
        EXPECT_NEAR(static_cast<double>(first_sound(frame - 4000, frame + 200)), static_cast<double>(grid + lead), 2.0) << t;
    }
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(OfflineRender, IsTheSameOnEveryRun) {
    // Many voices at once, so that the synth's render threads share them.
    std::vector<Event> song;
    // Notes last 400 ticks but start every 120, so up to four overlap on each of eight channels,
    // 32 held keys in all. The key rises by one per step, so a channel never has the same key held
    // twice.
    for (std::uint32_t t = 0; t < 1920; t += 120)
        for (std::uint8_t ch = 0; ch < 8; ++ch) {
            const auto key = static_cast<std::uint8_t>(40 + ch * 5 + t / 120);
            song.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t, key, 100));
            song.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t + 400, key, 0));
        }
    std::stable_sort(song.begin(), song.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    song.push_back(make_event(DATA_END, 1920));
    const auto a = render(song, "run1.wav");
    for (int run = 2; run <= 4; ++run) {
        const auto b = render(song, "run" + std::to_string(run) + ".wav");
        // More than one second of stereo 16-bit audio is required, so that two empty or truncated
        // files cannot pass as equal.
        ASSERT_GT(a.size(), 44u + 48000 * 4);
        EXPECT_TRUE(a == b) << run;
    }
}

// Sixteen channels of loud chords over drums at full velocity and volume,
// with the default gain: loud, yet no sample reaches full scale. A single
// quiet note is as loud as the synth makes it (the final stage leaves
// what has headroom alone).
TEST_F(OfflineRender, ADenseSongDoesNotClipAndAQuietOneKeepsItsLevel) {
    std::vector<Event> dense;
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        dense.push_back(make_event(static_cast<std::uint8_t>(0xB0 | ch), 0, 7, 127));
        dense.push_back(make_event(static_cast<std::uint8_t>(0xB0 | ch), 0, 11, 127));
        // Channel 9 is the General MIDI drum channel and keeps its kit; the others get programs
        // from 1 to 121.
        if (ch != 9) dense.push_back(make_event(static_cast<std::uint8_t>(0xC0 | ch), 0, static_cast<std::uint8_t>(ch * 8 + 1), 0));
    }
    for (std::uint32_t t = 0; t < 1920; t += 240)
        for (std::uint8_t ch = 0; ch < 16; ++ch)
            for (std::uint8_t k : {0, 4, 7, 12, 16}) {
                // The drum keys come out as 35, 37, 38, 41 and 43, while the melodic chords reach
                // up to key 97 on channel 15.
                const auto key = static_cast<std::uint8_t>(ch == 9 ? 35 + k / 2 : 36 + ch * 3 + k);
                dense.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t, key, 127));
                dense.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t + 200, key, 0));
            }
    // The sort must be stable: the volume, expression and program events were pushed first and
    // have to stay ahead of the notes that share tick 0.
    std::stable_sort(dense.begin(), dense.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    dense.push_back(make_event(DATA_END, 1920));
    auto peak = [](const std::vector<std::uint8_t>& wav) {
        int p = 0, full = 0;
        for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
            // The sample is widened to int before abs, so -32768 gives 32768 without overflow and
            // counts as full scale.
            const int v = std::abs(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
            p = std::max(p, v);
            full += v >= 32767;
        }
        return std::pair{p, full};
    };
    const auto [dense_peak, full] = peak(render(dense, "dense.wav"));
    EXPECT_EQ(full, 0);
    EXPECT_LT(dense_peak, 32767 * 0.95);
    // The lower bound keeps a render that is silent or turned down far too much from passing as
    // unclipped.
    EXPECT_GT(dense_peak, 32767 * 0.5);

    // One soft note (off at tick 400, frame 20000), and FluidSynth itself
    // playing it at the default gain.
    const std::vector<Event> quiet = {make_event(0x90, 0, 60, 60), make_event(0x90, 400, 60, 0),
                                      make_event(DATA_END, 480)};
    // The reference has to match what play configures, with the same rate, gain and soundfont and
    // no effects. The settings are made before the synth because it reads them when it is created,
    // and they are deleted after it.
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000);
    fluid_settings_setnum(settings, "synth.gain", DriverConfig{}.synth_gain);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    ASSERT_NE(fluid_synth_sfload(synth, TEST_SOUNDFONT, 1), FLUID_FAILED);
    std::vector<float> l(48000), r(48000);
    fluid_synth_noteon(synth, 0, 60, 60);
    // Rendering is split at frame 20000 so that the note-off falls where tick 400 puts it: 400 /
    // 960 s * 48000. The second call continues at that offset in the same buffers.
    fluid_synth_write_float(synth, 20000, l.data(), 0, 1, r.data(), 0, 1);
    fluid_synth_noteoff(synth, 0, 60);
    fluid_synth_write_float(synth, 48000 - 20000, l.data(), 20000, 1, r.data(), 20000, 1);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    float raw = 0;
    for (int i = 0; i < 48000; ++i) raw = std::max({raw, std::abs(l[i]), std::abs(r[i])});
    // The tolerance below scales with this peak, so a silent reference would let a silent render
    // pass.
    EXPECT_GT(raw, 0.005f);
    const int quiet_peak = peak(render(quiet, "quiet.wav")).first;
    // Two percent plus two sample steps: a reference peak of 0.1 expects about 3277, give or take
    // 67.
    EXPECT_NEAR(quiet_peak, raw * 32767, raw * 32767 * 0.02 + 2);
}

// Whatever comes in, nothing goes out above the ceiling; what stays below
// it comes out unchanged, LATENCY frames late.
TEST(SynthLimiter, HoldsTheCeilingAndLeavesQuietSignalsAlone) {
    const int rate = 48000, n = rate;
    struct Case {
        const char* name;
        float amplitude;
        bool spikes; // single-frame peaks as well
    };
    for (const Case c : {Case{"quiet", 0.85f, false}, Case{"loud", 4.0f, false}, Case{"spikes", 0.5f, true},
                         Case{"huge", 50.0f, true}}) {
        std::vector<float> l(n), r(n);
        // A fixed seed gives the same noise on every run, so a failure can be repeated.
        std::uint32_t seed = 12345;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 lie in [0, 1) and fit a float exactly; the shift
            // centres them on zero. The right channel thus stays within 0.7 + 0.15 = 0.85 of the
            // amplitude.
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            // The level climbs linearly over the first half, reaching 0.5 at frame 12000, and then
            // holds, so both a slow rise and a steady level are covered.
            const float swell = i < n / 2 ? static_cast<float>(i) / (n / 2) : 1.0f;
            l[i] = c.amplitude * swell * std::sin(static_cast<float>(i) * 0.05f);
            r[i] = c.amplitude * swell * (0.7f * std::sin(static_cast<float>(i) * 0.031f) + 0.3f * noise);
            // Spikes ignore the swell, so the one at frame 17 jumps out of near silence. In the
            // last case they reach 150.
            if (c.spikes && i % 5000 == 17) l[i] = c.amplitude * 3.0f;
        }
        // The limiter works in place, so the inputs are kept for the comparison below.
        std::vector<float> ol = l, orr = r;
        drv::SynthLimiter limiter(rate);
        // Feeding blocks of 1000 makes the delay and the gain carry over from call to call; state
        // lost at a block edge would show up in the checks.
        for (int at = 0; at < n; at += 1000) limiter.process(ol.data() + at, orr.data() + at, std::min(1000, n - at));
        float top = 0;
        for (int i = 0; i < n; ++i) top = std::max({top, std::abs(ol[i]), std::abs(orr[i])});
        EXPECT_LE(top, drv::SynthLimiter::CEILING) << c.name;
        if (std::string(c.name) == "quiet") {
            for (int i = drv::SynthLimiter::LATENCY; i < n; ++i) {
                // The comparison is exact, so below the ceiling the gain must be precisely one. It
                // starts at LATENCY because earlier outputs have no matching input.
                ASSERT_EQ(ol[i], l[i - drv::SynthLimiter::LATENCY]) << i;
                ASSERT_EQ(orr[i], r[i - drv::SynthLimiter::LATENCY]) << i;
            }
        } else {
            EXPECT_GT(top, drv::SynthLimiter::CEILING * 0.9f) << c.name << ": limited, not silenced";
        }
    }
}

// The file at the path changes only when a render is complete: a render
// stopped before the end or one whose writes fail leaves what was there,
// and nothing else is left beside it.
TEST_F(OfflineRender, OnlyAFinishedRenderReplacesTheFile) {
    RecordingSink sink;
    // A directory of its own lets the test list everything in it, without files from other tests.
    const std::string dir = ::testing::TempDir() + "replace/";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "out.wav";
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the render starts.
    std::ofstream(path, std::ios::binary).write("old", 3);
    const std::vector<Event> song = {make_event(0x90, 0, 60, 100), make_event(0x90, 400, 60, 0),
                                     make_event(DATA_END, 960)};
    // Lists every entry, so a partial or temporary file left behind changes the result.
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(dir)) n.push_back(e.path().filename().string());
        return n;
    };
    play(song, path, true);
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    EXPECT_TRUE(sink.shown.empty());

    file_io_fail_writes_after(20000);
    play(song, path, false);
    // Write failure is switched off again before the last render, which has to succeed.
    file_io_fail_writes_after(-1);
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    // The stopped render showed nothing, so the single message here belongs to the failed write.
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_DRV_WAV_WRITE_FAILED});
    EXPECT_NE(sink.shown[0].text.find(path), std::string::npos);

    play(song, path, false);
    const auto wav = read(path);
    ASSERT_GT(wav.size(), 44u + 48000);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

TEST_F(OfflineRender, AMissingSoundfontOrUnwritableFileFailsTheOpen) {
    RecordingSink sink;
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 8]{};
    DriverConfig c;
    c.backends = {DriverBackend::Offline};
    c.soundfont = "/nonexistent/none.sf2";
    drv_configure(c);
    EXPECT_EQ(drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring), 0);
    c.soundfont = TEST_SOUNDFONT;
    c.offline_wav = "/nonexistent/dir/out.wav";
    drv_configure(c);
    EXPECT_EQ(drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring), 0);
    drv_configure(DriverConfig{});
    // Each failed open shows two messages, so entries 0 and 2 are the first of each attempt. The
    // count is asserted before they are indexed.
    ASSERT_EQ(sink.shown.size(), 4u);
    EXPECT_NE(sink.shown[0].text.find("none.sf2"), std::string::npos);
    EXPECT_NE(sink.shown[2].text.find("out.wav"), std::string::npos);
}

TEST(Synth, WithoutAnAudioDeviceItPlaysSilentlyAndSaysSoOnce) {
    drv_register_backends();
    RecordingSink sink;
    DriverConfig c;
    c.backends = {DriverBackend::Synth};
    c.soundfont = TEST_SOUNDFONT;
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 64]{};
    drv_ring_init(ring, 64);
    // The second round configures and opens again in the same process, to show that the notice is
    // not repeated with each open.
    for (int i = 0; i < 2; ++i) {
        drv_configure(c);
        const std::int32_t h = drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring);
        ASSERT_GE(h, DRV_MIN_HANDLE);
        char name[64];
        EXPECT_EQ(drv_port_name(name, sizeof name, 0, 0), 1);
        EXPECT_STREQ(name, "Synth Output 1");
        const Event e = make_event(0x90, 0, 60, 100);
        EXPECT_EQ(put_event(h, e), 1);
        EXPECT_EQ(drv_start(h), 1);
        drv_stop(h);
        drv_close(h);
    }
    drv_configure(DriverConfig{});
    int silent = 0;
    // Only message 259 is counted, so other messages do not affect the result.
    for (int n : sink.numbers()) silent += n == 259;
    EXPECT_EQ(silent, 1);
}

} // namespace
} // namespace quavero::test
