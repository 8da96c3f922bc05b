#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "conductor/conductor.h"
#include "engine/recorder.h"
#include "engine/track_commands.h"
#include "platform/event_loop.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/track_table.h"

namespace quavero {

std::uint32_t song_pos = 0;
PlayPointer play_ptr[NUM_TRACKS];
std::uint32_t play_offset[NUM_TRACKS];
std::uint8_t track_done[NUM_TRACKS];
std::uint8_t loop_played[NUM_TRACKS];
int last_track = -1;
bool recue_needed = false;
bool all_done = false;
bool sysex_pending = false;
bool recording = false;
int record_track = -1;
bool paused = false;
bool disable_playback = false;
bool multi_track_record = false;
int idle_ticks = 0;
bool cursors_placed = false;
bool engine_fully_started = false;
std::int32_t seq_handle = 0;
std::int32_t direct_handle = 0;
bool tempo_map_accepted = false;
EngineHooks engine_hooks;

namespace {

const Event end_marker{DATA_END, 0, 0, 0, 0};

// Ring sizes as the driver expects them: header, capacity, one spare byte.
std::vector<std::uint8_t> seq_in, seq_out, direct_in, direct_out;

int timer_id = 0;
bool in_position = false;
int ignore_located = 0; // located answers to the engine's own locates still to come
// The driver was told to locate and the pointers do not follow yet: nothing
// may be handed out from them until the re-cue has moved them.
bool pointers_stale = false;
// The driver's queue was filled from tick 0 after its last cue or locate.
bool queue_from_start = false;
int ignore_metro = 0;
int ignore_leadin = 0;

// The merge's view of each track: the time of its next event (NO_HEAD when
// finished) and whether it is a Loop track, kept up to date as pointers
// move so that choosing the next event is one pass over 64 numbers.
constexpr std::uint64_t NO_HEAD = ~std::uint64_t{0};
std::uint64_t head_time[NUM_TRACKS];
bool head_loop[NUM_TRACKS];

// The sysex message being written into the sequence ring.
std::vector<std::uint8_t> sysex_bytes_left;
std::size_t sysex_written = 0;

template <typename F> void call(const F& f) {
    if (f) f();
}

const TrackRecord& rec(int t) { return track_records[t]; }

// The DATA_END of track `src` (or the empty marker).
const Event& end_of(int src) {
    if (src < 0 || src >= NUM_TRACKS) return end_marker;
    const PatInfo& pi = patinfo[src];
    if (!pi.begaddr || pi.num_events == 0) return end_marker;
    return pi.begaddr[pi.num_events - 1];
}
std::uint32_t end_time_of(int src) {
    const Event& e = end_of(src);
    return is_data_end(e) ? e.time : 0;
}

// The event under a track's pointer; past the end of a replaced array, the
// array's end marker.
const Event& current(int t) {
    const PlayPointer& p = play_ptr[t];
    if (p.src < 0 || p.src >= NUM_TRACKS) return end_marker;
    const PatInfo& pi = patinfo[p.src];
    if (!pi.begaddr || pi.num_events == 0) return end_marker;
    if (p.index >= pi.num_events) return pi.begaddr[pi.num_events - 1];
    return pi.begaddr[p.index];
}
bool at_end(int t) { return is_data_end(current(t)); }

std::uint64_t time_of(int t) { return std::uint64_t{current(t).time} + play_offset[t]; }

// The 0-based track of a 1-based link entry, -1 when the entry ends the list.
int link_target(int t, int pos) {
    if (pos < 0 || pos >= NUM_LINKS) return -1;
    const int v = rec(t).link(pos);
    return v >= 1 && v <= NUM_TRACKS ? v - 1 : -1;
}

// A Link track steps to its next listed track; false when the chain ends.
bool link_advance(int t) {
    TrackRecord& r = track_records[t];
    if (r.link_pos >= NUM_LINKS - 1) return false;
    const int next = link_target(t, r.link_pos + 1);
    if (next < 0) return false;
    play_offset[t] += end_time_of(play_ptr[t].src);
    play_ptr[t] = PlayPointer{next, 0};
    ++r.link_pos;
    return true;
}

bool silent_record_track(int t) {
    return recording && t == record_track && !song_header.overdub && !song_header.punch_enabled;
}

std::uint32_t clamp_time(std::uint64_t t) { return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t); }

// Direct output that the driver has no room for yet waits here, in order,
// and goes on as the driver takes it: nothing on the program's thread ever
// waits for the driver. A channel message is handed over whole; a sysex goes
// into the direct ring in its byte form, as far as there is room.
struct DirectOut {
    std::vector<std::uint8_t> bytes; // channel message: MIDI bytes; sysex, system common: ring form
    int port;
    bool sysex;
    std::size_t written = 0;
};
std::deque<DirectOut> direct_waiting;
std::uint64_t direct_taken = 0;      // messages the driver took, ever
std::uint64_t direct_taken_seen = 0; // ... at the last timer tick
int direct_stalled_ticks = 0;
bool direct_stall_reported = false;
constexpr int DIRECT_STALL_TICKS = 10; // a second without progress

// Hands over what waits as far as the driver takes it.
void flush_direct() {
    while (!direct_waiting.empty() && direct_handle >= DRV_MIN_HANDLE) {
        DirectOut& d = direct_waiting.front();
        if (!d.sysex) {
            if (!drv_put(direct_handle, d.bytes.data(), d.port)) return;
        } else {
            std::uint8_t* ring = direct_output_ring();
            const std::size_t n = std::min(drv_ring_free(ring), d.bytes.size() - d.written);
            if (n > 0 && drv_ring_write(ring, d.bytes.data() + d.written, n)) d.written += n;
            if (d.written < d.bytes.size()) return;
        }
        direct_waiting.pop_front();
        ++direct_taken;
    }
}

// One message on the direct stream, behind everything sent before it.
void direct_queue(DirectOut d) {
    if (direct_handle < DRV_MIN_HANDLE) return;
    direct_waiting.push_back(std::move(d));
    flush_direct();
}

void direct_put(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, int port) {
    direct_queue(DirectOut{{status, d1, d2}, port, false});
}

// Called by the 100 ms timer: goes on handing over, and says so once when
// the driver has taken nothing for a second while messages wait.
void direct_timer_tick() {
    flush_direct();
    if (direct_waiting.empty() || direct_taken != direct_taken_seen) {
        direct_taken_seen = direct_taken;
        direct_stalled_ticks = 0;
        if (direct_waiting.empty()) direct_stall_reported = false;
        return;
    }
    if (++direct_stalled_ticks >= DIRECT_STALL_TICKS && !direct_stall_reported) {
        direct_stall_reported = true;
        show_message_text(S_DIRECT_STALLED,
                          format_text(load_string(S_DIRECT_STALLED), static_cast<unsigned long>(direct_waiting.size())),
                          Icon::Warning);
    }
}

void direct_clear() {
    direct_waiting.clear();
    direct_taken = direct_taken_seen = 0;
    direct_stalled_ticks = 0;
    direct_stall_reported = false;
}

void send_bank(int port, int channel, int bank, int macro) {
    if (engine_hooks.send_bank_macro) {
        engine_hooks.send_bank_macro(port, channel, bank, macro);
        return;
    }
    if (channel == 0 || bank == 0) return;
    const std::uint8_t status = static_cast<std::uint8_t>(0xB0 | ((channel - 1) & 0x0F));
    const int b = bank - 1;
    direct_put(status, 0, static_cast<std::uint8_t>((b >> 7) & 0x7F), port);
    direct_put(status, 32, static_cast<std::uint8_t>(b & 0x7F), port);
}

// The track's channel setting applied to a channel message.
std::uint8_t with_channel(std::uint8_t status, int t) {
    const int ch = rec(t).channel;
    if (status < 0xF0 && ch != 0) return static_cast<std::uint8_t>((status & 0xF0) | ((ch - 1) & 0x0F));
    return status;
}

// Continues writing the pending sysex message; true when it is all written.
bool continue_sysex() {
    std::uint8_t* ring = seq_output_ring();
    while (sysex_written < sysex_bytes_left.size()) {
        const std::size_t n = std::min(drv_ring_free(ring), sysex_bytes_left.size() - sysex_written);
        if (n == 0 || !drv_ring_write(ring, sysex_bytes_left.data() + sysex_written, n)) return false;
        sysex_written += n;
    }
    sysex_pending = false;
    sysex_bytes_left.clear();
    sysex_written = 0;
    return true;
}

void start_sysex(const Event& e, std::uint32_t time, int port) {
    std::vector<std::uint8_t>& b = sysex_bytes_left;
    b.clear();
    sysex_written = 0;
    const auto p = static_cast<std::uint8_t>(port);
    b.push_back(SYSEX);
    b.push_back(p);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
    for (std::uint8_t x : sysex_bytes(sysex_handle_of(e)))
        if (x < 0x80) b.push_back(x); // status bytes inside the data would end the message early
    b.push_back(0xF7);
    b.push_back(p);
    for (int i = 0; i < 4; ++i) b.push_back(0);
    sysex_pending = true;
    continue_sysex();
}

bool put_sequence(const Event& e, int port) {
    return drv_put(seq_handle, reinterpret_cast<const std::uint8_t*>(&e), port) != 0;
}

bool song_end_to_driver(std::uint32_t time, int port) { return put_sequence(Event{DATA_END, time, 0, 0, 0}, port); }

void driver_locate(std::uint32_t tick) {
    pointers_stale = true;
    queue_from_start = false;
    if (driver_is_open()) drv_locate(seq_handle, tick);
}

void driver_cue() {
    if (driver_is_open()) drv_cue(seq_handle);
}

void refresh_head(int t) {
    head_time[t] = track_done[t] ? NO_HEAD : time_of(t);
    head_loop[t] = rec(t).mode == MODE_LOOP;
}

void refresh_heads() {
    for (int t = 0; t < NUM_TRACKS; ++t) refresh_head(t);
}

void update_position_views() {
    engine_fill();
    call(engine_hooks.follow_position);
    engine_fill();
    call(engine_hooks.redraw_counter);
    engine_fill();
}

class Forwarder : public DriverListener {
public:
    void post(std::uint32_t message, std::uint16_t word, std::int32_t value) override {
        if (EventLoop* loop = event_loop())
            loop->post([=] { engine_message(message, word, value); });
        else
            engine_message(message, word, value);
    }
};
Forwarder forwarder;

} // namespace

