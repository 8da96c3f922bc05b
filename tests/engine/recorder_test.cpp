// Recording from input injected into the driver's input ring.
#include <cstring>

#include "files/undo.h"
#include "resources/strings.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "tests/engine/engine_fixture.h"

namespace quavero::test {
namespace {

// Works the recorder from both sides: bytes enter through the input ring and DM_ messages play the
// driver's part. A take runs start(), inject(), input_waiting(), stop_at(). Injecting alone sends
// the engine no message, so input_waiting() has to follow it. Some tests skip the ring and call
// record_event() directly when they need many events.
class RecordTest : public EngineTest {
protected:
    // Writes raw bytes into the input ring as the driver would.
    void inject_bytes(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(drv_ring_write(seq_input_ring(), bytes.data(), bytes.size()));
    }
    // Builds one ring record: status, the time as four bytes with the lowest first, then the data.
    // inject(0x90, 480, 60, 90) writes 90 E0 01 00 00 3C 5A.
    void inject(std::uint8_t status, std::uint32_t time, std::uint8_t d1 = 0, std::uint8_t d2 = 0) {
        std::vector<std::uint8_t> b = {status};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
        const std::uint8_t kind = status & 0xF0;
        b.push_back(d1);
        // Program change and channel pressure have a single data byte, and a second one would run
        // into the record that follows.
        if (kind != 0xC0 && kind != 0xD0) b.push_back(d2);
        inject_bytes(b);
    }
    void input_waiting() { engine_message(DM_INPUT_WAITING, 0, 0); }
    // Starts recording into the current track.
    void start() {
        transport_record();
        // A failing ASSERT returns from this helper alone, and the test body goes on.
        ASSERT_TRUE(recording);
    }
    // The driver stops at `pos`; the answer to "Save recording?" is `keep`.
    void stop_at(std::uint32_t pos, bool keep = true) {
        set_song_pos(pos);
        // An empty take asks nothing and leaves its answer in the list, so an old answer must go
        // before the new one is added.
        sink.answers.clear();
        sink.answers.push_back(keep ? Answer::Yes : Answer::No);
        transport_stop();
        // The fake's stop clears DP_RUNNING but posts nothing, so the driver's message has to be
        // sent by hand to finish the stop.
        engine_message(DM_STOPPED, 0, 0);
    }
    // Flattens a track to plain numbers so that a whole track, its DATA_END entry included,
    // compares in one step.
    static std::vector<std::array<unsigned, 4>> notes(int trk) {
        std::vector<std::array<unsigned, 4>> out;
        for (const auto& e : track_events(trk)) out.push_back({e.time, e.status, e.data1, e.data2});
        return out;
    }
    // Looks through everything shown since the list was last cleared, so a question from an
    // earlier take in the same test counts too.
    bool asked() const {
        for (const auto& m : sink.shown)
            if (m.number == S_SAVE_RECORDING) return true;
        return false;
    }
};

using Notes = std::vector<std::array<unsigned, 4>>;

// Runs the same take twice, with overdub off and on. The old note shares tick 480 with the new
// one, which tests the order of equal times.
TEST_F(RecordTest, TakeReplacesTheTrackWithoutOverdubAndMergesWithIt) {
    for (int overdub = 0; overdub < 2; ++overdub) {
        // The song and engine state are rebuilt each round, since the first take has already
        // replaced track 0.
        reset_song();
        engine_clear_state();
        song_header.overdub = static_cast<std::uint16_t>(overdub);
        set_track(0, {on(480, 50), off(600, 50)});
        start();
        inject(0x90, 480, 60, 90);
        inject(0x80, 700, 60, 0);
        input_waiting();
        stop_at(1000);
        EXPECT_TRUE(asked());
        // In the merge the take's event comes before the old one at tick 480. The last event is at
        // 700, so the end moves to the next bar line, 1920. Note-offs keep the form they came in:
        // 0x80 from the input, 0x90 with velocity 0 from the old track.
        Notes want = overdub ? Notes{{480, 0x90, 60, 90}, {480, 0x90, 50, 100}, {600, 0x90, 50, 0},
                                     {700, 0x80, 60, 0}, {1920, DATA_END, 0, 0}}
                             : Notes{{480, 0x90, 60, 90}, {700, 0x80, 60, 0}, {1920, DATA_END, 0, 0}};
        EXPECT_EQ(notes(0), want) << "overdub " << overdub;
        EXPECT_EQ(record_track, -1);
        EXPECT_TRUE(recue_needed);
        EXPECT_EQ(song_modified, 1);
    }
}

TEST_F(RecordTest, EmptyTakeIsDiscardedWithoutTheQuestionAndNoKeepsTheTrack) {
    set_track(0, {on(0, 50), off(10, 50)});
    // Taken before the first take, and compared after both.
    const auto before = notes(0);
    start();
    stop_at(500);
    EXPECT_FALSE(asked());
    EXPECT_EQ(notes(0), before);

    // With overdub off a kept take would replace the whole track, so an unchanged track proves
    // that the answer No was followed.
    song_header.overdub = 0;
    start();
    inject(0x90, 100, 60, 90);
    inject(0x90, 200, 60, 0);
    input_waiting();
    stop_at(500, false);
    EXPECT_TRUE(asked());
    EXPECT_EQ(notes(0), before);
}

// The range is bars 5 to 9, ticks 7680 to 15360 in 4/4. Old notes and new ones are placed inside
// it, outside it and across its edges, because a note belongs to the side where its note-on falls.
TEST_F(RecordTest, PunchReplacesOnlyInsideTheRange) {
    const std::uint32_t in = bar_start(5), out = bar_start(9);
    set_track(0, {on(bar_start(1), 40), off(bar_start(1) + 100, 40),
                  on(bar_start(6), 41), off(bar_start(6) + 100, 41),
                  on(out, 42), off(out + 100, 42),            // starts at the punch-out tick: replaced
                  on(in - 10, 43), off(in + 50, 43),          // starts before: kept with its note-off
                  on(bar_start(10), 44), off(bar_start(10) + 100, 44)});
    // The list above is not in time order: the note at in - 10 comes after the one at the
    // punch-out.
    sort_track(0);
    song_header.punch_enabled = 1;
    song_header.punch_in = in;
    song_header.punch_out = out;
    start();
    inject(0x90, bar_start(2), 60, 90); // outside: dropped
    inject(0x90, bar_start(2) + 10, 60, 0);
    inject(0x90, bar_start(7), 61, 90); // inside: kept
    inject(0x90, bar_start(7) + 10, 61, 0);
    inject(0x90, out - 5, 62, 90);      // starts inside, ends outside: kept with its note-off
    inject(0x90, out + 300, 62, 0);
    input_waiting();
    stop_at(bar_start(11));
    std::vector<unsigned> keys;
    for (const auto& e : track_events(0))
        if (is_note_on(e)) keys.push_back(e.data1);
    // In time order: 40 and 43 from the old track, 61 and 62 from the take, then 44 from the old
    // track. Old notes 41 and 42 gave way to the take, and 60 was played before the punch-in.
    EXPECT_EQ(keys, (std::vector<unsigned>{40, 43, 61, 62, 44}));
    int offs62 = 0;
    // The note-off of 62 lies 300 ticks past the punch-out, and must be there once: neither
    // dropped with the outside events nor doubled by the closing of open notes.
    for (const auto& e : track_events(0)) offs62 += is_note_off(e) && e.data1 == 62;
    EXPECT_EQ(offs62, 1);
}

TEST_F(RecordTest, ChannelFilterAndMultiTrackRecord) {
    // The filter is indexed from 0, like the low half of a status byte, so entry 9 covers status
    // 0x99.
    song_header.chan_filter[9] = 0; // channel 10 off
    start();
    inject(0x99, 0, 36, 100);
    inject(0x99, 10, 36, 0);
    inject(0x90, 20, 60, 100);
    inject(0x90, 30, 60, 0);
    input_waiting();
    stop_at(100);
    EXPECT_EQ(notes(0), (Notes{{20, 0x90, 60, 100}, {30, 0x90, 60, 0}, {1920, DATA_END, 0, 0}})); // the end on the bar line

    // Multi Track Record over tracks that hold events: Undo gives them all back.
    set_track(4, {cc(0, 7, 1)});
    set_track(5, {cc(0, 7, 2)});
    // Both tracks are noted before the take, for the comparison after Undo.
    const Notes before4 = notes(4), before5 = notes(5);
    song_header.chan_filter[9] = 1;
    multi_track_record = true;
    // The selected track is the first destination. Channels 1, 2 and 10 then fill tracks 4, 5 and
    // 6 with no gap for the channels that were silent.
    select_only(4);
    start();
    inject(0x90, 0, 60, 100);
    inject(0x91, 5, 62, 100);
    inject(0x99, 10, 36, 100);
    inject(0x90, 20, 60, 0);
    inject(0x91, 25, 62, 0);
    inject(0x99, 30, 36, 0);
    input_waiting();
    stop_at(100);
    EXPECT_STREQ(track_records[4].name, "Channel 1");
    EXPECT_STREQ(track_records[5].name, "Channel 2");
    EXPECT_STREQ(track_records[6].name, "Channel 10");
    // Note-on, note-off and DATA_END. The events keep their own channel, as the 0x99 below shows.
    EXPECT_EQ(track_events(6).size(), 3u);
    EXPECT_EQ(track_events(6)[0].status, 0x99);
    // One Undo covers all tracks of the take, so both old tracks return together.
    ASSERT_EQ(undo_last(), 1);
    EXPECT_EQ(notes(4), before4);
    EXPECT_EQ(notes(5), before5);
}

// From index 62 there is room for two channels, 62 and 63, and three are played. The two that fit
// are kept, and the third brings the message.
TEST_F(RecordTest, MultiTrackRecordStopsAtTheLastTrack) {
    multi_track_record = true;
    select_only(62);
    start();
    for (std::uint8_t ch = 0; ch < 3; ++ch) inject(static_cast<std::uint8_t>(0xB0 | ch), ch, 7, 100);
    input_waiting();
    stop_at(100);
    EXPECT_STREQ(track_records[62].name, "Channel 1");
    EXPECT_STREQ(track_records[63].name, "Channel 2");
    EXPECT_EQ(sink.numbers().back(), S_TOO_MANY_EVENTS);
}

// Keys 60 on channel 1 and 64 on channel 2 are never released, while key 61 is. Seven events
// result: the four played, two added note-offs and the end.
TEST_F(RecordTest, HangingNotesAreClosedBeforeTheNextBarLine) {
    start();
    inject(0x90, 100, 60, 100);
    inject(0x91, 200, 64, 100);
    inject(0x90, 300, 61, 100);
    inject(0x90, 400, 61, 0);
    input_waiting();
    stop_at(2500); // bar 2: closed at bar 3 - 1
    const auto evs = track_events(0);
    ASSERT_EQ(evs.size(), 7u);
    // The added note-off is a note-on with velocity 0. Both fall on the same tick, one before bar
    // 3, which is 3839.
    EXPECT_EQ(evs[4].status, 0x90); // channel 1 key 60 first
    EXPECT_EQ(evs[4].data1, 60);
    EXPECT_EQ(evs[4].data2, 0);
    EXPECT_EQ(+evs[4].time, bar_start(3) - 1);
    EXPECT_EQ(evs[5].status, 0x91);
    EXPECT_EQ(+evs[5].time, bar_start(3) - 1);
    EXPECT_EQ(sink.numbers().back(), S_NOTES_TRUNCATED);
    // The whole text, not cut to a message box line.
    EXPECT_EQ(sink.shown.back().text, load_string(S_NOTES_TRUNCATED));
}

TEST_F(RecordTest, MoreThanAHundredHangingNotesLeaveTheRestOpen) {
    for (int i = 0; i < 150; ++i)
        record_event(on(0, 0)); // not recording yet: ignored
    EXPECT_EQ(take_event_count(), 0u);
    start();
    // Each of the 150 notes needs its own pair of channel and key, or some would count as the same
    // note. Keys 0 to 127 go to the first channel and the remaining 22 to the second.
    for (int i = 0; i < 150; ++i) record_event(on(static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i % 128), 100, static_cast<std::uint8_t>(i / 128)));
    stop_at(200);
    int offs = 0;
    for (const auto& e : track_events(0)) offs += is_note_off(e);
    // A hundred get a note-off, and the other 50 stay open, with a message of their own.
    EXPECT_EQ(offs, 100);
    EXPECT_EQ(sink.numbers().back(), S_HANGING_NOTES);
}

TEST_F(RecordTest, SysexInputAcrossTwoReadsBecomesOneChain) {
    start();
    // The time follows the 0xF0, as with other input, and the first read ends in the middle of the
    // message. The take must hold on to the unfinished part until the rest arrives.
    inject_bytes({0xF0, 10, 0, 0, 0, 0x41, 0x10});
    input_waiting();
    inject_bytes({0x42, 0xF7});
    inject(0x90, 20, 60, 100);
    inject(0x90, 30, 60, 0);
    input_waiting();
    stop_at(100);
    const auto evs = track_events(0);
    // The sysex takes one event, however many reads it needed, next to two note events and the
    // end.
    ASSERT_EQ(evs.size(), 4u);
    ASSERT_TRUE(is_sysex(evs[0]));
    EXPECT_EQ(+evs[0].time, 10u);
    // The stored bytes leave out the framing 0xF0 and 0xF7.
    EXPECT_EQ(sysex_bytes(sysex_handle_of(evs[0])), (std::vector<std::uint8_t>{0x41, 0x10, 0x42}));
}

// Both status bytes carry a time like other input, so they have to be read through to their end
// before being dropped, or the note after them would be misread.
TEST_F(RecordTest, SystemRealTimeInputIsNotRecorded) {
    start();
    inject_bytes({0xF8, 5, 0, 0, 0});
    inject_bytes({0xFC, 6, 0, 0, 0}); // would end the track
    inject(0x90, 20, 60, 100);
    inject(0x90, 30, 60, 0);
    input_waiting();
    stop_at(100);
    EXPECT_EQ(track_events(0).size(), 3u);
}

TEST_F(RecordTest, InputWhileNotRecordingGoesToTheActiveWindow) {
    std::vector<std::pair<int, int>> cmds;
    // The hook collects its calls in order, so the comparison below covers order as well as
    // content.
    engine_hooks.input_command = [&](int c, int v) { cmds.emplace_back(c, v); };
    inject(0x90, 0, 60, 100);
    inject(0x90, 0, 60, 0);
    inject(0x80, 0, 61, 64);
    inject(0xB0, 0, 7, 100);
    inject(0xC0, 0, 5);
    inject(0xE0, 0, 0, 64); // dropped
    input_waiting();
    // Notes send key * 256 + velocity, so key 60 at 100 is 15460. A note-on with velocity 0
    // arrives as 1203, the same command as a real note-off. Controller and program send one
    // number, 7 and 5: the controller's value is left out.
    const std::vector<std::pair<int, int>> want = {
        {1200, 60 * 256 + 100}, {1203, 60 * 256}, {1203, 61 * 256 + 64}, {1201, 7}, {1202, 5}};
    EXPECT_EQ(cmds, want);
}

TEST_F(RecordTest, TempoChangesDuringRecordingGoIntoTheConductor) {
    song_header.record_tempo = 1;
    start();
    inject(0x90, 20, 60, 100);
    inject(0x90, 30, 60, 0);
    input_waiting();
    // The position has to be set before the tempo, because the change is logged at the current
    // song position.
    set_song_pos(1920);
    set_tempo(100);
    set_song_pos(3840);
    set_tempo(90);
    stop_at(4000);
    bool at1920 = false, at3840 = false;
    // The table may hold other entries, such as a starting tempo, so the test searches it and does
    // not count on an index.
    for (int i = 0; i < cond_count; ++i) {
        const CondEvent& c = cond_table()[i];
        at1920 |= c.type == COND_TEMPO && c.time == 1920 && c.value == 100;
        at3840 |= c.type == COND_TEMPO && c.time == 3840 && c.value == 90;
    }
    EXPECT_TRUE(at1920);
    EXPECT_TRUE(at3840);
}

TEST_F(RecordTest, NoMemoryForTheTempoLogSwitchesRecordTempoOff) {
    song_header.record_tempo = 1;
    // The argument tells which allocation fails, counted from 1, so here the first succeeds and
    // the second does not.
    record_fail_allocation_after(2); // the first take block, then the log
    start();
    EXPECT_EQ(song_header.record_tempo, 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_OUT_OF_MEMORY}));
    // A tempo change with no log to go into must neither disturb the take nor bring the message a
    // second time, which the count at the end checks.
    set_tempo(100);
    inject(0x90, 20, 60, 100);
    inject(0x90, 30, 60, 0);
    input_waiting();
    stop_at(100);
    EXPECT_EQ(track_events(0).size(), 3u); // the take is kept all the same
    int out_of_memory = 0;
    for (int n : sink.numbers()) out_of_memory += n == S_OUT_OF_MEMORY;
    EXPECT_EQ(out_of_memory, 1);
}

