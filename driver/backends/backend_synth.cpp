// The built-in GM synth on an audio device. Events go to the audio thread
// stamped with their frame, and the render applies each at that frame, so
// their timing does not depend on the audio period. The synth's sample
// counter is the driver's clock. Without an audio device the synth runs
// silent on the system clock and says so once.
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <memory>

#include "driver/backend.h"
#include "driver/backends/backends.h"
#include "driver/backends/synth_core.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero::drv {
namespace {

class SynthBackend;

// Time here is the count of frames rendered so far, so it moves in steps of one audio block: 256
// frames at 48000 Hz make about 5.33 ms. It holds a reference to the backend's counter and must
// not outlive it.
class SynthClock : public Clock {
public:
    SynthClock(std::atomic<std::int64_t>& frames, int rate, std::int64_t lookahead)
        : frames_(frames), rate_(rate), lookahead_(lookahead) {}
    ClockMode mode() const override { return ClockMode::Realtime; }
    std::int64_t now_ns() override { return frames_.load(std::memory_order_acquire) * 1'000'000'000 / rate_; }
    std::int64_t lookahead_ns() const override { return lookahead_; }

private:
    std::atomic<std::int64_t>& frames_;
    int rate_;
    std::int64_t lookahead_;
};

class SynthPort : public OutputPort {
public:
    SynthPort(SynthBackend& b, std::string name, bool speaker) : backend_(b), name_(std::move(name)), speaker_(speaker) {}
    std::string name() const override { return name_; }
    void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t tick) override;
    void drop_after(std::int64_t after_ns) override;

private:
    SynthBackend& backend_;
    std::string name_;
    bool speaker_; // the metronome's click: always on the drum channel
};

// The sending side hands events to render_cb on the audio thread through queue_, and cuts through
// gen_ and cut_frame_. With audio_ null no callback runs, so messages go straight to the core.
class SynthBackend : public Backend {
public:
    SynthBackend(const DriverConfig& c, std::string& error)
        : core_(c.soundfont.empty() ? DEFAULT_SOUNDFONT : c.soundfont, c.sample_rate, c.synth_gain, c.synth_effects, 1, error),
          port_(*this, "Synth Output 1", false), speaker_(*this, "Synth Speaker", true), queue_(8192) {
        if (!error.empty()) return;
        // Reserved before the audio driver exists, because render_cb may run as soon as the driver
        // is created and must not allocate memory on the audio thread.
        pending_.reserve(8192);
        const char* device = c.synth_force_silent ? nullptr : !c.synth_audio.empty() ? c.synth_audio.c_str() : audio_system();
        if (device) {
            auto* settings = static_cast<fluid_settings_t*>(core_.settings());
            fluid_settings_setstr(settings, "audio.driver", device);
            fluid_settings_setint(settings, "audio.period-size", 256);
            fluid_settings_setint(settings, "audio.jack.autoconnect", 0);
            fluid_settings_setstr(settings, "audio.jack.id", (c.jack_client + "-synth").c_str());
            audio_ = new_fluid_audio_driver2(settings, &SynthBackend::render_cb, this);
        }
        if (audio_) {
            int period = 256, periods = 2;
            fluid_settings_getint(static_cast<fluid_settings_t*>(core_.settings()), "audio.period-size", &period);
            fluid_settings_getint(static_cast<fluid_settings_t*>(core_.settings()), "audio.periods", &periods);
            // Two periods plus 5 ms of margin: 256 frames at 48000 Hz give 10,666,666 + 5,000,000
            // = 15,666,666 ns. The period is read back from the settings, so the result follows
            // the value stored there.
            const std::int64_t lookahead =
                static_cast<std::int64_t>(period) * 2 * 1'000'000'000 / c.sample_rate + 5'000'000;
            clock_ = std::make_unique<SynthClock>(frames_, c.sample_rate, lookahead);
        } else if (!c.synth_force_silent) {
            // The flag is shared by all instances, so reopening the backend does not repeat the
            // message. Silence asked for by the configuration shows none.
            static std::atomic<bool> said{false};
            if (!said.exchange(true)) show_message(S_DRV_SYNTH_SILENT, Icon::Information);
        }
    }
    ~SynthBackend() override {
        // The audio driver goes first: its callback uses the core, the queue and the pending list,
        // which are destroyed only after this body ends.
        if (audio_) delete_fluid_audio_driver(audio_);
    }
    const char* label() const override { return "Synth"; }
    std::vector<OutputPort*> outputs() override { return {&port_}; }
    // Null when no audio device was opened, since the frame counter would then stand still.
    Clock* clock() override { return clock_.get(); }
    int clock_priority() const override { return 50; }
    OutputPort* speaker() override { return &speaker_; }