DriverListener* engine_listener() { return &forwarder; }

void engine_direct_send(const std::uint8_t* bytes, std::size_t n, int port) {
    if (!bytes || n == 0) return;
    const auto p = static_cast<std::uint8_t>(std::clamp(port, 0, 255));
    if (bytes[0] > SYSEX) {
        // System common, as a bank-select macro may send it: in the ring's
        // form, status, port, data bytes. Real time and the rest are not ours.
        const std::size_t len = bytes[0] == 0xF2 ? 3 : bytes[0] == 0xF1 || bytes[0] == 0xF3 ? 2 : bytes[0] == 0xF6 ? 1 : 0;
        if (len == 0 || n < len) return;
        std::vector<std::uint8_t> b = {bytes[0], p};
        for (std::size_t i = 1; i < len; ++i) b.push_back(bytes[i] & 0x7F);
        direct_queue(DirectOut{std::move(b), port, true});
        return;
    }
    if (bytes[0] != SYSEX) {
        const std::size_t len = (bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
        if (bytes[0] < 0x80 || n < len) return;
        direct_queue(DirectOut{std::vector<std::uint8_t>(bytes, bytes + len), port, false});
        return;
    }
    std::vector<std::uint8_t> b = {SYSEX, p};
    for (std::size_t i = 1; i < n; ++i)
        if (bytes[i] < 0x80) b.push_back(bytes[i]); // a status byte inside would end it early
    b.push_back(0xF7);
    b.push_back(p);
    direct_queue(DirectOut{std::move(b), port, true});
}

std::uint8_t* seq_output_ring() { return seq_out.empty() ? nullptr : seq_out.data(); }
std::uint8_t* seq_input_ring() { return seq_in.empty() ? nullptr : seq_in.data(); }
std::uint8_t* direct_output_ring() { return direct_out.empty() ? nullptr : direct_out.data(); }

namespace {
int recue_subscription = 0;
} // namespace

void engine_install_hooks() {
    // One subscriber among the views, added once however often the driver
    // opens. Only events and track settings change what the merge hands
    // out (not those sent to the output at once); tempo and meter reach the driver through on_conductor_changed,
    // and a re-cue for them would locate in the middle of playback (the
    // driver's own meter echo is such a change).
    if (recue_subscription == 0)
        recue_subscription = subscribe_song_changes([](const SongChange& c) {
            if (c.kind == ChangeKind::Events || (c.kind == ChangeKind::TrackSettings && !c.sent_directly) ||
                c.kind == ChangeKind::Song)
                request_recue();
        });
    on_conductor_changed = [](const CondEvent* records, std::uint16_t count) {
        if (tempo_map_accepted) drv_update_tempo_map(records, count);
    };
    song_hooks.place_cursors = [] { place_edit_cursors(); };
    song_hooks.cue_start = [] {
        engine_cue_start();
        // Loads and File New end here: the arrays they announced on the way
        // are what the cue starts from, so no re-cue is left to do.
        recue_needed = false;
    };
    song_hooks.send_preplayback = [] { pre_playback(); };
}

void engine_remove_hooks() {
    unsubscribe_song_changes(recue_subscription);
    recue_subscription = 0;
    on_conductor_changed = nullptr;
    song_hooks.place_cursors = nullptr;
    song_hooks.cue_start = nullptr;
    song_hooks.send_preplayback = nullptr;
}

int engine_open_driver(DriverListener* listener) {
    engine_install_hooks();
    if (!listener) listener = engine_listener();
    seq_in.assign(sizeof(RingHeader) + INPUT_RING_CAPACITY + 1, 0);
    seq_out.assign(sizeof(RingHeader) + OUTPUT_RING_CAPACITY + 1, 0);
    direct_in.assign(sizeof(RingHeader) + INPUT_RING_CAPACITY + 1, 0);
    direct_out.assign(sizeof(RingHeader) + OUTPUT_RING_CAPACITY + 2, 0);
    drv_ring_init(seq_in.data(), INPUT_RING_CAPACITY);
    drv_ring_init(seq_out.data(), OUTPUT_RING_CAPACITY);
    drv_ring_init(direct_in.data(), INPUT_RING_CAPACITY);
    drv_ring_init(direct_out.data(), OUTPUT_RING_CAPACITY);
    seq_handle = drv_open(nullptr, listener, DRV_SEQUENCE, seq_in.data(), seq_out.data());
    // The driver itself says why it could not open.
    if (seq_handle < DRV_MIN_HANDLE) {
        seq_handle = 0;
        engine_close_driver();
        return 0;
    }
    direct_handle = drv_open(nullptr, listener, DRV_DIRECT, direct_in.data(), direct_out.data());
    if (direct_handle < DRV_MIN_HANDLE) {
        direct_handle = 0;
        engine_close_driver();
        return 0;
    }
    tempo_map_accepted =
        drv_set_tempo_map(seq_handle, cond_table(), static_cast<std::uint16_t>(cond_count)) != 0;
    return 1;
}

void engine_close_driver() {
    flush_direct(); // what the ring still takes (notes off at exit)
    if (seq_handle >= DRV_MIN_HANDLE) {
        if (sequencer_running()) drv_stop(seq_handle);
        if (tempo_map_accepted) drv_set_tempo_map(seq_handle, nullptr, 0);
        drv_close(seq_handle);
    }
    if (direct_handle >= DRV_MIN_HANDLE) drv_close(direct_handle);
    seq_handle = direct_handle = 0;
    tempo_map_accepted = false;
    direct_clear();
    seq_in.clear();
    seq_out.clear();
    direct_in.clear();
    direct_out.clear();
}

void engine_start_timer() {
    EventLoop* loop = event_loop();
    if (!loop || timer_id) return;
    timer_id = loop->start_timer(100, [] { engine_timer_tick(); });
}

void engine_stop_timer() {
    if (EventLoop* loop = event_loop(); loop && timer_id) loop->stop_timer(timer_id);
    timer_id = 0;
}

void engine_clear_state() {
    song_pos = 0;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        play_ptr[t] = PlayPointer{};
        play_offset[t] = 0;
        track_done[t] = 1;
        loop_played[t] = 0;
    }
    last_track = -1;
    recue_needed = all_done = sysex_pending = false;
    recording = paused = disable_playback = multi_track_record = false;
    record_track = -1;
    idle_ticks = 0;
    cursors_placed = false;
    in_position = pointers_stale = queue_from_start = false;
    ignore_located = 0;
    ignore_metro = ignore_leadin = 0;
    sysex_bytes_left.clear();
    sysex_written = 0;
    direct_clear();
    recording_now = false;
    record_clear();
}

