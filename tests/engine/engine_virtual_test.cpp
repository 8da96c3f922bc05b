// The engine with the real driver on its virtual clock: what comes out, when,
// and what recording makes of injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conductor/conductor.h"
#include "driver/backend.h"
#include "driver/backend_virtual.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/recorder.h"
#include "platform/event_loop.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"
#include "tests/support/virtual_engine.h"

namespace quavero::test {
namespace {

class EngineVirtual : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        previous_ = open_virtual_engine(loop);
        song_header.zero_controllers = song_header.send_volume = song_header.send_pan = 0;
        song_header.chase_controllers = 0;
        engine_hooks.transport_show = [this](int s) {
            if (s == TS_STOP) ++stops;
        };
        engine_start_timer();
    }
    void TearDown() override {
        engine_stop_timer();
        close_virtual_engine(previous_);
    }
    // Moves virtual time on in position-sized steps, letting the engine
    // handle the driver's messages between them (the loop's time follows).
    void run_ms(int ms) {
        virtual_advance_us(0);
        loop.run_pending();
        for (int i = 0; i < ms / 10; ++i) {
            ASSERT_TRUE(virtual_advance_us(10000));
            loop.advance(10);
            auto c = virtual_take_captured();
            out.insert(out.end(), c.begin(), c.end());
        }
    }
    std::vector<CapturedEvent> note_ons() const {
        std::vector<CapturedEvent> v;
        for (const auto& e : out)
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) v.push_back(e);
        return v;
    }
    ManualLoop loop;
    std::vector<CapturedEvent> out;
    int stops = 0;

private:
    EventLoop* previous_ = nullptr;
};

TEST_F(EngineVirtual, PlaysUnderTheTempoMapAndEndsAtTheSongEnd) {
    set_track(0, {on(0, 60), off(240, 60), on(1920, 62), off(2000, 62)});
    set_track(1, {on(480, 70), off(500, 70)});
    cond_insert(1920, COND_TEMPO, 60);
    engine_cue_start();
    transport_play();
    run_ms(6000);
    const auto ons = note_ons();
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[0].us, 0);
    EXPECT_NEAR(ons[1].us, 500000, 2);  // tick 480 at 120
    EXPECT_NEAR(ons[2].us, 2000000, 2); // tick 1920
    EXPECT_EQ(ons[1].port, 0);
    EXPECT_FALSE(sequencer_running()); // the song end (3840, 4 s) stopped it
    EXPECT_EQ(stops, 1);
}

TEST_F(EngineVirtual, PlayThatReCuesAtTheStartSendsEachEventOnce) {
    set_track(0, {on(0, 60), off(100, 60), on(480, 62), off(500, 62)});
    insert_event(0, on(240, 61), 10); // an edit just before Play: the start re-cues at 0
    ASSERT_TRUE(recue_needed);
    transport_play();
    run_ms(1500);
    const auto ons = note_ons();
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[0].tick, 0u);
    EXPECT_EQ(ons[1].tick, 240u);
    EXPECT_EQ(ons[2].tick, 480u);
}

TEST_F(EngineVirtual, SysexPlaysAtItsTimeBetweenTheNotes) {
    const std::uint8_t data[] = {0x7E, 0x7F, 0x09, 0x01};
    bool ok = true;
    Event sx = make_event(SYSEX, 480);
    set_sysex_handle(sx, sysex_from_bytes(data, sizeof data, ok));
    ASSERT_TRUE(ok);
    set_track(0, {on(0, 60), sx, on(960, 62)});
    track_records[0].channel = 10;
    engine_cue_start();
    transport_play();
    run_ms(1500);
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& e : out) got.push_back(e.bytes);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (std::vector<std::uint8_t>{0x99, 60, 100}));
    EXPECT_EQ(got[1], (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_NEAR(out[1].us, 500000, 2);
    EXPECT_EQ(got[2], (std::vector<std::uint8_t>{0x99, 62, 100}));
}

TEST_F(EngineVirtual, StopTimeStopsAndAutoRewindReturnsToTheStartTime) {
    std::vector<Event> evs;
    for (std::uint32_t b = 1; b <= 12; ++b) {
        evs.push_back(on(bar_start(b), 60));
        evs.push_back(off(bar_start(b) + 100, 60));
    }
    set_track(0, evs);
    song_header.stop_enabled = 1;
    song_header.stop_time = bar_start(3);
    song_header.auto_rewind = 1;
    song_header.start_enabled = 1;
    song_header.start_time = bar_start(2);
    engine_cue_start();
    transport_play();
    run_ms(8000);
    EXPECT_FALSE(sequencer_running());
    EXPECT_EQ(song_pos, bar_start(2));
    // No note-on at or after bar 3 went out, and what sounded was switched off.
    for (const auto& e : note_ons()) EXPECT_LT(e.tick, bar_start(3) + 20);
    int balance = 0;
    for (const auto& e : out)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90) balance += e.bytes[2] > 0 ? 1 : -1;
        else if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x80) --balance;
    EXPECT_LE(balance, 0);

    // Play again: from the start time.
    out.clear();
    song_header.stop_enabled = 0;
    song_header.auto_rewind = 0;
    transport_play();
    run_ms(500);
    ASSERT_FALSE(note_ons().empty());
    EXPECT_EQ(note_ons()[0].tick, bar_start(2));
}

