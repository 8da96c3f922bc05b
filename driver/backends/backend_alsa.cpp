// The ALSA sequencer through RtMidi: the usual path to hardware on Linux.
// RtMidi sends at once, so events wait here until their time and go out
// from the driver thread's cycle. Without sound support in the kernel RtMidi
// throws while opening; the backend then fails with RtMidi's reason and the
// other backends carry on. Without the sequencer device it fails before
// asking RtMidi.
#include <RtMidi.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>

#include "driver/backend.h"
#include "driver/backends/backends.h"
#include "driver/ring.h"

namespace quavero::drv {
namespace {

struct Timed {
    std::int64_t at;
    std::vector<std::uint8_t> bytes;
};

class AlsaOut : public OutputPort {
public:
    AlsaOut(std::unique_ptr<RtMidiOut> out, std::string name) : out_(std::move(out)), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t) override {
        Timed t{at_ns, std::vector<std::uint8_t>(bytes, bytes + n)};
        // Mostly in order already; keep equal times in their order.
        auto it = waiting_.end();
        while (it != waiting_.begin() && std::prev(it)->at > at_ns) --it;
        waiting_.insert(it, std::move(t));
    }
    void drop_after(std::int64_t after_ns) override {
        while (!waiting_.empty() && waiting_.back().at > after_ns) waiting_.pop_back();
    }
    void flush(std::int64_t now) {
        while (!waiting_.empty() && waiting_.front().at <= now) {
            try {
                out_->sendMessage(&waiting_.front().bytes);
            } catch (const RtMidiError&) {
                // A port that went away: the message is lost, playing goes on.
            }
            waiting_.pop_front();
        }
    }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::string name_;
    std::deque<Timed> waiting_; // driver thread only
};

struct AlsaInputMessage {
    int input;
    std::uint16_t length;
    std::uint8_t bytes[256];
};

class AlsaBackend : public Backend {
public:
    AlsaBackend(const DriverConfig& c, std::string& error) {
        // Without the device, RtMidi and libasound would only print their
        // complaints on the console before failing.
        if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
            error = "no ALSA sequencer (/dev/snd/seq)";
            return;
        }
        try {
            RtMidiOut probe(RtMidi::LINUX_ALSA, c.alsa_client);
            const unsigned n = probe.getPortCount();
            for (unsigned i = 0; i < n; ++i) {
                auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, c.alsa_client);
                out->openPort(i, "out_" + std::to_string(i + 1));
                outs_.push_back(std::make_unique<AlsaOut>(std::move(out), "ALSA Output " + std::to_string(i + 1)));
            }
            RtMidiIn in_probe(RtMidi::LINUX_ALSA, c.alsa_client);
            const unsigned m = in_probe.getPortCount();
            for (unsigned i = 0; i < m; ++i) {
                auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, c.alsa_client);
                in->openPort(i, "in_" + std::to_string(i + 1));
                in->ignoreTypes(false, false, true);
                contexts_.push_back(std::make_unique<Context>(Context{this, static_cast<int>(i)}));
                in->setCallback(&AlsaBackend::on_input, contexts_.back().get());
                ins_.push_back(std::move(in));
                in_names_.push_back("ALSA Input " + std::to_string(i + 1));
            }
            if (outs_.empty() && ins_.empty()) error = "no ALSA MIDI ports";
        } catch (const RtMidiError& e) {
            error = e.getMessage();
            outs_.clear();
            ins_.clear();
        }
    }
    ~AlsaBackend() override {
        for (auto& in : ins_) in->cancelCallback();
    }
    const char* label() const override { return "ALSA"; }
    std::uint64_t input_lost() const override { return lost_.load(std::memory_order_relaxed); }
    std::vector<OutputPort*> outputs() override { return port_list(outs_); }
    std::vector<std::string> input_names() override { return in_names_; }
    void poll(InputSink& sink, std::int64_t now) override {
        for (auto& o : outs_) o->flush(now);
        while (const AlsaInputMessage* m = input_.peek()) {
            sink.received(m->input, m->bytes, m->length, now);
            input_.pop();
        }
    }

private:
    struct Context {
        AlsaBackend* self;
        int input;
    };
    static void on_input(double, std::vector<unsigned char>* message, void* data) {
        auto* ctx = static_cast<Context*>(data);
        if (!message || message->empty()) return;
        if (message->size() > sizeof(AlsaInputMessage::bytes)) {
            ctx->self->lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        AlsaInputMessage m{ctx->input, static_cast<std::uint16_t>(message->size()), {}};
        std::copy(message->begin(), message->end(), m.bytes);
        // RtMidi calls back on one thread for each input: one producer per
        // queue would need one queue per input; a short lock keeps it simple.
        std::lock_guard lock(ctx->self->input_mutex_);
        if (!ctx->self->input_.push(m)) ctx->self->lost_.fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<std::unique_ptr<AlsaOut>> outs_;
    std::vector<std::unique_ptr<RtMidiIn>> ins_;
    std::vector<std::unique_ptr<Context>> contexts_;
    std::vector<std::string> in_names_;
    std::mutex input_mutex_;
    SpscQueue<AlsaInputMessage> input_{4096};
    std::atomic<std::uint64_t> lost_{0};
};

} // namespace

void register_alsa_backend() { register_backend(DriverBackend::Alsa, &make_backend<AlsaBackend>); }

} // namespace quavero::drv