void set_song_pos(std::uint32_t tick) { song_pos = tick; }

void request_recue() {
    recue_needed = true;
    idle_ticks = 0;
}

bool sequencer_running() { return drv_get(DP_RUNNING) != 0; }

void engine_reset() {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        TrackRecord& r = track_records[t];
        r.link_pos = 0;
        play_offset[t] = 0;
        loop_played[t] = 0;
        if (silent_record_track(t))
            play_ptr[t] = PlayPointer{};
        else if (r.mode == MODE_LINK)
            play_ptr[t] = PlayPointer{link_target(t, 0), 0};
        else
            play_ptr[t] = PlayPointer{t, 0};
        bool done = r.play_status != PLAY_PLAY;
        if (!done) {
            // A Link chain whose first listed track is empty goes on with the
            // next one at fill time; it is finished only with an empty list.
            if (r.mode == MODE_LINK && !silent_record_track(t))
                done = play_ptr[t].src < 0;
            else
                done = at_end(t);
        }
        track_done[t] = done ? 1 : 0;
    }
    last_track = -1;
    for (int t = NUM_TRACKS - 1; t >= 0; --t)
        if (!track_done[t]) {
            last_track = t;
            break;
        }
    all_done = false;
    sysex_pending = false;
    sysex_bytes_left.clear();
    sysex_written = 0;
    song_pos = 0;
    pointers_stale = false;
    refresh_heads();
}

