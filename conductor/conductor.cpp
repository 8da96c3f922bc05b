/*
 * Keeps the song's conductor, a time-ordered table of tempo, ramp, meter and beat records closed
 * by an end record, and edits the meter map from which the later meter records are derived. The
 * quiet helpers change the table without telling anyone; the editing functions then call
 * cond_publish, which passes the whole table to the hook or, inside a ConductorBatch, waits until
 * the batch ends. Ramps are derived data: cond_regen_ramps rebuilds them from the tempo points,
 * and cond_insert does not call it.
 */
#include "conductor/conductor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

CondBlock cond_block{COND_BLOCK_CAPACITY, 0, 0, {}, {}};
int cond_count = 0;
bool recording_now = false;
std::function<void(const CondEvent*, std::uint16_t)> on_conductor_changed;
std::function<void(std::uint16_t)> on_tempo_recorded;

namespace {

CondEvent* table() { return cond_block.records; }

// Keeps the two sizes in step: cond_count includes the end record, bytes_in_use does not. Four
// records give 3 x 7 = 21 bytes. n must be at least 1, or the byte count would wrap.
void set_count(int n) {
    cond_count = n;
    cond_block.bytes_in_use = static_cast<std::uint16_t>((n - 1) * 7);
}

// The literal insertion, without telling the driver: callers that insert many
// records publish once at the end.
int insert_quiet(std::uint32_t time, std::uint8_t type, std::uint16_t value) {
    if (cond_count >= COND_MAX) return 0;
    CondEvent* c = table();
    int i = 0;
    // Stops at the first later record, so a new one goes behind those of its own time.
    for (; i < cond_count && c[i].type != COND_END; ++i) {
        if (c[i].time > time) break;
        // A record of the same time and type stays as it is and the call still succeeds. Inserting
        // tempo 90 where tempo 120 stands leaves 120, so a caller that wants to replace a value
        // must remove the old record first.
        if (c[i].time == time && c[i].type == type) return 1;
    }
    if (i >= cond_count) {
        report_check("x != 0", "conduct", __LINE__);
        return 0;
    }
    std::memmove(c + i + 1, c + i, sizeof(CondEvent) * static_cast<std::size_t>(cond_count - i));
    c[i] = CondEvent{type, time, value};
    // When the new record becomes the last one, the end record moves to its time.
    if (c[i + 1].type == COND_END) c[i + 1].time = time;
    set_count(cond_count + 1);
    return 1;
}

// Closes the gaps in place and keeps the order. The end record stays whatever the predicate says.
template <typename Pred> void remove_if_quiet(Pred drop) {
    CondEvent* c = table();
    int out = 0;
    for (int i = 0; i < cond_count; ++i)
        if (c[i].type == COND_END || !drop(c[i])) c[out++] = c[i];
    set_count(out);
}

// The ramp records between two tempo points, in time order, as the literal
// step-by-step generation finds them.
void ramps_between(const CondEvent& a, const CondEvent& b, std::vector<CondEvent>& out) {
    const std::uint32_t span = b.time - a.time;
    const std::int32_t delta = static_cast<std::int32_t>(b.value) - static_cast<std::int32_t>(a.value);
    if (delta == 0) return; // the integer tempo never changes
    const std::uint32_t min_step = RESOLUTION / 8;
    // Half the ticks per unit of tempo: 1920 ticks for a rise of 4 give 240, if that is not below
    // min_step. A falling tempo makes x negative and so takes min_step.
    const std::int32_t x = static_cast<std::int32_t>(span) / delta / 2;
    const std::uint32_t step = x >= static_cast<std::int32_t>(min_step) ? static_cast<std::uint32_t>(x) : min_step;
    const double steps = static_cast<double>(span) / static_cast<double>(step);
    const double increment = steps == 0 ? 0.0 : delta / steps;
    if (increment == 0.0) return;
    double current = a.value, last = a.value;
    // The 64-bit counter cannot wrap when b.time is near the top of the 32-bit range.
    for (std::uint64_t w = a.time; w < b.time; w += step) {
        // Only a change of the whole number makes a record. From 120 to 124 over 1920 ticks in
        // steps of 240, the tempo grows by 0.5 a step, giving 121, 122 and 123 at 480, 960 and
        // 1440 ticks after a.
        if (w != 0 && static_cast<long>(current) != static_cast<long>(last)) {
            last = current;
            out.push_back(CondEvent{COND_RAMP, static_cast<std::uint32_t>(w),
                                    static_cast<std::uint16_t>(static_cast<long>(current))});
        }
        current += increment;
    }
}

} // namespace