TEST_F(RecordTest, NoMemoryForALaterBlockKeepsWhatCameBefore) {
    record_fail_allocation_after(2); // the second take block
    start();
    for (std::uint32_t i = 0; i < 100; ++i) record_event(cc(i, 7, 1));
    // One block holds 64 events, so the other 36 are lost once the second block fails.
    EXPECT_EQ(take_event_count(), 64u);
    EXPECT_TRUE(sink.shown.empty()); // no message for it
    stop_at(200);
    // The 64 events and the end entry.
    EXPECT_EQ(patinfo[0].num_events, 65u);
}

TEST_F(RecordTest, PauseKeepsTheTakeOpen) {
    start();
    inject(0x90, 20, 60, 100);
    input_waiting();
    transport_pause();
    EXPECT_TRUE(paused);
    EXPECT_FALSE(sequencer_running());
    // The driver confirms its stop during a pause too. While `paused` is set this message must not
    // finish the take, as it does in stop_at().
    engine_message(DM_STOPPED, 0, 0);
    EXPECT_TRUE(recording);
    transport_pause();
    EXPECT_FALSE(paused);
    EXPECT_TRUE(sequencer_running());
    // The note began before the pause and ends after it, so three events show that one take spans
    // both parts.
    inject(0x90, 40, 60, 0);
    input_waiting();
    stop_at(100);
    EXPECT_EQ(track_events(0).size(), 3u);
}

