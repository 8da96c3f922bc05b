// The scheduler on the virtual clock: event times through the tempo map,
// transport, metronome, lead-in, positions, queue limits, input and sysex.
#include <chrono>
#include <cmath>
#include <thread>

#include "driver/backend.h"
#include "driver/tempo_map.h"
#include "tests/driver/virtual_fixture.h"
#include "tests/support/recording_sink.h"
#include "resources/strings.h"

namespace quavero::test {
namespace {

// Microseconds from tick 0 to `tick` through tempo segments {tick, tempo}.
double expected_us(std::uint32_t tick, const std::vector<std::pair<std::uint32_t, double>>& segs) {
    // Each segment adds its ticks times 60e6 / (tempo * 480). With segments {0, 120} and {480,
    // 121}, tick 700 gives 480 ticks of 1041.67 us and 220 of 1033.06 us, about 727,273 us.
    double us = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const std::uint32_t from = segs[i].first;
        // Segments must be in ascending tick order. A tick on a boundary takes nothing from the
        // segment that starts there, so tick 480 at 120 gives exactly 500,000.
        if (tick <= from) break;
        // The last segment has no successor, so it runs on to the tick asked for.
        const std::uint32_t to = i + 1 < segs.size() ? std::min(tick, segs[i + 1].first) : tick;
        us += (to - from) * 60e6 / (segs[i].second * 480);
    }
    return us;
}

TEST(TempoMap, TicksAndTimesThroughStepsAndRamps) {
    // The two ramp records are expected to act as plain steps: 121 holds from 480 to 960 and 122
    // from there to 1920, with no sliding in between.
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4},  {COND_BEAT, 0, 480},
                              {COND_RAMP, 480, 121}, {COND_RAMP, 960, 122}, {COND_TEMPO, 1920, 60},
                              {COND_END, 1920, 0}};
    auto map = drv::TempoMap::from_records(recs, 7, 120, 4, 480);
    const std::vector<std::pair<std::uint32_t, double>> segs = {{0, 120}, {480, 121}, {960, 122}, {1920, 60}};
    // The ticks lie on, just before and between the tempo changes, and 5000 is far past the end
    // record, where the last tempo must go on.
    for (std::uint32_t tick : {0u, 1u, 479u, 480u, 700u, 960u, 1919u, 1920u, 5000u}) {
        const std::int64_t ns = map->tick_to_ns(tick);
        EXPECT_NEAR(ns / 1000.0, expected_us(tick, segs), 1.0) << tick;
        // Tick 1 at 120 falls at 1,041,666.67 ns, which is no whole number. The two conversions
        // must round in ways that fit each other, or the way back would give tick 0.
        EXPECT_EQ(map->ns_to_tick(ns), tick) << tick;
        EXPECT_EQ(map->ns_to_tick(ns + 1), tick) << tick; // within the tick
    }
    EXPECT_EQ(map->tempo_at(1000), 122);
    // A time before the song is held at tick 0 and must not wrap to a huge unsigned tick.
    EXPECT_EQ(map->ns_to_tick(-5), 0u);
}

TEST(Clocks, FramesAndNanosecondsForAnyRunTime) {
    // A week is 29,030,400,000 frames. Multiplied by 1e9 that exceeds 64 bits, so a plain frames *
    // 1e9 / rate would overflow in this case.
    const std::int64_t week = 7 * 24 * 3600 * std::int64_t{48000};
    struct Case {
        std::int64_t frames, ns, back; // ns rounded down, and the frame of that ns
    } cases[] = {{0, 0, 0}, {1, 20833, 0}, {48000, 1'000'000'000, 48000}, {week + 1, 604'800'000'020'833, week}};
    // One frame is 20,833.33 ns. Rounded down to 20,833 it lies just before frame 1 and converts
    // back to 0, which is why the last column can be one less than the first.
    for (const Case& c : cases) {
        EXPECT_EQ(drv::ns_of_frames(c.frames, 48000), c.ns);
        EXPECT_EQ(drv::frames_of_ns(c.ns, 48000), c.back);
        // Rounded up, a frame's time gives the frame again.
        EXPECT_EQ(drv::frames_of_ns(drv::ns_of_frames(c.frames, 48000, true), 48000), c.frames);
    }
    // JACK's 32-bit counter wraps; counted on, time keeps going forward.
    EXPECT_EQ(drv::extend_frames(0xFFFFFF00ll, 0x00000010u), 0x100000010ll);
    // A counter value slightly behind gives a time slightly behind: from 0x100000010 to 0xFFFFFFF0
    // is 32 frames back, not almost a whole turn of the counter forward.
    EXPECT_EQ(drv::extend_frames(0x100000010ll, 0xFFFFFFF0u), 0xFFFFFFF0ll);
    // Without a wrap the upper part, here five turns, is kept and the low 32 bits are replaced.
    EXPECT_EQ(drv::extend_frames(5 * 0x100000000ll + 7, 9u), 5 * 0x100000000ll + 9);
}

TEST(TempoMap, DamagedTablesDoNotStopTheClock) {
    // A zero tempo and a record out of time order are skipped.
    const CondEvent recs[] = {{COND_TEMPO, 0, 0}, {COND_TEMPO, 960, 60}, {COND_TEMPO, 480, 30}, {COND_END, 960, 0}};
    // The third argument is the tempo that holds where no usable record gives one. With the zero
    // tempo skipped, ticks 0 and 600 have 120 from here, and 600 also shows that the late record
    // for tick 480 did not take effect.
    auto map = drv::TempoMap::from_records(recs, 4, 120, 4, 480);
    EXPECT_EQ(map->tempo_at(0), 120);
    EXPECT_EQ(map->tempo_at(600), 120);
    EXPECT_EQ(map->tempo_at(960), 60);
    // A count larger than the table can be does not read past it.
    auto none = drv::TempoMap::from_records(nullptr, 60000, 100, 4, 480);
    // With no table at all, the tempo passed to from_records holds everywhere.
    EXPECT_EQ(none->tempo_at(10), 100);
}

TEST(TempoMap, BeatsFollowTheMeterRecords) {
    // 4/4 from tick 0, 3/8 (beat 240) from bar 2 at tick 1920.
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4},    {COND_BEAT, 0, 480},
                              {COND_METER, 1920, 3}, {COND_BEAT, 1920, 240}, {COND_END, 1920, 0}};
    auto map = drv::TempoMap::from_records(recs, 6, 120, 4, 480);
    struct Case {
        // `at` is the tick asked about, `tick` the beat expected there or next, and `index` that
        // beat's place in its bar, counted from 0.
        std::uint32_t at, tick;
        int index;
    } cases[] = {{0, 0, 0}, {1, 480, 1}, {1440, 1440, 3}, {1441, 1920, 0}, {1921, 2160, 1}, {2401, 2640, 0}};
    // A tick on a beat gives that beat, one tick later gives the next. From 2401 the next beat is
    // 2640: the 3/8 bar from 1920 has beats at 1920, 2160 and 2400, so 2640 opens a new bar with
    // index 0.
    for (const Case& c : cases) {
        const drv::Beat b = map->beat_at_or_after(c.at);
        EXPECT_EQ(b.tick, c.tick) << c.at;
        EXPECT_EQ(b.index, c.index) << c.at;
    }
}

