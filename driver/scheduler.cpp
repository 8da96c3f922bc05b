/*
 * Plays timed MIDI events from a shared ring on one driver thread, mixed with direct output,
 * metronome clicks and clock, and carries input back to the program. Calls from the program queue
 * commands, set atomics or write a ring; the thread picks these up in its next pass. A pass sends
 * direct output, carries out commands, takes input, emits what is due and reports the position.
 * Music time hangs on two anchors, one on the clock and one in the tempo map, moved together.
 * mutex_ guards what both sides share, such as commands, injected input and the newest map.
 */
#include "driver/scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "driver/params.h"
#include "driver/port_select.h"
#include "driver/shared_ring.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero::drv {
namespace {
// A click sounds for 50 ms; its note-off waits in offs_ until then.
constexpr std::int64_t CLICK_NS = 50'000'000;
constexpr std::int64_t SLICE_NS = POSITION_INTERVAL_NS;
// Bounds the list of events handed to the ports ahead of time. The list is reserved at this size
// and never grows past it, so the driver thread does not reallocate it while playing.
constexpr std::size_t MAX_INFLIGHT = 4096;

// Parameters whose change is queued as a command, and so answered with DM_PARAM_CHANGED from the
// driver thread. The others only wake the thread, which reads them from the table when it needs
// them.
bool notifies(int param) {
    switch (param) {
    case DP_SYNC: case DP_TEMPO: case DP_BEATS: case DP_METRO_ON: case DP_LEADIN_ON: case DP_LEADIN_BEATS:
    case DP_BEAT_LEN:
        return true;
    default:
        return false;
    }
}
} // namespace

// The length counts the status byte: 0x95 is masked to 0x90 and gives 3, 0xC2 gives 2. System
// messages and plain data bytes give 0, which callers take as "not a channel message".
int channel_message_length(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0:
        return 3;
    case 0xC0: case 0xD0:
        return 2;
    default:
        return 0;
    }
}

// A steady clock, because event times are differences from an anchor: a change of the wall clock
// must not make the song jump.
std::int64_t SystemClock::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gathers the ports of all backends into flat lists, narrows them to the chosen ones and starts
// the thread. Output numbers in events are positions in outputs_, so the order of the configured
// words decides which port is output 0.
Scheduler::Scheduler(const DriverConfig& config, std::vector<std::unique_ptr<Backend>> backends, Clock* clock)
    : config_(config), backends_(std::move(backends)), clock_(clock) {
    std::vector<PortInfo> outs, ins;
    std::vector<OutputPort*> all_outputs;
    for (auto& b : backends_) {
        for (OutputPort* p : b->outputs()) {
            all_outputs.push_back(p);
            outs.push_back({p->name(), b->label()});
        }
        // Taken before this backend's inputs are added, so it is the global number of its first
        // input. With backends of 2 and 3 inputs the offsets are 0 and 2.
        input_offsets_.push_back(static_cast<int>(ins.size()));
        for (auto& n : b->input_names()) ins.push_back({n, b->label()});
        if (!speaker_) speaker_ = b->speaker();
    }
    // The chosen ports; words that name none are reported and, when nothing
    // is left, every port plays rather than none.
    std::vector<std::string> unknown;
    std::vector<int> chosen = choose_ports(config.outputs, outs, &unknown);
    if (chosen.empty())
        for (std::size_t i = 0; i < outs.size(); ++i) chosen.push_back(static_cast<int>(i));
    for (int i : chosen) {
        outputs_.push_back(all_outputs[static_cast<std::size_t>(i)]);
        output_names_.push_back(outs[static_cast<std::size_t>(i)].name);
        output_labels_.push_back(outs[static_cast<std::size_t>(i)].backend);
    }
    std::vector<int> chosen_in = choose_ports(config.inputs, ins, &unknown);
    if (chosen_in.empty())
        for (std::size_t i = 0; i < ins.size(); ++i) chosen_in.push_back(static_cast<int>(i));
    // Maps a global input number to its place among the chosen inputs, or -1 for one that is
    // ignored. With three inputs and only the third chosen it becomes -1, -1, 0.
    input_map_.assign(ins.size(), -1);
    for (int i : chosen_in) {
        input_map_[static_cast<std::size_t>(i)] = static_cast<int>(input_names_.size());
        input_names_.push_back(ins[static_cast<std::size_t>(i)].name);
        input_labels_.push_back(ins[static_cast<std::size_t>(i)].backend);
    }
    for (const auto& w : unknown)
        show_message_text(S_DRV_UNKNOWN_PORT, format_text(load_string(S_DRV_UNKNOWN_PORT), w.c_str()), Icon::Warning);
    sounding_.resize(outputs_.size());
    // By default echoed input keeps its channel (-1) and goes to output 0.
    thru_.assign(input_names_.size(), {-1, 0});
    map_ = TempoMap::constant(static_cast<std::uint16_t>(param(DP_TEMPO)), static_cast<std::uint16_t>(param(DP_BEATS)),
                              static_cast<std::uint16_t>(param(DP_BEAT_LEN)));
    tm_ = map_;
    inflight_.reserve(MAX_INFLIGHT);
    // The virtual clock starts with target and done equal, so the thread does not move until
    // advance_to asks for more.
    virtual_target_ = virtual_done_ = clock_->mode() == ClockMode::Virtual ? clock_->now_ns() : 0;
    // Started last: the thread uses the ports, maps and tempo map set up above from its first pass
    // on.
    thread_ = std::thread([this] { thread_main(); });
}

// The thread is joined before the last note-offs go out, so the ports and sounding_ are used by
// one thread at a time here too.
Scheduler::~Scheduler() {
    listener_.store(nullptr); // nothing more is posted while closing
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    const std::int64_t now = clock_->now_ns();
    if (mode_ != Mode::Stopped) silence(now);
}

// The sequence side's input ring replaces whatever is set, while the direct side's is taken only
// when there is none yet. With both in use, input therefore goes to the sequence side's ring,
// whichever was set first.
void Scheduler::set_rings(int kind, std::uint8_t* input_ring, std::uint8_t* output_ring) {
    if (kind == DRV_SEQUENCE) {
        input_ring_.store(input_ring);
        seq_ring_.store(output_ring);
    } else {
        if (!input_ring_.load()) input_ring_.store(input_ring);
        direct_ring_.store(output_ring);
    }
    wake_.notify_all();
}