void engine_reposition() {
    const std::uint32_t pos = song_pos;
    engine_reset();
    song_pos = pos;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const TrackRecord& r = rec(t);
        if (track_done[t] || r.mode == MODE_LOOP) continue;
        if (r.mode == MODE_SETUP) {
            track_done[t] = 1;
            continue;
        }
        while (!track_done[t] && time_of(t) < pos) {
            if (r.play_status != PLAY_PLAY) {
                track_done[t] = 1;
            } else if (!at_end(t)) {
                ++play_ptr[t].index;
            } else if (r.mode == MODE_LINK) {
                if (!link_advance(t)) track_done[t] = 1;
            } else {
                track_done[t] = 1;
            }
        }
    }
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const TrackRecord& r = rec(t);
        if (track_done[t] || r.mode != MODE_LOOP) continue;
        const std::uint32_t end = end_time_of(t);
        while (!track_done[t] && time_of(t) < pos) {
            if (r.play_status != PLAY_PLAY || patinfo[t].num_events <= 1) {
                track_done[t] = 1;
            } else if (at_end(t)) {
                if (end == 0) {
                    track_done[t] = 1;
                    break;
                }
                play_offset[t] += end;
                play_ptr[t].index = 0;
                // Whole repetitions before the position are skipped at once.
                const std::uint64_t rep_end = std::uint64_t{play_offset[t]} + end;
                if (rep_end < pos) play_offset[t] += static_cast<std::uint32_t>((pos - rep_end - 1) / end * end);
            } else {
                ++play_ptr[t].index;
                // It has events to give: at its end it repeats as after a
                // hand-out, or a locate into a repetition would silence it.
                loop_played[t] = 1;
            }
        }
    }
    for (int t = last_track; t >= 0; --t) {
        if (!track_done[t]) break;
        last_track = t - 1;
    }
    refresh_heads();
}

