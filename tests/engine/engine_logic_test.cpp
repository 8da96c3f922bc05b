// The merge, the track modes and settings, pre-playback, re-cue, locate and
// transport, checked call by call against the stand-in driver.
#include <algorithm>
#include <array>
#include <random>

#include "files/song_state.h"
#include "resources/strings.h"
#include "store/song_changes.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "tests/engine/engine_fixture.h"

namespace quavero::test {
namespace {

using Brief = std::vector<std::array<unsigned, 3>>;

TEST_F(EngineTest, MergesByTimeTiesToLowerTrackAndEndsTheSong) {
    set_track(1, {on(0, 60), on(100, 61), off(480, 60), off(480, 61)});
    set_track(0, {on(100, 50), off(480, 50)});
    set_track(5, {on(0, 70), off(2000, 70)}); // ends last: bar 3 at 3840
    const Brief got = brief(play_from_start());
    const Brief want = {{0, 0x90, 60},  {0, 0x90, 70},  {100, 0x90, 50}, {100, 0x90, 61},
                        {480, 0x90, 50}, {480, 0x90, 60}, {480, 0x90, 61}, {2000, 0x90, 70},
                        {3840, DATA_END, 0}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(all_done);
}

TEST_F(EngineTest, MergeOfManyTracksIsTheStableOrderByTimeThenTrack) {
    std::mt19937 rng(7);
    struct Ref {
        std::uint32_t time;
        int track;
        std::uint32_t index;
        std::uint8_t key;
    };
    std::vector<Ref> want;
    for (int t = 0; t < NUM_TRACKS; t += 3) {
        std::vector<Event> evs;
        std::uint32_t time = 0;
        for (std::uint32_t i = 0; i < 200; ++i) {
            time += rng() % 4 == 0 ? 0 : rng() % 50; // many ties inside and across tracks
            const auto key = static_cast<std::uint8_t>(rng() % 128);
            evs.push_back(on(time, key));
            want.push_back({time, t, i, key});
        }
        set_track(t, evs);
    }
    std::stable_sort(want.begin(), want.end(), [](const Ref& a, const Ref& b) {
        return a.time != b.time ? a.time < b.time : a.track < b.track;
    });
    fake.queue_limit = 37; // refusals all along the way
    engine_cue_start();
    for (int round = 0; round < 1000 && !all_done; ++round) {
        engine_fill();
        fake.drain();
    }
    const auto seq = fake.sequence();
    ASSERT_EQ(seq.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(+seq[i].time, +want[i].time) << i;
        ASSERT_EQ(seq[i].data1, want[i].key) << i;
    }
    EXPECT_EQ(seq.back().status, DATA_END);
}

TEST_F(EngineTest, RefusedEventIsOfferedAgainWithoutLossOrRepeat) {
    std::vector<Event> evs;
    for (std::uint32_t i = 0; i < 20; ++i) evs.push_back(on(i * 10, 60 + static_cast<std::uint8_t>(i)));
    set_track(0, evs);
    fake.queue_limit = 7;
    engine_cue_start();
    engine_fill();
    EXPECT_EQ(fake.sequence().size(), 7u);
    for (int round = 0; round < 3; ++round) {
        fake.drain();
        engine_fill();
    }
    const auto seq = fake.sequence();
    ASSERT_EQ(seq.size(), 21u);
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(seq[i].data1, 60 + i);
    EXPECT_EQ(seq[20].status, DATA_END);
}

TEST_F(EngineTest, LoopTrackRepeatsOnlyWhileAnotherTrackPlaysOrWhileRecording) {
    set_track(1, {on(0, 40), off(240, 40)}); // one bar, end 1920
    track_records[1].mode = MODE_LOOP;
    // Alone: once, then the song ends.
    EXPECT_EQ(brief(play_from_start()), (Brief{{0, 0x90, 40}, {240, 0x90, 40}, {1920, DATA_END, 0}}));

    // Beside a two-bar Linear track: it loops until that track has ended.
    fake.calls.clear();
    set_track(0, {on(0, 60), off(3000, 60)}); // end 3840
    EXPECT_EQ(brief(play_from_start()),
              (Brief{{0, 0x90, 60}, {0, 0x90, 40}, {240, 0x90, 40}, {1920, 0x90, 40}, {2160, 0x90, 40},
                     {3000, 0x90, 60}, {3840, DATA_END, 0}}));

    // Alone while recording (into another track): it keeps looping.
    fake.calls.clear();
    set_track(0, {});
    recording = true;
    record_track = 5;
    fake.queue_limit = 8;
    const auto seq = play_from_start();
    ASSERT_EQ(seq.size(), 8u);
    EXPECT_EQ(+seq[6].time, 3u * 1920);
    EXPECT_EQ(+seq[7].time, 3u * 1920 + 240);
    recording = false;
    record_track = -1;
}

TEST_F(EngineTest, LinkTrackPlaysItsListShiftedAndIgnoresItsOwnEvents) {
    set_track(2, {on(0, 30), off(100, 30)});  // track 3: end 1920
    set_track(4, {on(10, 50), off(20, 50)});  // track 5
    set_track(0, {on(0, 99), off(10, 99)});   // own events: silent
    track_records[2].play_status = PLAY_MUTE; // the listed tracks do not play by themselves
    track_records[4].play_status = PLAY_MUTE;
    track_records[0].mode = MODE_LINK;
    track_records[0].set_link(0, 3);
    track_records[0].set_link(1, 5);
    track_records[0].set_link(2, 0);
    EXPECT_EQ(brief(play_from_start()), (Brief{{0, 0x90, 30}, {100, 0x90, 30}, {1930, 0x90, 50},
                                                {1940, 0x90, 50}, {3840, DATA_END, 0}}));

    // A reposition into the second link skips the first and keeps the shift.
    fake.calls.clear();
    set_song_pos(1935);
    request_recue();
    engine_refill();
    EXPECT_EQ(brief(fake.sequence()), (Brief{{1940, 0x90, 50}, {3840, DATA_END, 0}}));
    EXPECT_EQ(track_records[0].link_pos, 1);
}

TEST_F(EngineTest, SetupTrackPlaysOnlyFromACueToTheStart) {
    set_track(0, {cc(0, 7, 100), cc(960, 7, 90)});
    track_records[0].mode = MODE_SETUP;
    set_track(1, {on(0, 60), off(3000, 60)});
    EXPECT_EQ(play_from_start().size(), 5u); // both controllers, the note and the end
    fake.calls.clear();
    set_song_pos(100);
    request_recue();
    engine_refill();
    EXPECT_EQ(brief(fake.sequence()), (Brief{{3000, 0x90, 60}, {3840, DATA_END, 0}}));
}

TEST_F(EngineTest, MuteSoloAndStatusChangedWhilePlaying) {
    set_track(0, {on(0, 60), off(100, 60)});
    set_track(1, {on(0, 61), off(100, 61)});
    set_track(2, {on(0, 62), off(100, 62)});
    track_records[1].play_status = PLAY_MUTE;
    solo_track = 3;
    EXPECT_EQ(brief(play_from_start()), (Brief{{0, 0x90, 62}, {100, 0x90, 62}, {1920, DATA_END, 0}}));

    // Muted after the cue: its remaining events are passed over, the song still ends.
    fake.calls.clear();
    solo_track = 0;
    fake.queue_limit = 1;
    engine_cue_start();
    engine_fill();
    track_records[0].play_status = PLAY_MUTE;
    fake.queue_limit = 100;
    fake.drain();
    engine_fill();
    EXPECT_EQ(brief(fake.sequence()), (Brief{{0, 0x90, 60}, {0, 0x90, 62}, {100, 0x90, 62}, {1920, DATA_END, 0}}));
}

TEST_F(EngineTest, ChannelAndTranspositionRules) {
    struct Case {
        std::uint8_t channel;
        std::int8_t pitch;
        Event in;
        std::uint8_t status, key;
    };
    const Case cases[] = {
        {0, 0, on(0, 60, 100, 3), 0x93, 60},       // channel 0 keeps the event's channel
        {10, 0, on(0, 60, 100, 3), 0x99, 60},      // channel 10 is low nibble 9
        {10, 0, cc(0, 7, 1, 0), 0xB9, 7},          // every channel message
        {0, 12, on(0, 60), 0x90, 72},
        {0, 12, on(0, 120), 0x90, 120},            // would pass 127: unchanged
        {0, -12, on(0, 5), 0x90, 5},               // would go below 0: unchanged
        {0, 12, ev(0x80, 0, 60, 0), 0x80, 72},     // note-offs follow
        {0, 12, ev(0xA0, 0, 60, 9), 0xA0, 60},     // key pressure is not a note event
        {0, 12, cc(0, 60, 1), 0xB0, 60},           // nor are controllers
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        set_track(0, {c.in});
        track_records[0].channel = c.channel;
        track_records[0].pitch = c.pitch;
        track_records[0].port = 1;
        const auto seq = play_from_start();
        ASSERT_GE(seq.size(), 1u);
        EXPECT_EQ(seq[0].status, c.status) << int(c.channel) << " " << int(c.pitch);
        EXPECT_EQ(seq[0].data1, c.key) << int(c.channel) << " " << int(c.pitch);
        EXPECT_EQ(fake.of("seq")[0].port, 1);
    }
}

TEST_F(EngineTest, SysexGoesThroughTheRingUnchangedByTheChannelSetting) {
    const std::uint8_t data[] = {0x43, 0x10, 0x4C};
    bool ok = true;
    const std::uint16_t h = sysex_from_bytes(data, sizeof data, ok);
    ASSERT_TRUE(ok);
    Event sx = ev(SYSEX, 0x01020304, 0, 0);
    set_sysex_handle(sx, h);
    set_track(0, {sx});
    track_records[0].channel = 10;
    track_records[0].port = 2;
    const auto seq = play_from_start();
    ASSERT_EQ(seq.size(), 1u); // only the song end went through drv_put
    std::vector<std::uint8_t> bytes(64);
    bytes.resize(drv_ring_read(seq_output_ring(), bytes.data(), bytes.size()));
    const std::vector<std::uint8_t> want = {0xF0, 2, 0x04, 0x03, 0x02, 0x01, 0x43, 0x10, 0x4C, 0xF7, 2, 0, 0, 0, 0};
    EXPECT_EQ(bytes, want);
    // A refill empties the ring (the driver's queue) before it fills again.
    const std::uint8_t junk[5] = {0xF0, 0, 0, 0, 0};
    ASSERT_EQ(drv_ring_write(seq_output_ring(), junk, sizeof junk), 1);
    set_song_pos(0x01020305); // past the sysex: nothing to write again
    request_recue();
    engine_refill();
    EXPECT_EQ(drv_ring_used(seq_output_ring()), 0u);
}

TEST_F(EngineTest, SysexThatDoesNotFitWaitsForRingSpace) {
    std::vector<std::uint8_t> big(OUTPUT_RING_CAPACITY, 0x11);
    bool ok = true;
    const std::uint16_t h = sysex_from_bytes(big.data(), big.size(), ok);
    ASSERT_TRUE(ok);
    Event sx = ev(SYSEX, 0);
    set_sysex_handle(sx, h);
    set_track(0, {sx, on(10, 60)});
    play_from_start();
    EXPECT_TRUE(sysex_pending);
    EXPECT_TRUE(fake.sequence().empty()); // the note waits behind the sysex
    std::vector<std::uint8_t> buf(OUTPUT_RING_CAPACITY);
    EXPECT_EQ(drv_ring_read(seq_output_ring(), buf.data(), buf.size()), OUTPUT_RING_CAPACITY - 1); // the driver read the ring
    engine_fill();
    EXPECT_FALSE(sysex_pending);
    ASSERT_EQ(fake.sequence().size(), 2u);
    EXPECT_EQ(drv_ring_used(seq_output_ring()), big.size() + 12 - (OUTPUT_RING_CAPACITY - 1));
}

TEST_F(EngineTest, PrePlaybackMessagesInOrder) {
    drv_set(DP_NUM_OUTPUTS, 1);
    song_header.zero_controllers = song_header.send_programs = song_header.send_volume = 1;
    song_header.send_pan = song_header.chase_controllers = 1;
    TrackRecord& r = track_records[0];
    r.channel = 3;
    r.bank = 2;
    r.patch = 5;
    r.volume = 101;
    r.pan = 20;
    track_records[1].channel = 0;  // no channel: no programs, volume or pan
    track_records[1].volume = 50;
    set_track(1, {cc(0, 11, 80, 4), ev(0xC4, 500, 9), cc(960, 11, 90, 4), on(10, 60, 100, 4)});
    set_song_pos(500);
    pre_playback();
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& c : fake.of("direct")) got.push_back(c.bytes);
    std::vector<std::vector<std::uint8_t>> want;
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        const auto b = static_cast<std::uint8_t>(0xB0 | ch);
        want.push_back({b, 121, 0});
        want.push_back({b, 1, 0});
        want.push_back({static_cast<std::uint8_t>(0xE0 | ch), 0, 64});
        want.push_back({b, 8, 64});
        want.push_back({b, 10, 64});
        want.push_back({b, 7, 127});
    }
    want.push_back({0xB2, 0, 0});   // bank through the default macro: 0 and 32
    want.push_back({0xB2, 32, 1});
    want.push_back({0xC2, 4});      // program
    want.push_back({0xB2, 7, 100}); // volume
    want.push_back({0xB2, 10, 20}); // pan
    want.push_back({0xB4, 11, 80}); // chase: up to and including the position
    want.push_back({0xC4, 9});
    EXPECT_EQ(got, want);
}

TEST_F(EngineTest, DirectOutputNeverWaitsKeepsItsOrderAndReportsAStall) {
    song_header.send_volume = song_header.send_pan = 1;
    track_records[0].channel = 1;
    track_records[0].volume = 100;
    track_records[0].pan = 30;
    fake.direct_refuses = true;
    pre_playback();
    EXPECT_LE(fake.direct_offers, 2); // no retrying: what is refused waits, the rest behind it
    fake.direct_refuses = false;
    engine_timer_tick();
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& c : fake.of("direct")) got.push_back(c.bytes);
    EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{{0xB0, 7, 99}, {0xB0, 10, 30}}));
    // An output that takes nothing for a second is reported, once.
    fake.direct_refuses = true;
    pre_playback();
    for (int i = 0; i < 30; ++i) engine_timer_tick();
    const auto shown = sink.numbers();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), S_DIRECT_STALLED), 1);
    fake.direct_refuses = false;
    engine_timer_tick();
    EXPECT_EQ(fake.of("direct").size(), 4u);
}

