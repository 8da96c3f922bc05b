#include "engine/recorder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "conductor/conductor.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

struct TakeBlock {
    Event events[TAKE_BLOCK_EVENTS];
    std::uint16_t count = 0;
};

std::vector<std::unique_ptr<TakeBlock>> take;
std::uint32_t take_total = 0; // counted events in all blocks
bool take_stopped = false;    // a block could not be had, or the take is at its limit

// The sysex message being built from the input ring.
struct OpenSysex {
    bool open = false;
    bool keep = false;        // counted by the channel filter
    std::uint16_t first = 0;  // chain head (0 while no data)
    std::uint16_t last = 0;
    std::size_t block = 0, slot = 0;
    bool failed = false;
};
OpenSysex sysex_in;
// Input bytes read from the ring but not yet a whole message.
std::vector<std::uint8_t> input_carry;

std::vector<CondEvent> tempo_log;
bool tempo_log_open = false;
// The driver's count of lost input when the take began.
std::uint64_t input_lost_at_begin = 0;

int fail_countdown = 0;
bool allocation_fails() {
    if (fail_countdown > 0 && --fail_countdown == 0) return true;
    return false;
}

// Room for the take under the per-track limit: the merged or installed track
// holds at most MAX_EVENTS, the end marker included.
constexpr std::uint32_t TAKE_LIMIT = MAX_EVENTS - 1;

TakeBlock* new_block() {
    if (allocation_fails()) return nullptr;
    auto* b = new (std::nothrow) TakeBlock{};
    if (!b) return nullptr;
    take.emplace_back(b);
    return b;
}

void free_take_sysex() {
    for (auto& b : take)
        for (int i = 0; i < b->count; ++i)
            if (is_sysex(b->events[i])) free_sysex(sysex_handle_of(b->events[i]));
}

void free_take() {
    input_carry.clear();
    take.clear();
    take_total = 0;
    take_stopped = false;
    sysex_in = OpenSysex{};
}

// The next free slot of the take, or nullptr when it cannot grow. A slot
// written and then not counted is reused by the next message.
Event* free_slot() {
    if (take.empty() || take_stopped) return nullptr;
    if (take.back()->count >= TAKE_BLOCK_EVENTS) {
        if (!new_block()) {
            take_stopped = true;
            return nullptr;
        }
    }
    return &take.back()->events[take.back()->count];
}

// Counts the event just written into the free slot.
void count_slot() {
    ++take.back()->count;
    ++take_total;
    if (take_total >= TAKE_LIMIT) {
        take_stopped = true;
        show_message(S_TOO_MANY_EVENTS);
    }
}

bool channel_recorded(std::uint8_t status) {
    return song_header.chan_filter[status & 0x0F] != 0;
}

void append_sysex_byte(std::uint8_t b) {
    OpenSysex& s = sysex_in;
    if (!s.keep || s.failed) return;
    SysexBlock* last = s.last ? sysex_block(s.last) : nullptr;
    if (!last || last->count >= SYSEX_BLOCK_DATA) {
        const std::uint16_t h = sysex_alloc_block();
        if (!h) {
            s.failed = true;
            show_out_of_memory();
            return;
        }
        if (last)
            last->next = h;
        else {
            s.first = h;
            set_sysex_handle(take[s.block]->events[s.slot], h);
        }
        s.last = h;
        last = sysex_block(h);
    }
    last->data[last->count++] = b;
}

int data_bytes(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: return 0;
    }
}

void pass_to_window(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    if (!engine_hooks.input_command) return;
    switch (status & 0xF0) {
    case 0x90:
        if (d2 > 0) {
            engine_hooks.input_command(CMD_INPUT_NOTE_ON, d1 * 256 + d2);
            return;
        }
        [[fallthrough]];
    case 0x80:
        engine_hooks.input_command(CMD_INPUT_NOTE_OFF, d1 * 256 + d2);
        return;
    case 0xB0: engine_hooks.input_command(CMD_INPUT_CONTROLLER, d1); return;
    case 0xC0: engine_hooks.input_command(CMD_INPUT_PROGRAM, d1); return;
    default: return;
    }
}

void take_message(std::uint8_t status, std::uint32_t time, std::uint8_t d1, std::uint8_t d2) {
    Event* slot = free_slot();
    if (!slot) return;
    *slot = Event{status, time, d1, d2, 0};
    if (channel_recorded(status)) count_slot();
}