// The record is the event's own bytes followed by the port in byte 8, the layout next_event reads
// back. Ports are clamped to a byte, so 300 is stored as 255. False means the ring did not take
// the record, and the caller has to offer it again.
bool Scheduler::put_sequence(const Event& e, int port) {
    std::uint8_t rec[RING_EVENT_BYTES];
    std::memcpy(rec, &e, sizeof e);
    rec[8] = static_cast<std::uint8_t>(std::clamp(port, 0, 255));
    if (!drv_ring_write(seq_ring_.load(), rec, sizeof rec)) return false;
    return true;
}

// A channel message goes into the direct ring as status, port, data bytes,
// behind what the program wrote there itself: one stream, one order.
bool Scheduler::put_direct(const std::uint8_t* msg, int port) {
    const int len = channel_message_length(msg[0]);
    if (len == 0) return true; // not a channel message: nothing to send, but taken
    std::uint8_t rec[4] = {msg[0], static_cast<std::uint8_t>(std::clamp(port, 0, 255)), 0, 0};
    // Data starts at rec[2], behind status and port, hence the shift by one. The mask keeps a
    // stray high bit from reading as a new status byte: 0x90 60 100 for port 1 becomes 0x90 1 60
    // 100.
    for (int i = 1; i < len; ++i) rec[i + 1] = msg[i] & 0x7F;
    if (!drv_ring_write(direct_ring_.load(), rec, static_cast<std::size_t>(len) + 1)) return false;
    requests_.fetch_add(1);
    wake_.notify_all();
    return true;
}

// Adds what the driver itself had no room for to what the backends dropped before handing it over.
std::uint64_t Scheduler::input_lost() const {
    std::uint64_t n = input_lost_.load(std::memory_order_acquire);
    for (const auto& b : backends_) n += b->input_lost();
    return n;
}

void Scheduler::set_tempo_map(std::shared_ptr<const TempoMap> map, MapChange how) {
    {
        std::lock_guard lock(mutex_);
        // An Update exchanges the map but leaves open whether the program has set one; Accept and
        // Withdraw decide that.
        if (how != MapChange::Update) map_set_ = how == MapChange::Accept;
        map_ = std::move(map);
    }
    // Sent after the map is stored, so the thread finds the new map when it gets to the command.
    // Until then it plays on with its own copy in tm_.
    push_command(how == MapChange::Withdraw ? Cmd::MapGone : Cmd::MapChanged);
}

std::shared_ptr<const TempoMap> Scheduler::tempo_map() const {
    std::lock_guard lock(mutex_);
    return map_;
}

bool Scheduler::has_tempo_map() const {
    std::lock_guard lock(mutex_);
    return map_set_;
}

// Queues the command and counts it as a request under one lock. The count is what lets sync() and
// advance_to() wait for a pass that has seen the command.
void Scheduler::push_command(Cmd kind, std::int64_t value) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({kind, value});
        ++commands_pushed_;
        requests_.fetch_add(1);
    }
    wake_.notify_all();
}

bool Scheduler::start() {
    if (running()) return false;
    mode_pub_.store(1); // running from now on for the program's running test
    // Set here and not only by the thread, so that a program asking right after start() already
    // sees the driver running.
    set_param(DP_RUNNING, 1);
    push_command(Cmd::Start);
    return true;
}

void Scheduler::stop() { push_command(Cmd::Stop); }

// The position parameter changes at once, so a read straight after the call gives the new tick
// even while the command still waits. The jump itself happens on the driver thread.
void Scheduler::locate(std::uint32_t tick) {
    set_param(DP_POSITION, static_cast<std::int32_t>(tick));
    push_command(Cmd::Locate, tick);
}

void Scheduler::cue() {
    set_param(DP_POSITION, 0);
    push_command(Cmd::Cue, 0);
}

void Scheduler::fast_forward(bool on) { push_command(on ? Cmd::FastForward : Cmd::NormalSpeed); }

// The program's answer to DM_POSITION. No further position is posted without it, and on the
// offline clock it also lets the next slice be rendered.
void Scheduler::position_ack() {
    ack_.store(true, std::memory_order_release);
    wake_.notify_all();
}

void Scheduler::param_changed(int p) {
    if (notifies(p)) push_command(Cmd::Param, p);
    else wake_.notify_all();
}

void Scheduler::thru_channel(int input, int channel) {
    std::lock_guard lock(mutex_);
    // A channel outside 0 to 15 is stored as -1, which leaves the channel of echoed messages as it
    // came. Unknown inputs are ignored.
    if (input >= 0 && input < static_cast<int>(thru_.size())) thru_[input].first = channel < 0 || channel > 15 ? -1 : channel;
}

void Scheduler::thru_port(int input, int port) {
    std::lock_guard lock(mutex_);
    if (input >= 0 && input < static_cast<int>(thru_.size())) thru_[input].second = port;
}

// Adds input as if it had arrived at at_ns. The bytes are copied, so the caller's buffer is free
// again on return.
void Scheduler::inject(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns) {
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back({input, std::vector<std::uint8_t>(bytes, bytes + n), at_ns});
        requests_.fetch_add(1);
    }
    wake_.notify_all();
}

// Moves the virtual clock's target and waits until the thread has reached it; a target behind the
// present one is ignored. The extra request makes the wait cover a full pass even when no time has
// to pass. False after ten seconds without success.
bool Scheduler::advance_to(std::int64_t ns) {
    std::unique_lock lock(mutex_);
    if (ns > virtual_target_) virtual_target_ = ns;
    const std::uint64_t want = requests_.fetch_add(1) + 1;
    wake_.notify_all();
    return done_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return virtual_done_ >= virtual_target_ && requests_done_ >= want; });
}

// Waits for a pass that began after this call. If requests_ stood at 7 this call wants 8, and a
// pass already under way that noted 7 at its start does not satisfy it.
bool Scheduler::sync() {
    std::unique_lock lock(mutex_);
    const std::uint64_t want = requests_.fetch_add(1) + 1;
    wake_.notify_all();
    return done_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_done_ >= want; });
}

// The earliest injected input still waiting, or NEVER. It reads inputs_, so the caller holds
// mutex_; the same goes for inputs_due.
std::int64_t Scheduler::next_input_at() const {
    std::int64_t at = NEVER;
    for (const PendingInput& p : inputs_) at = std::min(at, p.at_ns);
    return at;
}

bool Scheduler::inputs_due(std::int64_t limit) const {
    for (const PendingInput& p : inputs_)
        if (clock_->mode() != ClockMode::Virtual || p.at_ns <= limit) return true;
    return false;
}

// The listener is loaded once and that copy is used, because the destructor may set it to null
// between a test and the call.
void Scheduler::post(std::uint32_t message, std::uint16_t word, std::int32_t value) {
    if (DriverListener* l = listener_.load()) l->post(message, word, value);
}

// ---- the driver thread ----