void engine_fill() {
    if (!driver_is_open() || pointers_stale) return;
    if (sysex_pending && !continue_sysex()) return;
    while (!all_done && !disable_playback && !sysex_pending) {
        int best = -1;
        std::uint64_t best_time = 0;
        int unfinished = 0, unfinished_non_loop = 0;
        for (int t = 0; t <= last_track; ++t) {
            const std::uint64_t tm = head_time[t];
            if (tm == NO_HEAD) continue;
            ++unfinished;
            unfinished_non_loop += head_loop[t] ? 0 : 1;
            if (best < 0 || tm < best_time) {
                best = t;
                best_time = tm;
            }
        }
        if (best < 0) {
            all_done = true;
            return;
        }
        const int t = best;
        TrackRecord& r = track_records[t];
        const Event& ev = current(t);
        const std::uint32_t time = clamp_time(time_of(t)); // the array may have changed under the merge
        const bool others = unfinished > 1;
        if (is_data_end(ev)) {
            bool song_end = false;
            if (r.mode == MODE_LOOP) {
                const std::uint32_t end = end_time_of(t);
                const bool others_play = unfinished_non_loop > 0 || recording;
                if (r.play_status == PLAY_PLAY && loop_played[t] && others_play && end != 0) {
                    play_offset[t] += end;
                    play_ptr[t].index = 0;
                    refresh_head(t);
                    continue;
                }
                // The last track to finish ends the song, loop or not, so
                // that playback stops by itself.
                song_end = true;
            } else if (r.mode == MODE_LINK) {
                if (link_advance(t)) {
                    refresh_head(t);
                    continue;
                }
                song_end = true;
            } else {
                song_end = true;
            }
            if (song_end && !others && !recording) {
                if (!song_end_to_driver(time, r.port)) return; // offered again next time
            }
            track_done[t] = 1;
            head_time[t] = NO_HEAD;
            continue;
        }
        bool hand_out = r.play_status == PLAY_PLAY && (solo_track == 0 || solo_track - 1 == t);
        if (hand_out && recording && t == record_track && r.mode == MODE_LINEAR && song_header.punch_enabled &&
            is_note_on(ev) && time >= song_header.punch_in && time <= song_header.punch_out)
            hand_out = false; // the new take replaces it
        if (!hand_out) {
            ++play_ptr[t].index;
            refresh_head(t);
            continue;
        }
        if (r.mode == MODE_LOOP) loop_played[t] = 1;
        Event out = ev;
        out.time = time;
        const std::uint8_t kind = static_cast<std::uint8_t>(ev.status & 0xF0);
        if (ev.status < 0xF0 && (kind == 0x80 || kind == 0x90)) {
            const int key = ev.data1 + r.pitch;
            if (key >= 0 && key <= 127) out.data1 = static_cast<std::uint8_t>(key);
        }
        out.status = with_channel(ev.status, t);
        if (is_sysex(ev)) {
            ++play_ptr[t].index;
            refresh_head(t);
            start_sysex(ev, time, r.port);
            continue;
        }
        if (!put_sequence(out, r.port)) return;
        ++play_ptr[t].index;
        refresh_head(t);
    }
}

void engine_refill() {
    if (!driver_is_open() || !recue_needed) return;
    engine_reposition();
    // The ring is the driver's queue: emptying it drops what was handed out
    // from the old pointers.
    drv_ring_reset(seq_output_ring());
    queue_from_start = song_pos == 0;
    engine_fill();
    recue_needed = false;
    idle_ticks = 0;
    call(engine_hooks.notify_faders);
}

void engine_cue_start() {
    engine_reset();
    if (driver_is_open()) {
        // The queue becomes the song from its start: what the ring still
        // holds (the rest of the song after a stop) must not play first.
        drv_ring_reset(seq_output_ring());
        driver_cue();
        // Filled now, so that a clock that starts at once finds the first
        // notes there; a driver still finishing a stop is filled when it
        // reports the next start.
        if (!sequencer_running()) engine_fill();
    }
    queue_from_start = true;
    call(engine_hooks.redraw_counter);
}

void chase_controllers(std::uint32_t until) {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const TrackRecord& r = rec(t);
        if (r.play_status != PLAY_PLAY || r.mode == MODE_SETUP) continue;
        auto send = [&](const Event& e) {
            const std::uint8_t kind = e.status & 0xF0;
            if (e.status < 0xF0 && (kind == 0xB0 || kind == 0xC0))
                direct_put(with_channel(e.status, t), e.data1, e.data2, r.port);
        };
        // Walks one array shifted by `offset`; false once past `until`.
        auto walk = [&](int src, std::uint64_t offset) {
            const PatInfo& pi = patinfo[src];
            for (std::uint32_t i = 0; i < pi.num_events && !is_data_end(pi.begaddr[i]); ++i) {
                if (pi.begaddr[i].time + offset > until) return false;
                send(pi.begaddr[i]);
            }
            return true;
        };
        if (r.mode == MODE_LINK) {
            std::uint64_t offset = 0;
            for (int pos = 0; pos < NUM_LINKS && offset <= until; ++pos) {
                const int src = link_target(t, pos);
                if (src < 0 || !walk(src, offset)) break;
                offset += end_time_of(src);
            }
        } else if (r.mode == MODE_LOOP) {
            const std::uint32_t end = end_time_of(t);
            std::uint64_t offset = 0;
            while (walk(t, offset) && end != 0) {
                offset += end;
                if (offset > until) break;
            }
        } else {
            walk(t, 0);
        }
    }
}