TEST_F(EngineVirtual, StoppingMidNoteLeavesNothingSounding) {
    set_track(0, {on(0, 60), on(10, 64), off(3000, 60), off(3000, 64)});
    engine_cue_start();
    transport_play();
    run_ms(300);
    transport_stop();
    engine_all_notes_off();
    run_ms(100);
    int offs = 0;
    for (const auto& e : out)
        if (e.bytes.size() == 3 && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && !e.bytes[2]))) ++offs;
    EXPECT_EQ(offs, 2);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const CapturedEvent& e) {
        return e.bytes.size() == 3 && e.bytes[0] == 0xB0 && e.bytes[1] == 123;
    }));
    // Play continues where it stopped: the note-offs at 3000 still follow.
    out.clear();
    transport_play();
    run_ms(3000);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const CapturedEvent& e) { return e.tick == 3000; }), 2);
}

TEST_F(EngineVirtual, EditWhileStoppedIsHeardAtTheNextPlay) {
    set_track(0, {on(0, 60), off(100, 60), on(960, 62), off(1000, 62)});
    set_song_pos(480);
    request_recue();
    run_ms(1000); // the re-cue locates and refills
    EXPECT_FALSE(recue_needed);
    insert_event(0, on(600, 61), 10);
    EXPECT_TRUE(recue_needed);
    run_ms(1000);
    EXPECT_FALSE(recue_needed);
    transport_play();
    run_ms(1000);
    const auto ons = note_ons();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].tick, 600u);
    EXPECT_EQ(ons[1].tick, 960u);
}

TEST_F(EngineVirtual, RecordingStampsInputWithTicksUnderTempoChanges) {
    cond_insert(1920, COND_TEMPO, 60); // 120 for the first bar (2 s), then 60
    sink.answers = {Answer::Yes};
    select_only(3);
    engine_cue_start();
    transport_record();
    ASSERT_TRUE(recording);
    virtual_advance_us(0);
    loop.run_pending();
    virtual_inject(0, {0x90, 60, 100}, 500000);   // 0.5 s: tick 480
    virtual_inject(0, {0x90, 60, 0}, 750000);     // tick 720
    virtual_inject(0, {0x91, 62, 90}, 2500000);   // 2.5 s: tick 1920 + 240
    virtual_inject(0, {0x91, 62, 0}, 3000000);    // tick 2400
    run_ms(3500);
    transport_stop();
    run_ms(100);
    EXPECT_FALSE(recording);
    const auto evs = track_events(3);
    ASSERT_EQ(evs.size(), 5u);
    EXPECT_NEAR(evs[0].time, 480, 1);
    EXPECT_NEAR(evs[1].time, 720, 1);
    EXPECT_NEAR(evs[2].time, 2160, 1);
    EXPECT_NEAR(evs[3].time, 2400, 1);
    EXPECT_EQ(evs[2].status, 0x91);
    EXPECT_EQ(evs[4].status, DATA_END);
}

// Lets the engine take everything the driver holds for it, as the
// program's loop does once it runs again.
void drain_input(ManualLoop& loop) {
    for (int round = 0; round < 100000; ++round) {
        ASSERT_TRUE(virtual_advance_us(0));
        loop.run_pending();
        if (drv_input_backlog() == 0 && drv_ring_used(seq_input_ring()) == 0) return;
    }
    FAIL() << "input never drained";
}