void Scheduler::thread_main() {
    const ClockMode cmode = clock_->mode();
    // How far this thread has come in time. On the virtual and offline clocks it moves in steps
    // the loop decides; on the real-time clock it just follows now_ns().
    std::int64_t done = cmode == ClockMode::Virtual ? virtual_done_ : clock_->now_ns();
    for (;;) {
        std::int64_t target = 0;
        {
            std::unique_lock lock(mutex_);
            if (cmode == ClockMode::Virtual) {
                // Polled as well: the program writes the direct ring without
                // telling the driver, and waits for it to empty.
                wake_.wait_for(lock, std::chrono::milliseconds(1), [&] {
                    return quit_ || requests_.load() > requests_done_ || !commands_.empty() || inputs_due(done) ||
                           virtual_target_ > done || drv_ring_used(direct_ring_.load());
                });
                target = virtual_target_;
            } else if (cmode == ClockMode::Offline) {
                // While a render is moving the thread does not sleep at all, so it runs as fast as
                // the acknowledgements come. Otherwise it polls every 2 ms.
                const bool moving = mode_ != Mode::Stopped && ack_.load();
                if (!moving)
                    wake_.wait_for(lock, std::chrono::milliseconds(2), [&] {
                        return quit_ || !commands_.empty() || !inputs_.empty() || drv_ring_used(direct_ring_.load()) ||
                               ack_.load();
                    });
            } else {
                // Finer while playing; stopped, only input and commands need an answer.
                const auto tick = mode_ == Mode::Stopped ? std::chrono::microseconds(1000) : std::chrono::microseconds(500);
                wake_.wait_for(lock, tick, [&] {
                    return quit_ || !commands_.empty() || drv_ring_used(direct_ring_.load());
                });
            }
            if (quit_) return;
        }
        // Read before any work is done. A request made during this pass is not counted as done at
        // its end and gets a pass of its own.
        const std::uint64_t requests = requests_.load();
        const std::int64_t now = cmode == ClockMode::Virtual ? done : clock_->now_ns();
        // The tempo map is taken over by the map commands alone: a running
        // song must go from the old map to the new one at a known point.
        // Direct output first: what the program sent before a command goes
        // out before the command takes effect (pre-playback before a start).
        handle_direct(now);
        handle_commands(now);
        poll_backends(now);
        handle_inputs(now);

        if (cmode == ClockMode::Virtual) {
            // Step through the requested time so that positions come out as
            // they would while playing, and input is handled at its time.
            while (done < target) {
                if (config_.virtual_wait_for_ack && !ack_.load() && mode_ != Mode::Stopped) {
                    std::unique_lock lock(mutex_);
                    if (!wake_.wait_for(lock, std::chrono::seconds(2), [&] { return quit_ || ack_.load(); })) {
                        // Nobody acknowledges: go on rather than hang.
                    }
                    if (quit_) return;
                }
                // Each step ends at the next slice boundary, at the target or at the next input,
                // whichever is first. If a slice were 10, going from 25 to 47 would stop at 30, 40
                // and 47, and an input at 33 would add a stop there.
                std::int64_t step = std::min(target, (done / SLICE_NS + 1) * SLICE_NS);
                {
                    std::lock_guard lock(mutex_);
                    const std::int64_t in = next_input_at();
                    if (in > done && in < step) step = in;
                }
                // Repeated in each step, since the program may write or send commands while a long
                // stretch of virtual time is worked off.
                handle_direct(done);
                handle_commands(done);
                process(step, step);
                clock_now_.store(step, std::memory_order_release);
                done = step;
                poll_backends(done);
                handle_inputs(done);
                report_position(done);
            }
            // Covers a pass in which no time passes: after a start at the present time, events due
            // at that very moment still go out.
            process(done, done);
        } else if (cmode == ClockMode::Offline) {
            // The render waits for the program to acknowledge each position
            // (it refills the queue then), so the result does not depend on
            // how fast the program answers; a program that never answers
            // only slows it down.
            bool go = mode_ != Mode::Stopped && ack_.load();
            if (mode_ != Mode::Stopped && !go) {
                const auto t = std::chrono::steady_clock::now();
                if (!ack_wait_started_) ack_wait_started_ = t;
                else if (t - *ack_wait_started_ > std::chrono::seconds(2)) go = true;
            }
            if (go) {
                ack_wait_started_.reset();
                // The slice is worked on from its start: a refill noticed in
                // it keeps what falls inside it.
                const std::int64_t step = (done / SLICE_NS + 1) * SLICE_NS;
                // The events up to the end of the slice are handed to the ports first; only then
                // are the backends asked to render up to it, or the slice would miss them.
                process(step, step);
                clock_now_.store(step, std::memory_order_release);
                for (auto& b : backends_) b->render_until(step);
                done = step;
                report_position(done);
            }
        } else {
            clock_now_.store(now, std::memory_order_release);
            // The ports get events early by the lookahead, while the position is reported for the
            // present moment.
            process(now, now + clock_->lookahead_ns());
            report_position(now);
            done = now;
        }
        {
            // Published together under the lock, because advance_to() tests both values at once.
            std::lock_guard lock(mutex_);
            virtual_done_ = done;
            requests_done_ = requests;
        }
        done_.notify_all();
    }
}

// Commands are taken one at a time and carried out without the lock, so the program can queue more
// meanwhile, and those are handled in the same call.
void Scheduler::handle_commands(std::int64_t now) {
    for (;;) {
        Command c;
        {
            std::lock_guard lock(mutex_);
            if (commands_.empty()) return;
            c = commands_.front();
            commands_.pop_front();
        }
        handle_command(c, now);
        {
            std::lock_guard lock(mutex_);
            ++commands_done_;
        }
        done_.notify_all();
    }
}