TEST_F(EngineTest, ChaseFollowsLoopsAndLinkChains) {
    set_track(0, {cc(0, 1, 1), cc(1000, 1, 2)}); // a Loop of one bar (end 1920)
    track_records[0].mode = MODE_LOOP;
    set_track(1, {cc(100, 2, 5, 1)});
    track_records[1].play_status = PLAY_MUTE;
    set_track(2, {});
    track_records[2].mode = MODE_LINK; // {2, 2}: track 2 twice
    track_records[2].set_link(0, 2);
    track_records[2].set_link(1, 2);
    track_records[2].set_link(2, 0);
    set_track(3, {cc(0, 3, 3)});
    track_records[3].mode = MODE_SETUP; // skipped
    chase_controllers(2100);
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& c : fake.of("direct")) got.push_back(c.bytes);
    const std::vector<std::vector<std::uint8_t>> want = {
        {0xB0, 1, 1}, {0xB0, 1, 2}, {0xB0, 1, 1}, // loop: 0, 1000, 1920 (2920 is past)
        {0xB1, 2, 5}, {0xB1, 2, 5},               // link: 100 and 2020
    };
    EXPECT_EQ(got, want);
}

TEST_F(EngineTest, TheReCueIsOneSubscriberAmongTheViews) {
    std::vector<ChangeKind> view_heard;
    SongChangeSubscription view([&](const SongChange& c) { view_heard.push_back(c.kind); });
    engine_install_hooks(); // a second installation adds no second re-cue
    recue_needed = false;
    insert_event(0, on(100, 60), 10);
    EXPECT_TRUE(recue_needed);
    EXPECT_EQ(view_heard.front(), ChangeKind::Events);
    // Selecting tracks, tempo and meter change nothing the merge hands out.
    recue_needed = false;
    view_heard.clear();
    select_only(3);
    meter_map_reset_first(3, 4);
    cond_insert(960, COND_TEMPO, 100);
    EXPECT_FALSE(recue_needed);
    EXPECT_EQ(view_heard.front(), ChangeKind::Selection);
    EXPECT_EQ(view_heard.back(), ChangeKind::Conductor);
    // A load announces its tracks and then cues to the start: nothing is
    // left to re-cue.
    track_records[2].channel = 5;
    notify_song_changed(SongChange{ChangeKind::TrackSettings, 2});
    EXPECT_TRUE(recue_needed);
    new_song();
    EXPECT_FALSE(recue_needed);
    // Without the engine's hooks the view still hears every change.
    engine_remove_hooks();
    view_heard.clear();
    mark_modified();
    EXPECT_FALSE(recue_needed);
    EXPECT_EQ(view_heard, std::vector<ChangeKind>{ChangeKind::Song});
}