using VirtualDriver = VirtualDriverTest;

TEST_F(VirtualDriver, EventsComeOutAtTheTempoMapsMicrosecond) {
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4},    {COND_BEAT, 0, 480},
                              {COND_RAMP, 480, 90},  {COND_TEMPO, 960, 60}, {COND_END, 960, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, recs, 6), 1);
    const std::vector<std::pair<std::uint32_t, double>> segs = {{0, 120}, {480, 90}, {960, 60}};
    // Both sides of each tempo change are covered: 480 and 481, 959 and 960.
    const std::uint32_t ticks[] = {0, 1, 240, 480, 481, 959, 960, 1500};
    for (std::uint32_t t : ticks) ASSERT_TRUE(put(0x90, t, 60, 100, 1));
    ASSERT_EQ(drv_start(seq), 1);
    // The last note, tick 1500, is due at 500,000 + 666,667 + 1,125,000 = 2,291,667 us, so three
    // seconds bring out the whole list.
    auto out = notes_on(run_us(3'000'000));
    ASSERT_EQ(out.size(), std::size(ticks));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].tick, ticks[i]);
        EXPECT_EQ(out[i].port, 1);
        // The expected time is a fraction while the captured one is in whole microseconds, hence
        // the tolerance of 1.
        EXPECT_NEAR(static_cast<double>(out[i].us), expected_us(ticks[i], segs), 1.0) << ticks[i];
    }
}