void pre_playback() {
    if (!driver_is_open()) return;
    const SongHeader& h = song_header;
    if (h.zero_controllers) {
        const int outputs = std::max<std::int32_t>(drv_get(DP_NUM_OUTPUTS), 0);
        for (int port = 0; port < outputs; ++port)
            for (int ch = 0; ch < 16; ++ch) {
                const auto cc = static_cast<std::uint8_t>(0xB0 | ch);
                direct_put(cc, 121, 0, port);
                direct_put(cc, 1, 0, port);
                direct_put(static_cast<std::uint8_t>(0xE0 | ch), 0, 64, port);
                direct_put(cc, 8, 64, port);
                direct_put(cc, 10, 64, port);
                direct_put(cc, 7, 127, port);
            }
    }
    auto for_playing = [](auto f) {
        for (int t = 0; t < NUM_TRACKS; ++t) {
            const TrackRecord& r = rec(t);
            if (r.play_status == PLAY_PLAY && r.channel != 0) f(r);
        }
    };
    auto cc_status = [](const TrackRecord& r) { return static_cast<std::uint8_t>(0xB0 | ((r.channel - 1) & 0x0F)); };
    if (h.send_programs)
        for_playing([&](const TrackRecord& r) {
            if (r.bank != 0) send_bank(r.port, r.channel, r.bank, r.bank_macro);
            if (r.patch != 0)
                direct_put(static_cast<std::uint8_t>(0xC0 | ((r.channel - 1) & 0x0F)),
                           static_cast<std::uint8_t>((r.patch - 1) & 0x7F), 0, r.port);
        });
    if (h.send_volume)
        for_playing([&](const TrackRecord& r) {
            if (r.volume != 0) direct_put(cc_status(r), 7, static_cast<std::uint8_t>((r.volume - 1) & 0x7F), r.port);
        });
    if (h.send_pan)
        for_playing([&](const TrackRecord& r) { direct_put(cc_status(r), 10, r.pan & 0x7F, r.port); });
    if (h.chase_controllers) chase_controllers(song_pos);
}

void place_edit_cursors() {
    if (cursors_placed) return;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const PatInfo& pi = patinfo[t];
        std::uint32_t i = 0;
        while (i + 1 < pi.num_events && pi.begaddr[i].time < song_pos) ++i;
        edit_cursor[t] = i;
    }
}

void engine_timer_tick() {
    direct_timer_tick();
    if (disable_playback) return;
    if (++idle_ticks < 8) return;
    idle_ticks = 0;
    if (driver_is_open() && recue_needed) driver_locate(song_pos);
}

namespace {

// What waits for the direct stream goes before the start. The driver sends
// what is in its direct ring before it takes a command given after it, so
// only what is still waiting here needs a moment, and gets no more than a
// few milliseconds: an output that does not drain is reported by the timer.
void direct_before_start() {
    for (int tries = 0; tries < 10; ++tries) {
        flush_direct();
        if (direct_waiting.empty()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// Play as the transport starts it; false when the driver refused to start.
// The metronome and lead-in for playing or recording; the driver echoes
// each setting twice (the set and the start), and those echoes are ignored.
void metronome_to_driver(bool for_recording) {
    const SongHeader& h = song_header;
    drv_set(DP_METRO_ON, for_recording ? h.metro_record : h.metro_play);
    drv_set(DP_LEADIN_ON, for_recording ? h.leadin_record : h.leadin_play);
    drv_set(DP_LEADIN_BEATS, h.leadin_beats);
    ignore_metro = 2;
    ignore_leadin = 2;
}

// Play's start (the metronome already given to the driver).
bool start_playback() {
    pre_playback();
    if (recue_needed && driver_is_open()) {
        ++ignore_located;
        driver_locate(song_pos);
        engine_refill();
    }
    call(engine_hooks.redraw_counter);
    direct_before_start();
    if (!driver_is_open() || !drv_start(seq_handle)) {
        call(engine_hooks.beep);
        return false;
    }
    return true;
}

} // namespace

void transport_play() {
    if (recording || disable_playback) return;
    if (sequencer_running()) {
        if (drv_get(DP_FAST_FORWARD) <= 1)
            transport_stop();
        else
            drv_normal_speed(seq_handle);
        return;
    }
    metronome_to_driver(false);
    start_playback();
}

void transport_fast_forward() {
    if (recording) return;
    if (drv_get(DP_FAST_FORWARD) > 1) {
        if (sequencer_running()) drv_normal_speed(seq_handle);
        return;
    }
    if (disable_playback) return;
    if (!sequencer_running()) {
        metronome_to_driver(false);
        if (!start_playback()) return;
    }
    drv_fast_forward(seq_handle);
}

void transport_stop() {
    if (!driver_is_open()) return;
    if (paused) {
        drv_start(seq_handle);
        paused = false;
    }
    if (sequencer_running() || recording) drv_stop(seq_handle);
}

void transport_pause() {
    if (!recording) {
        transport_play();
        return;
    }
    if (paused) {
        drv_start(seq_handle);
        paused = false;
    } else if (sequencer_running()) {
        drv_stop(seq_handle);
        paused = true;
    }
}

void transport_record() {
    if (paused) return;
    if (sequencer_running()) {
        if (recording) transport_stop();
        return;
    }
    if (engine_hooks.transport_show) engine_hooks.transport_show(TS_RECORD);
    metronome_to_driver(true);
    // With several tracks selected there is no single track to record into.
    const int trk = current_track >= 0 && current_track < NUM_TRACKS ? current_track_or_none() : -1;
    if (trk < 0) {
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_STOP);
        show_message(S_ONLY_ONE_TRACK);
        return;
    }
    if (!record_begin(trk)) {
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_STOP);
        return;
    }
    request_recue();
    engine_refill();
    if (!start_playback()) {
        record_clear();
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_STOP);
        return;
    }
    record_open_tempo_log();
}