namespace {
int batch_depth = 0;
bool batch_dirty = false;
} // namespace

// Batches may nest; only the depth is counted.
ConductorBatch::ConductorBatch() { ++batch_depth; }

// The outermost batch publishes once, and only if something asked for it meanwhile. The depth is
// already 0 here, so cond_publish goes through.
ConductorBatch::~ConductorBatch() {
    if (--batch_depth == 0 && batch_dirty) {
        batch_dirty = false;
        cond_publish();
    }
}

void cond_publish() {
    if (batch_depth > 0) {
        batch_dirty = true;
        return;
    }
    // The hook may be unset, and calling an empty std::function throws. The count passed includes
    // the end record.
    if (on_conductor_changed) on_conductor_changed(table(), static_cast<std::uint16_t>(cond_count));
    notify_song_changed(SongChange{ChangeKind::Conductor});
}

// Discards the whole table and builds the smallest complete one from the song header: tempo, meter
// and beat at tick 0, then the end.
void cond_init() {
    CondEvent* c = table();
    c[0] = CondEvent{COND_TEMPO, 0, song_header.tempo};
    c[1] = CondEvent{COND_METER, 0, song_header.meter_beats};
    c[2] = CondEvent{COND_BEAT, 0, beat_length(song_header.meter_beat_len)};
    c[3] = CondEvent{COND_END, 0, 0};
    set_count(4);
    cond_publish();
}

void cond_replace(const CondEvent* records, int count) {
    // At least one record is copied even for a count of 0, so the pointer must be valid. The end
    // record has to be among the records, as none is added here.
    count = std::clamp(count, 1, COND_MAX);
    // memmove: the records may be the table itself.
    std::memmove(table(), records, sizeof(CondEvent) * static_cast<std::size_t>(count));
    set_count(count);
    cond_publish();
}

// Returns 0 when the table is full or has no place for the record, and 1 for a duplicate. It
// publishes in each case.
int cond_insert(std::uint32_t time, std::uint8_t type, std::uint16_t value) {
    int r = insert_quiet(time, type, value);
    cond_publish();
    return r;
}

// The pointer must come from the table itself. Later records move down one place, so afterwards it
// refers to the record that followed. The end record is never deleted.
void cond_delete_at(CondEvent* rec) {
    CondEvent* c = table();
    const int i = static_cast<int>(rec - c);
    if (i < 0 || i >= cond_count - 1 || rec->type == COND_END) return;
    std::memmove(c + i, c + i + 1, sizeof(CondEvent) * static_cast<std::size_t>(cond_count - i - 1));
    set_count(cond_count - 1);
    cond_publish();
}

void cond_delete_match(std::uint32_t time, std::uint8_t type, std::uint16_t value) {
    CondEvent* c = table();
    for (int i = 0; i < cond_count - 1; ++i)
        if (c[i].time == time && c[i].type == type && c[i].value == value) {
            cond_delete_at(&c[i]);
            return;
        }
}

// Both ends of the range are included.
void cond_delete_range(std::uint8_t type, std::uint32_t from, std::uint32_t to) {
    remove_if_quiet([&](const CondEvent& r) { return r.type == type && r.time >= from && r.time <= to; });
    cond_publish();
}

std::uint16_t cond_first_tempo() {
    const CondEvent* c = table();
    for (int i = 0; i < cond_count; ++i)
        if (c[i].type == COND_TEMPO) return c[i].value;
    return 0;
}

// The last tempo or ramp at or before the tick counts. With 120 at tick 0 and a ramp to 121 at
// 480, tick 479 gives 120 and tick 480 gives 121.
std::uint16_t tempo_at(std::uint32_t tick) {
    const CondEvent* c = table();
    std::uint16_t t = 0;
    for (int i = 0; i < cond_count && c[i].type != COND_END && c[i].time <= tick; ++i)
        if (c[i].type == COND_TEMPO || c[i].type == COND_RAMP) t = c[i].value;
    // Before the first tempo point that point's value applies, and without any the header's does.
    if (t == 0) t = cond_first_tempo();
    return t ? t : song_header.tempo;
}