void Scheduler::handle_command(const Command& c, std::int64_t now) {
    // What lies within the lookahead has gone to the ports already: changes
    // take effect after it, and a start begins there.
    if (clock_->mode() == ClockMode::Realtime) now += clock_->lookahead_ns();
    switch (c.kind) {
    case Cmd::Start:
        do_start(now);
        break;
    case Cmd::Stop:
        if (mode_ != Mode::Stopped) do_stop(now, false);
        break;
    case Cmd::Locate:
    case Cmd::Cue:
        front_.clear();
        // Not playing, nothing of what the program emptied the ring for has
        // sounded: taken as the queue from here, not as a refill to sift.
        if (mode_ != Mode::Running) adopt_ring();
        // Queued events before the new position are stale from here on: after a move to 960 one at
        // 959 is thrown away by next_event, while one at 960 passes this bound.
        skip_before_ = c.value;
        skip_through_ = -1;
        do_locate(static_cast<std::uint32_t>(c.value), now, c.kind == Cmd::Locate);
        break;
    case Cmd::FastForward:
    case Cmd::NormalSpeed: {
        const int speed = c.kind == Cmd::FastForward ? FAST_FORWARD_SPEED : 1;
        // Must come before speed_ changes. Otherwise the time since the old anchor would be
        // counted again at the new speed and the song would jump.
        if (mode_ == Mode::Running) reanchor(now);
        speed_ = speed;
        set_param(DP_FAST_FORWARD, speed);
        post(DM_PARAM_CHANGED, c.kind == Cmd::FastForward ? 31 : 32, speed);
        break;
    }
    case Cmd::Param:
        // Back to internal sync while waiting for a master: play now.
        if (c.value == DP_SYNC && param(DP_SYNC) == 0 && mode_ == Mode::WaitSync) begin_music(now, pos_tick_);
        post(DM_PARAM_CHANGED, static_cast<std::uint16_t>(c.value), param(static_cast<int>(c.value)));
        break;
    case Cmd::MapGone:
    case Cmd::MapChanged:
        reanchor(now);
        // The search starts one tick on, so that a beat lying exactly on the current tick is not
        // clicked a second time.
        if (mode_ == Mode::Running) next_beat_ = tm_->beat_at_or_after(tick_at(now) + 1);
        if (c.kind == Cmd::MapGone) post(DM_TEMPO_MAP_GONE, 0, 0);
        break;
    }
}

// The map may have changed under a running song: keep the current tick at
// the current time and go on from there under the new map.
void Scheduler::reanchor(std::int64_t now) {
    // Without running anchors there is nothing to carry over and the new map is simply taken. The
    // same holds while following a master, where the pulses give the tick.
    if (mode_ != Mode::Running || following_) {
        std::lock_guard lock(mutex_);
        tm_ = map_;
        return;
    }
    const std::uint32_t tick = tick_at(now);
    std::shared_ptr<const TempoMap> old = tm_;
    {
        std::lock_guard lock(mutex_);
        tm_ = map_;
    }
    // Keeps the part of a tick already played, so repeated changes lose no time. If tick 480 lies
    // at 500 ms in the old map and music stands at 500.3 ms, a new map with that tick at 1000 ms
    // is entered at 1000.3 ms.
    const std::int64_t into = std::max<std::int64_t>(0, music_at(now) - old->tick_to_ns(tick));
    anchor_music_ = tm_->tick_to_ns(tick) + into;
    anchor_clock_ = now;
}

// Turns clock time into music time. With anchors of 5 s on the clock and 1 s of music, a clock of
// 5.5 s gives 1.5 s at normal speed and 3 s at a speed of 4.
std::int64_t Scheduler::music_at(std::int64_t clock) const {
    if (following_) return tm_->tick_to_ns(tick_at(clock));
    return anchor_music_ + (clock - anchor_clock_) * speed_;
}

std::int64_t Scheduler::clock_of_music(std::int64_t ns) const { return anchor_clock_ + (ns - anchor_music_) / speed_; }

// The inverse of tick_at: when an event at this tick is due on the clock.
std::int64_t Scheduler::clock_of_tick(std::uint32_t tick) const {
    if (following_) {
        // The master has not yet sent the pulse this tick belongs to, so the event has to wait;
        // how fast the master will go on is not known.
        if (last_pulse_at_ < 0 || tick >= follow_tick_ + PULSE_TICKS) return NEVER;
        // A tick the master has already passed is overdue and goes out at once, at the time of the
        // last pulse.
        if (tick < follow_tick_) return last_pulse_at_;
        return last_pulse_at_ + static_cast<std::int64_t>(tick - follow_tick_) * pulse_interval() / PULSE_TICKS;
    }
    return anchor_clock_ + (tm_->tick_to_ns(tick) - anchor_music_) / speed_;
}

std::uint32_t Scheduler::tick_at(std::int64_t clock) const {
    if (mode_ != Mode::Running) return pos_tick_;
    if (following_) {
        if (last_pulse_at_ < 0 || clock <= last_pulse_at_) return follow_tick_;
        const std::int64_t in = (clock - last_pulse_at_) * PULSE_TICKS / std::max<std::int64_t>(1, pulse_interval());
        // Between two pulses the tick is estimated from their spacing but held below the next
        // pulse. A late pulse makes the position wait instead of running ahead and having to come
        // back.
        return follow_tick_ + static_cast<std::uint32_t>(std::min<std::int64_t>(in, PULSE_TICKS - 1));
    }
    return tm_->ns_to_tick(music_at(clock));
}

// Begins playing at pos_tick_, directly, after a lead-in or once the master starts. A start while
// already started, waiting or counting in does nothing.
void Scheduler::do_start(std::int64_t now) {
    if (mode_ != Mode::Stopped) return;
    start_tick_ = pos_tick_;
    adopt_ring(); // emptied while stopped: the queue from the start position
    skip_before_ = pos_tick_; // what lies before the start was meant for earlier
    skip_through_ = -1;
    last_emitted_ = -1;
    for (auto& b : backends_) b->transport_started(now);
    post(DM_STARTED, pos_tick_ == 0 ? 1 : 0, static_cast<std::int32_t>(pos_tick_));
    post(DM_PARAM_CHANGED, DP_METRO_ON, param(DP_METRO_ON));
    post(DM_PARAM_CHANGED, DP_LEADIN_ON, param(DP_LEADIN_ON));
    ack_.store(true);
    // Set one interval back, and with ack_ true, so that the first position is posted as soon as
    // the music runs.
    last_position_ = now - POSITION_INTERVAL_NS;
    const int beats = param(DP_LEADIN_ON) ? std::clamp(param(DP_LEADIN_BEATS), 0, 99) : 0;
    // Tested before the lead-in: with an external master there is no count-in, as the master alone
    // decides when the music begins.
    if (param(DP_SYNC) == 1 || param(DP_SYNC) == 2) {
        mode_ = Mode::WaitSync; // until the master starts (MIDI clock) or its time code comes
        return;
    }
    if (beats > 0) {
        const MeterAt m = tm_->meter_at(pos_tick_);
        leadin_beat_len_ = m.beat_len;
        leadin_beats_per_bar_ = m.beats;
        // The beat length is fixed here for the whole lead-in, so a tempo map that changes during
        // it does not shift the beats still to come. At tempo 120 a beat lasts half as long as at
        // 60.
        leadin_beat_ns_ = static_cast<std::int64_t>(m.beat_len) * NS_PER_TICK_AT_ONE_BPM / tm_->tempo_at(pos_tick_);
        leadin_total_ = beats;
        leadin_done_ = 0;
        leadin_start_ = now;
        mode_ = Mode::LeadIn;
        return;
    }
    begin_music(now, pos_tick_);
}