void transport_rewind() {
    if (sequencer_running()) transport_stop();
    pre_playback();
    if (song_header.start_enabled) {
        set_song_pos(song_header.start_time);
        if (song_header.chase_controllers) chase_controllers(song_header.start_time);
        request_recue();
        driver_locate(song_header.start_time);
    } else {
        engine_cue_start();
    }
}

std::uint32_t song_end() {
    std::uint32_t end = 0;
    for (int t = 0; t < NUM_TRACKS; ++t) end = std::max(end, end_time_of(t));
    return end;
}

namespace {

int locate_by_driver(std::uint32_t tick) {
    set_song_pos(tick);
    request_recue();
    driver_locate(tick);
    call(engine_hooks.redraw_counter);
    return 1;
}

int locate_by_timer(std::uint32_t tick) {
    if (sequencer_running()) return 0;
    set_song_pos(tick);
    request_recue();
    call(engine_hooks.redraw_counter);
    return 1;
}

} // namespace

int locate_start() {
    if (sequencer_running()) return 0;
    engine_cue_start();
    request_recue();
    return 1;
}

int locate_song_end() { return locate_by_driver(song_end()); }

int locate_position(const BarBeatTick& pos) {
    if (sequencer_running()) return 0;
    return locate_by_driver(bbt_to_ticks(pos));
}

int locate_time(const Smpte& time) {
    if (sequencer_running()) return 0;
    const int rate = smpte_rate();
    const std::uint32_t ms = frames_to_ms(smpte_to_frames(rate, time), rate);
    request_recue();
    pointers_stale = true;
    queue_from_start = false;
    if (driver_is_open()) drv_locate_ms(seq_handle, ms);
    set_song_pos(static_cast<std::uint32_t>(drv_get(DP_POSITION)));
    call(engine_hooks.redraw_counter);
    return 1;
}

int locate_next_measure() {
    const BarBeatTick p = ticks_to_bbt(song_pos);
    return locate_by_timer(bbt_to_ticks({p.bar + 1, 1, 0}));
}

int locate_previous_measure() {
    const BarBeatTick p = ticks_to_bbt(song_pos);
    return locate_by_timer(bbt_to_ticks({p.bar > 1 ? p.bar - 1 : 1, 1, 0}));
}

int locate_nudge_bar(int delta) {
    BarBeatTick p = ticks_to_bbt(song_pos);
    const std::int64_t bar = std::max<std::int64_t>(1, std::int64_t{p.bar} + delta);
    p.bar = static_cast<std::uint32_t>(bar);
    return locate_by_timer(bbt_to_ticks(p));
}

int locate_nudge_beat(int delta) {
    BarBeatTick p = ticks_to_bbt(song_pos);
    const int beat = std::max(1, p.beat + delta);
    p.beat = static_cast<std::uint16_t>(std::min(beat, 0xFFFF));
    return locate_by_timer(bbt_to_ticks(p));
}

int locate_nudge_tick(int delta) {
    BarBeatTick p = ticks_to_bbt(song_pos);
    const int tick = std::max(0, p.tick + delta);
    p.tick = static_cast<std::uint16_t>(std::min(tick, 0xFFFF));
    return locate_by_timer(bbt_to_ticks(p));
}

int locate_bars(int delta) {
    const BarBeatTick p = ticks_to_bbt(song_pos);
    const std::int64_t bar = std::max<std::int64_t>(1, std::int64_t{p.bar} + delta);
    return locate_by_timer(bbt_to_ticks({static_cast<std::uint32_t>(bar), 1, 0}));
}

int locate_track_end(int trk) {
    if (trk < 0 || trk >= NUM_TRACKS || sequencer_running()) return 0;
    return locate_by_driver(end_time_of(trk));
}

void engine_all_notes_off() {
    const int outputs = std::max<std::int32_t>(drv_get(DP_NUM_OUTPUTS), 0);
    for (int port = 0; port < outputs; ++port)
        for (int ch = 0; ch < 16; ++ch) {
            direct_put(static_cast<std::uint8_t>(0xB0 | ch), 64, 0, port);
            direct_put(static_cast<std::uint8_t>(0xB0 | ch), 123, 0, port);
        }
}

void route_echo() {
    const int inputs = std::max<std::int32_t>(drv_get(DP_NUM_INPUTS), 0);
    // Two or more selected tracks leave no single current track: no echo.
    const bool valid = current_track >= 0 && current_track < NUM_TRACKS && selected_track_count() < 2;
    const int channel = valid ? rec(current_track).channel - 1 : -1;
    const int port = valid ? rec(current_track).port : 0;
    for (int i = 0; i < inputs; ++i) {
        drv_thru_channel(i, channel);
        drv_thru_port(i, port);
    }
}