TEST_F(RecordTest, PauseWithAutoRewindNeitherRewindsNorMovesTheCursors) {
    song_header.auto_rewind = 1;
    // Track 1 has events, so its cursor has something to move over if a rewind took place.
    set_track(1, {on(0, 50), off(3000, 50)});
    start();
    inject(0x90, 20, 60, 100);
    input_waiting();
    set_song_pos(960);
    edit_cursor[1] = 1;
    // Cleared after the start, so that a cue or locate found below can come from the pause alone.
    fake.calls.clear();
    transport_pause();
    engine_message(DM_STOPPED, 0, 0);
    EXPECT_EQ(song_pos, 960u);
    EXPECT_EQ(edit_cursor[1], 1u);
    EXPECT_TRUE(fake.of("cue").empty());
    EXPECT_TRUE(fake.of("locate").empty());
    transport_pause();
    inject(0x90, 1000, 60, 0);
    input_waiting();
    stop_at(1100);
    // The note-off at 1000 lies past the pause at 960, and both halves are in one take.
    EXPECT_EQ(notes(0), (Notes{{20, 0x90, 60, 100}, {1000, 0x90, 60, 0}, {1920, DATA_END, 0, 0}}));
}

TEST_F(RecordTest, TakeIsSortedByTimeAndKeepsEverything) {
    // Stamps that go back (two inputs of one cycle, a late source): nothing
    // is cut, equal times keep their order.
    start();
    // The stamps run 100, 200, 150, 150, 300. After sorting, the two at 150 stand in the order
    // they came in, the note before the controller.
    inject(0x90, 100, 60, 100);
    inject(0x90, 200, 60, 0);
    inject(0x90, 150, 61, 100);
    inject(0xB0, 150, 7, 1);
    inject(0x90, 300, 61, 0);
    input_waiting();
    stop_at(400);
    EXPECT_EQ(notes(0), (Notes{{100, 0x90, 60, 100},
                               {150, 0x90, 61, 100},
                               {150, 0xB0, 7, 1},
                               {200, 0x90, 60, 0},
                               {300, 0x90, 61, 0},
                               {1920, DATA_END, 0, 0}}));
    // Nothing but the save question may have been shown: out-of-order input is no reason for a
    // message about notes.
    EXPECT_TRUE(sink.shown.empty() || sink.numbers() == std::vector<int>{S_SAVE_RECORDING});
}

