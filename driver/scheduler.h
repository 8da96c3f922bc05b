#pragma once
// The driver thread: takes the program's commands and events, follows the
// conductor snapshot, plays the queue on the ports, sounds the metronome and
// the lead-in, sends and follows MIDI clock, parses input into the input
// ring and posts the driver's messages. Everything here but the public
// methods marked "any thread" runs on the driver thread only.
#include <atomic>
#include <bitset>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/backend.h"
#include "driver/driver.h"
#include "driver/ring.h"
#include "driver/sysex_reader.h"
#include "driver/tempo_map.h"

namespace quavero::drv {

constexpr std::int64_t POSITION_INTERVAL_NS = 10'000'000; // smooth counters
constexpr int FAST_FORWARD_SPEED = 8;
constexpr std::uint32_t PULSE_TICKS = 20;   // 480 / 24 MIDI clocks per quarter
constexpr std::int64_t NEVER = INT64_MAX;
constexpr std::int64_t MTC_TIMEOUT_NS = 100'000'000; // no quarter frame this long: the master stopped

// An item of the sequence stream: an event, or a sysex message (status
// 0xF0) with its bytes.
struct QueuedEvent {
    Event event;
    std::int16_t port;
    std::shared_ptr<const std::vector<std::uint8_t>> sysex;
};

class Scheduler : public InputSink {
public:
    Scheduler(const DriverConfig& config, std::vector<std::unique_ptr<Backend>> backends, Clock* clock);
    ~Scheduler() override;

    // ---- any thread (the program's calls) ----
    void set_listener(DriverListener* l) { listener_.store(l); }
    void set_rings(int kind, std::uint8_t* input_ring, std::uint8_t* output_ring);
    bool put_sequence(const Event& e, int port);
    bool put_direct(const std::uint8_t* msg, int port);
    enum class MapChange { Update, Accept, Withdraw };
    void set_tempo_map(std::shared_ptr<const TempoMap> map, MapChange how);
    std::shared_ptr<const TempoMap> tempo_map() const;
    bool has_tempo_map() const;
    bool start();
    void stop();
    void locate(std::uint32_t tick);
    void cue();
    void fast_forward(bool on);
    void position_ack();
    void param_changed(int param);
    void thru_channel(int input, int channel);
    void thru_port(int input, int port);
    int output_count() const { return static_cast<int>(outputs_.size()); }
    int input_count() const { return static_cast<int>(input_names_.size()); }
    const std::vector<std::string>& output_names() const { return output_names_; }
    const std::vector<std::string>& input_names() const { return input_names_; }
    Clock* clock() const { return clock_; }
    std::string port_backend(int index, int input) const {
        const auto& v = input ? input_labels_ : output_labels_;
        return index >= 0 && index < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(index)] : std::string();
    }
    // Virtual clock: move time to `ns` and wait until the driver thread has
    // done everything up to it (false when it did not within a few seconds).
    bool advance_to(std::int64_t ns);
    // Waits until the driver thread has handled every command given so far.
    bool sync();
    // Input from a backend's own thread (virtual injection, RtMidi).
    void inject(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns);
    bool running() const { return mode_pub_.load() != 0; }
    // Bytes of input waiting for room in the input ring; messages lost.
    std::size_t input_backlog() const { return backlog_bytes_.load(std::memory_order_acquire); }
    std::uint64_t input_lost() const;
    // The driver thread's time: during an advance, the time being worked on.
    std::int64_t virtual_time_ns() const { return clock_now_.load(std::memory_order_acquire); }

    // ---- driver thread ----
    void received(int input, const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns) override;

private:
    enum class Mode { Stopped, LeadIn, Running, WaitSync };
    enum class Cmd { Start, Stop, Locate, Cue, FastForward, NormalSpeed, Param, MapGone, MapChanged };
    struct Command {
        Cmd kind;
        std::int64_t value;
    };
    struct PendingInput {
        int input;
        std::vector<std::uint8_t> bytes;
        std::int64_t at_ns;
    };
    struct PendingOff {
        OutputPort* port;
        std::uint8_t status, key;
        std::int64_t at_ns;
    };

    void thread_main();
    void poll_backends(std::int64_t now);
    void queue_input(const std::vector<std::uint8_t>& rec);
    void feed_input_ring();
    void input_ring_emptied();
    bool inputs_due(std::int64_t limit) const; // with mutex_ held
    std::int64_t next_input_at() const;        // with mutex_ held
    void push_command(Cmd kind, std::int64_t value = 0);
    void handle_commands(std::int64_t now);
    void handle_command(const Command& c, std::int64_t now);
    void handle_direct(std::int64_t now);
    bool stale(const QueuedEvent& q) const;
    void handle_inputs(std::int64_t now);
    // Emits everything due up to `horizon`; positions are reported for `now`.
    void process(std::int64_t now, std::int64_t horizon);
    void report_position(std::int64_t now);
    void post(std::uint32_t message, std::uint16_t word, std::int32_t value);

    void do_start(std::int64_t now);
    void do_stop(std::int64_t now, bool song_end);
    void do_locate(std::uint32_t tick, std::int64_t now, bool post_located);
    void begin_music(std::int64_t clock_at, std::uint32_t tick);
    void reanchor(std::int64_t now);
    void silence(std::int64_t now);

    std::int64_t music_at(std::int64_t clock) const;
    std::int64_t clock_of_music(std::int64_t ns) const;
    // MIDI clock and MTC (sync.cpp).
    void sync_out_start(std::int64_t at, std::uint32_t tick, bool relocated);
    void sync_out_stop(std::int64_t at);
    void send_quarter_frame(std::int64_t at);
    void mtc_input(const std::uint8_t* bytes, std::size_t n, std::int64_t at);
    void mtc_watch(std::int64_t now);
    void start_following(std::int64_t at, std::int64_t music_ns, bool from_start);
    int mtc_fps() const;
    std::int64_t clock_of_tick(std::uint32_t tick) const;
    std::uint32_t tick_at(std::int64_t clock) const;