TEST_F(EngineTest, EditMakesTheEngineLocateAndRefillAbout800msLater) {
    set_track(0, {on(0, 60), on(960, 62), on(1920, 64)});
    engine_start_timer();
    set_song_pos(960);
    loop.advance(450);
    insert_event(0, on(1000, 63), 10); // mark_modified
    EXPECT_TRUE(recue_needed);
    loop.advance(700);
    EXPECT_TRUE(fake.of("locate").empty());
    loop.advance(100); // the eighth 100 ms tick after the change
    const auto locates = fake.of("locate");
    ASSERT_EQ(locates.size(), 1u);
    EXPECT_EQ(locates[0].tick, 960u);
    // The driver answers; the engine re-cues from the reported position.
    engine_message(DM_LOCATED, 0, 960);
    EXPECT_FALSE(recue_needed);
    const Brief got = brief(fake.sequence());
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], (std::array<unsigned, 3>{960, 0x90, 62}));
    EXPECT_EQ(got[1], (std::array<unsigned, 3>{1000, 0x90, 63}));
    loop.advance(2000);
    EXPECT_EQ(fake.of("locate").size(), 1u); // nothing more to do
}

TEST_F(EngineTest, LocatedMovesEditingCursorsUnlessPlaced) {
    set_track(0, {on(0, 60), on(960, 62), on(1920, 64)});
    set_track(1, {on(100, 60)});
    engine_message(DM_LOCATED, 0, 960);
    EXPECT_EQ(edit_cursor[0], 1u);
    EXPECT_EQ(edit_cursor[1], 1u); // past its only event: on the end marker
    edit_cursor[0] = 2;
    cursors_placed = true;
    engine_message(DM_LOCATED, 0, 0);
    EXPECT_EQ(edit_cursor[0], 2u);
    EXPECT_FALSE(cursors_placed);
    engine_message(DM_LOCATED, 0, 0);
    EXPECT_EQ(edit_cursor[0], 0u);
}