void open_sysex(std::uint32_t time) {
    sysex_in = OpenSysex{};
    Event* slot = free_slot();
    if (!slot) return;
    *slot = Event{SYSEX, time, 0, 0, 0};
    sysex_in.open = true;
    // Sysex counts as channel 1 for the filter.
    sysex_in.keep = song_header.chan_filter[0] != 0;
    sysex_in.block = take.size() - 1;
    sysex_in.slot = take.back()->count;
    if (sysex_in.keep) count_slot();
}


} // namespace

void record_fail_allocation_after(int n) { fail_countdown = n; }

std::uint32_t take_event_count() { return take_total; }

void record_clear() {
    free_take_sysex();
    free_take();
    tempo_log.clear();
    tempo_log_open = false;
    recording = false;
    recording_now = false;
    record_track = -1;
    paused = false;
}

int record_begin(int trk) {
    free_take_sysex();
    free_take();
    if (!new_block()) {
        show_out_of_memory();
        return 0;
    }
    recording = true;
    recording_now = true;
    record_track = trk;
    drv_ring_reset(seq_input_ring());
    input_carry.clear();
    input_lost_at_begin = drv_input_lost();
    on_tempo_recorded = [](std::uint16_t tempo) {
        if (tempo_log_open && tempo_log.size() < TEMPO_LOG_MAX)
            tempo_log.push_back(CondEvent{COND_TEMPO, song_pos, tempo});
    };
    return 1;
}

void record_open_tempo_log() {
    tempo_log.clear();
    tempo_log_open = false;
    if (!song_header.record_tempo || !tempo_map_accepted) return;
    if (allocation_fails()) {
        song_header.record_tempo = 0;
        show_out_of_memory();
        return;
    }
    tempo_log.reserve(TEMPO_LOG_MAX);
    tempo_log_open = true;
}

void record_event(const Event& e) {
    if (!recording || is_data_end(e)) return;
    Event* slot = free_slot();
    if (!slot) return;
    *slot = e;
    count_slot();
}

void record_input() {
    std::uint8_t* ring = seq_input_ring();
    if (!ring) return;
    std::uint8_t buf[INPUT_RING_CAPACITY];
    for (std::size_t n; (n = drv_ring_read(ring, buf, sizeof buf)) > 0;) input_carry.insert(input_carry.end(), buf, buf + n);
    std::size_t at = 0;
    const std::size_t size = input_carry.size();
    while (at < size) {
        const std::uint8_t status = input_carry[at];
        if (status < 0x80) {
            // Data of a sysex message, possibly continued from an earlier read.
            if (recording && sysex_in.open) append_sysex_byte(status);
            ++at;
            continue;
        }
        sysex_in.open = false;
        if (status == 0xF7) { // the end of a sysex message
            ++at;
            continue;
        }
        const std::size_t n = status == SYSEX ? 0 : static_cast<std::size_t>(data_bytes(status));
        if (size - at < 5 + n) break; // the rest is not written yet
        std::uint32_t time = 0;
        for (int i = 0; i < 4; ++i) time |= std::uint32_t{input_carry[at + 1 + static_cast<std::size_t>(i)]} << (8 * i);
        const std::uint8_t d1 = n > 0 ? input_carry[at + 5] : 0;
        const std::uint8_t d2 = n > 1 ? input_carry[at + 6] : 0;
        at += 5 + n;
        if (!recording) {
            pass_to_window(status, d1, d2);
            continue;
        }
        if (status == SYSEX)
            open_sysex(time);
        else if (status < 0xF0)
            take_message(status, time, d1, d2);
        // Other system messages (clock, start, stop) are not song data; 0xFC
        // would even end the track.
    }
    input_carry.erase(input_carry.begin(), input_carry.begin() + static_cast<std::ptrdiff_t>(at));
}