TEST_F(EngineVirtual, RecordingKeepsEveryMessageInOrderWhileTheProgramStalls) {
    // 5,000 controllers a second for 30 s, as two takes of 15 s (a track
    // holds 128,000 events); every other second the program's thread does
    // nothing for the whole second.
    constexpr int PER_SECOND = 5000, TAKE_SECONDS = 15, PER_TAKE = PER_SECOND * TAKE_SECONDS;
    for (int t = 0; t < 2; ++t) {
        sink.answers = {Answer::Yes};
        select_only(t);
        engine_cue_start();
        transport_record();
        ASSERT_TRUE(recording);
        virtual_advance_us(0);
        loop.run_pending();
        const std::int64_t t0 = virtual_now_us();
        int sent = 0;
        for (int chunk = 0; chunk < TAKE_SECONDS * 10; ++chunk) { // 100 ms each
            // Ten at a time every 2 ms (one time stamp for each ten).
            for (int k = 0; k < PER_SECOND / 10; ++k, ++sent)
                virtual_inject(0, {0xB0, static_cast<std::uint8_t>(sent % 128), static_cast<std::uint8_t>(sent / 128 % 128)},
                               t0 + 100 + sent / 10 * 2000);
            const bool stalled = chunk / 10 % 2 == 1;
            for (int step = 0; step < 10; ++step) {
                ASSERT_TRUE(virtual_advance_us(10000));
                if (!stalled) {
                    loop.advance(10);
                }
            }
            if (stalled && chunk % 10 == 9) drain_input(loop); // the program wakes up
        }
        drain_input(loop);
        transport_stop();
        run_ms(100);
        ASSERT_FALSE(recording);
        const auto evs = track_events(t);
        ASSERT_EQ(evs.size(), static_cast<std::size_t>(PER_TAKE) + 1) << "take " << t;
        int wrong = 0;
        for (int i = 0; i < PER_TAKE; ++i) {
            const Event& e = evs[static_cast<std::size_t>(i)];
            const double want = static_cast<double>(evs[0].time) + i / 10 * 1.92; // 2 ms at 960 ticks a second
            if (e.status != 0xB0 || e.data1 != i % 128 || e.data2 != i / 128 % 128 || std::abs(e.time - want) > 1.0)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "take " << t;
        const auto shown = sink.numbers();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), S_INPUT_LOST), 0);
    }
    EXPECT_EQ(drv_input_lost(), 0u);
}

TEST_F(EngineVirtual, LongSysexIsRecordedAsOneChain) {
    sink.answers = {Answer::Yes};
    select_only(2);
    engine_cue_start();
    transport_record();
    ASSERT_TRUE(recording);
    run_ms(100);
    std::vector<std::uint8_t> sysex = {0xF0};
    for (int i = 0; i < 1000; ++i) sysex.push_back(static_cast<std::uint8_t>(i * 7 % 128));
    sysex.push_back(0xF7);
    virtual_inject(0, sysex, virtual_now_us());
    virtual_inject(0, {0x90, 60, 100}, virtual_now_us());
    virtual_inject(0, {0x90, 60, 0}, virtual_now_us() + 100000);
    run_ms(500);
    transport_stop();
    run_ms(100);
    const auto evs = track_events(2);
    ASSERT_EQ(evs.size(), 4u);
    ASSERT_TRUE(is_sysex(evs[0]));
    EXPECT_EQ(sysex_bytes(sysex_handle_of(evs[0])), std::vector<std::uint8_t>(sysex.begin() + 1, sysex.end() - 1));
    EXPECT_EQ(evs[1].status, 0x90);
}

TEST_F(EngineVirtual, InputLostBeyondTheDriversReserveIsReported) {
    engine_close_driver();
    DriverConfig c = drv_configuration();
    c.input_backlog_bytes = 100; // 14 notes wait beside the ring's 114
    drv_configure(c);
    ASSERT_EQ(engine_open_driver(nullptr), 1);
    sink.answers = {Answer::Yes};
    select_only(0);
    engine_cue_start();
    transport_record();
    ASSERT_TRUE(recording);
    run_ms(100);
    for (int i = 0; i < 300; ++i) virtual_inject(0, {0x90, 60, static_cast<std::uint8_t>(i % 2 ? 0 : 100)}, virtual_now_us());
    ASSERT_TRUE(virtual_advance_us(1000));
    drain_input(loop);
    transport_stop();
    run_ms(100);
    EXPECT_EQ(track_events(0).size(), 114u + 14u + 1u);
    std::string text;
    for (const auto& m : sink.shown)
        if (m.number == S_INPUT_LOST) text = m.text;
    EXPECT_NE(text.find("172"), std::string::npos) << text;
}