// Ties the given tick to the given clock time; every later conversion starts from this pair. A
// beat exactly on the start tick is included and clicks at once.
void Scheduler::begin_music(std::int64_t clock_at, std::uint32_t tick) {
    mode_ = Mode::Running;
    anchor_clock_ = clock_at;
    anchor_music_ = tm_->tick_to_ns(tick);
    next_beat_ = tm_->beat_at_or_after(tick);
    sync_out_start(clock_at, tick, false);
}

// Sends a note-off for each note that send() has noted as sounding, then ends the clicks. Clicks
// go to their port directly and are not in sounding_, so offs_ is the only record of them.
void Scheduler::silence(std::int64_t now) {
    for (std::size_t p = 0; p < outputs_.size(); ++p) {
        auto& bits = sounding_[p];
        if (bits.none()) continue;
        for (int i = 0; i < 16 * 128; ++i) {
            if (!bits[static_cast<std::size_t>(i)]) continue;
            // The bit number is channel times 128 plus key: bit 300 is channel 2, key 44, and
            // becomes 0x82 44 0.
            const std::uint8_t m[3] = {static_cast<std::uint8_t>(0x80 | (i / 128)), static_cast<std::uint8_t>(i % 128), 0};
            outputs_[p]->send(m, 3, now, pos_tick_);
        }
        bits.reset();
    }
    for (const PendingOff& o : offs_) {
        const std::uint8_t m[3] = {o.status, o.key, 0};
        o.port->send(m, 3, now, pos_tick_);
    }
    offs_.clear();
}

// Ends play and keeps what was handed out too early for the next start. The order matters: times
// can only be worked out while the mode is still Running, and later events must be off the ports
// before the note-offs go out.
void Scheduler::do_stop(std::int64_t now, bool song_end) {
    const std::uint32_t tick = mode_ == Mode::Running ? tick_at(now) : pos_tick_;
    // What the ports were handed for later is taken back, so that play
    // continues with it.
    for (OutputPort* p : outputs_) p->drop_after(now);
    std::vector<QueuedEvent> back;
    for (const QueuedEvent& q : inflight_)
        if (mode_ == Mode::Running && clock_of_tick(q.event.time) > now) back.push_back(q);
    inflight_.clear();
    // Pushed in from the back so the order survives: for a then b, b goes to the front first and a
    // before it, ahead of anything already in front_.
    for (auto it = back.rbegin(); it != back.rend(); ++it) front_.push_front(*it);
    // At the end of the song the position is already that of the end mark, set by process(), and
    // stays there.
    if (mode_ == Mode::Running && !song_end) pos_tick_ = tick;
    mode_ = Mode::Stopped;
    following_ = false;
    mtc_following_ = false;
    silence(now);
    sync_out_stop(now);
    speed_ = 1;
    set_param(DP_FAST_FORWARD, 1);
    set_param(DP_POSITION, static_cast<std::int32_t>(pos_tick_));
    set_param(DP_RUNNING, 0);
    mode_pub_.store(0);
    for (auto& b : backends_) b->transport_stopped(now, song_end);
    post(DM_STOPPED, 0, static_cast<std::int32_t>(pos_tick_));
    if (song_end) post(DM_IDLE, 0, static_cast<std::int32_t>(pos_tick_));
}

// Moves the position without stopping. Unlike do_stop, events handed ahead are thrown away and not
// kept, because they belong to the old position.
void Scheduler::do_locate(std::uint32_t tick, std::int64_t now, bool post_located) {
    for (OutputPort* p : outputs_) p->drop_after(now);
    inflight_.clear();
    silence(now);
    pos_tick_ = tick;
    if (mode_ == Mode::Running) {
        anchor_clock_ = now;
        anchor_music_ = tm_->tick_to_ns(tick);
        next_beat_ = tm_->beat_at_or_after(tick);
        sync_out_start(now, tick, true);
    } else if (mode_ == Mode::LeadIn) {
        // A jump during the lead-in does not restart the count; the music just begins at the new
        // tick when the count is over.
        start_tick_ = tick;
    }
    set_param(DP_POSITION, static_cast<std::int32_t>(tick));
    if (post_located) post(DM_LOCATED, 0, static_cast<std::int32_t>(tick));
}

// Direct output is sent at once, stamped with the current tick. The reader keeps its state between
// reads, so a message cut by the 512-byte buffer is finished by the next one.
void Scheduler::handle_direct(std::int64_t now) {
    if (std::uint8_t* ring = direct_ring_.load()) {
        std::uint8_t buf[512];
        std::size_t n;
        while ((n = drv_ring_read(ring, buf, sizeof buf)) > 0) {
            direct_reader_.feed(buf, n, [&](int port, std::uint32_t, std::vector<std::uint8_t>& bytes) {
                send(port_for(port), bytes.data(), bytes.size(), now, tick_at(now));
            });
        }
    }
}

OutputPort* Scheduler::port_for(int port) const {
    if (outputs_.empty()) return nullptr;
    // A song made for more outputs than this machine has still sounds.
    if (port < 0 || port >= static_cast<int>(outputs_.size())) return outputs_[0];
    return outputs_[static_cast<std::size_t>(port)];
}

void Scheduler::send(OutputPort* port, const std::uint8_t* bytes, std::size_t n, std::int64_t at, std::uint32_t tick) {
    if (!port || n == 0) return;
    const std::size_t index =
        static_cast<std::size_t>(std::find(outputs_.begin(), outputs_.end(), port) - outputs_.begin());
    if (index < outputs_.size() && n == 3) {
        const std::uint8_t kind = bytes[0] & 0xF0;
        const std::size_t bit = static_cast<std::size_t>((bytes[0] & 0x0F) * 128 + (bytes[1] & 0x7F));
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it. 0x93 60 100 sets bit
        // 3 * 128 + 60 = 444, and 0x93 60 0 clears it again.
        if (kind == 0x90 && bytes[2] > 0) sounding_[index].set(bit);
        else if (kind == 0x80 || kind == 0x90) sounding_[index].reset(bit);
    }
    port->send(bytes, n, at, tick);
}

void Scheduler::send_all(const std::uint8_t* bytes, std::size_t n, std::int64_t at, std::uint32_t tick) {
    for (OutputPort* p : outputs_) p->send(bytes, n, at, tick);
}

