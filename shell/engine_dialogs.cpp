/*
 * Carries out the menu commands that move the song position and set playback, metronome, channel
 * filter and time display options. An option dialog copies the current settings into 16-bit
 * locals, points a table of DialogItem rows at them and runs it. The locals become settings again
 * only when the result is 1, so a cancelled dialog changes nothing. The option dialogs then
 * announce a header change, after the new values are in place. The position dialogs use the same
 * tables but hand the entry to a locate function and return its answer.
 */
#include "shell/engine_dialogs.h"

#include <optional>

#include "driver/driver.h"
#include "edit/regions.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "shell/table_dialog.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/timebase.h"

namespace quavero {

namespace {

std::int16_t flag(bool b) { return b ? 1 : 0; }

// The three fields of a bar:beat:tick time in the first meter's ranges.
struct TimeFields {
    // Separate 16-bit members, because each number field of a dialog works through its own
    // pointer. The object must therefore outlive the dialog run that holds these addresses.
    std::int16_t bar, beat, tick;
    explicit TimeFields(const BarBeatTick& p)
        : bar(static_cast<std::int16_t>(p.bar)), beat(static_cast<std::int16_t>(p.beat)),
          tick(static_cast<std::int16_t>(p.tick)) {}
    BarBeatTick value() const {
        return BarBeatTick{static_cast<std::uint32_t>(bar), static_cast<std::uint16_t>(beat),
                           static_cast<std::uint16_t>(tick)};
    }
};

// The limits of the beat and tick fields come from the first meter alone, also when the song
// changes meter later. With 3 beats in that meter the beat field runs 1..3.
std::int16_t first_beats() { return static_cast<std::int16_t>(meter_map[0].beats); }
// Ticks count from 0, so a beat of 240 ticks would allow 0..239.
std::int16_t last_tick() { return static_cast<std::int16_t>(beat_length(meter_map[0].value) - 1); }

void header_changed() { notify_song_changed(SongChange{ChangeKind::Header}); }

} // namespace

int CmdGotoStart() {
    if (sequencer_running()) return 0;
    engine_cue_start();
    return 1;
}
int CmdGotoEnd() { return locate_song_end(); }
int CmdNextMeasure() { return locate_next_measure(); }
int CmdPreviousMeasure() { return locate_previous_measure(); }

int CmdGotoPosition(QWidget* owner) {
    if (sequencer_running()) return 0;
    // The fields start at the song's first position, not at the current one; bars and beats count
    // from 1, ticks from 0.
    TimeFields f(BarBeatTick{1, 1, 0});
    // A row gives the control's id, its kind, the variable and the lowest and highest value. The
    // spin rows hold no variable; two of them follow each number field.
    const DialogItem items[] = {
        {101, 1, DI_INT, &f.bar, 1, 999, 0, nullptr},
        {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {104, 1, DI_INT, &f.beat, 1, first_beats(), 0, nullptr},
        {105, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {106, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {107, 1, DI_INT, &f.tick, 0, last_tick(), 0, nullptr},
        {108, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {109, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("POSITION", items), owner) != 1) return 0;
    return locate_position(f.value());
}

int CmdGotoTime(QWidget* owner) {
    if (sequencer_running()) return 0;
    std::int16_t h = 0, m = 0, s = 0, fr = 0;
    // The highest frame depends on the rate in force when the table is built: at 30 frames a
    // second the field takes 0..29.
    const DialogItem items[] = {
        {101, 1, DI_INT, &h, 0, 23, 0, nullptr},
        {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {104, 1, DI_INT, &m, 0, 59, 0, nullptr},
        {105, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {106, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {107, 1, DI_INT, &s, 0, 59, 0, nullptr},
        {108, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {109, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {110, 1, DI_INT, &fr, 0, static_cast<std::int16_t>(smpte_rate() - 1), 0, nullptr},
        {111, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {112, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("TIME", items), owner) != 1) return 0;
    return locate_time(Smpte{h, m, s, fr});
}

int CmdMetronome(QWidget* owner) {
    const MetronomeOptions o = metronome_options();
    std::int16_t accent = flag(o.accent), record = flag(o.record), play = flag(o.play);
    // The setting is 1 or 2, the radio pair counts 0 or 1: 2 becomes 1 here and 2 again after OK.
    // Another value shows as the first button and is stored as 1.
    std::int16_t output = static_cast<std::int16_t>(o.output == 2 ? 1 : 0);
    // A lead-in count outside 0..99 would not fit its field, so it starts as 0 instead.
    std::int16_t beats = static_cast<std::int16_t>(o.leadin_beats >= 0 && o.leadin_beats <= 99 ? o.leadin_beats : 0);
    std::int16_t lead_record = flag(o.leadin_record), lead_play = flag(o.leadin_play);
    const DialogItem items[] = {
        {101, 1, DI_CHECK, &accent, 0, 1, 0, nullptr},
        {102, 1, DI_CHECK, &record, 0, 1, 0, nullptr},
        {103, 1, DI_CHECK, &play, 0, 1, 0, nullptr},
        {104, 1, DI_RADIO, &output, 104, 105, 0, nullptr},
        {105, 1, DI_RADIO, &output, 104, 105, 0, nullptr},
        {106, 1, DI_INT, &beats, 0, 99, 0, nullptr},
        {107, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {108, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {109, 1, DI_CHECK, &lead_record, 0, 1, 0, nullptr},
        {110, 1, DI_CHECK, &lead_play, 0, 1, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("METRONOME", items), owner) != 1) return 0;
    MetronomeOptions n;
    n.accent = accent != 0;
    n.record = record != 0;
    n.play = play != 0;
    n.output = output == 1 ? 2 : 1;
    n.leadin_beats = beats;
    n.leadin_record = lead_record != 0;
    n.leadin_play = lead_play != 0;
    // The values can still be refused after OK; then nothing is announced and the caller gets 0,
    // as on Cancel.
    if (!apply_metronome_options(n)) return 0;
    header_changed();
    return 1;
}

int CmdControls(QWidget* owner) {
    // Stays empty without a region, so the first region is read only when there is one.
    // control_options receives it either way.
    std::optional<Region> marked;
    if (num_regions > 0) marked = Region{first_region_start(), first_region_end()};
    const ControlOptions o = control_options(marked);
    std::int16_t chase = flag(o.chase), zero = flag(o.zero), programs = flag(o.programs), volume = flag(o.volume),
                 pan = flag(o.pan), start_on = flag(o.start_enabled), stop_on = flag(o.stop_enabled),
                 rewind = flag(o.auto_rewind), punch_on = flag(o.punch_enabled);
    TimeFields start(o.start), stop(o.stop), in(o.punch_in), out(o.punch_out);
    // One pair of limits serves all four times, since each is bounded by the first meter.
    const std::int16_t beats = first_beats(), tick = last_tick();
    const DialogItem items[] = {
        {101, 1, DI_CHECK, &chase, 0, 1, 0, nullptr},
        {102, 1, DI_CHECK, &zero, 0, 1, 0, nullptr},
        {103, 1, DI_CHECK, &programs, 0, 1, 0, nullptr},
        {104, 1, DI_CHECK, &volume, 0, 1, 0, nullptr},
        {105, 1, DI_CHECK, &pan, 0, 1, 0, nullptr},
        {110, 1, DI_CHECK, &start_on, 0, 1, 0, nullptr},
        {111, 1, DI_INT, &start.bar, 1, 999, 0, nullptr},
        {112, 1, DI_INT, &start.beat, 1, beats, 0, nullptr},
        {113, 1, DI_INT, &start.tick, 0, tick, 0, nullptr},
        {120, 1, DI_CHECK, &stop_on, 0, 1, 0, nullptr},
        {121, 1, DI_INT, &stop.bar, 1, 999, 0, nullptr},
        {122, 1, DI_INT, &stop.beat, 1, beats, 0, nullptr},
        {123, 1, DI_INT, &stop.tick, 0, tick, 0, nullptr},
        {130, 1, DI_CHECK, &rewind, 0, 1, 0, nullptr},
        {140, 1, DI_CHECK, &punch_on, 0, 1, 0, nullptr},
        {141, 1, DI_INT, &in.bar, 1, 999, 0, nullptr},
        {142, 1, DI_INT, &in.beat, 1, beats, 0, nullptr},
        {143, 1, DI_INT, &in.tick, 0, tick, 0, nullptr},
        {151, 1, DI_INT, &out.bar, 1, 999, 0, nullptr},
        {152, 1, DI_INT, &out.beat, 1, beats, 0, nullptr},
        {153, 1, DI_INT, &out.tick, 0, tick, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("CONTROLS", items), owner) != 1) return 0;
    ControlOptions n;
    n.chase = chase != 0;
    n.zero = zero != 0;
    n.programs = programs != 0;
    n.volume = volume != 0;
    n.pan = pan != 0;
    n.start_enabled = start_on != 0;
    n.start = start.value();
    n.stop_enabled = stop_on != 0;
    n.stop = stop.value();
    n.auto_rewind = rewind != 0;
    n.punch_enabled = punch_on != 0;
    n.punch_in = in.value();
    n.punch_out = out.value();
    if (!apply_control_options(n)) return 0;
    header_changed();
    return 1;
}

int CmdChannelFilter(QWidget* owner) {
    // The rows hold pointers into this array, so it has to live until the dialog has closed.
    std::int16_t on[16];
    DialogItem items[16];
    for (int i = 0; i < 16; ++i) {
        on[i] = flag(song_header.chan_filter[i] != 0);
        items[i] = DialogItem{static_cast<std::uint16_t>(101 + i), 1, DI_CHECK, &on[i], 0, 1, 0, nullptr};
    }
    if (RunTableDialog(MakeDialogTable("CHANFILTER", items), owner) != 1) return 0;
    bool flags[16];
    for (int i = 0; i < 16; ++i) flags[i] = on[i] != 0;
    set_channel_filter(flags);
    header_changed();
    return 1;
}

int CmdSmpteDisplay(QWidget* owner) {
    // The first button stands for relative time, so the flag is inverted on the way in and
    // compared with 0 on the way out.
    std::int16_t format = static_cast<std::int16_t>(smpte_relative ? 0 : 1);
    // The variable counts from 0 within its group: option 2 is the button 105. A stored option
    // outside 0..2 starts as the first button.
    std::int16_t rate = static_cast<std::int16_t>(smpte_option >= 0 && smpte_option <= 2 ? smpte_option : 0);
    const DialogItem items[] = {
        {101, 1, DI_RADIO, &format, 101, 102, 0, nullptr},
        {102, 1, DI_RADIO, &format, 101, 102, 0, nullptr},
        {103, 1, DI_RADIO, &rate, 103, 105, 0, nullptr},
        {104, 1, DI_RADIO, &rate, 103, 105, 0, nullptr},
        {105, 1, DI_RADIO, &rate, 103, 105, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("SMPTE", items), owner) != 1) return 0;
    smpte_relative = format == 0;
    smpte_option = rate;
    header_changed(); // the counters redraw
    return 1;
}

// The toggle comes first and its result is kept, so the listeners are told after the change and
// the menu gets the state it produced.
bool CmdMidiEcho() {
    const bool on = toggle_midi_echo();
    header_changed();
    return on;
}
bool CmdOverdub() {
    const bool on = toggle_overdub();
    header_changed();
    return on;
}
bool CmdRecordTempo() {
    const bool on = toggle_record_tempo();
    header_changed();
    return on;
}
// These two only pass on the new state; no header change is sent from here.
bool CmdMultiTrackRecord() { return toggle_multi_track_record(); }
bool CmdDisablePlayback() { return toggle_disable_playback(); }

} // namespace quavero