namespace {

void on_param_changed(int param, std::int32_t value) {
    SongHeader& h = song_header;
    switch (param) {
    case DP_SYNC:
        break;
    case DP_TEMPO:
        h.tempo = static_cast<std::uint16_t>(value);
        break;
    case DP_BEATS:
        if (value >= 1 && value <= 32) {
            h.meter_beats = static_cast<std::uint16_t>(value);
            meter_map_reset_first(h.meter_beats, meter_map[0].value);
        }
        break;
    case DP_BEAT_LEN:
        if (value > 0 && 1920 % value == 0) {
            h.meter_beat_len = static_cast<std::uint16_t>(1920 / value);
            meter_map_reset_first(meter_map[0].beats, h.meter_beat_len);
        }
        break;
    case DP_METRO_ON:
        if (ignore_metro > 0) {
            --ignore_metro;
            return;
        }
        h.metro_record = h.metro_play = static_cast<std::uint16_t>(value);
        return;
    case DP_LEADIN_ON:
        if (ignore_leadin > 0) {
            --ignore_leadin;
            return;
        }
        h.leadin_record = h.leadin_play = static_cast<std::uint16_t>(value);
        return;
    case DP_LEADIN_BEATS:
        h.leadin_beats = static_cast<std::uint16_t>(value);
        break;
    case 31:
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_FAST_FORWARD);
        return;
    case 32:
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_PLAY);
        return;
    case 100:
    case 101:
        if (current_track >= 0 && current_track < NUM_TRACKS) {
            TrackRecord& r = track_records[current_track];
            const auto high = static_cast<std::uint32_t>(value) >> 16;
            const std::uint8_t channel = r.channel, port = r.port;
            if (param == 100) {
                // 255 (in the high word or the low byte) is "no channel".
                r.channel = high == 0xFF || high == 0xFFFF || (value & 0xFF) == 0xFF
                                ? 0
                                : static_cast<std::uint8_t>(std::min<std::uint32_t>(high + 1, 16));
            } else {
                if (value == -1) return;
                r.port = static_cast<std::uint8_t>(high);
            }
            if (r.channel != channel || r.port != port) {
                // A track setting like any other: saved with the song, the
                // views and the re-cue hear of it, the echo follows the track.
                mark_modified(SongChange{ChangeKind::TrackSettings, current_track});
                route_echo();
            }
            call(engine_hooks.redraw_track_sheet);
        }
        return;
    default:
        return;
    }
    if (engine_hooks.param_display) engine_hooks.param_display(param);
}

} // namespace

void engine_message(std::uint32_t message, std::uint16_t word, std::int32_t value) {
    switch (message) {
    case DM_INPUT_WAITING:
        record_input();
        return;
    case DM_POSITION:
        flush_direct();
        if (!in_position && !disable_playback && sequencer_running()) {
            in_position = true;
            const auto tick = static_cast<std::uint32_t>(value);
            if (song_header.stop_enabled && tick >= song_header.stop_time) {
                transport_stop();
            } else {
                song_pos = tick;
                update_position_views();
            }
            in_position = false;
        }
        if (driver_is_open()) drv_position_ack(seq_handle);
        return;
    case DM_STARTED:
        if (disable_playback) return;
        if (word != 0) {
            song_pos = 0;
            // A queue filled from the start is already what the driver
            // plays: it is topped up, not emptied (the driver would take
            // the events of tick 0 put again for ones it has sounded).
            if (queue_from_start) {
                engine_fill();
            } else {
                recue_needed = true;
                engine_refill();
            }
        }
        if (!recording && engine_hooks.transport_show) engine_hooks.transport_show(TS_PLAY);
        return;
    case DM_STOPPED:
        if (disable_playback || !engine_fully_started) return;
        // A pause: the take stays open and the song where it is, so that
        // recording goes on from here.
        if (recording && paused) return;
        record_stop();
        if (engine_hooks.transport_show) engine_hooks.transport_show(TS_STOP);
        place_edit_cursors();
        if (song_header.auto_rewind)
            transport_rewind();
        else
            call(engine_hooks.refresh_views);
        return;
    case DM_LOCATED:
        if (disable_playback) return;
        if (ignore_located > 0) {
            --ignore_located;
            return;
        }
        song_pos = static_cast<std::uint32_t>(value);
        recue_needed = true;
        engine_refill();
        place_edit_cursors();
        cursors_placed = false;
        call(engine_hooks.follow_position);
        call(engine_hooks.redraw_counter);
        return;
    case DM_IDLE:
        if (disable_playback || !engine_fully_started) return;
        // The song played to its end. The driver is told too, so that its
        // position and the engine's agree (0) for the next Play; an
        // auto-rewind has already placed the song.
        if (!sequencer_running() && !song_header.auto_rewind) engine_cue_start();
        return;
    case DM_LEADIN_BEAT:
        if (disable_playback) return;
        // The message carries the beat's index: by the time it is read the
        // driver may already have moved its position to the song's start
        // (after the last beat), which would show 1 or start / beat + 1.
        if (engine_hooks.leadin_counter) engine_hooks.leadin_counter(value + 1);
        return;
    case DM_TEMPO_MAP_GONE:
        if (driver_is_open() && tempo_map_accepted) drv_set_tempo_map(seq_handle, nullptr, 0);
        tempo_map_accepted = false;
        return;
    case DM_PARAM_CHANGED:
        if (!engine_fully_started) return;
        on_param_changed(word, value);
        return;
    default:
        return;
    }
}

} // namespace quavero