// Plays one metronome note and notes down its end. With the default note 76 an accent is 77 at
// velocity 127, other beats are 76 at 96. The speaker is used only when it is selected and a
// backend has one, otherwise the first output.
void Scheduler::click(bool accent, std::int64_t at, std::uint32_t tick) {
    const int ch = std::clamp(param(DP_METRO_CHANNEL), 0, 15);
    const int note = std::clamp(param(DP_METRO_NOTE) + (accent ? 1 : 0), 0, 127);
    OutputPort* port = param(DP_METRO_OUTPUT) == 2 && speaker_ ? speaker_ : port_for(0);
    if (!port) return;
    const std::uint8_t on[3] = {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(note),
                                static_cast<std::uint8_t>(accent ? 127 : 96)};
    port->send(on, 3, at, tick);
    offs_.push_back({port, static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(note), at + CLICK_NS});
}

// With skip_before_ 960 and skip_through_ 1000, events at 959 and at 1000 are dropped and one at
// 1001 is kept.
bool Scheduler::stale(const QueuedEvent& q) const {
    const std::int64_t t = q.event.time;
    return t < skip_before_ || t <= skip_through_;
}

// The program emptied the ring: its new contents replace what was looked at
// and what was taken back at a stop. True when it had.
bool Scheduler::adopt_ring() {
    const std::uint8_t* ring = seq_ring_.load();
    if (!ring) return false;
    const std::uint32_t gen = ring_generation(ring);
    if (gen == ring_gen_) return false;
    // Everything read ahead belongs to the old contents, including a half gathered sysex; joined
    // to new bytes it would make a false message.
    ring_gen_ = gen;
    front_.clear();
    head_valid_ = false;
    seq_sysex_open_ = false;
    seq_reader_.reset();
    return true;
}

// Looks at the next event without using it up: first what a stop took back, then the event already
// read, then the ring. The pointer holds until pop_event() or until the ring is found emptied.
// Stale events are removed on the way, though those in front_ are not tested.
const QueuedEvent* Scheduler::next_event() {
    std::uint8_t* ring = seq_ring_.load();
    if (!ring) return front_.empty() ? nullptr : &front_.front();
    if (adopt_ring() && mode_ == Mode::Running) {
        // Emptied while playing: what the program puts now may repeat what
        // has sounded already (a refill from the song position).
        skip_before_ = std::max<std::int64_t>(skip_before_, tick_at(clock_now_.load(std::memory_order_relaxed)));
        skip_through_ = last_emitted_;
    }
    if (!front_.empty()) return &front_.front();
    if (head_valid_) return &head_;
    // Limits how much one call works through. After 4096 turns it returns nullptr and a later call
    // goes on from there.
    for (int guard = 0; guard < 4096; ++guard) {
        std::uint8_t buf[512];
        std::uint16_t read = 0;
        const std::size_t n = ring_peek(ring, buf, sizeof buf, read);
        if (n == 0) return nullptr;
        if (seq_sysex_open_ || buf[0] == 0xF0) {
            // A sysex is gathered as its bytes come, even before it is due,
            // so that the program can write the rest of a long one.
            seq_sysex_open_ = true;
            std::size_t used = 0;
            bool complete = false;
            while (used < n && !complete) {
                // Fed byte by byte so that reading stops right at the end of the sysex. The bytes
                // behind it belong to the next event and stay in the ring.
                seq_reader_.feed(buf + used, 1, [&](int port, std::uint32_t time, std::vector<std::uint8_t>& bytes) {
                    head_ = {make_event(0xF0, time), static_cast<std::int16_t>(port),
                             std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
                    complete = true;
                });
                ++used;
            }
            // When the ring refuses the bytes, what was gathered from them is dropped and the ring
            // is looked at afresh.
            if (!ring_take(ring, read, used)) {
                seq_reader_.reset();
                seq_sysex_open_ = false;
                continue;
            }
            if (!complete) continue;
            seq_sysex_open_ = false;
            head_valid_ = true;
            head_in_ring_ = false;
        } else {
            // A record that is not there in full is left alone until the rest arrives.
            if (n < RING_EVENT_BYTES) return nullptr;
            Event e;
            std::memcpy(&e, buf, sizeof e);
            head_ = {e, buf[8], nullptr};
            head_valid_ = true;
            // An ordinary event is only copied here. Its bytes stay in the ring until pop_event()
            // takes them, using the read position remembered below.
            head_in_ring_ = true;
            head_read_ = read;
        }
        if (!stale(head_)) return &head_;
        pop_event();
    }
    return nullptr;
}

// Uses up what next_event() returned, following the same order of sources. A sysex has left the
// ring already, so only an ordinary event is taken from it here.
void Scheduler::pop_event() {
    if (!front_.empty()) {
        front_.pop_front();
        return;
    }
    if (head_valid_ && head_in_ring_) ring_take(seq_ring_.load(), head_read_, RING_EVENT_BYTES);
    head_valid_ = false;
}

void Scheduler::emit_event(const QueuedEvent& q, std::int64_t at) {
    const Event& e = q.event;
    // Noted even for events that send nothing, so that a refill while playing does not bring the
    // same stretch again.
    last_emitted_ = e.time;
    if (q.sysex) {
        send(port_for(q.port), q.sysex->data(), q.sysex->size(), at, e.time);
        return;
    }
    const int len = channel_message_length(e.status);
    if (len == 0) return;
    const std::uint8_t m[3] = {e.status, static_cast<std::uint8_t>(e.data1 & 0x7F),
                               static_cast<std::uint8_t>(e.data2 & 0x7F)};
    send(port_for(q.port), m, static_cast<std::size_t>(len), at, e.time);
}

// Finds the earliest thing due, does it and looks again, since each one can change what comes
// next. On the real-time clock `now` lies before the horizon by the lookahead; elsewhere the two
// are equal.
void Scheduler::process(std::int64_t now, std::int64_t horizon) {
    (void)now;
    // Emit in time order everything due up to the horizon.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        std::int64_t best = NEVER;
        int what = -1;
        // Metronome note-offs.
        std::size_t off_index = 0;
        for (std::size_t i = 0; i < offs_.size(); ++i)
            if (offs_[i].at_ns < best) best = offs_[i].at_ns, what = 0, off_index = i;
        if (mode_ == Mode::LeadIn) {
            const std::int64_t at = leadin_start_ + leadin_done_ * leadin_beat_ns_;
            if (at < best) best = at, what = 1;
        } else if (mode_ == Mode::Running) {
            if (const QueuedEvent* q = next_event()) {
                const std::int64_t at = clock_of_tick(q->event.time);
                if (at < best) best = at, what = 3;
            }
            if (param(DP_METRO_ON) && speed_ <= 1) {
                const std::int64_t at = clock_of_tick(next_beat_.tick);
                if (at < best) best = at, what = 4;
            }
            if (param(DP_CLOCK_OUT) & CLOCK_OUT_MIDI_CLOCK) {
                const std::int64_t at = clock_of_tick(next_pulse_tick_);
                if (at < best) best = at, what = 5;
            }
            if ((param(DP_CLOCK_OUT) & CLOCK_OUT_MTC) && !following_ && mtc_out_) {
                const std::int64_t at = clock_of_music(next_qf_ns_);
                if (at < best) best = at, what = 6;
            }
        }
        if (what < 0 || best > horizon) return;
        // On the virtual clock, messages posted now carry the time of what caused them.
        if (clock_->mode() == ClockMode::Virtual && best > clock_now_.load(std::memory_order_relaxed))
            clock_now_.store(best, std::memory_order_release);
        switch (what) {
        case 0: {
            const PendingOff o = offs_[off_index];
            offs_.erase(offs_.begin() + static_cast<std::ptrdiff_t>(off_index));
            const std::uint8_t m[3] = {o.status, o.key, 0};
            o.port->send(m, 3, o.at_ns, tick_at(o.at_ns));
            break;
        }
        case 1: {
            const int k = leadin_done_++;
            // With 4 beats to the bar and a lead-in of 8, beats 0 and 4 are accented.
            click(param(DP_METRO_ACCENT) && k % leadin_beats_per_bar_ == 0, best, start_tick_);
            // During the lead-in the position counts from zero, not from the start tick: with a
            // beat length of 480 it shows 0, 480, 960. It is put back to the start tick after the
            // last beat.
            set_param(DP_POSITION, static_cast<std::int32_t>(static_cast<std::uint32_t>(k) * leadin_beat_len_));
            post(DM_LEADIN_BEAT, static_cast<std::uint16_t>(k), k);
            if (leadin_done_ >= leadin_total_) {
                // The music begins one beat after the last click. With 4 beats of 500 ms the
                // clicks fall at 0, 500, 1000 and 1500 ms and the song starts at 2000 ms.
                begin_music(leadin_start_ + leadin_total_ * leadin_beat_ns_, start_tick_);
                set_param(DP_POSITION, static_cast<std::int32_t>(start_tick_));
            }
            break;
        }
        case 3: {
            // The program may have emptied the ring since the look above.
            const QueuedEvent* head = next_event();
            if (!head) break;
            // Copied before the pop, as the pointer refers to storage that pop_event() gives up.
            const QueuedEvent q = *head;
            pop_event();
            if (q.event.status == DATA_END) {
                // Set first because do_stop() keeps pos_tick_ at the end of a song. Nothing more
                // may be emitted after it, hence the return.
                pos_tick_ = q.event.time;
                do_stop(best, true);
                return;
            }
            emit_event(q, best);
            // Only events sent ahead of the present are remembered, so that a stop can take them
            // back. When the list is full the oldest entry gives way.
            if (best > now) {
                if (inflight_.size() >= MAX_INFLIGHT) inflight_.erase(inflight_.begin());
                inflight_.push_back(q);
            }
            break;
        }
        case 4: {
            click(param(DP_METRO_ACCENT) && next_beat_.index == 0, best, next_beat_.tick);
            // One tick on, or the same beat would be found again and again.
            next_beat_ = tm_->beat_at_or_after(next_beat_.tick + 1);
            break;
        }
        case 5: {
            const std::uint8_t s = 0xF8;
            send_all(&s, 1, best, next_pulse_tick_);
            next_pulse_tick_ += PULSE_TICKS;
            break;
        }
        case 6:
            send_quarter_frame(best);
            break;
        }
    }
}

