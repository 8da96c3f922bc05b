#pragma once
// A JACK client for tests and benchmarks: one MIDI input that records every
// event with its absolute frame, one MIDI output that sends queued events at
// chosen frames. Recording uses a fixed array, safe from the process thread.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quavero::test {

struct Received {
    std::int64_t frame;
    std::uint8_t bytes[3];
    std::uint8_t size;
};

class JackProbe {
public:
    static constexpr std::size_t MAX = 1 << 18;
    explicit JackProbe(const char* name = "quavero-probe") : log_(MAX) {
        jack_status_t status;
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackProbe::process, this);
        jack_set_xrun_callback(
            client_, [](void* arg) { static_cast<JackProbe*>(arg)->xruns_.fetch_add(1); return 0; }, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackProbe() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    std::string name() const { return jack_get_client_name(client_); }
    // JACK takes new connections into its graph a few cycles later: these
    // wait until the process callback has run with them.
    bool connect_from(const std::string& source) {
        return jack_connect(client_, source.c_str(), (name() + ":in").c_str()) == 0 && settle();
    }
    bool connect_to(const std::string& dest) {
        return jack_connect(client_, (name() + ":out").c_str(), dest.c_str()) == 0 && settle();
    }
    // Cycles the server missed (no real-time scheduling here): data of such
    // a cycle may be lost between clients.
    std::uint64_t xruns() const { return xruns_.load(); }
    std::size_t received_count() const { return count_.load(std::memory_order_acquire); }
    std::vector<Received> received() const {
        const std::size_t n = count_.load(std::memory_order_acquire);
        return std::vector<Received>(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Sends one message at an absolute frame (set before it comes up).
    void send_at(std::int64_t frame, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        const std::uint8_t m[3] = {a, b, c};
        send_bytes_at(frame, m, 3);
    }
    void send_bytes_at(std::int64_t frame, const std::uint8_t* bytes, std::size_t n) {
        pending_frame_ = frame;
        pending_size_ = std::min(n, pending_bytes_.size());
        std::memcpy(pending_bytes_.data(), bytes, pending_size_);
        has_pending_.store(true, std::memory_order_release);
    }
    std::int64_t frame_time() const { return jack_frame_time(client_); }

private:
    bool settle() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (jack_port_connected(in_) + jack_port_connected(out_) == 0) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // JACK2 takes a new connection into the running graph a little later
        // than it reports it: a few cycles and 100 ms, whichever is longer.
        const std::uint64_t c = cycles_.load();
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (cycles_.load() < c + 4 || std::chrono::steady_clock::now() < settled) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackProbe*>(arg);
        self->cycles_.fetch_add(1);
        const std::int64_t start = jack_last_frame_time(self->client_);
        void* in = jack_port_get_buffer(self->in_, n);
        const jack_nframes_t count = jack_midi_get_event_count(in);
        for (jack_nframes_t k = 0; k < count; ++k) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, k) != 0) continue;
            const std::size_t i = self->count_.load(std::memory_order_relaxed);
            if (i >= MAX) break;
            Received r{start + ev.time, {0, 0, 0}, static_cast<std::uint8_t>(std::min<std::size_t>(ev.size, 3))};
            std::memcpy(r.bytes, ev.buffer, r.size);
            self->log_[i] = r;
            self->count_.store(i + 1, std::memory_order_release);
        }
        void* out = jack_port_get_buffer(self->out_, n);
        jack_midi_clear_buffer(out);
        if (self->has_pending_.load(std::memory_order_acquire) && self->pending_frame_ < start + n) {
            const std::int64_t off = std::max<std::int64_t>(0, self->pending_frame_ - start);
            jack_midi_event_write(out, static_cast<jack_nframes_t>(off), self->pending_bytes_.data(), self->pending_size_);
            self->has_pending_.store(false, std::memory_order_release);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<Received> log_; // sized once, written by the process thread
    std::atomic<std::size_t> count_{0};
    std::int64_t pending_frame_ = 0;
    std::array<std::uint8_t, 1024> pending_bytes_{};
    std::size_t pending_size_ = 0;
    std::atomic<bool> has_pending_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> xruns_{0};
};

} // namespace quavero::test
