// JACK through libjack: MIDI output and input ports. The driver's clock is
// JACK's frame counter; every event is written at its own frame offset in
// the process cycle, so timing does not depend on the period, and input is
// stamped from the frame time of its cycle.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "driver/backend.h"
#include "driver/backends/backends.h"
#include "driver/ring.h"

namespace quavero::drv {
namespace {

constexpr std::size_t QUEUE = 16384;
// Input on its way from the process callback to the driver thread: room for
// seconds of dense input should the driver thread fall behind.
constexpr std::size_t INPUT_QUEUE_BYTES = std::size_t{4} << 20;

struct JackEvent {
    std::int64_t frame;
    std::uint32_t gen;
    std::uint16_t length;
    std::uint8_t bytes[3];
    std::uint32_t sysex; // index into the sysex store when length > 3
};

// Each input record: the input (4 bytes) and the frame (8 bytes), then the message.
constexpr std::size_t INPUT_HEAD_BYTES = 12;

class JackBackend;

class JackClock : public Clock {
public:
    explicit JackClock(JackBackend& b) : backend_(b) {}
    ClockMode mode() const override { return ClockMode::Realtime; }
    std::int64_t now_ns() override;
    std::int64_t lookahead_ns() const override;

private:
    JackBackend& backend_;
};

// One MIDI output: the driver thread pushes, the process callback writes.
class JackOut : public OutputPort {
public:
    JackOut(JackBackend& b, jack_port_t* port, std::string name) : backend_(b), port_(port), name_(std::move(name)), queue_(QUEUE) {
        sysex_.resize(64);
    }
    std::string name() const override { return name_; }
    void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t tick) override;
    void drop_after(std::int64_t after_ns) override;
    void process(jack_nframes_t nframes, std::int64_t cycle_start);

private:
    JackBackend& backend_;
    jack_port_t* port_;
    std::string name_;
    SpscQueue<JackEvent> queue_;
    // Sysex bodies: a small ring of buffers written by the driver thread
    // before the event that names them is pushed.
    std::vector<std::vector<std::uint8_t>> sysex_;
    std::uint32_t sysex_next_ = 0;
    std::atomic<std::uint32_t> gen_{0};
    std::atomic<std::int64_t> cut_{0};
    std::uint32_t seen_gen_ = 0;       // process thread only
    bool holding_ = false;             // process thread: an event of a later cycle waits
    JackEvent held_{};
};

class JackBackend : public Backend {
public:
    JackBackend(const DriverConfig& c, std::string& error) : clock_(*this) {
        // libjack's own complaints (no server, ...) come back as our message.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status;
        client_ = jack_client_open(c.jack_client.c_str(), JackNoStartServer, &status);
        if (!client_) {
            error = "no JACK server is running";
            return;
        }
        rate_ = static_cast<std::int64_t>(jack_get_sample_rate(client_));
        base_.store(static_cast<std::int64_t>(jack_frame_time(client_)));
        auto port = [&](const std::string& short_name, unsigned long flags) {
            jack_port_t* p = jack_port_register(client_, short_name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
            if (!p) error = "can't register the JACK port " + short_name;
            return p;
        };
        for (int i = 0; i < std::max(0, c.jack_outputs); ++i) {
            jack_port_t* p = port("out_" + std::to_string(i + 1), JackPortIsOutput);
            if (!p) return;
            outs_.push_back(std::make_unique<JackOut>(*this, p, "JACK Output " + std::to_string(i + 1)));
        }
        for (int i = 0; i < std::max(0, c.jack_inputs); ++i) {
            jack_port_t* p = port("in_" + std::to_string(i + 1), JackPortIsInput);
            if (!p) return;
            ins_.push_back(p);
            in_names_.push_back("JACK Input " + std::to_string(i + 1));
        }
        in_bufs_.resize(ins_.size());
        in_next_.resize(ins_.size());
        in_count_.resize(ins_.size());
        jack_set_process_callback(client_, &JackBackend::process_cb, this);
        if (jack_activate(client_) != 0) {
            error = "can't activate the JACK client";
            return;
        }
        active_ = true;
    }
    ~JackBackend() override {
        if (client_) {
            if (active_) jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    const char* label() const override { return "JACK"; }
    std::vector<OutputPort*> outputs() override { return port_list(outs_); }
    std::vector<std::string> input_names() override { return in_names_; }
    Clock* clock() override { return &clock_; }
    int clock_priority() const override { return 80; }
    void poll(InputSink& sink, std::int64_t) override {
        while (input_.pop(record_)) {
            if (record_.size() <= INPUT_HEAD_BYTES) continue;
            std::int32_t input;
            std::int64_t frame;
            std::memcpy(&input, record_.data(), 4);
            std::memcpy(&frame, record_.data() + 4, 8);
            sink.received(input, record_.data() + INPUT_HEAD_BYTES, record_.size() - INPUT_HEAD_BYTES, frames_to_ns(frame));
        }
    }
    std::uint64_t input_lost() const override { return lost_.load(std::memory_order_relaxed); }

    std::int64_t frames_to_ns(std::int64_t f) const { return ns_of_frames(f, rate_); }
    std::int64_t ns_to_frame(std::int64_t ns) const {
        // Rounded up: the first frame at or after the time.
        return frames_of_ns(ns, rate_, true);
    }
    std::int64_t now_ns() {
        return frames_to_ns(extend(jack_frame_time(client_)));
    }
    std::int64_t lookahead_ns() const {
        const std::int64_t period = client_ ? jack_get_buffer_size(client_) : 1024;
        return frames_to_ns(2 * period) + 5'000'000; // room for the driver thread's own delays
    }
    std::int64_t rate() const { return rate_; }
    // JACK's frame counter is 32 bits and wraps after a day of server time
    // at 48 kHz: frames are counted on in 64 bits from the last cycle's start.
    std::int64_t extend(jack_nframes_t f) const {
        return extend_frames(base_.load(std::memory_order_acquire), f);
    }

private:
    static int process_cb(jack_nframes_t nframes, void* arg) {
        auto* self = static_cast<JackBackend*>(arg);
        const std::int64_t start = self->extend(jack_last_frame_time(self->client_));
        self->base_.store(start, std::memory_order_release);
        for (auto& o : self->outs_) o->process(nframes, start);
        self->take_input(nframes, start);
        return 0;
    }

    // The inputs' events of this cycle, merged by frame (ties to the lower
    // input). jack_last_frame_time reads the cycle the server is in, not
    // necessarily the one this callback was called for: a stamp never goes
    // back behind a cycle already stamped.
    void take_input(jack_nframes_t nframes, std::int64_t start) {
        if (start < next_input_frame_) start = next_input_frame_;
        next_input_frame_ = start + nframes;
        for (std::size_t i = 0; i < ins_.size(); ++i) {
            in_bufs_[i] = jack_port_get_buffer(ins_[i], nframes);
            in_count_[i] = jack_midi_get_event_count(in_bufs_[i]);
            in_next_[i] = 0;
        }
        for (;;) {
            std::size_t best = ins_.size();
            jack_midi_event_t best_ev{};
            for (std::size_t i = 0; i < ins_.size(); ++i) {
                jack_midi_event_t ev;
                while (in_next_[i] < in_count_[i] && jack_midi_event_get(&ev, in_bufs_[i], in_next_[i]) != 0) ++in_next_[i];
                if (in_next_[i] >= in_count_[i]) continue;
                if (best == ins_.size() || ev.time < best_ev.time) {
                    best = i;
                    best_ev = ev;
                }
            }
            if (best == ins_.size()) return;
            ++in_next_[best];
            if (best_ev.size == 0) continue;
            std::uint8_t head[INPUT_HEAD_BYTES];
            const auto input = static_cast<std::int32_t>(best);
            const std::int64_t frame = start + best_ev.time;
            std::memcpy(head, &input, 4);
            std::memcpy(head + 4, &frame, 8);
            if (!input_.push(head, sizeof head, best_ev.buffer, best_ev.size))
                lost_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    JackClock clock_;
    jack_client_t* client_ = nullptr;
    bool active_ = false;
    std::int64_t rate_ = 48000;
    std::atomic<std::int64_t> base_{0};
    std::vector<std::unique_ptr<JackOut>> outs_;
    std::vector<jack_port_t*> ins_;
    std::vector<std::string> in_names_;
    SpscByteQueue input_{INPUT_QUEUE_BYTES};
    std::atomic<std::uint64_t> lost_{0};
    std::vector<std::uint8_t> record_;              // driver thread
    std::int64_t next_input_frame_ = 0;             // process thread: where our next cycle starts at the earliest
    std::vector<void*> in_bufs_;                    // process thread, sized once
    std::vector<jack_nframes_t> in_next_, in_count_;
};

std::int64_t JackClock::now_ns() { return backend_.now_ns(); }
std::int64_t JackClock::lookahead_ns() const { return backend_.lookahead_ns(); }

void JackOut::send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t) {
    JackEvent e{backend_.ns_to_frame(at_ns), gen_.load(std::memory_order_relaxed), static_cast<std::uint16_t>(n), {0, 0, 0}, 0};
    if (n <= 3) {
        std::memcpy(e.bytes, bytes, n);
    } else {
        // A buffer is reused only after the whole ring has gone round, long
        // after the process callback wrote it out.
        e.sysex = sysex_next_;
        sysex_[sysex_next_].assign(bytes, bytes + n);
        sysex_next_ = (sysex_next_ + 1) % static_cast<std::uint32_t>(sysex_.size());
        e.length = static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF));
    }
    queue_.push(e);
}

void JackOut::drop_after(std::int64_t after_ns) {
    cut_.store(backend_.ns_to_frame(after_ns), std::memory_order_relaxed);
    gen_.fetch_add(1, std::memory_order_release);
}

void JackOut::process(jack_nframes_t nframes, std::int64_t cycle_start) {
    void* buf = jack_port_get_buffer(port_, nframes);
    jack_midi_clear_buffer(buf);
    const std::uint32_t gen = gen_.load(std::memory_order_acquire);
    const std::int64_t cut = cut_.load(std::memory_order_relaxed);
    auto stale = [&](const JackEvent& e) { return e.gen != gen && e.frame > cut; };
    if (gen != seen_gen_) {
        seen_gen_ = gen;
        if (holding_ && stale(held_)) holding_ = false;
    }
    const std::int64_t start = cycle_start, end = start + nframes;
    jack_nframes_t last = 0;
    for (;;) {
        JackEvent e;
        if (holding_) {
            e = held_;
        } else {
            const JackEvent* p = queue_.peek();
            if (!p) break;
            e = *p;
            queue_.pop();
            if (stale(e)) continue;
        }
        if (e.frame >= end) {
            held_ = e;
            holding_ = true;
            break;
        }
        holding_ = false;
        // Late events go out at the start of the cycle; offsets never go back.
        jack_nframes_t offset = e.frame <= start ? 0 : static_cast<jack_nframes_t>(e.frame - start);
        offset = std::max(offset, last);
        last = offset;
        const std::uint8_t* data = e.length <= 3 ? e.bytes : sysex_[e.sysex].data();
        jack_midi_event_write(buf, offset, data, e.length);
    }
}

} // namespace

void register_jack_backend() { register_backend(DriverBackend::Jack, &make_backend<JackBackend>); }

} // namespace quavero::drv