void record_stop() {
    if (!recording || paused) return;
    recording = false;
    recording_now = false;
    sysex_in.open = false;
    // The end marker always finds a place: the limit keeps one free.
    take_stopped = false;
    if (Event* slot = free_slot()) {
        *slot = Event{DATA_END, song_pos, 0, 0, 0};
        ++take.back()->count;
        ++take_total;
    }
    // Said before the question, so that the answer can take it into account.
    if (const std::uint64_t lost = drv_input_lost() - input_lost_at_begin; lost > 0)
        show_message_text(S_INPUT_LOST, format_text(load_string(S_INPUT_LOST), static_cast<unsigned long>(lost)),
                          Icon::Warning);
    bool keep = false;
    if (!take.empty() && take.front()->count >= 2) {
        Message m;
        m.number = S_SAVE_RECORDING;
        m.text = load_string(S_SAVE_RECORDING);
        m.title = load_string(S_PRODUCT_NAME);
        m.icon = Icon::Question;
        m.system_modal = true;
        keep = message_sink().ask(m, Buttons::YesNo) == Answer::Yes;
    }
    record_finish(keep);
    if (keep) mark_modified();
    if (keep && !tempo_log.empty()) {
        ConductorBatch batch;
        for (const CondEvent& c : tempo_log) cond_insert(c.time, c.type, c.value);
    }
    if (song_header.record_tempo && tempo_map_accepted && !tempo_log_open) show_out_of_memory();
    tempo_log.clear();
    tempo_log_open = false;
    on_tempo_recorded = nullptr;
    if (engine_hooks.refresh_views) engine_hooks.refresh_views();
}

ClosedTake close_take(Event* ev, std::uint32_t count, std::uint32_t capacity) {
    ClosedTake r{ev, count};
    if (count == 0) return r;
    // Inputs and sources whose stamps go back (two inputs of one cycle, a
    // late source) lose nothing: the take is put in time order, messages of
    // one time in the order they came.
    const std::uint32_t end = count - 1; // the end marker's place
    std::stable_sort(ev, ev + end, [](const Event& a, const Event& b) { return a.time < b.time; });
    std::uint32_t latest = 0;
    static int open_notes[16][128];
    for (auto& ch : open_notes)
        for (int& k : ch) k = 0;
    for (std::uint32_t i = 0; i <= end; ++i) {
        latest = std::max<std::uint32_t>(latest, +ev[i].time);
        if (is_note_on(ev[i]))
            ++open_notes[channel_of(ev[i])][ev[i].data1 & 0x7F];
        else if (is_note_off(ev[i]))
            --open_notes[channel_of(ev[i])][ev[i].data1 & 0x7F];
    }
    const BarBeatTick at = ticks_to_bbt(latest);
    const std::uint32_t close_tick = bbt_to_ticks({at.bar + 1, 1, 0}) - 1;
    std::uint32_t k = end; // the end marker's place
    int added = 0;
    bool too_many = false;
    for (int ch = 0; ch < 16 && !too_many; ++ch)
        for (int key = 0; key < 128 && !too_many; ++key)
            for (int n = open_notes[ch][key]; n > 0; --n) {
                if (added >= 100 || k + 1 >= capacity || k + 1 >= MAX_EVENTS) {
                    too_many = true;
                    break;
                }
                ev[k++] = Event{static_cast<std::uint8_t>(0x90 | ch), close_tick, static_cast<std::uint8_t>(key), 0, 0};
                ++added;
            }
    if (too_many)
        show_message_text(S_HANGING_NOTES, load_string(S_HANGING_NOTES)); // longer than a plain message box text
    else if (added > 0)
        show_message_text(S_NOTES_TRUNCATED, load_string(S_NOTES_TRUNCATED));
    ev[k] = Event{DATA_END, std::max(close_tick, latest), 0, 0, 0};
    r.count = k + 1;
    return r;
}

namespace {

// Frees the chains of sysex events of `from` that `kept` does not hold.
void free_dropped_sysex(const Event* from, std::uint32_t n, const std::unordered_set<std::uint16_t>& kept) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (is_sysex(from[i]) && !kept.count(sysex_handle_of(from[i]))) free_sysex(sysex_handle_of(from[i]));
}

std::unordered_set<std::uint16_t> sysex_handles(const Event* ev, std::uint32_t n) {
    std::unordered_set<std::uint16_t> s;
    for (std::uint32_t i = 0; i < n; ++i)
        if (is_sysex(ev[i]) && sysex_handle_of(ev[i])) s.insert(sysex_handle_of(ev[i]));
    return s;
}

// Cuts an array to the per-track limit, keeping its end marker.
std::uint32_t limit_count(Event* ev, std::uint32_t n) {
    if (n <= MAX_EVENTS) return n;
    show_message(S_TOO_MANY_EVENTS);
    const Event end = ev[n - 1];
    std::unordered_set<std::uint16_t> none;
    free_dropped_sysex(ev + MAX_EVENTS - 1, n - MAX_EVENTS, none);
    ev[MAX_EVENTS - 1] = end;
    return MAX_EVENTS;
}