// Updates the position parameters in each call but posts a message at most once per interval, and
// only after the last one was acknowledged. A slow program therefore never finds a pile of
// positions waiting.
void Scheduler::report_position(std::int64_t now) {
    mtc_watch(now);
    // Forget inflight events that have sounded by now.
    inflight_.erase(std::remove_if(inflight_.begin(), inflight_.end(),
                                   [&](const QueuedEvent& q) { return clock_of_tick(q.event.time) <= now; }),
                    inflight_.end());
    if (mode_ != Mode::Running) return;
    const std::uint32_t tick = tick_at(now);
    set_param(DP_POSITION, static_cast<std::int32_t>(tick));
    const std::int64_t music = music_at(now);
    const int fps = mtc_fps();
    // Frames are counted by dividing by the length of one: at 25 frames a second that is
    // 40,000,000 ns, so 2 s of music give frame 50. The second value counts from where play
    // started.
    set_param(DP_SMPTE_ABS, static_cast<std::int32_t>(music / (1'000'000'000 / fps)));
    set_param(DP_SMPTE_REL, static_cast<std::int32_t>((music - tm_->tick_to_ns(start_tick_)) / (1'000'000'000 / fps)));
    if (now - last_position_ >= POSITION_INTERVAL_NS && ack_.load(std::memory_order_acquire)) {
        // Cleared before the message goes out. The program may acknowledge from within post(), and
        // clearing afterwards would wipe that answer out.
        ack_.store(false, std::memory_order_release);
        last_position_ = now;
        post(DM_POSITION, 0, static_cast<std::int32_t>(tick));
    }
}

// Backends number their inputs from 0; the driver numbers them across all
// backends, then only the chosen ones.
void Scheduler::poll_backends(std::int64_t now) {
    struct Offset : InputSink {
        Scheduler& s;
        int offset;
        Offset(Scheduler& sc, int o) : s(sc), offset(o) {}
        void received(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at) override {
            // With an offset of 2, a backend's input 1 is global input 3. Input that was not
            // chosen is dropped here, before any copy is made.
            const int global = input + offset;
            if (global < 0 || global >= static_cast<int>(s.input_map_.size())) return;
            const int chosen = s.input_map_[static_cast<std::size_t>(global)];
            if (chosen >= 0) s.arrived_.push_back({chosen, std::vector<std::uint8_t>(bytes, bytes + n), at});
        }
    };
    for (std::size_t i = 0; i < backends_.size(); ++i) {
        Offset sink(*this, input_offsets_[i]);
        backends_[i]->poll(sink, now);
    }
}

// Everything that came in since the last cycle, from every input, goes on
// in time order (a backend hands over one input's messages after another's).
void Scheduler::handle_inputs(std::int64_t now) {
    std::vector<PendingInput> batch;
    batch.swap(arrived_);
    bool injected = false;
    {
        std::lock_guard lock(mutex_);
        // Virtual input waits for its time.
        auto due = std::stable_partition(inputs_.begin(), inputs_.end(),
                                         [&](const PendingInput& p) { return p.at_ns <= now; });
        injected = due != inputs_.begin();
        batch.insert(batch.end(), std::make_move_iterator(inputs_.begin()), std::make_move_iterator(due));
        inputs_.erase(inputs_.begin(), due);
    }
    // Stable, so messages with the same time keep the order in which they came.
    std::stable_sort(batch.begin(), batch.end(),
                     [](const PendingInput& a, const PendingInput& b) { return a.at_ns < b.at_ns; });
    for (auto& p : batch) received(p.input, p.bytes.data(), p.bytes.size(), p.at_ns);
    feed_input_ring();
    // One message for the whole cycle, however many records went into the ring.
    if (input_written_) {
        input_written_ = false;
        post(DM_INPUT_WAITING, 0, 0);
    }
    if (injected) done_.notify_all();
}

// Input goes into the ring as long as it has room and waits beyond it up to
// the configured limit; what finds no place at all is lost and counted.
void Scheduler::queue_input(const std::vector<std::uint8_t>& rec) {
    // Looked at before the record is added: if the ring was emptied, the old backlog is cleared
    // and the new record survives.
    input_ring_emptied();
    backlog_.insert(backlog_.end(), rec.begin(), rec.end());
    if (backlog_.size() > config_.input_backlog_bytes) {
        // The ring may have gained room meanwhile, so input is moved on before any is given up. If
        // part of this record went in, the backlog is shorter than the record and its rest is
        // kept, as cutting it would spoil the sysex.
        feed_input_ring();
        // Untouched by the ring and over the limit: this one is lost.
        if (backlog_.size() > config_.input_backlog_bytes && backlog_.size() >= rec.size()) {
            backlog_.erase(backlog_.end() - static_cast<std::ptrdiff_t>(rec.size()), backlog_.end());
            input_lost_.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    backlog_bytes_.store(backlog_.size(), std::memory_order_release);
}

// The program emptied the input ring (a record start): what waited for it
// belongs to before.
void Scheduler::input_ring_emptied() {
    // Both queue_input() and feed_input_ring() ask this first, so old input does not get into an
    // emptied ring whichever of them runs.
    std::uint8_t* ring = input_ring_.load();
    if (!ring) return;
    const std::uint32_t gen = ring_generation(ring);
    if (gen == input_gen_) return;
    input_gen_ = gen;
    backlog_.clear();
    backlog_bytes_.store(0, std::memory_order_release);
}

// Moves waiting input into the ring as far as it has room: whole messages,
// except that a sysex's data may be split across reads (the program appends
// data bytes to the sysex before them). Emptied by the program (a record
// start), the ring takes nothing of what was waiting before.
void Scheduler::feed_input_ring() {
    std::uint8_t* ring = input_ring_.load();
    if (!ring) return;
    input_ring_emptied();
    if (backlog_.empty()) return;
    std::uint8_t buf[INPUT_RING_CAPACITY];
    const std::size_t room = std::min(drv_ring_free(ring), sizeof buf);
    std::size_t len = 0;
    while (len < backlog_.size()) {
        const std::uint8_t b = backlog_[len];
        if (b < 0x80) { // data of a sysex whose start went in before
            if (len == room) break;
            buf[len++] = b;
            continue;
        }
        // A record is a status byte, four tick bytes and its data: 7 bytes for a note, 6 for a
        // program change. A sysex counts only its first 5 here, its data following byte by byte
        // above. Tick bytes may exceed 0x7F, so they are stepped over with the head and not
        // tested.
        const std::size_t n = b == 0xF0 ? 5 : 5 + static_cast<std::size_t>(std::max(0, channel_message_length(b) - 1));
        if (len + n > room || len + n > backlog_.size()) break;
        for (std::size_t k = 0; k < n; ++k) buf[len + k] = backlog_[len + k];
        len += n;
    }
    if (len == 0) return;
    // The backlog is shortened only after the ring has taken the bytes, so a refused write loses
    // nothing here.
    if (!drv_ring_write(ring, buf, len)) return; // emptied meanwhile: dropped at the next look
    backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(len));
    backlog_bytes_.store(backlog_.size(), std::memory_order_release);
    input_written_ = true;
}

// Checks one incoming message, stamps it with the song position for the program and echoes it if
// wanted. Timing messages go to sync_input() and are neither recorded nor echoed here.
void Scheduler::received(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at) {
    if (n == 0) return;
    const std::uint8_t status = bytes[0];
    const bool mtc_full_frame = status == 0xF0 && n >= 10 && bytes[1] == 0x7F && bytes[3] == 0x01 && bytes[4] == 0x01;
    if ((status >= 0xF1 && status != 0xF7) || (mtc_full_frame && param(DP_SYNC) == 2)) {
        sync_input(status, bytes, n, at);
        return;
    }
    const int len = channel_message_length(status);
    if (status != 0xF0 && (len == 0 || static_cast<int>(n) != len)) return; // not a whole message
    // Data bytes must be below 0x80; the one exception is the 0xF7 that ends a sysex. A message
    // that breaks this is dropped whole.
    for (std::size_t i = 1; i < n; ++i)
        if ((bytes[i] & 0x80) && !(status == 0xF0 && i == n - 1 && bytes[i] == 0xF7)) return;

    // Uses the time of arrival and not the present one, so a late pass does not shift what was
    // played.
    const std::uint32_t tick = mode_ == Mode::Running ? tm_->ns_to_tick(music_at(at)) : pos_tick_;
    std::vector<std::uint8_t> rec;
    rec.reserve(n + 4);
    rec.push_back(status);
    // The tick goes in low byte first: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) rec.push_back(static_cast<std::uint8_t>(tick >> (8 * i)));
    for (std::size_t i = 1; i < n; ++i)
        if (!(status == 0xF0 && bytes[i] == 0xF7)) rec.push_back(bytes[i]);
    queue_input(rec);
    if (param(DP_MIDI_ECHO)) {
        std::pair<int, int> thru{-1, 0};
        {
            // The program's thread may change the echo settings at any time, so they are copied
            // under the lock and used after it.
            std::lock_guard lock(mutex_);
            if (input >= 0 && input < static_cast<int>(thru_.size())) thru = thru_[static_cast<std::size_t>(input)];
        }
        std::vector<std::uint8_t> out(bytes, bytes + n);
        // Only channel messages are moved: with channel 5 set, 0x93 becomes 0x95. A sysex goes
        // through as it came.
        if (status < 0xF0 && thru.first >= 0) out[0] = static_cast<std::uint8_t>((status & 0xF0) | thru.first);
        // On the real-time clock the echo is never stamped earlier than the present, as the
        // message arrived some time before this pass.
        send(port_for(thru.second), out.data(), out.size(), std::max(at, clock_->mode() == ClockMode::Realtime ? clock_->now_ns() : at), tick);
    }
}

} // namespace quavero::drv
