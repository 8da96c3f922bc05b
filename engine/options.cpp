/*
 * Moves the option dialogs' values between plain structs, the song header and the driver's
 * parameters. Each dialog reads a struct, edits it and hands it back to an apply function, which
 * checks the ranges before its first write, so a refused dialog changes nothing. Metronome values
 * go to the header and on to the driver, while the control options reach the header alone. The
 * toggles flip one setting each, kept in the header or in an engine global, and return the
 * resulting state.
 */
#include "engine/options.h"

#include "driver/driver.h"
#include "engine/engine.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"

namespace quavero {

bool smpte_relative = false;

MetronomeOptions metronome_options() {
    const SongHeader& h = song_header;
    MetronomeOptions o;
    o.accent = drv_get(DP_METRO_ACCENT) != 0;
    o.record = h.metro_record != 0;
    o.play = h.metro_play != 0;
    // Any driver value other than 2 reads as 1, so the struct passes the output check in
    // apply_metronome_options.
    o.output = drv_get(DP_METRO_OUTPUT) == 2 ? 2 : 1;
    o.leadin_beats = drv_get(DP_LEADIN_BEATS);
    o.leadin_record = h.leadin_record != 0;
    o.leadin_play = h.leadin_play != 0;
    return o;
}

int apply_metronome_options(const MetronomeOptions& o) {
    if (o.leadin_beats < 0 || o.leadin_beats > 99 || (o.output != 1 && o.output != 2)) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    SongHeader& h = song_header;
    h.metro_accent = o.accent;
    h.metro_record = o.record;
    h.metro_play = o.play;
    h.metro_output = static_cast<std::uint16_t>(o.output);
    drv_set(DP_METRO_ACCENT, h.metro_accent);
    drv_set(DP_METRO_OUTPUT, h.metro_output);
    // A running sequencer gets the new switch at once, from the record flag during a take and the
    // play flag otherwise. When stopped, nothing is sent here.
    if (sequencer_running()) drv_set(DP_METRO_ON, recording ? h.metro_record : h.metro_play);
    h.leadin_beats = static_cast<std::uint16_t>(o.leadin_beats);
    h.leadin_record = o.leadin_record;
    h.leadin_play = o.leadin_play;
    drv_set(DP_LEADIN_BEATS, h.leadin_beats);
    return 1;
}

namespace {

// The Controls dialog's check boxes and the header fields they set.
struct ControlFlag {
    bool ControlOptions::*option;
    std::uint16_t SongHeader::*field;
};
// Both directions loop over this table, so a new check box needs only a row here besides its two
// fields.
constexpr ControlFlag control_flags[] = {
    {&ControlOptions::chase, &SongHeader::chase_controllers}, {&ControlOptions::zero, &SongHeader::zero_controllers},
    {&ControlOptions::programs, &SongHeader::send_programs},  {&ControlOptions::volume, &SongHeader::send_volume},
    {&ControlOptions::pan, &SongHeader::send_pan},            {&ControlOptions::start_enabled, &SongHeader::start_enabled},
    {&ControlOptions::stop_enabled, &SongHeader::stop_enabled}, {&ControlOptions::auto_rewind, &SongHeader::auto_rewind},
    {&ControlOptions::punch_enabled, &SongHeader::punch_enabled},
};

} // namespace

bool time_fields_valid(const BarBeatTick& p) {
    const MeterRec& first = meter_map[0];
    return p.bar >= 1 && p.bar <= 999 && p.beat >= 1 && p.beat <= first.beats &&
           p.tick < beat_length(first.value);
}

// A time as the dialog's fields can hold it: a region open to the song's
// end, or a time from a file beyond bar 999, shows as the last position the
// fields accept, so OK passes their range check.
static BarBeatTick field_position(std::uint32_t tick) {
    const MeterRec& first = meter_map[0];
    const BarBeatTick last{999, first.beats, static_cast<std::uint16_t>(beat_length(first.value) - 1)};
    BarBeatTick p = ticks_to_bbt(tick);
    if (p.bar > 999) return last;
    // With a first meter of 4 beats, beat 6 of a later 6-beat bar shows as beat 4.
    if (p.beat > first.beats) p.beat = first.beats;
    if (p.tick >= beat_length(first.value)) p.tick = last.tick;
    return p;
}

ControlOptions control_options(const std::optional<Region>& marked) {
    const SongHeader& h = song_header;
    ControlOptions o;
    for (const auto& [option, field] : control_flags) o.*option = h.*field != 0;
    o.start = field_position(h.start_time);
    o.stop = field_position(h.stop_time);
    // Without a marked region the punch times stay as they are: presetting
    // them to tick 0 would make the next punch take drop every note.
    o.punch_in = field_position(marked ? marked->start : h.punch_in);
    o.punch_out = field_position(marked ? marked->end : h.punch_out);
    return o;
}

int apply_control_options(const ControlOptions& o) {
    for (const BarBeatTick* p : {&o.start, &o.stop, &o.punch_in, &o.punch_out})
        if (!time_fields_valid(*p)) {
            show_message(S_OUT_OF_RANGE);
            return 0;
        }
    SongHeader& h = song_header;
    for (const auto& [option, field] : control_flags) h.*field = o.*option ? 1 : 0;
    h.start_time = bbt_to_ticks(o.start);
    h.stop_time = bbt_to_ticks(o.stop);
    h.punch_in = bbt_to_ticks(o.punch_in);
    h.punch_out = bbt_to_ticks(o.punch_out);
    return 1;
}

// The recorder looks these flags up for each incoming message, so a change during a take counts
// from the next one. The first flag also decides whether sysex is kept.
void set_channel_filter(const bool (&on)[16]) {
    for (int i = 0; i < 16; ++i) song_header.chan_filter[i] = on[i] ? 1 : 0;
}

Smpte smpte_counter() {
    const int rate = smpte_rate();
    if (drv_get(DP_SYNC) == 2)
        return frames_to_smpte(static_cast<std::uint32_t>(drv_get(smpte_relative ? DP_SMPTE_REL : DP_SMPTE_ABS)), rate);
    return frames_to_smpte(ticks_to_frames(song_pos, rate), rate);
}

bool toggle_midi_echo() {
    // Flips the driver's current state, not the header's, so the two agree again afterwards even
    // if they had drifted apart.
    song_header.midi_echo = drv_get(DP_MIDI_ECHO) ? 0 : 1;
    drv_set(DP_MIDI_ECHO, song_header.midi_echo);
    return drv_get(DP_MIDI_ECHO) != 0;
}

// Read when a take is kept, so switching it while recording still decides between merging and
// replacing.
bool toggle_overdub() {
    song_header.overdub = song_header.overdub ? 0 : 1;
    return song_header.overdub != 0;
}

bool toggle_record_tempo() {
    // record_stop reports lack of memory when this flag is set but no tempo log is open; switching
    // it on in mid-take would raise that message falsely.
    if (!sequencer_running()) song_header.record_tempo = song_header.record_tempo ? 0 : 1;
    return song_header.record_tempo != 0;
}

bool toggle_multi_track_record() {
    multi_track_record = !multi_track_record;
    return multi_track_record;
}

bool toggle_disable_playback() {
    disable_playback = !disable_playback;
    request_recue();
    return disable_playback;
}

} // namespace quavero