TEST_F(EngineVirtual, DirectStreamKeepsItsOrderBeyondTheRing) {
    // A sysex longer than the direct ring, then bank select and program:
    // nothing waits on the program's thread, and they go out in order.
    std::vector<std::uint8_t> dump = {0xF0};
    for (int i = 0; i < 20000; ++i) dump.push_back(static_cast<std::uint8_t>(i % 128));
    dump.push_back(0xF7);
    engine_direct_send(dump.data(), dump.size(), 1);
    const std::uint8_t msb[] = {0xB2, 0, 1}, lsb[] = {0xB2, 32, 3}, pc[] = {0xC2, 5};
    engine_direct_send(msb, 3, 1);
    engine_direct_send(lsb, 3, 1);
    engine_direct_send(pc, 2, 1);
    // System common messages a macro may hold go out whole and in order;
    // real time and undefined ones are left out.
    const std::uint8_t song_select[] = {0xF3, 7}, tune[] = {0xF6}, spp[] = {0xF2, 1, 2}, clock[] = {0xF8},
                       undefined[] = {0xF4};
    engine_direct_send(song_select, 2, 1);
    engine_direct_send(clock, 1, 1);
    engine_direct_send(undefined, 1, 1);
    engine_direct_send(tune, 1, 1);
    engine_direct_send(spp, 3, 1);
    engine_direct_send(pc, 2, 1);
    run_ms(300);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0].bytes, dump);
    EXPECT_EQ(out[1].bytes, std::vector<std::uint8_t>(msb, msb + 3));
    EXPECT_EQ(out[2].bytes, std::vector<std::uint8_t>(lsb, lsb + 3));
    EXPECT_EQ(out[3].bytes, std::vector<std::uint8_t>(pc, pc + 2));
    EXPECT_EQ(out[4].bytes, std::vector<std::uint8_t>(song_select, song_select + 2));
    EXPECT_EQ(out[5].bytes, std::vector<std::uint8_t>(tune, tune + 1));
    EXPECT_EQ(out[6].bytes, std::vector<std::uint8_t>(spp, spp + 3));
    EXPECT_EQ(out[7].bytes, std::vector<std::uint8_t>(pc, pc + 2));
    for (const auto& e : out) EXPECT_EQ(e.port, 1);
}

TEST_F(EngineVirtual, RecordStartAfterAReCueSendsEachEventOnce) {
    set_track(0, {on(960, 60), off(1000, 60), on(1440, 62), off(1500, 62)});
    set_song_pos(480);
    request_recue();
    run_ms(1000); // located and refilled: the driver holds the song from 480
    ASSERT_FALSE(recue_needed);
    select_only(5);
    transport_record();
    ASSERT_TRUE(recording);
    run_ms(1500);
    const auto ons = note_ons();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].tick, 960u);
    EXPECT_NEAR(ons[0].us, 1000000 + 500000, 2); // one second of waiting, then from 480
    transport_stop();
    run_ms(100);
}

TEST_F(EngineVirtual, LoopTrackAloneLoopsWhileRecording) {
    set_track(0, {on(0, 40), off(100, 40)}); // a one-bar Loop
    track_records[0].mode = MODE_LOOP;
    select_only(1);
    engine_cue_start();
    transport_record();
    run_ms(3100); // 120 bpm: a bar is 2 s
    EXPECT_TRUE(sequencer_running());
    const auto ons = note_ons();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[1].tick, 1920u);
    transport_stop();
    run_ms(100);
}