TEST_F(EngineTest, LocateCommands) {
    set_track(0, {on(0, 60), off(5000, 60)}); // end at bar 4 (5760)
    set_track(1, {on(0, 60), off(100, 60)});
    struct Case {
        int (*cmd)();
        std::uint32_t from, to;
        bool by_driver;
    };
    const std::uint32_t bar = 1920;
    const Case cases[] = {
        {locate_next_measure, 100, bar, false},
        {locate_previous_measure, bar + 100, 0, false},
        {locate_previous_measure, 100, 0, false}, // not before bar 1
        {[] { return locate_nudge_bar(1); }, 480 + 7, bar + 480 + 7, false},
        {[] { return locate_nudge_bar(-1); }, 480 + 7, 480 + 7, false},
        {[] { return locate_nudge_beat(1); }, 480 + 7, 960 + 7, false},
        {[] { return locate_nudge_beat(-1); }, 7, 7, false},
        {[] { return locate_nudge_tick(-1); }, 0, 0, false},
        {[] { return locate_nudge_tick(1); }, 0, 1, false},
        {[] { return locate_bars(2); }, 500, 2 * bar, false},
        {[] { return locate_bars(-5); }, 3 * bar + 5, 0, false},
        {locate_song_end, 0, 5760, true},
        {[] { return locate_track_end(1); }, 0, bar, true},
        {[] { return locate_position({3, 2, 10}); }, 0, 2 * bar + 480 + 10, true},
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        recue_needed = false;
        set_song_pos(c.from);
        EXPECT_EQ(c.cmd(), 1);
        EXPECT_EQ(song_pos, c.to) << c.from;
        EXPECT_TRUE(recue_needed);
        EXPECT_EQ(fake.of("locate").size(), c.by_driver ? 1u : 0u) << c.from;
    }
    // Refused while running, except Goto End of Song.
    drv_set(DP_RUNNING, 1);
    set_song_pos(100);
    EXPECT_EQ(locate_next_measure(), 0);
    EXPECT_EQ(locate_start(), 0);
    EXPECT_EQ(song_pos, 100u);
    EXPECT_EQ(locate_song_end(), 1);
    EXPECT_EQ(song_pos, 5760u);
    drv_set(DP_RUNNING, 0);
    EXPECT_EQ(locate_start(), 1);
    EXPECT_EQ(song_pos, 0u);
    EXPECT_EQ(fake.of("cue").size(), 1u);
}