TEST_F(VirtualDriver, NothingMovesUntilTheTestAdvances) {
    ASSERT_TRUE(put(0x90, 480, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    // No tempo map is set, so the tempo parameter of 120 applies and tick 480 is due at 500,000
    // us. The run stops one microsecond short of it.
    EXPECT_TRUE(run_us(499'999).empty());
    // A run includes its end moment: this single microsecond reaches the due time and the note
    // must come out with it.
    auto out = run_us(1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].us, 500'000);
}

TEST_F(VirtualDriver, TempoMapEditsWhilePlayingApplyFromThePosition) {
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4}, {COND_BEAT, 0, 480}, {COND_END, 0, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, recs, 4), 1);
    ASSERT_TRUE(put(0x90, 960, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_TRUE(run_us(500'000).empty()); // at tick 480
    // The program halves the tempo from tick 480 on.
    const CondEvent edited[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 4}, {COND_BEAT, 0, 480},
                                {COND_TEMPO, 480, 60}, {COND_END, 480, 0}};
    // The note at 960 is already queued when the map changes, so its time has to be worked out
    // from its tick again; a time fixed at queueing would still be 1 s.
    drv_update_tempo_map(edited, 5);
    auto out = notes_on(run_us(2'000'000));
    ASSERT_EQ(out.size(), 1u);
    // Half a second up to tick 480, then 480 ticks at 60 take one second.
    EXPECT_EQ(out[0].us, 1'500'000);
}

TEST_F(VirtualDriver, AnEditBeforeThePositionDoesNotMoveIt) {
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_END, 0, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, recs, 2), 1);
    ASSERT_TRUE(put(0x90, 1440, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_TRUE(run_us(1'000'000).empty()); // at tick 960
    // In this map tick 960 lies at 2 s instead of 1 s. Reading the position again from the elapsed
    // time would throw the song back to tick 480; the tick must be kept instead.
    const CondEvent slower[] = {{COND_TEMPO, 0, 60}, {COND_END, 0, 0}};
    drv_update_tempo_map(slower, 2);
    auto out = notes_on(run_us(2'000'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].us, 2'000'000); // 480 ticks on at 60
    // The run ends at 3 s, one second after the note, and at 60 a second is 480 ticks.
    EXPECT_EQ(drv_get(DP_POSITION), 1440 + 480);
}

TEST_F(VirtualDriver, LocateStopAndStartKeepTheSongTime) {
    drv_locate(seq, 960);
    for (std::uint32_t t : {960u, 1440u, 1920u}) ASSERT_TRUE(put(0x90, t, 60, 100));
    // The locate is reported from the driver's side, so the clock is run by zero time first to let
    // the driver handle it and post its message.
    auto msgs = [&] {
        run_us(0);
        return listener.take();
    }();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().message, DM_LOCATED);
    EXPECT_EQ(msgs.back().value, 960);
    EXPECT_EQ(drv_get(DP_POSITION), 960);

    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_EQ(drv_get(DP_RUNNING), 1);
    auto out = notes_on(run_us(600'000)); // ticks 960 and 1440
    ASSERT_EQ(out.size(), 2u);
    // Output times count from the clock's start and not from the song's: the clock has not moved
    // yet, so tick 960 comes out at 0.
    EXPECT_EQ(out[0].us, 0);
    EXPECT_EQ(out[1].us, 500'000);
    drv_stop(seq);
    // The stop takes effect when the driver next runs; a run of zero time is enough and leaves the
    // song position where it is.
    run_us(0);
    EXPECT_EQ(drv_get(DP_RUNNING), 0);
    EXPECT_EQ(drv_get(DP_POSITION), 1440 + 96); // 100 ms at 120 = 96 ticks
    EXPECT_TRUE(run_us(5'000'000).empty());     // stopped: nothing comes
    // The start must go on from the stopped position. The five idle seconds move the clock but not
    // the song.
    ASSERT_EQ(drv_start(seq), 1);
    out = notes_on(run_us(1'000'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tick, 1920u);
    // Resumed at 5.6 s from tick 1536: 384 ticks later.
    EXPECT_EQ(out[0].us, 5'600'000 + 400'000);
}

TEST_F(VirtualDriver, StopSilencesSoundingNotes) {
    ASSERT_TRUE(put(0x90, 0, 60, 100));
    // Velocity 0 makes this the note's own release, due at 2 s. The stop comes at 100 ms, so the
    // driver has to release the note itself.
    ASSERT_TRUE(put(0x90, 1920, 60, 0));
    ASSERT_EQ(drv_start(seq), 1);
    // The note-on is taken out here and its result dropped, so that the capture after the stop
    // holds just the release.
    run_us(100'000);
    drv_stop(seq);
    auto out = run_us(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0x80, 60, 0}));
}

TEST_F(VirtualDriver, LocateDropsEventsQueuedBeforeIt) {
    // This event is in the queue before the locate and must go with it, though the song has not
    // started. Kept, it would be overdue at tick 480.
    ASSERT_TRUE(put(0x90, 0, 10, 100));
    drv_locate(seq, 480);
    ASSERT_TRUE(put(0x90, 480, 20, 100)); // the engine's refill after the locate
    ASSERT_EQ(drv_start(seq), 1);
    auto out = notes_on(run_us(100'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes[1], 20);
}

TEST_F(VirtualDriver, FastForwardRunsEightTimesFaster) {
    // At 120 these ticks are 0.5 s and 4.5 s of music; the first falls within the fast part, the
    // second after it.
    for (std::uint32_t t : {480u, 4320u}) ASSERT_TRUE(put(0x90, t, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    drv_fast_forward(seq);
    auto out = notes_on(run_us(100'000));
    ASSERT_EQ(out.size(), 1u);
    // 500 ms of music at eight times the speed takes 62.5 ms.
    EXPECT_EQ(out[0].us, 62'500);
    EXPECT_GT(drv_get(DP_FAST_FORWARD), 1);
    drv_normal_speed(seq);
    run_us(0);
    // The parameter holds the speed factor, so 1 means normal speed.
    EXPECT_EQ(drv_get(DP_FAST_FORWARD), 1);
    out = notes_on(run_us(5'000'000));
    ASSERT_EQ(out.size(), 1u);
    // At 100 ms music was at 800 ms (tick 768); 4320 is 3.7 s of music later.
    EXPECT_EQ(out[0].us, 100'000 + 3'700'000);
    // Each of the two announcements has to arrive at least once; their order and number are left
    // open.
    bool ff = false, play = false;
    for (const auto& m : listener.take()) {
        ff |= m.message == DM_PARAM_CHANGED && m.word == 31;
        play |= m.message == DM_PARAM_CHANGED && m.word == 32;
    }
    EXPECT_TRUE(ff);
    EXPECT_TRUE(play);
}

TEST_F(VirtualDriver, MetronomeClicksOnTheBeatsWithAccent) {
    const CondEvent recs[] = {{COND_TEMPO, 0, 120}, {COND_METER, 0, 3},    {COND_BEAT, 0, 480},
                              {COND_METER, 1440, 2}, {COND_BEAT, 1440, 240}, {COND_END, 1440, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, recs, 6), 1);
    // No song events are queued in this test, so each note captured below is a click the driver
    // made from the map.
    drv_set(DP_METRO_ON, 1);
    ASSERT_EQ(drv_start(seq), 1);
    // 2.3 s at 120 reach tick 2208, past the click at 2160 and before the next one at 2400.
    auto out = notes_on(run_us(2'300'000));
    // 3/4 bar: 0, 480, 960; then 2/8 from 1440: 1440, 1680, 1920, 2160.
    struct Click {
        std::uint32_t tick;
        std::int64_t us;
        int note;
    } expect[] = {{0, 0, 77},         {480, 500000, 76},  {960, 1000000, 76}, {1440, 1500000, 77},
                  {1680, 1750000, 76}, {1920, 2000000, 77}, {2160, 2250000, 76}};
    ASSERT_EQ(out.size(), std::size(expect));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].tick, expect[i].tick);
        EXPECT_EQ(out[i].us, expect[i].us);
        // The default click is a note-on with channel value 9 in the low half of the status. Note
        // 77 marks the first beat of a bar, 76 the others.
        EXPECT_EQ(out[i].bytes[0], 0x99);
        EXPECT_EQ(out[i].bytes[1], expect[i].note);
        EXPECT_EQ(out[i].port, 0);
    }
}

TEST_F(VirtualDriver, MetronomeSettingsAndSpeakerOutput) {
    drv_set(DP_METRO_ON, 1);
    // Without the accent the first beat uses the same note as the rest, which is why both clicks
    // below are expected to be 40.
    drv_set(DP_METRO_ACCENT, 0);
    // The channel counts from 0 and goes straight into the status byte: 0x90 | 3 = 0x93.
    drv_set(DP_METRO_CHANNEL, 3);
    drv_set(DP_METRO_NOTE, 40);
    drv_set(DP_METRO_OUTPUT, 2);
    ASSERT_EQ(drv_start(seq), 1);
    // At 120 the beats fall at 0 and 500 ms, so 600 ms hold two clicks.
    auto out = notes_on(run_us(600'000));
    ASSERT_EQ(out.size(), 2u);
    for (const auto& e : out) {
        EXPECT_EQ(e.port, SPEAKER_PORT);
        EXPECT_EQ(e.bytes[0], 0x93);
        EXPECT_EQ(e.bytes[1], 40);
    }
}

TEST_F(VirtualDriver, LeadInCountsBeatsThenStartsTheSong) {
    drv_set(DP_LEADIN_ON, 1);
    drv_set(DP_LEADIN_BEATS, 3);
    // The song's note goes to port 1, which tells it from the clicks at the end of the capture.
    ASSERT_TRUE(put(0x90, 0, 60, 100, 1));
    ASSERT_EQ(drv_start(seq), 1);
    // Three beats of 500 ms put the song's tick 0 at 1.5 s. The run ends 100 ms later, before a
    // further beat could fall due.
    auto out = notes_on(run_us(1'600'000));
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // The count starts at once and is accented like a bar: note 77 first, then 76. Song time
        // stands still meanwhile, as the song's note at tick 0 comes 1.5 s later.
        EXPECT_EQ(out[i].us, i * 500'000);
        EXPECT_EQ(out[i].bytes[0], 0x99);
        EXPECT_EQ(out[i].bytes[1], i == 0 ? 77 : 76);
    }
    EXPECT_EQ(out[3].port, 1);
    EXPECT_EQ(out[3].us, 1'500'000);
    std::vector<std::int64_t> beats;
    for (const auto& m : listener.take())
        if (m.message == DM_LEADIN_BEAT) beats.push_back(m.us);
    // Each counted beat is also reported to the listener, with the same times as the clicks.
    EXPECT_EQ(beats, (std::vector<std::int64_t>{0, 500'000, 1'000'000}));
}

TEST_F(VirtualDriver, PositionsEveryTenMillisecondsOnceAcknowledged) {
    ASSERT_EQ(drv_start(seq), 1);
    run_us(1'000'000);
    auto msgs = listener.take();
    std::vector<Posted> pos;
    for (const auto& m : msgs)
        if (m.message == DM_POSITION) pos.push_back(m);
    // One second holds 100 periods of 10 ms; one less is accepted for the edge of the run.
    ASSERT_GE(pos.size(), 99u);
    // The start must be reported before the first position, so that a listener does not get
    // positions of a song it thinks is stopped.
    EXPECT_EQ(msgs.front().message, DM_STARTED);
    EXPECT_EQ(msgs.front().word, 1);
    for (std::size_t i = 1; i < pos.size(); ++i) EXPECT_GE(pos[i].value, pos[i - 1].value);
    EXPECT_EQ(pos.back().value, 960);

    // Without an acknowledgement only one position message is outstanding.
    listener.auto_ack = false;
    run_us(1'000'000);
    int count = 0;
    for (const auto& m : listener.take()) count += m.message == DM_POSITION;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(drv_get(DP_POSITION), 1920); // the parameter still follows
    // The acknowledgement frees the way for one more message. Automatic ones are still off, so the
    // next period gives exactly one.
    drv_position_ack(seq);
    run_us(10'000);
    count = 0;
    for (const auto& m : listener.take()) count += m.message == DM_POSITION;
    EXPECT_EQ(count, 1);
}

TEST_F(VirtualDriver, SongEndStopsAndReportsIdle) {
    ASSERT_TRUE(put(0x90, 0, 60, 100));
    // The end of the song is an event in the stream like the notes and takes effect at its own
    // tick, 500 ms at 120.
    ASSERT_TRUE(put(DATA_END, 480));
    ASSERT_EQ(drv_start(seq), 1);
    run_us(1'000'000);
    EXPECT_EQ(drv_get(DP_RUNNING), 0);
    // The clock runs on for another half second, but the position stays at the end event's tick.
    EXPECT_EQ(drv_get(DP_POSITION), 480);
    auto msgs = listener.take();
    // The checks below count back from the end; with fewer than two messages size() - 2 would
    // wrap.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2].message, DM_STOPPED);
    EXPECT_EQ(msgs.back().message, DM_IDLE);
    EXPECT_EQ(msgs.back().us, 500'000); // posted when the song end was reached
}

TEST_F(VirtualDriver, FullQueueRefusesAndLaterAccepts) {
    // One byte of a ring's size is not usable, hence the + 1: 73 bytes give 72 usable ones, eight
    // events of nine bytes.
    drv_ring_init(out_ring, 8 * 9 + 1); // room for eight events
    int taken = 0;
    for (std::uint32_t i = 0; i < 20; ++i) taken += put(0x90, i * 10, 60, 100);
    EXPECT_EQ(taken, 8);
    ASSERT_EQ(drv_start(seq), 1);
    // 30 ms at 120 are 28.8 ticks, so tick 30 is not yet due.
    EXPECT_EQ(notes_on(run_us(30'000)).size(), 3u); // ticks 0, 10 and 20 played
    // The events played have given back their room, so a put that was refused before is taken now.
    EXPECT_TRUE(put(0x90, 100, 61, 100));
}

TEST_F(VirtualDriver, EmptyingTheRingEmptiesTheQueue) {
    ASSERT_TRUE(put(0x90, 0, 10, 100));
    // The reset must reach all that is waiting to be played: if the driver kept the first note, it
    // would sound beside the second at tick 0.
    drv_ring_reset(out_ring);
    ASSERT_TRUE(put(0x90, 0, 20, 100));
    ASSERT_EQ(drv_start(seq), 1);
    auto out = notes_on(run_us(100'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes[1], 20);
}

TEST_F(VirtualDriver, ARefillWhilePlayingDoesNotRepeatWhatSounded) {
    // The notes are 0, 48 and 96, one for each tick.
    for (std::uint32_t t : {0u, 480u, 960u}) ASSERT_TRUE(put(0x90, t, static_cast<std::uint8_t>(t / 10), 100));
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_EQ(notes_on(run_us(600'000)).size(), 2u);
    // The program refills from the start, as it does on "started from 0".
    drv_ring_reset(out_ring);
    for (std::uint32_t t : {0u, 480u, 960u}) ASSERT_TRUE(put(0x90, t, static_cast<std::uint8_t>(t / 10), 100));
    auto out = notes_on(run_us(1'000'000));
    // At 600 ms the song is at tick 576. The refilled events for 0 and 480 lie behind it and are
    // dropped, and 960 sounds once although it was queued twice.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tick, 960u);
    EXPECT_EQ(out[0].us, 1'000'000);
}

TEST_F(VirtualDriver, SysexLongerThanTheRingArrivesWholeAndInOrder) {
    drv_ring_init(out_ring, 101);
    // The time is four bytes, lowest first: 0xE0 + 0x01 * 256 = 480.
    std::vector<std::uint8_t> msg = {0xF0, 0, 0xE0, 0x01, 0, 0}; // port 0, tick 480
    // Data is kept below 128, as a byte with the top bit set would be a status and break off the
    // sysex.
    for (int i = 0; i < 500; ++i) msg.push_back(static_cast<std::uint8_t>(i % 128));
    msg.insert(msg.end(), {0xF7, 0, 0, 0, 0, 0});
    ASSERT_TRUE(put(0x90, 0, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    std::size_t written = 0;
    std::vector<CapturedEvent> out;
    while (written < msg.size()) {
        // A write is taken whole or refused, so each piece is cut to the free space. The message
        // has 512 bytes and the ring 100 usable ones, so at least six rounds are needed.
        const std::size_t n = std::min(drv_ring_free(out_ring), msg.size() - written);
        ASSERT_EQ(drv_ring_write(out_ring, msg.data() + written, n), 1);
        written += n;
        // Without these runs the ring would stay full and the loop would not end. At 10 ms a round
        // the writing is done well before tick 480 falls due at 500 ms.
        for (auto& e : run_us(10'000)) out.push_back(e); // the driver takes what it can meanwhile
    }
    ASSERT_TRUE(put(0x90, 480, 61, 100)); // after the sysex at the same tick
    for (auto& e : run_us(1'000'000)) out.push_back(e);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes[1], 60);
    // 500 data bytes with 0xF0 and 0xF7. Port, time and the bytes after 0xF7 belong to the ring's
    // format and are not sent.
    EXPECT_EQ(out[1].bytes.size(), 502u);
    EXPECT_EQ(out[1].bytes.front(), 0xF0);
    EXPECT_EQ(out[1].bytes.back(), 0xF7);
    EXPECT_EQ(out[1].us, 500'000);
    EXPECT_EQ(out[2].bytes[1], 61);
    EXPECT_EQ(out[2].us, 500'000);
}

TEST_F(VirtualDriver, DirectMessagesGoOutAtOnce) {
    const std::uint8_t pc[2] = {0xC2, 5};
    const std::uint8_t cc[3] = {0xB0, 7, 200}; // a data byte above 127 is masked
    // The third argument is the port. A program change has one data byte, so two bytes are passed
    // and two come out.
    ASSERT_EQ(drv_put(direct, pc, 1), 1);
    ASSERT_EQ(drv_put(direct, cc, 0), 1);
    // The sequence has not been started: direct messages do not wait for the transport.
    auto out = run_us(0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0xC2, 5}));
    EXPECT_EQ(out[0].port, 1);
    // 200 & 127 = 72.
    EXPECT_EQ(out[1].bytes, (std::vector<std::uint8_t>{0xB0, 7, 72}));
    EXPECT_EQ(out[0].us, 0);
}

TEST_F(VirtualDriver, DirectStreamKeepsTheOrderOfRingAndPut) {
    // A sysex in the ring, a controller put, a program change in the ring
    // (status, port, data): out in that order.
    const std::uint8_t sysex[] = {0xF0, 0, 0x41, 0x10, 0xF7, 0};
    // The sysex goes by the ring and the controller by drv_put. If the driver emptied one way
    // before the other, the controller would come out first or last instead of between the two.
    ASSERT_EQ(drv_ring_write(out_ring2, sysex, sizeof sysex), 1);
    const std::uint8_t cc[3] = {0xB0, 0, 1};
    ASSERT_EQ(drv_put(direct, cc, 0), 1);
    const std::uint8_t pc[] = {0xC0, 1, 5};
    ASSERT_EQ(drv_ring_write(out_ring2, pc, sizeof pc), 1);
    auto out = run_us(0);
    ASSERT_EQ(out.size(), 3u);
    // The port bytes after 0xF0 and 0xF7 steer the output and are taken out of the message.
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x41, 0x10, 0xF7}));
    EXPECT_EQ(out[1].bytes, (std::vector<std::uint8_t>{0xB0, 0, 1}));
    EXPECT_EQ(out[2].bytes, (std::vector<std::uint8_t>{0xC0, 5}));
    EXPECT_EQ(out[2].port, 1);
}

TEST_F(VirtualDriver, SysexThroughTheOutputRings) {
    // Sequence stream: 0xF0, port, time, data, 0xF7, port, 4 zero bytes.
    const std::uint8_t seq_sysex[] = {0xF0, 1, 0xE0, 0x01, 0, 0, 0x41, 0x10, 0x42, 0xF7, 1, 0, 0, 0, 0};
    ASSERT_EQ(drv_ring_write(out_ring, seq_sysex, sizeof seq_sysex), 1);
    // Direct stream: 0xF0, port, data, 0xF7, port; written in two pieces.
    const std::uint8_t direct_sysex[] = {0xF0, 0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0};
    // The first piece ends in the middle of the data. The driver has to hold what it got over the
    // run that follows and join the rest to it.
    ASSERT_EQ(drv_ring_write(out_ring2, direct_sysex, 4), 1);
    run_us(0);
    ASSERT_EQ(drv_ring_write(out_ring2, direct_sysex + 4, 4), 1);
    auto out = run_us(0);
    // One message comes out, not two halves. The sequence sysex was written earlier but waits for
    // the start and its own tick.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(drv_ring_used(out_ring2), 0u);

    ASSERT_EQ(drv_start(seq), 1);
    out = run_us(1'000'000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tick, 480u);
    EXPECT_EQ(out[0].us, 500'000);
    EXPECT_EQ(out[0].port, 1);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x41, 0x10, 0x42, 0xF7}));
}

TEST_F(VirtualDriver, MalformedSysexIsDroppedAndTheNextOneStillPlays) {
    // The status 0x90 comes before the first sysex has its 0xF7, which makes that one malformed.
    // Reading must pick up again at the second 0xF0.
    const std::uint8_t bad[] = {0xF0, 0, 0x01, 0x90, 0xF0, 0, 0x05, 0xF7, 0};
    ASSERT_EQ(drv_ring_write(out_ring2, bad, sizeof bad), 1);
    auto out = run_us(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x05, 0xF7}));
}

TEST_F(VirtualDriver, InputGoesIntoTheRingStampedWithTheTick) {
    drv_set(DP_MIDI_ECHO, 0);
    ASSERT_EQ(drv_start(seq), 1);
    run_us(500'000);
    // The time given is later than the clock's 500 ms, so the message comes in during the next
    // run. 750 ms at 120 is tick 720.
    virtual_inject(0, {0x91, 60, 100}, 750'000);
    virtual_inject(0, {0xC1, 7}, 750'000);
    virtual_inject(0, {0xF0, 0x43, 0x12, 0xF7}, 800'000);
    virtual_inject(0, {0x91, 200, 100}, 800'000); // malformed: dropped
    virtual_inject(0, {0x91}, 800'000);           // incomplete: dropped
    run_us(400'000);
    bool waiting = false;
    for (const auto& m : listener.take()) waiting |= m.message == DM_INPUT_WAITING;
    EXPECT_TRUE(waiting);
    std::uint8_t got[64];
    const std::size_t n = drv_ring_read(in_ring, got, sizeof got);
    // Each message is the status, the tick in four bytes with the lowest first, then the data: 720
    // = 0x02D0 is stored as D0 02 00 00. There is no length, and a sysex is stored without its
    // 0xF7.
    const std::vector<std::uint8_t> expect = {0x91, 0xD0, 0x02, 0, 0, 60, 100, // tick 720
                                              0xC1, 0xD0, 0x02, 0, 0, 7,
                                              0xF0, 0x00, 0x03, 0, 0, 0x43, 0x12}; // tick 768
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + n), expect);
    EXPECT_TRUE(virtual_take_captured().empty()); // echo is off
}

TEST_F(VirtualDriver, EchoFollowsTheThruChannelAndPort) {
    drv_set(DP_MIDI_ECHO, 1);
    // The channel counts from 0: the incoming 0x90 goes out as 0x99.
    drv_thru_channel(0, 9);
    drv_thru_port(0, 1);
    // The echo works with the transport stopped; no start is needed.
    virtual_inject(0, {0x90, 64, 90}, 0);
    auto out = run_us(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].port, 1);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{0x99, 64, 90}));
    // -1 turns the channel change off, and the message keeps the channel it came in with.
    drv_thru_channel(0, -1);
    virtual_inject(0, {0x90, 64, 0}, 0);
    out = run_us(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes[0], 0x90);
}

// Messages as the input ring gives them: status, tick, data (a sysex's
// data may come in several reads).
struct RingMessage {
    std::uint8_t status;
    std::uint32_t tick;
    std::vector<std::uint8_t> data;
};
// Splits the ring's byte stream at the status bytes. Since no lengths are stored, a message ends
// where the next status begins. Each status must have its four tick bytes in `b`.
std::vector<RingMessage> parse_input(const std::vector<std::uint8_t>& b) {
    std::vector<RingMessage> out;
    for (std::size_t i = 0; i < b.size();) {
        // Data bytes are below 0x80 and go to the message last opened; any that come before the
        // first status are passed over.
        if (b[i] < 0x80) {
            if (!out.empty()) out.back().data.push_back(b[i]);
            ++i;
            continue;
        }
        RingMessage m{b[i], 0, {}};
        // Tick bytes can be 0x80 or more, such as the 0xD0 of tick 720, so they are taken by
        // position and not tested for being a status. Widening comes before the shift, as a byte
        // shifted by 24 would not fit a signed int.
        for (int k = 0; k < 4; ++k) m.tick |= std::uint32_t{b[i + 1 + static_cast<std::size_t>(k)]} << (8 * k);
        i += 5;
        out.push_back(m);
    }
    return out;
}

TEST_F(VirtualDriver, InputBeyondTheRingWaitsInTheDriverAndNothingIsLost) {
    drv_set(DP_MIDI_ECHO, 0);
    // Nobody reads while 300 notes and a 1,000-byte sysex come in.
    for (int i = 0; i < 300; ++i)
        virtual_inject(0, {0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(1 + i / 128)}, 0);
    std::vector<std::uint8_t> sysex = {0xF0};
    for (int i = 0; i < 1000; ++i) sysex.push_back(static_cast<std::uint8_t>(i % 128));
    sysex.push_back(0xF7);
    virtual_inject(0, sysex, 0);
    virtual_inject(0, {0xC3, 9}, 0);
    run_us(0);
    // The notes alone need 300 * 7 = 2,100 bytes and the sysex another 1,005. The ring takes a
    // part and the driver has to keep the rest.
    EXPECT_GE(drv_ring_used(in_ring), 790u);
    // The program reads a ring's worth at a time; the driver refills it.
    std::vector<std::uint8_t> got;
    // The limit of 100 rounds makes a driver that stops delivering fail the counts below instead
    // of hanging the test.
    for (int round = 0; round < 100; ++round) {
        std::uint8_t buf[INPUT_RING_CAPACITY];
        const std::size_t n = drv_ring_read(in_ring, buf, sizeof buf);
        got.insert(got.end(), buf, buf + n);
        run_us(0);
        // An empty read is not enough to stop: the run just before may have refilled the ring, and
        // the driver may still hold more. The three conditions together mean nothing is left.
        if (n == 0 && drv_input_backlog() == 0 && drv_ring_used(in_ring) == 0) break;
    }
    const auto msgs = parse_input(got);
    ASSERT_EQ(msgs.size(), 302u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(msgs[static_cast<std::size_t>(i)].status, 0x90) << i;
        // Note and velocity together are different for each i: 130 gives note 2, velocity 2, and
        // 258 gives note 2, velocity 3. A lost, doubled or swapped note therefore shows.
        EXPECT_EQ(msgs[static_cast<std::size_t>(i)].data,
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(1 + i / 128)}))
            << i;
    }
    EXPECT_EQ(msgs[300].status, 0xF0);
    // The 1,000 data bytes may have come in several reads, and parse_input has joined them. The
    // sysex's own 0xF0 is the status and its 0xF7 is not in the ring.
    EXPECT_EQ(msgs[300].data, std::vector<std::uint8_t>(sysex.begin() + 1, sysex.end() - 1));
    EXPECT_EQ(msgs[301].status, 0xC3);
    EXPECT_EQ(drv_input_lost(), 0u);
}

TEST_F(VirtualDriver, InputsAreMergedByTime) {
    drv_set(DP_MIDI_ECHO, 0);
    ASSERT_EQ(drv_start(seq), 1);
    run_us(500'000);
    // Handed over together, later one first (as one input's events of a
    // cycle before another's): the ring has them in time order.
    virtual_inject_together({{0, {0x90, 61, 100}, 400'000}, {0, {0x90, 60, 100}, 300'000}});
    run_us(0);
    std::uint8_t buf[64];
    // Both arguments are worked out before the vector is built, so the read has filled `buf` by
    // the time its bytes are copied.
    const auto msgs = parse_input({buf, buf + drv_ring_read(in_ring, buf, sizeof buf)});
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].data[0], 60);
    // 300 ms at 120 is tick 288. The stamp comes from the message's own time; the moment it was
    // handed over would give 480.
    EXPECT_EQ(msgs[0].tick, 288u);
    EXPECT_EQ(msgs[1].data[0], 61);
    EXPECT_EQ(msgs[1].tick, 384u);
}

TEST_F(VirtualDriver, ParameterChangesAreEchoedAndStartEchoesMetronomeAndLeadIn) {
    drv_set(DP_METRO_ON, 1);
    drv_set(DP_LEADIN_ON, 0);
    drv_set(DP_POSITION, 5); // not one that is announced
    ASSERT_EQ(drv_start(seq), 1);
    run_us(0);
    int metro = 0, leadin = 0, other = 0;
    for (const auto& m : listener.take()) {
        if (m.message != DM_PARAM_CHANGED) continue;
        if (m.word == DP_METRO_ON) ++metro;
        else if (m.word == DP_LEADIN_ON) ++leadin;
        else ++other;
    }
    // One from setting the parameter and one from the start.
    EXPECT_EQ(metro, 2);
    // The lead-in is echoed in the same way although it is off.
    EXPECT_EQ(leadin, 2);
    EXPECT_EQ(other, 0);
    // A refused start returns 0.
    EXPECT_EQ(drv_start(seq), 0); // already running
}

TEST_F(VirtualDriver, WithdrawnTempoMapIsReportedAndParametersRuleAgain) {
    const CondEvent recs[] = {{COND_TEMPO, 0, 60}, {COND_END, 0, 0}};
    ASSERT_EQ(drv_set_tempo_map(seq, recs, 2), 1);
    // A null table with count 0 withdraws the map.
    ASSERT_EQ(drv_set_tempo_map(seq, nullptr, 0), 1);
    // At 240 tick 480 is due at 250 ms. If the withdrawn 60 still applied it would be due at 1 s,
    // and the 300 ms run would bring out nothing.
    drv_set(DP_TEMPO, 240);
    ASSERT_TRUE(put(0x90, 480, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    auto out = notes_on(run_us(300'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].us, 250'000);
    bool gone = false;
    for (const auto& m : listener.take()) gone |= m.message == DM_TEMPO_MAP_GONE;
    EXPECT_TRUE(gone);
}

TEST_F(VirtualDriver, LocateMsGivesTheTickAtOnce) {
    drv_locate_ms(seq, 1500);
    // 1.5 s at 120 are 1440 ticks. The position can be read before the driver has run at all.
    EXPECT_EQ(drv_get(DP_POSITION), 1440);
}

TEST_F(VirtualDriver, MidiClockOutput) {
    drv_set(DP_CLOCK_OUT, 1);
    ASSERT_EQ(drv_start(seq), 1);
    auto out = run_us(100'000);
    // Port 0 and port 1 each get start and the pulses every 20 ticks.
    std::vector<std::int64_t> pulses;
    int starts = 0;
    for (const auto& e : out) {
        // Both ports carry the same messages, so counting one of them is enough.
        if (e.port != 0) continue;
        if (e.bytes[0] == 0xFA) ++starts;
        if (e.bytes[0] == 0xF8) pulses.push_back(e.us);
    }
    EXPECT_EQ(starts, 1);
    // The clock has 24 pulses to a quarter note, which is 480 / 24 = 20 ticks. 100 ms are 96 ticks
    // and hold the pulses at 0, 20, 40, 60 and 80.
    ASSERT_EQ(pulses.size(), 5u); // 0, 20.8, 41.7, 62.5, 83.3 ms
    EXPECT_EQ(pulses[3], 62'500);
    drv_stop(seq);
    out = run_us(0);
    ASSERT_FALSE(out.empty());
    // Stopping the song ends the clock with a stop message, and it must come last.
    EXPECT_EQ(out.back().bytes[0], 0xFC);
}

TEST_F(VirtualDriver, FollowsMidiClock) {
    drv_set(DP_SYNC, 1);
    // Tick 40 is two clock pulses of 20 ticks into the song.
    ASSERT_TRUE(put(0x90, 40, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_TRUE(notes_on(run_us(1'000'000)).empty()); // waits for the master
    // The master starts at 1 s, at 60 bpm: a pulse every 1/24 s.
    const std::int64_t pulse = 1'000'000 / 24;
    virtual_inject(0, {0xFA}, 1'000'000);
    for (int i = 0; i < 4; ++i) virtual_inject(0, {0xF8}, 1'000'000 + i * pulse);
    auto out = notes_on(run_us(500'000));
    ASSERT_EQ(out.size(), 1u);
    // The first pulse after the start message marks tick 0, so tick 40 falls on the third one, two
    // pulse lengths later.
    EXPECT_NEAR(static_cast<double>(out[0].us), 1'000'000 + 2 * pulse, 1.0);
    virtual_inject(0, {0xFC}, virtual_now_us());
    run_us(0);
    EXPECT_EQ(drv_get(DP_RUNNING), 0);
    // Waiting for a master that never comes, internal sync plays at once.
    drv_locate(seq, 0);
    ASSERT_TRUE(put(0x90, 0, 61, 100));
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_TRUE(notes_on(run_us(100'000)).empty());
    drv_set(DP_SYNC, 0);
    out = notes_on(run_us(10'000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes[1], 61);
}

// Quarter frame `piece` of the sequence for frame `frame` (non-drop, fps).
// fps 29 stands for 29.97 drop frame: `frame` is then the label's frame
// number as written (labels ;00 and ;01 of most minutes do not exist).
std::uint8_t quarter_frame(int piece, int frame, int fps) {
    // The rate code must be taken before the next line changes fps, or drop frame would be sent as
    // plain 30.
    const int code = fps == 24 ? 0 : fps == 25 ? 1 : fps == 29 ? 2 : 3;
    // Drop-frame labels are written with 30 frame numbers to the second.
    if (fps == 29) fps = 30;
    const int ff = frame % fps, ss = frame / fps % 60, mm = frame / (fps * 60) % 60, hh = frame / (fps * 3600);
    // Each field is sent as two halves, low one first; the last piece has the rate code above the
    // top hour bit. Frame 26 at 25 fps is second 1, frame 1: piece 0 is 0x01, piece 2 is 0x21 and
    // piece 7 is 0x72.
    const int nib[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, hh & 15, (hh >> 4) | code << 1};
    return static_cast<std::uint8_t>(piece << 4 | nib[piece]);
}

TEST_F(VirtualDriver, MtcOutputGivesFullFrameThenQuarterFrames) {
    drv_set(DP_CLOCK_OUT, CLOCK_OUT_MTC);
    drv_set(DP_MTC_RATE, 1); // 25 fps: a quarter frame every 10 ms
    struct Case {
        std::uint32_t start_tick;
        std::vector<std::uint8_t> full;
        // The wait from the start to the first quarter frame. From frame 25 to the even frame 26
        // is one frame, 40 ms at 25 fps.
        std::int64_t first_qf_us;
        int first_frame;
    } cases[] = {{0, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 0, 0, 0xF7}, 0, 0},
                 // 1 s: frame 25; the quarter frames start at the next even frame.
                 {960, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 1, 0, 0xF7}, 40'000, 26}};
    for (const Case& c : cases) {
        drv_locate(seq, c.start_tick);
        run_us(0);
        // The clock runs on from one case to the next, so times are measured from each case's own
        // start.
        const std::int64_t t0 = virtual_now_us();
        ASSERT_EQ(drv_start(seq), 1);
        auto out = run_us(200'000);
        // The second case's locate and start need a stopped transport; what the stop sends is
        // thrown away with the run.
        drv_stop(seq);
        run_us(0);
        std::vector<CapturedEvent> port0;
        for (auto& e : out)
            if (e.port == 0) port0.push_back(e);
        ASSERT_GE(port0.size(), 10u);
        EXPECT_EQ(port0[0].bytes, c.full);
        EXPECT_EQ(port0[0].us, t0);
        for (std::size_t i = 1; i < port0.size(); ++i) {
            const int k = static_cast<int>(i - 1);
            ASSERT_EQ(port0[i].bytes.size(), 2u);
            EXPECT_EQ(port0[i].bytes[0], 0xF1);
            // Eight pieces take two frames to send and all describe the frame the set began on.
            // With first frame 26, k = 9 is piece 1 of frame 28.
            EXPECT_EQ(port0[i].bytes[1], quarter_frame(k % 8, c.first_frame + k / 8 * 2, 25)) << k;
            EXPECT_EQ(port0[i].us, t0 + c.first_qf_us + k * 10'000) << k;
        }
    }
}

TEST_F(VirtualDriver, FollowsMtc) {
    drv_set(DP_SYNC, 2);
    ASSERT_TRUE(put(0x90, 1440, 60, 100)); // 1.5 s into the song
    ASSERT_EQ(drv_start(seq), 1);
    EXPECT_TRUE(run_us(2'000'000).empty()); // waits for the master
    // The master sends 00:00:01:00 at 30 fps from 2 s on, for 0.6 s.
    const std::int64_t t0 = 2'000'000;
    for (int k = 0; k < 72; ++k)
        virtual_inject(0, {0xF1, quarter_frame(k % 8, 30 + k / 8 * 2, 30)}, t0 + k * 1'000'000 / 120);
    auto out = notes_on(run_us(700'000));
    ASSERT_EQ(out.size(), 1u);
    // The master begins at 1 s of the song and the note is at 1.5 s, so it is due half a second
    // after the first quarter frame.
    EXPECT_NEAR(static_cast<double>(out[0].us), static_cast<double>(t0 + 500'000), 10.0);
    // The quarter frames stopped: so does the song, soon after the last one.
    run_us(300'000);
    EXPECT_EQ(drv_get(DP_RUNNING), 0);
    bool started = false;
    // -1 stands for no stop message and fails the lower bound below.
    std::int64_t stopped_at = -1;
    for (const auto& m : listener.take()) {
        started |= m.message == DM_STARTED;
        if (m.message == DM_STOPPED) stopped_at = m.us;
    }
    EXPECT_TRUE(started);
    // The last quarter frame is sent at t0 + 591,667 us. The song must not stop before it, and not
    // much more than a tenth of a second after it.
    EXPECT_GT(stopped_at, t0 + 590'000);
    EXPECT_LT(stopped_at, t0 + 720'000);
    // A full frame message locates while stopped.
    virtual_inject(0, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0, 2, 0, 0xF7}, virtual_now_us());
    run_us(0);
    EXPECT_EQ(drv_get(DP_POSITION), 1920); // 2 s at 120
}

// The same capture on the system clock: the driver thread's real-time loop.
TEST(RealtimeLoop, PlaysOnTheSystemClock) {
    // This test runs without the fixture, so it sets up the shared parameters and the
    // configuration itself.
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    c.virtual_realtime = true;
    drv_configure(c);
    TestRings rings;
    RecordingListener l;
    const std::int32_t h = drv_open(nullptr, &l, DRV_SEQUENCE, rings.in, rings.out);
    ASSERT_GE(h, DRV_MIN_HANDLE);
    for (std::uint32_t t : {0u, 24u, 48u}) {
        const Event e = make_event(0x90, t, 60, 100);
        ASSERT_EQ(put_event(h, e), 1);
    }
    // The end event, 62.5 ms into the song, brings the idle message that the test waits for.
    const Event end = make_event(DATA_END, 60);
    ASSERT_EQ(put_event(h, end), 1);
    ASSERT_EQ(drv_start(h), 1);
    // A failed EXPECT lets the test go on, so the driver is still closed and the configuration put
    // back.
    EXPECT_TRUE(l.wait_for(DM_IDLE, 5));
    std::vector<CapturedEvent> notes;
    for (auto& e : virtual_take_captured())
        if (e.bytes[0] == 0x90) notes.push_back(e);
    drv_close(h);
    // The configuration is shared by the tests, so it is restored before the ASSERT below, which
    // would leave the function.
    drv_configure(DriverConfig{});
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].us - notes[0].us, 25'000); // stamped from the tempo map, not measured
    EXPECT_EQ(notes[2].us - notes[0].us, 50'000);
}

TEST_F(VirtualDriver, FollowsDropFrameMtcAtClockTime) {
    // 00:10:00;00 at 29.97 drop frame: frame 17982 of the clock, 599.9994 s.
    drv_set(DP_SYNC, 2);
    // Drop frame leaves out two labels in nine of the ten minutes: 18,000 - 18 = 17,982 frames of
    // 1001/30000 s each.
    const double label_s = 17982 * 1001.0 / 30000;
    const std::uint32_t tick = static_cast<std::uint32_t>((label_s + 0.3) * 960); // 0.3 s later at 120
    ASSERT_TRUE(put(0x90, tick, 60, 100));
    ASSERT_EQ(drv_start(seq), 1);
    const std::int64_t t0 = 100'000;
    // The label counts 18,000 frames as written. Taken as clock frames it would put the song about
    // 0.6 s off, far beyond the tolerance of 20 us.
    const int label = 10 * 60 * 30; // 00:10:00;00 as written
    for (int k = 0; k < 80; ++k)
        virtual_inject(0, {0xF1, quarter_frame(k % 8, label + k / 8 * 2, 29)},
                       t0 + static_cast<std::int64_t>(k * 1'001'000.0 / 120));
    auto out = notes_on(run_us(800'000));
    ASSERT_EQ(out.size(), 1u);
    // The tick was cut down to a whole number, so its exact time is worked out again instead of
    // using the 0.3 s.
    const double music_s = tick / 960.0;
    EXPECT_NEAR(static_cast<double>(out[0].us), t0 + (music_s - label_s) * 1e6, 20.0);
}

TEST(SilentDriver, KeepsParametersAndSendsNothing) {
    RecordingSink sink;
    // The default configuration leads to a driver that can be opened and keeps its state but
    // cannot play; drv_start below returns 0.
    drv_configure(DriverConfig{});
    drv_reset_params();
    alignas(8) std::uint8_t in[sizeof(RingHeader) + 8]{}, out[sizeof(RingHeader) + 8]{};
    RecordingListener l;
    const std::int32_t h = drv_open(nullptr, &l, DRV_SEQUENCE, in, out);
    ASSERT_GE(h, DRV_MIN_HANDLE);
    EXPECT_EQ(drv_get(DP_TEMPO), 120);
    EXPECT_EQ(drv_get(DP_BEAT_LEN), 480);
    EXPECT_EQ(drv_get(DP_METRO_NOTE), 76);
    drv_set(DP_TEMPO, 90);
    EXPECT_EQ(drv_get(DP_TEMPO), 90);
    const Event e = make_event(0x90, 0, 60, 100);
    // Events are accepted even though nothing will play them, so a caller needs no special case.
    EXPECT_EQ(put_event(h, e), 1);
    EXPECT_EQ(drv_set_tempo_map(h, nullptr, 0), 1);
    drv_locate(h, 77);
    EXPECT_EQ(drv_get(DP_POSITION), 77);
    EXPECT_EQ(drv_start(h), 0);
    char name[64];
    EXPECT_EQ(drv_port_name(name, sizeof name, 0, 0), 1);
    EXPECT_STREQ(name, "Virtual Output 1");
    drv_close(h);
    EXPECT_TRUE(l.take().empty());
    EXPECT_TRUE(sink.shown.empty());
    // Parameters do not belong to a handle and outlast drv_close; without the reset the tempo of
    // 90 would reach later tests.
    drv_reset_params();
}

TEST(DriverOpen, FailuresSayWhichStepFailed) {
    RecordingSink sink;
    // One buffer can serve for both rings, since each open below is expected to fail.
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 8]{};
    EXPECT_EQ(drv_open(nullptr, nullptr, DRV_SEQUENCE, nullptr, ring), 0);
    EXPECT_EQ(drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, nullptr), 0);
    EXPECT_EQ(drv_open(nullptr, nullptr, 7, ring, ring), 0);
    DriverConfig c;
    c.backends = {DriverBackend::Jack}; // not registered in this program
    drv_configure(c);
    EXPECT_EQ(drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring), 0);
    drv_configure(DriverConfig{});
    // The three bad arguments give one message each. The backend failure gives two: first the
    // backend's own, then the general one for the port setup.
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_DRV_ALLOC_IN, S_DRV_ALLOC_OUT, S_DRV_SETUP_PORT,
                                                S_DRV_BACKEND_FAILED, S_DRV_SETUP_PORT}));
}

TEST(SharedRing, WrapsAndRefusesWhatDoesNotFit) {
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 8]{};
    drv_ring_init(ring, 8);
    const std::uint8_t a[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(drv_ring_write(ring, a, 5), 1);
    // Five bytes are in use, so two are free. A write that does not fit is refused as a whole, and
    // the read below must find no part of it.
    EXPECT_EQ(drv_ring_write(ring, a, 3), 0); // 7 usable bytes
    std::uint8_t out[8];
    EXPECT_EQ(drv_ring_read(ring, out, 4), 4u);
    // One byte is left and six are free. The five new ones take places 5, 6, 7, 0 and 1.
    EXPECT_EQ(drv_ring_write(ring, a, 5), 1); // wraps
    // Asked for eight, the read gives the six there are: the old 5 first, then the wrapped write
    // in order.
    EXPECT_EQ(drv_ring_read(ring, out, 8), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{5, 1, 2, 3, 4, 5}));
    drv_ring_write(ring, a, 2);
    drv_ring_reset(ring);
    EXPECT_EQ(drv_ring_used(ring), 0u);
}

} // namespace
} // namespace quavero::test