void cond_set_initial_tempo(std::uint16_t tempo) {
    if (recording_now) return;
    // The old record must go first, because insert_quiet would keep it and drop the new value.
    remove_if_quiet([](const CondEvent& r) { return r.type == COND_TEMPO && r.time == 0; });
    insert_quiet(0, COND_TEMPO, tempo);
    // The ramp to the next tempo point starts from this value. The call also publishes the change.
    cond_regen_ramps();
}

// Changes the tick-0 records in place and inserts none if they are absent. The beat record holds a
// length, so the note value is converted.
void cond_set_first_meter(std::uint16_t beats, std::uint16_t value) {
    if (recording_now) return;
    CondEvent* c = table();
    for (int i = 0; i < cond_count && c[i].time == 0 && c[i].type != COND_END; ++i) {
        if (c[i].type == COND_METER) c[i].value = beats;
        if (c[i].type == COND_BEAT) c[i].value = beat_length(value);
    }
    cond_publish();
}

int cond_regen_ramps() {
    // One pass instead of one shifting insertion per ramp: the ramps of a pair
    // lie strictly between its two tempo points and come out in time order,
    // and each goes after every record of its time or earlier, where the
    // literal insertion puts it. When the table fills, the literal generation
    // stops at the first ramp that does not fit, so a prefix is kept.
    remove_if_quiet([](const CondEvent& r) { return r.type == COND_RAMP; });
    CondEvent* c = table();
    std::vector<CondEvent> ramps;
    int prev = -1;
    for (int i = 0; i < cond_count && c[i].type != COND_END; ++i) {
        if (c[i].type != COND_TEMPO) continue;
        if (prev >= 0) ramps_between(c[prev], c[i], ramps);
        prev = i;
    }
    int result = 1;
    // The free places are counted after the old ramps are gone.
    const std::size_t room = static_cast<std::size_t>(COND_MAX - cond_count);
    if (ramps.size() > room) {
        ramps.resize(room);
        result = 0;
    }
    if (!ramps.empty()) {
        std::vector<CondEvent> merged;
        merged.reserve(static_cast<std::size_t>(cond_count) + ramps.size());
        std::size_t r = 0;
        for (int i = 0; i < cond_count; ++i) {
            // Ramps go in only before a strictly later record, so at equal times the existing
            // record comes first. Ramps still waiting at the end record are placed before it.
            while (r < ramps.size() && (c[i].type == COND_END || c[i].time > ramps[r].time))
                merged.push_back(ramps[r++]);
            merged.push_back(c[i]);
        }
        // Fits, because the ramps were cut to the free room above.
        std::memcpy(c, merged.data(), sizeof(CondEvent) * merged.size());
        set_count(static_cast<int>(merged.size()));
    }
    cond_publish();
    return result;
}

// A tempo outside the header's limits is ignored silently. This sets the header and the driver,
// not the conductor table.
void set_tempo(std::uint16_t tempo) {
    if (tempo < song_header.tempo_min || tempo > song_header.tempo_max) return;
    song_header.tempo = tempo;
    drv_set(DP_TEMPO, tempo);
    if (recording_now && song_header.record_tempo && on_tempo_recorded) on_tempo_recorded(tempo);
}

// Leaves the meter map and the conductor alone; meter_map_edit calls meter_map_reset_first after
// it for those. The header keeps the note value, while the driver gets the beat length.
void set_first_meter(std::uint16_t beats, std::uint16_t value) {
    song_header.meter_beats = beats;
    song_header.meter_beat_len = value;
    drv_set(DP_BEATS, beats);
    drv_set(DP_BEAT_LEN, beat_length(value));
}

static int sync_meter_records();

void meter_map_reset_first(std::uint16_t beats, std::uint16_t value) {
    meter_map[0] = MeterRec{1, beats, value};
    cond_set_first_meter(beats, value);
    // The later meters' bars start elsewhere now. While recording the
    // conductor is left alone, as for the tick-0 records.
    if (!recording_now && meter_count > 1) sync_meter_records();
    notify_song_changed(SongChange{ChangeKind::Meter});
}