TEST_F(EngineTest, NothingIsHandedOutBetweenALocateAndItsAnswer) {
    std::vector<Event> evs;
    for (std::uint32_t i = 0; i < 40; ++i) evs.push_back(on(i * 240, 60));
    set_track(0, evs);
    recue_needed = false; // as a load leaves the song: cued, nothing to re-cue
    fake.queue_limit = 4;
    engine_cue_start();
    transport_play();
    engine_message(DM_STARTED, 1, 0);
    EXPECT_EQ(fake.sequence().size(), 4u);
    EXPECT_EQ(locate_song_end(), 1); // also while running
    fake.drain();
    engine_message(DM_POSITION, 0, 300); // from before the locate: the pointers are not there yet
    EXPECT_EQ(fake.sequence().size(), 4u);
    engine_message(DM_LOCATED, 0, static_cast<std::int32_t>(song_end()));
    const auto seq = fake.sequence();
    ASSERT_EQ(seq.size(), 5u);
    EXPECT_EQ(seq[4].status, DATA_END);
}

TEST_F(EngineTest, LocateToTimeAsksTheDriverForTheTick) {
    set_track(0, {on(0, 60)});
    smpte_option = 0; // 30 fps
    EXPECT_EQ(locate_time({0, 0, 2, 15}), 1);
    const auto calls = fake.of("locate_ms");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tick, 2500u);
    EXPECT_EQ(song_pos, 2500u); // the stand-in reports one tick per millisecond
}

