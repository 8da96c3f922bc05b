// The Options menu's effects on the header and the driver's parameters.
#include "edit/regions.h"
#include "engine/options.h"
#include "resources/strings.h"
#include "tests/engine/engine_fixture.h"

namespace quavero::test {
namespace {

// Sets the options while stopped, then while recording, then while playing. The running cases set
// DP_RUNNING and `recording` by hand, since no real transport is behind them.
TEST_F(EngineTest, MetronomeOptionsGoToHeaderAndDriver) {
    MetronomeOptions o = metronome_options();
    o.output = 2; // PC speaker
    o.accent = true;
    o.play = true;
    o.leadin_beats = 8;
    EXPECT_EQ(apply_metronome_options(o), 1);
    EXPECT_EQ(drv_get(DP_METRO_OUTPUT), 2);
    EXPECT_EQ(song_header.metro_output, 2);
    EXPECT_EQ(drv_get(DP_METRO_ACCENT), 1);
    EXPECT_EQ(drv_get(DP_LEADIN_BEATS), 8);
    EXPECT_EQ(song_header.leadin_beats, 8);
    EXPECT_EQ(drv_get(DP_METRO_ON), 0); // not running: the metronome is not switched now
    drv_set(DP_RUNNING, 1);
    recording = true;
    o.record = false;
    apply_metronome_options(o);
    EXPECT_EQ(drv_get(DP_METRO_ON), 0); // recording: the record setting
    recording = false;
    apply_metronome_options(o);
    EXPECT_EQ(drv_get(DP_METRO_ON), 1); // playing: the play setting
    drv_set(DP_RUNNING, 0);
    o.leadin_beats = 100;
    EXPECT_EQ(apply_metronome_options(o), 0);
    EXPECT_EQ(sink.numbers().back(), S_OUT_OF_RANGE);
    // The refused call left the earlier 8 in the header.
    EXPECT_EQ(song_header.leadin_beats, 8);
}

TEST_F(EngineTest, ControlOptionsCheckRangesAndPresetPunchFromTheRegion) {
    // Bar 20 differs from the region's bars, so the presets below show which source they came
    // from.
    song_header.punch_in = bar_start(20);
    ControlOptions o = control_options(Region{bar_start(3), bar_start(8)});
    EXPECT_EQ(o.punch_in, (BarBeatTick{3, 1, 0}));
    EXPECT_EQ(o.punch_out, (BarBeatTick{8, 1, 0}));
    // Without a region the punch times stay; an open-ended region, or a
    // time past bar 999, presets the last position the fields take.
    EXPECT_EQ(control_options(std::nullopt).punch_in, (BarBeatTick{20, 1, 0}));
    const ControlOptions open = control_options(Region{bar_start(3), REGION_OPEN_END});
    EXPECT_EQ(open.punch_out, (BarBeatTick{999, 4, 479}));
    EXPECT_EQ(apply_control_options(open), 1);
    // The unary plus passes a temporary value, so the macro's reference parameter does not bind to
    // the header field itself.
    EXPECT_EQ(+song_header.punch_in, bar_start(3));
    // Beat 4, tick 479 is 3 * 480 + 479 = 1919 ticks into the bar, its last tick in 4/4.
    EXPECT_EQ(+song_header.punch_out, bar_start(999) + 3 * 480 + 479);

    o.stop_enabled = true;
    o.stop = {9, 5, 0}; // beat 5 in 4/4
    EXPECT_EQ(apply_control_options(o), 0);
    EXPECT_EQ(sink.numbers().back(), S_OUT_OF_RANGE);
    // A refused set of options is not stored in part: the stop switch was on in `o` but stays off
    // in the header.
    EXPECT_EQ(song_header.stop_enabled, 0);
    o.stop = {9, 4, 480}; // tick past the beat
    EXPECT_EQ(apply_control_options(o), 0);
    o.stop = {1000, 1, 0};
    EXPECT_EQ(apply_control_options(o), 0);
    o.stop = {9, 4, 479};
    o.punch_enabled = true;
    EXPECT_EQ(apply_control_options(o), 1);
    EXPECT_EQ(+song_header.stop_time, bar_start(9) + 3 * 480 + 479);
    EXPECT_EQ(+song_header.punch_in, bar_start(3));
    // `o` still holds the region's bars 3 and 8, so this replaces the bar 999 punch-out stored by
    // `open`.
    EXPECT_EQ(+song_header.punch_out, bar_start(8));
}

TEST_F(EngineTest, TogglesAndTheSmpteCounter) {
    // The starting value is read first, so the check holds whichever way the switch stood.
    const std::int32_t echo = drv_get(DP_MIDI_ECHO);
    EXPECT_EQ(toggle_midi_echo(), echo == 0);
    EXPECT_EQ(song_header.midi_echo, echo == 0 ? 1 : 0);
    const bool overdub = song_header.overdub;
    EXPECT_EQ(toggle_overdub(), !overdub);
    drv_set(DP_RUNNING, 1);
    EXPECT_FALSE(toggle_record_tempo()); // refused while running
    drv_set(DP_RUNNING, 0);
    EXPECT_TRUE(toggle_record_tempo());
    EXPECT_TRUE(toggle_multi_track_record());
    recue_needed = false;
    EXPECT_TRUE(toggle_disable_playback());
    // Switching playback off changes what has to be queued, so the flag cleared above must come
    // back. The second toggle restores the setting.
    EXPECT_TRUE(recue_needed);
    toggle_disable_playback();

    smpte_option = 0; // 30 fps
    // 3840 ticks are 8 beats of 480, and at 120 beats a minute each lasts half a second.
    set_song_pos(1920 * 2); // 4 s at 120
    EXPECT_EQ(smpte_counter(), (Smpte{0, 0, 4, 0}));
    drv_set(DP_SYNC, 2);
    // 30 * 61 + 5 = 1835 frames, which at 30 a second read as 1 minute, 1 second and 5 frames.
    // With sync on, the counter follows these driver values and no longer the song position.
    drv_set(DP_SMPTE_ABS, 30 * 61 + 5);
    drv_set(DP_SMPTE_REL, 7);
    EXPECT_EQ(smpte_counter(), (Smpte{0, 1, 1, 5}));
    // Selects the second driver value, 7 frames.
    smpte_relative = true;
    EXPECT_EQ(smpte_counter(), (Smpte{0, 0, 0, 7}));
    smpte_relative = false;
    drv_set(DP_SYNC, 0);
}

} // namespace
} // namespace quavero::test