void kill_tempo_map_now() {
    // Taken before the first change, so that the snapshot holds the old tempo map.
    take_undo_snapshot("Delete");
    // Read before the removal below, which takes away every tempo record.
    const std::uint16_t first = cond_first_tempo();
    remove_if_quiet([](const CondEvent& r) { return r.type == COND_RAMP || r.type == COND_TEMPO; });
    cond_set_initial_tempo(first ? first : song_header.tempo);
    mark_modified(SongChange{ChangeKind::Conductor});
}

int kill_tempo_map() {
    if (ask_message(S_KILL_TEMPO_WARNING, Buttons::YesNo, Icon::Error) != Answer::Yes) return 0;
    kill_tempo_map_now();
    return 1;
}

// The meter records of every later meter stand at the first tick of their
// bar. A change to one meter moves the first ticks of all later bars, so the
// conductor's later meter records are rebuilt from the map after each change:
// the driver then counts bars exactly as the bar arithmetic does.
static int sync_meter_records() {
    // Tick-0 records stay, since cond_set_first_meter looks after them.
    remove_if_quiet([](const CondEvent& r) {
        return (r.type == COND_METER || r.type == COND_BEAT) && r.time != 0;
    });
    int ok = 1;
    // Starts at 1 because entry 0 is the tick-0 meter. With bars of 1920 ticks, a meter at bar 3
    // goes to tick 3840.
    for (int i = 1; i < meter_count; ++i) {
        const std::uint32_t t = bar_start(meter_map[i].bar);
        if (!insert_quiet(t, COND_METER, meter_map[i].beats) ||
            !insert_quiet(t, COND_BEAT, beat_length(meter_map[i].value)))
            ok = 0;
    }
    cond_publish();
    notify_song_changed(SongChange{ChangeKind::Meter});
    // Shown once after the loop, however many records did not fit.
    if (!ok) show_message(S_CONDUCTOR_FULL);
    return ok;
}

// The last test accepts powers of two: 8 & 7 is 0, but 6 & 5 is 4. Zero would pass it too, hence
// the lower limit.
static bool valid_meter(std::uint16_t beats, std::uint16_t value) {
    return beats >= 1 && beats <= 32 && value >= 1 && value <= 32 && (value & (value - 1)) == 0;
}

// Bar 1 is refused because entry 0 holds it. The map stays sorted by bar with one meter per bar,
// and each refusal shows its own message.
int meter_map_add(std::uint16_t bar, std::uint16_t beats, std::uint16_t value) {
    if (meter_count >= METER_MAX) {
        show_message(S_MAP_IS_FULL);
        return 0;
    }
    if (bar < 2 || bar > 999 || !valid_meter(beats, value)) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    int at = 0;
    while (at < meter_count && meter_map[at].bar < bar) ++at;
    if (at < meter_count && meter_map[at].bar == bar) {
        show_message(S_BAR_DEFINED);
        return 0;
    }
    std::memmove(meter_map + at + 1, meter_map + at, sizeof(MeterRec) * static_cast<std::size_t>(meter_count - at));
    meter_map[at] = MeterRec{bar, beats, value};
    ++meter_count;
    sync_meter_records();
    return 1;
}

// Entry 0 takes another path because its meter is also kept in the header and the driver. Invalid
// input returns 0 without a message.
int meter_map_edit(int index, std::uint16_t beats, std::uint16_t value) {
    if (index < 0 || index >= meter_count || !valid_meter(beats, value)) return 0;
    if (index == 0) {
        set_first_meter(beats, value);
        meter_map_reset_first(beats, value);
        return 1;
    }
    meter_map[index].beats = beats;
    meter_map[index].value = value;
    sync_meter_records();
    return 1;
}

// Entry 0 cannot be deleted, so the song keeps a first meter.
int meter_map_delete(int index) {
    if (index <= 0 || index >= meter_count) return 0;
    std::memmove(meter_map + index, meter_map + index + 1,
                 sizeof(MeterRec) * static_cast<std::size_t>(meter_count - index - 1));
    --meter_count;
    sync_meter_records();
    return 1;
}

void meter_map_new() {
    // Entry 0 stays as it is. With a count of 1 the sync removes the later meter records and
    // inserts none.
    meter_count = 1;
    sync_meter_records();
}

} // namespace quavero