TEST_F(EngineTest, PlayStartsAfterPrePlaybackAndRecuesWhenNeeded) {
    set_track(0, {on(0, 60), on(960, 62)});
    song_header.send_volume = 1;
    track_records[0].channel = 1;
    track_records[0].volume = 90;
    set_song_pos(500);
    request_recue();
    transport_play();
    std::vector<std::string> order;
    for (const auto& c : fake.calls) order.push_back(c.what);
    const std::vector<std::string> want = {"direct", "locate", "seq", "seq", "start"};
    EXPECT_EQ(order, want);
    EXPECT_EQ(+fake.sequence()[0].time, 960u);
    // Its own locate's answer does not re-cue again.
    engine_message(DM_LOCATED, 0, 500);
    EXPECT_EQ(fake.sequence().size(), 2u);
    // Play while running stops.
    transport_play();
    EXPECT_EQ(fake.of("stop").size(), 1u);
}

TEST_F(EngineTest, RefusedStartBeepsAndDisabledPlaybackIgnoresPlay) {
    int beeps = 0;
    engine_hooks.beep = [&] { ++beeps; };
    fake.start_fails = true;
    transport_play();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(sequencer_running());
    fake.start_fails = false;
    disable_playback = true;
    transport_play();
    EXPECT_TRUE(fake.of("start").empty());
}

TEST_F(EngineTest, FastForwardAndNormalSpeed) {
    set_track(0, {on(0, 60)});
    drv_set(DP_FAST_FORWARD, 1);
    transport_fast_forward();
    EXPECT_EQ(fake.of("start").size(), 1u);
    EXPECT_EQ(fake.of("fast_forward").size(), 1u);
    EXPECT_GT(drv_get(DP_FAST_FORWARD), 1);
    transport_play(); // Play while fast-forwarding: back to normal speed, still running
    EXPECT_EQ(fake.of("normal_speed").size(), 1u);
    EXPECT_TRUE(sequencer_running());
    transport_fast_forward(); // pressed while playing: fast again
    transport_fast_forward(); // pressed while fast: normal speed
    EXPECT_EQ(fake.of("fast_forward").size(), 2u);
    EXPECT_EQ(fake.of("normal_speed").size(), 2u);
    recording = true;
    transport_fast_forward(); // ignored while recording
    EXPECT_EQ(fake.of("fast_forward").size(), 2u);
    recording = false;
}

TEST_F(EngineTest, PositionMessagesFillAndStopAtStopTimeThenRewind) {
    std::vector<Event> evs;
    for (std::uint32_t bar = 0; bar < 12; ++bar) evs.push_back(on(bar * 1920, 60));
    set_track(0, evs);
    song_header.stop_enabled = 1;
    song_header.stop_time = bar_start(9);
    song_header.auto_rewind = 1;
    song_header.start_enabled = 1;
    song_header.start_time = bar_start(2);
    int moved = 0;
    engine_hooks.follow_position = [&] { ++moved; };
    fake.queue_limit = 2;
    recue_needed = false; // as a load leaves the song: cued, nothing to re-cue
    engine_cue_start();
    transport_play();
    EXPECT_EQ(fake.sequence().size(), 2u); // cued: the queue holds the song's start before Play
    engine_message(DM_STARTED, 1, 0);
    EXPECT_EQ(fake.sequence().size(), 2u); // topped up, not put again
    fake.drain();
    engine_message(DM_POSITION, 0, 1920);
    EXPECT_EQ(song_pos, 1920u);
    EXPECT_EQ(fake.sequence().size(), 4u);
    EXPECT_EQ(moved, 1);
    engine_message(DM_POSITION, 0, bar_start(9) - 1);
    EXPECT_TRUE(fake.of("stop").empty());
    engine_message(DM_POSITION, 0, bar_start(9));
    EXPECT_EQ(fake.of("stop").size(), 1u);
    EXPECT_EQ(fake.of("ack").size(), 3u); // every position message is answered
    engine_message(DM_STOPPED, 0, 0);
    EXPECT_EQ(song_pos, bar_start(2));
    const auto locates = fake.of("locate");
    ASSERT_FALSE(locates.empty());
    EXPECT_EQ(locates.back().tick, bar_start(2));

    // Without a start time, Rewind cues to the start.
    song_header.start_enabled = 0;
    transport_rewind();
    EXPECT_EQ(song_pos, 0u);
    EXPECT_EQ(fake.of("cue").size(), 2u);
}