// The tracks a Multi Track Record of the take fills: one per channel used.
int take_channels() {
    bool seen[16] = {};
    int n = 0;
    for (auto& b : take)
        for (int i = 0; i < b->count; ++i) {
            const Event& e = b->events[i];
            if (is_data_end(e)) continue;
            const int ch = is_sysex(e) ? 0 : channel_of(e);
            n += seen[ch] ? 0 : 1;
            seen[ch] = true;
        }
    return n;
}

// The snapshot holds the selected tracks' events: with Multi Track Record
// every track the take will fill is selected for it, so that Undo gives
// all of them back.
void snapshot_for_undo(int trk) {
    if (!multi_track_record) {
        take_undo_snapshot("Record");
        return;
    }
    std::uint8_t was[NUM_TRACKS];
    const int last = std::min(NUM_TRACKS, trk + take_channels());
    for (int t = 0; t < NUM_TRACKS; ++t) was[t] = track_records[t].selected;
    for (int t = trk; t < last; ++t) track_records[t].selected = 1;
    take_undo_snapshot("Record");
    for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = was[t];
}

void keep_take() {
    const int trk = record_track;
    snapshot_for_undo(trk);
    std::uint32_t count = 0;
    for (auto& b : take) count += b->count;
    EventArray arr = alloc_events(count + 101);
    if (!arr) {
        show_out_of_memory();
        free_take_sysex();
        return;
    }
    Event* ev = arr.data.get();
    std::uint32_t n = 0;
    for (auto& b : take)
        for (int i = 0; i < b->count; ++i) {
            if (is_data_end(b->events[i])) continue;
            ev[n++] = b->events[i];
        }
    // The end marker directly after the last event.
    std::uint32_t end_time = n ? ev[n - 1].time : 0;
    for (auto& b : take)
        for (int i = 0; i < b->count; ++i)
            if (is_data_end(b->events[i])) end_time = std::max<std::uint32_t>(end_time, +b->events[i].time);
    ev[n++] = Event{DATA_END, end_time, 0, 0, 0};
    const ClosedTake closed = close_take(ev, n, count + 101);
    n = closed.count;

    if (multi_track_record) {
        const int channels = take_channels();
        split_by_channel(ev, n, trk);
        if (trk + channels > NUM_TRACKS) show_message(S_TOO_MANY_EVENTS);
        std::unordered_set<std::uint16_t> none;
        free_dropped_sysex(ev, n, none);
        return;
    }

    track_records[trk].play_status = PLAY_PLAY;
    if (!song_header.overdub && !song_header.punch_enabled) {
        EventArray empty = alloc_events(1);
        if (!empty) {
            show_out_of_memory();
            std::unordered_set<std::uint16_t> none;
            free_dropped_sysex(ev, n, none);
            return;
        }
        empty.data[0] = Event{DATA_END, 0, 0, 0, 0};
        install_track_array(trk, std::move(empty), 1, true);
    }
    PatInfo& pi = patinfo[trk];
    if (pi.num_events <= 1) {
        n = limit_count(ev, n);
        install_track_array(trk, std::move(arr), n, true);
    } else if (song_header.punch_enabled) {
        const std::uint32_t old_n = pi.num_events;
        PunchResult merged =
            punch_merge(pi.begaddr, old_n, ev, n, song_header.punch_in, song_header.punch_out);
        if (!merged.array) {
            show_out_of_memory();
            std::unordered_set<std::uint16_t> none;
            free_dropped_sysex(ev, n, none);
            return;
        }
        const auto kept = sysex_handles(merged.array.data.get(), merged.count);
        free_dropped_sysex(pi.begaddr, old_n, kept);
        free_dropped_sysex(ev, n, kept);
        const std::uint32_t c = limit_count(merged.array.data.get(), merged.count);
        install_track_array(trk, std::move(merged.array), c, false);
        sort_track(trk);
    } else {
        const std::uint32_t old_n = pi.num_events;
        EventArray merged = merge_events(pi.begaddr, old_n, ev, n, false);
        if (!merged) {
            show_out_of_memory();
            std::unordered_set<std::uint16_t> none;
            free_dropped_sysex(ev, n, none);
            return;
        }
        const std::uint32_t c = limit_count(merged.data.get(), old_n + n - 1);
        install_track_array(trk, std::move(merged), c, false);
        sort_track(trk);
    }
    fix_track_end(trk);
}

} // namespace

void record_finish(bool keep) {
    if (keep && record_track >= 0 && record_track < NUM_TRACKS && !take.empty())
        keep_take();
    else
        free_take_sysex();
    free_take();
    record_track = -1;
    recue_needed = true;
    idle_ticks = 0;
}

} // namespace quavero