TEST_F(RecordTest, NoCurrentTrackOrNoMemoryStartsNothing) {
    // No current track is the first of three refusals. In none of them may the driver be started,
    // which the last check of the test covers.
    current_track = -1;
    transport_record();
    EXPECT_FALSE(recording);
    EXPECT_EQ(sink.numbers().back(), S_ONLY_ONE_TRACK);
    // Two tracks selected: no single current track, whichever has the cursor.
    select_only(3);
    track_records[7].selected = 1;
    sink.shown.clear();
    transport_record();
    EXPECT_FALSE(recording);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_ONLY_ONE_TRACK});
    select_only(0);
    // The first allocation fails, so there is no take block and recording cannot begin.
    record_fail_allocation_after(1);
    transport_record();
    EXPECT_FALSE(recording);
    EXPECT_EQ(sink.numbers().back(), S_OUT_OF_MEMORY);
    EXPECT_TRUE(fake.of("start").empty());
}

TEST_F(RecordTest, TakeStopsAtTheTrackLimit) {
    start();
    for (std::uint32_t i = 0; i < MAX_EVENTS + 10; ++i) record_event(cc(i, 7, 1));
    // One place is kept free for the end entry, so the finished track holds exactly MAX_EVENTS.
    EXPECT_EQ(take_event_count(), MAX_EVENTS - 1);
    stop_at(MAX_EVENTS + 20);
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS);
    // The first message, not the last, since the question about saving comes after it.
    EXPECT_EQ(sink.numbers().front(), S_TOO_MANY_EVENTS);

    // An overdub past the limit keeps what fits.
    sink.shown.clear();
    start();
    for (std::uint32_t i = 0; i < 1000; ++i) record_event(cc(i, 8, 1));
    stop_at(2000);
    EXPECT_EQ(patinfo[0].num_events, MAX_EVENTS);
    // The track was full before this overdub. Events are cut to fit, but the end entry must
    // survive the cut, or the track would have no end.
    EXPECT_EQ(track_events(0).back().status, DATA_END);
    EXPECT_EQ(sink.numbers().back(), S_TOO_MANY_EVENTS);
}

} // namespace
} // namespace quavero::test