TEST_F(EngineTest, LoopTrackLocatedIntoARepetitionKeepsLooping) {
    set_track(0, {on(0, 60), off(4000, 60)}); // end 5760
    set_track(1, {on(0, 40), off(240, 40)});  // a one-bar Loop
    track_records[1].mode = MODE_LOOP;
    set_song_pos(2500); // inside the second repetition, past its notes
    request_recue();
    engine_refill();
    EXPECT_EQ(brief(fake.sequence()), (Brief{{3840, 0x90, 40}, {4000, 0x90, 60}, {4080, 0x90, 40},
                                              {5760, DATA_END, 0}}));
}

TEST_F(EngineTest, RecordTrackIsSilentWhenReplacingAndPunchSkipsItsNotesInside) {
    set_track(0, {on(0, 60), off(100, 60), on(1920, 62), off(2000, 62), on(4000, 64), off(4100, 64)});
    set_track(1, {on(0, 70), off(6000, 70)});
    recording = true;
    record_track = 0;
    song_header.overdub = 0;
    song_header.punch_enabled = 0;
    EXPECT_EQ(brief(play_from_start()), (Brief{{0, 0x90, 70}, {6000, 0x90, 70}}));
    fake.calls.clear();
    song_header.punch_enabled = 1;
    song_header.punch_in = 1920;
    song_header.punch_out = 3840;
    const Brief got = brief(play_from_start());
    // The note-on at 1920 is skipped, its note-off and the rest go out.
    EXPECT_EQ(got, (Brief{{0, 0x90, 60}, {0, 0x90, 70}, {100, 0x90, 60}, {2000, 0x90, 62},
                          {4000, 0x90, 64}, {4100, 0x90, 64}, {6000, 0x90, 70}}));
    recording = false;
    record_track = -1;
}

TEST_F(EngineTest, DriverParameterMessages) {
    drv_set(DP_NUM_INPUTS, 1);
    current_track = 2;
    // The current track's channel and port change like any track setting:
    // announced for that track (views redraw, the queue re-cues) and
    // followed by the echo.
    std::vector<SongChange> changes;
    SongChangeSubscription listen([&](const SongChange& c) { changes.push_back(c); });
    recue_needed = false;
    song_modified = 0;
    engine_message(DM_PARAM_CHANGED, 100, 0x00040000); // channel high word 4 -> 5
    EXPECT_EQ(track_records[2].channel, 5);
    EXPECT_EQ(song_modified, 1); // a question at exit, like any edit
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, ChangeKind::TrackSettings);
    EXPECT_EQ(changes[0].track, 2);
    EXPECT_TRUE(recue_needed);
    ASSERT_FALSE(fake.of("thru_channel").empty());
    EXPECT_EQ(static_cast<int>(fake.of("thru_channel").back().tick), 4);
    engine_message(DM_PARAM_CHANGED, 100, 0x000000FF);
    EXPECT_EQ(track_records[2].channel, 0);
    engine_message(DM_PARAM_CHANGED, 100, 0x00090000);
    engine_message(DM_PARAM_CHANGED, 100, 0x00FF0000);
    EXPECT_EQ(track_records[2].channel, 0);
    EXPECT_EQ(changes.size(), 4u);
    engine_message(DM_PARAM_CHANGED, 101, 0x00030000);
    EXPECT_EQ(track_records[2].port, 3);
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[4].kind, ChangeKind::TrackSettings);
    EXPECT_EQ(changes[4].track, 2);
    EXPECT_EQ(fake.of("thru_port").back().tick, 3u);
    engine_message(DM_PARAM_CHANGED, 101, -1); // no port: unchanged
    EXPECT_EQ(track_records[2].port, 3);
    engine_message(DM_PARAM_CHANGED, 101, 0x00030000); // the same port: nothing changed
    EXPECT_EQ(changes.size(), 5u);
    engine_message(DM_PARAM_CHANGED, DP_TEMPO, 133);
    EXPECT_EQ(song_header.tempo, 133);
    engine_message(DM_PARAM_CHANGED, DP_LEADIN_BEATS, 7);
    EXPECT_EQ(song_header.leadin_beats, 7);
    // Play sets the metronome and ignores the driver's next two echoes of it.
    transport_play();
    engine_message(DM_PARAM_CHANGED, DP_METRO_ON, 1);
    engine_message(DM_PARAM_CHANGED, DP_METRO_ON, 1);
    EXPECT_EQ(song_header.metro_play, 0);
    engine_message(DM_PARAM_CHANGED, DP_METRO_ON, 1);
    EXPECT_EQ(song_header.metro_play, 1);
    EXPECT_EQ(song_header.metro_record, 1);
    // Not before the program is fully started.
    engine_fully_started = false;
    engine_message(DM_PARAM_CHANGED, DP_TEMPO, 99);
    EXPECT_EQ(song_header.tempo, 133);
}