// Stopped in the middle, taken back to the start and played again: the song
// from its start, every event once and in order, whichever way the start
// was reached and whether or not the re-cue timer ran before Play.
TEST_F(EngineVirtual, GoingToTheStartAfterAStopPlaysTheSongFromItsStart) {
    std::vector<Event> song;
    for (std::uint8_t k = 0; k < 5; ++k) {
        song.push_back(on(k * 480u, static_cast<std::uint8_t>(60 + k)));
        song.push_back(off(k * 480u + 100, static_cast<std::uint8_t>(60 + k)));
    }
    std::vector<std::array<unsigned, 3>> want; // tick, status, key
    for (const Event& e : song) want.push_back({e.time, e.status, e.data1});
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Goto Start", [] { locate_start(); }},
        {"Rewind", [] { transport_rewind(); }},
        {"cue to the start", [] { engine_cue_start(); }},
    };
    for (const int wait_ms : {0, 1000})
        for (const auto& [name, go] : ways) {
            SCOPED_TRACE(std::string(name) + (wait_ms ? ", then the re-cue timer" : ", Play at once"));
            set_track(0, song);
            song_hooks.cue_start(); // as a load ends: cued, nothing to re-cue
            transport_play();
            run_ms(1200); // keys 60, 61 and 62 sounded; 63 and 64 wait in the queue
            transport_stop();
            run_ms(100);
            ASSERT_FALSE(sequencer_running());
            out.clear();
            go();
            run_ms(wait_ms);
            transport_play();
            run_ms(4500);
            EXPECT_FALSE(sequencer_running()); // the song end stopped it
            std::vector<std::array<unsigned, 3>> got;
            for (const auto& e : out)
                if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) <= 0x90) got.push_back({e.tick, e.bytes[0], e.bytes[1]});
            EXPECT_EQ(got, want);
            const auto ons = note_ons();
            ASSERT_FALSE(ons.empty());
            EXPECT_EQ(ons[0].us - out.front().us, 0); // the first note right at the start
            out.clear();
        }
}

// The offline clock renders ahead as soon as it starts: a re-cue pending at
// Play must still give it the song from the first note on.
class FakeOffline : public drv::Backend, public drv::Clock, public drv::OutputPort {
public:
    struct Note {
        std::int64_t ns;
        std::uint8_t key;
    };
    static inline std::vector<Note> kept; // what the last render played
    ~FakeOffline() override { kept = notes_; }
    const char* label() const override { return "Offline"; }
    std::vector<drv::OutputPort*> outputs() override { return {this}; }
    drv::Clock* clock() override { return this; }
    int clock_priority() const override { return 90; }
    drv::ClockMode mode() const override { return drv::ClockMode::Offline; }
    std::int64_t now_ns() override { return rendered_.load(); }
    std::string name() const override { return "Offline Output 1"; }
    void send(const std::uint8_t* b, std::size_t n, std::int64_t at, std::uint32_t) override {
        if (n == 3 && (b[0] & 0xF0) == 0x90 && b[2]) notes_.push_back({at, b[1]});
    }
    void render_until(std::int64_t ns) override { rendered_.store(ns); }

private:
    std::vector<Note> notes_; // driver thread until the driver closes
    std::atomic<std::int64_t> rendered_{0};
};

TEST_F(SongTest, OfflineRenderWithAReCuePendingAtPlayKeepsTheFirstNote) {
    drv::register_backend(DriverBackend::Offline, [](const DriverConfig&, std::string&) -> std::unique_ptr<drv::Backend> {
        return std::make_unique<FakeOffline>();
    });
    engine_clear_state();
    engine_hooks = EngineHooks{};
    ManualLoop loop(true);
    EventLoop* previous = set_event_loop(&loop);
    DriverConfig c;
    c.backends = {DriverBackend::Offline};
    drv_configure(c);
    ASSERT_EQ(engine_open_driver(nullptr), 1);
    engine_fully_started = true;
    song_header.zero_controllers = song_header.send_volume = song_header.send_pan = 0;
    song_header.chase_controllers = song_header.metro_play = song_header.leadin_play = 0;
    bool stopped = false;
    engine_hooks.transport_show = [&](int s) { stopped |= s == TS_STOP; };
    set_track(0, {on(0, 60), off(100, 60), on(480, 62), off(580, 62)});
    engine_cue_start();
    insert_event(0, on(240, 61), 2); // an edit just before Play
    ASSERT_TRUE(recue_needed);
    transport_play();
    EXPECT_TRUE(loop.run_until([&] { return stopped; }, 20000));
    engine_close_driver();
    engine_clear_state();
    drv_configure(DriverConfig{});
    set_event_loop(previous);
    engine_remove_hooks();
    std::vector<std::pair<std::int64_t, int>> got;
    for (const auto& n : FakeOffline::kept) got.push_back({n.ns, n.key});
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, int>>{{0, 60}, {250'000'000, 61}, {500'000'000, 62}}));
}

} // namespace
} // namespace quavero::test