    void send(const std::uint8_t* b, std::size_t n, std::int64_t at_ns) {
        // A sysex can't be queued, because a FrameEvent holds three bytes and render_cb passes no
        // sysex store.
        if (!audio_ || n > 3) {
            core_.apply(b, n); // silent, or a sysex: at once
            return;
        }
        // Missing data bytes become zero while length keeps the true count. The event carries the
        // current generation, so only a later drop_after can make it stale.
        FrameEvent e{core_.frame_of(at_ns), {b[0], n > 1 ? b[1] : std::uint8_t(0), n > 2 ? b[2] : std::uint8_t(0)},
                     static_cast<std::uint8_t>(n), 0xFFFF, gen_.load(std::memory_order_relaxed)};
        // When the queue is full the message is applied early, at once, rather than lost.
        if (!queue_.push(e)) core_.apply(b, n);
    }
    // Events handed over for after the cut are forgotten (stop, locate).
    void drop_after(std::int64_t after_ns) {
        // Without audio nothing is waiting to be dropped, as each message was applied when sent;
        // only sounding notes are left to release.
        if (!audio_) {
            core_.all_notes_off();
            return;
        }
        // The cut is stored before the generation is raised with release order. When render_cb
        // sees the new generation with its acquire load, it therefore sees this cut or a newer
        // one.
        cut_frame_.store(core_.frame_of(after_ns), std::memory_order_relaxed);
        gen_.fetch_add(1, std::memory_order_release);
    }

private:
    // The sound system to try: a PulseAudio (or PipeWire) server when one
    // is reachable, else ALSA when the kernel has sound devices. Asking a
    // system that is not there only fills the console with its complaints.
    static const char* audio_system() {
        // The null result at the end means no sound system was found, and the constructor then
        // goes silent.
        if (std::getenv("PULSE_SERVER")) return "pulseaudio";
        if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
            const std::string sock = std::string(run) + "/pulse/native";
            if (access(sock.c_str(), F_OK) == 0) return "pulseaudio";
        }
        if (access("/dev/snd", F_OK) == 0) return "alsa";
        return nullptr;
    }
    static int render_cb(void* data, int len, int, float*[], int nout, float* out[]) {
        auto* self = static_cast<SynthBackend*>(data);
        if (nout < 2) return FLUID_FAILED;
        const std::int64_t first = self->frames_.load(std::memory_order_relaxed);
        const std::uint32_t gen = self->gen_.load(std::memory_order_acquire);
        const std::int64_t cut = self->cut_frame_.load(std::memory_order_relaxed);
        // An event is stale only if it is from another generation and lies past the cut. With the
        // cut at frame 4800, an older event at 4700 still plays and one at 5000 goes.
        auto stale = [&](const FrameEvent& e) { return e.gen != gen && e.frame > cut; };
        // The pending list needs sweeping only when the generation has changed; events still in
        // the queue are tested one by one as they are taken out.
        if (gen != self->seen_gen_) {
            self->pending_.erase(std::remove_if(self->pending_.begin(), self->pending_.end(), stale), self->pending_.end());
            self->seen_gen_ = gen;
        }
        while (const FrameEvent* e = self->queue_.peek()) {
            if (stale(*e)) {
                self->queue_.pop();
                continue;
            }
            // Events for later blocks stay in the queue. A full pending list also ends the loop,
            // because growing it would allocate on the audio thread.
            if (e->frame >= first + len || self->pending_.size() == self->pending_.capacity()) break;
            self->pending_.push_back(*e);
            self->queue_.pop();
        }
        // An event can stay pending after its own block, since render rounds it to the synth's
        // grid. In a block of frames 0 to 255, an event at 230 rounds to 256 and is applied at the
        // start of the next block.
        const std::size_t used =
            self->core_.render(first, len, out[0], out[1], self->pending_.data(), self->pending_.size(), nullptr);
        self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(used));
        // Published after the block is rendered, so the clock shows the end of the finished block;
        // the next callback starts from this frame.
        self->frames_.store(first + len, std::memory_order_release);
        return FLUID_OK;
    }

    SynthCore core_;
    SynthPort port_, speaker_;
    SpscQueue<FrameEvent> queue_;
    std::vector<FrameEvent> pending_; // audio thread only
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::uint32_t> gen_{0};
    std::atomic<std::int64_t> cut_frame_{0};
    std::uint32_t seen_gen_ = 0; // audio thread only
    fluid_audio_driver_t* audio_ = nullptr;
    std::unique_ptr<SynthClock> clock_;
};

void SynthPort::send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t) {
    if (speaker_ && n == 3) {
        // Keeps the kind of message and replaces its channel with index 9, the General MIDI drum
        // channel: 0x90 becomes 0x99. Messages of other lengths pass unchanged.
        const std::uint8_t m[3] = {static_cast<std::uint8_t>((bytes[0] & 0xF0) | 9), bytes[1], bytes[2]};
        backend_.send(m, 3, at_ns);
        return;
    }
    backend_.send(bytes, n, at_ns);
}
void SynthPort::drop_after(std::int64_t after_ns) { backend_.drop_after(after_ns); }

} // namespace

void register_synth_backend() { register_backend(DriverBackend::Synth, &make_backend<SynthBackend>); }

} // namespace quavero::drv