TEST_F(EngineTest, StoppedIdleAndLeadInMessages) {
    set_track(0, {on(0, 60), on(960, 62), on(1920, 64)});
    int refreshed = 0, shown_stop = 0, leadin = -1;
    engine_hooks.refresh_views = [&] { ++refreshed; };
    engine_hooks.transport_show = [&](int s) { shown_stop += s == TS_STOP; };
    engine_hooks.leadin_counter = [&](int beat) { leadin = beat; };
    set_song_pos(1000);
    engine_message(DM_STOPPED, 0, 1000);
    EXPECT_EQ(shown_stop, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(edit_cursor[0], 2u); // the first event at or after the position
    // The song ran to its end: the engine and the driver go back to the start.
    engine_message(DM_IDLE, 0, 3840);
    EXPECT_EQ(song_pos, 0u);
    EXPECT_EQ(fake.of("cue").size(), 1u);
    song_header.auto_rewind = 1; // an auto-rewind has placed the song already
    set_song_pos(500);
    engine_message(DM_IDLE, 0, 3840);
    EXPECT_EQ(song_pos, 500u);
    // The beat's number comes from the message: after the last beat the
    // driver's position is already the song's start.
    drv_set(DP_POSITION, 7680);
    engine_message(DM_LEADIN_BEAT, 2, 2);
    EXPECT_EQ(leadin, 3);
    engine_fully_started = false; // start-up not done: stop and idle wait
    engine_message(DM_STOPPED, 0, 0);
    EXPECT_EQ(shown_stop, 1);
}

TEST_F(EngineTest, EchoFollowsTheCurrentTrack) {
    drv_set(DP_NUM_INPUTS, 2);
    track_records[3].channel = 10;
    track_records[3].port = 1;
    current_track = 3;
    route_echo();
    const auto ch = fake.of("thru_channel");
    const auto port = fake.of("thru_port");
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(static_cast<int>(ch[1].tick), 9);
    EXPECT_EQ(ch[1].port, 1); // the input index
    EXPECT_EQ(port[0].tick, 1u);
    fake.calls.clear();
    current_track = -1;
    route_echo();
    EXPECT_EQ(static_cast<int>(fake.of("thru_channel")[0].tick), -1);
}

TEST_F(EngineTest, ConductorChangesReachTheDriver) {
    cond_insert(1920, COND_TEMPO, 90);
    EXPECT_EQ(fake.of("tempo_update").size(), 1u);
    engine_message(DM_TEMPO_MAP_GONE, 0, 0);
    EXPECT_FALSE(tempo_map_accepted);
    EXPECT_EQ(fake.of("tempo_map_withdrawn").size(), 1u);
    cond_insert(3840, COND_TEMPO, 100);
    EXPECT_EQ(fake.of("tempo_update").size(), 1u);
}

TEST_F(EngineTest, ReplacedTrackArrayIsNeverReadPastItsEnd) {
    std::vector<Event> evs;
    for (std::uint32_t i = 0; i < 50; ++i) evs.push_back(on(i, 60));
    set_track(0, evs);
    fake.queue_limit = 40;
    engine_cue_start();
    engine_fill();
    set_track(0, {on(0, 61)}); // replaced under the engine (index 40 is past its end)
    fake.drain();
    engine_fill();
    const auto seq = fake.sequence();
    ASSERT_EQ(seq.size(), 41u);
    EXPECT_EQ(seq.back().status, DATA_END);
}

} // namespace
} // namespace quavero::test