    OutputPort* port_for(int port) const;
    void send(OutputPort* port, const std::uint8_t* bytes, std::size_t n, std::int64_t at, std::uint32_t tick);
    void send_all(const std::uint8_t* bytes, std::size_t n, std::int64_t at, std::uint32_t tick);
    void click(bool accent, std::int64_t at, std::uint32_t tick);
    bool adopt_ring();
    const QueuedEvent* next_event();
    void pop_event();
    void emit_event(const QueuedEvent& q, std::int64_t at);
    void sync_input(std::uint8_t status, const std::uint8_t* bytes, std::size_t n, std::int64_t at);

    DriverConfig config_;
    std::vector<std::unique_ptr<Backend>> backends_;
    Clock* clock_;
    std::vector<OutputPort*> outputs_;
    std::vector<std::string> output_names_, input_names_, output_labels_, input_labels_;
    OutputPort* speaker_ = nullptr;
    std::vector<int> input_offsets_; // per backend: its first input among all
    std::vector<int> input_map_;     // input among all -> chosen input, or -1

    std::atomic<DriverListener*> listener_{nullptr};
    std::atomic<std::uint8_t*> input_ring_{nullptr};
    std::atomic<std::uint8_t*> seq_ring_{nullptr};
    std::atomic<std::uint8_t*> direct_ring_{nullptr};

    std::atomic<std::size_t> backlog_bytes_{0};
    std::atomic<std::uint64_t> input_lost_{0};
    std::atomic<bool> ack_{true};
    std::atomic<int> mode_pub_{0};
    std::atomic<std::int64_t> clock_now_{0};
    std::atomic<std::uint64_t> requests_{0};     // raised by every call that gives the thread work
    std::uint64_t requests_done_ = 0;            // with mutex_ held

    mutable std::mutex mutex_; // commands, inputs, tempo map, virtual time
    std::condition_variable wake_, done_;
    std::deque<Command> commands_;
    std::vector<PendingInput> inputs_;
    std::shared_ptr<const TempoMap> map_;
    bool map_set_ = false;
    std::int64_t virtual_target_ = 0;
    std::int64_t virtual_done_ = 0;
    std::uint64_t commands_pushed_ = 0, commands_done_ = 0;
    bool quit_ = false;
    std::vector<std::pair<int, int>> thru_; // per input: channel (-1 keeps), port
    std::thread thread_;

    // Driver thread state.
    std::shared_ptr<const TempoMap> tm_;
    Mode mode_ = Mode::Stopped;
    std::uint32_t pos_tick_ = 0;
    std::int64_t anchor_clock_ = 0, anchor_music_ = 0;
    int speed_ = 1;
    std::uint32_t start_tick_ = 0;
    // The sequence stream lives in the program's output ring (so emptying the
    // ring empties the queue); the head is looked at until it is due.
    std::deque<QueuedEvent> front_;    // events taken back after a stop
    std::vector<QueuedEvent> inflight_; // handed to ports ahead of time
    QueuedEvent head_{};
    bool head_valid_ = false;
    std::uint16_t head_read_ = 0;      // read index the head was seen at
    bool head_in_ring_ = false;        // still to be taken from the ring
    std::uint32_t ring_gen_ = 0;
    bool seq_sysex_open_ = false;      // a sysex is being gathered from the ring
    // Events before these ticks are stale: put before a locate, or put
    // again by a refill after they sounded.
    std::int64_t skip_before_ = 0;
    std::int64_t skip_through_ = -1;
    std::int64_t last_emitted_ = -1;
    SysexRingReader seq_reader_{true}, direct_reader_{false};
    // Input waiting for room in the input ring, in the ring's own form; a
    // sysex's data may go into the ring a piece at a time.
    std::vector<PendingInput> arrived_; // polled this cycle, before the merge by time
    std::deque<std::uint8_t> backlog_;
    std::uint32_t input_gen_ = 0;
    bool input_written_ = false; // the ring got input since the last input-waiting message
    Beat next_beat_{0, 0};
    std::vector<PendingOff> offs_;
    int leadin_total_ = 0, leadin_done_ = 0;
    std::int64_t leadin_start_ = 0, leadin_beat_ns_ = 0;
    std::uint32_t leadin_beat_len_ = 480;
    int leadin_beats_per_bar_ = 4;
    std::uint32_t next_pulse_tick_ = 0;
    bool clock_out_started_ = false;
    std::int64_t last_position_ = 0;
    std::vector<std::bitset<16 * 128>> sounding_;
    // MIDI clock following.
    std::int64_t last_pulse_at_ = -1;
    std::int64_t pulse_ns_ = 0;
    std::uint32_t follow_tick_ = 0;
    bool following_ = false; // running on an outside MIDI clock
    // MTC output: the next quarter frame, counted from the song's time 0.
    bool mtc_out_ = false;
    std::int64_t qf_index_ = 0, next_qf_ns_ = 0;
    // MTC following.
    bool mtc_following_ = false, mtc_locked_ = false;
    std::uint8_t mtc_nibbles_[8]{};
    unsigned mtc_mask_ = 0;
    int mtc_last_piece_ = -1, mtc_rate_fps_ = 30, mtc_code_ = 3;
    std::int64_t mtc_time_ns_ = 0, last_qf_at_ = 0;
    std::optional<std::chrono::steady_clock::time_point> ack_wait_started_; // running on an outside MIDI clock
    std::int64_t pulse_interval() const;
};

} // namespace quavero::drv
