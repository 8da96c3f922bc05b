// Offline render: the built-in synth on a sample clock. Time moves only as
// fast as the synth renders, and only while playing, so a song renders to a
// WAV file faster than real time and the same on every run.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "driver/backend.h"
#include "driver/backends/backends.h"
#include "driver/backends/synth_core.h"
#include "driver/backends/wav_writer.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero::drv {
namespace {

constexpr int BLOCK = 1024;

// The offline render has no deadline: more voices at once on more cores.
int render_threads(const DriverConfig& c) {
    if (c.offline_threads > 0) return c.offline_threads;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

class OfflineBackend;

class OfflineClock : public Clock {
public:
    explicit OfflineClock(OfflineBackend& b) : backend_(b) {}
    ClockMode mode() const override { return ClockMode::Offline; }
    std::int64_t now_ns() override;

private:
    OfflineBackend& backend_;
};

class OfflinePort : public OutputPort {
public:
    OfflinePort(OfflineBackend& b, std::string name, bool speaker) : backend_(b), name_(std::move(name)), speaker_(speaker) {}
    std::string name() const override { return name_; }
    void send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t tick) override;

private:
    OfflineBackend& backend_;
    std::string name_;
    bool speaker_;
};

// Everything here runs on the driver thread.
class OfflineBackend : public Backend {
public:
    OfflineBackend(const DriverConfig& c, std::string& error)
        : config_(c), core_(c.soundfont.empty() ? DEFAULT_SOUNDFONT : c.soundfont, c.sample_rate, c.synth_gain,
                            c.synth_effects, render_threads(c), error),
          clock_(*this), port_(*this, "Offline Output 1", false), speaker_(*this, "Offline Speaker", true) {
        if (!error.empty()) return;
        if (!c.offline_wav.empty()) {
            // Fail at open rather than after the song has played.
            WavWriter probe;
            if (!probe.open(c.offline_wav, c.sample_rate)) error = "can't write the audio file " + c.offline_wav;
        }
    }
    // A render that could not be written is reported here, on the
    // program's thread, when the driver closes.
    ~OfflineBackend() override {
        if (wav_error_)
            show_message_text(S_DRV_WAV_WRITE_FAILED,
                              format_text(load_string(S_DRV_WAV_WRITE_FAILED), config_.offline_wav.c_str(),
                                          system_error_text(wav_error_).c_str()),
                              Icon::Warning);
    }
    const char* label() const override { return "Offline"; }
    std::vector<OutputPort*> outputs() override { return {&port_}; }
    Clock* clock() override { return &clock_; }
    int clock_priority() const override { return 90; }
    OutputPort* speaker() override { return &speaker_; }

    std::int64_t now_ns() const {
        // Rounded up, so that frame_of(now_ns()) is the current frame again.
        return ns_of_frames(frame_, core_.sample_rate(), true);
    }
    void add(const std::uint8_t* b, std::size_t n, std::int64_t at_ns) {
        FrameEvent e{std::max(frame_, core_.frame_of(at_ns)), {0, 0, 0}, 0, 0xFFFF, 0};
        if (n <= 3) {
            std::copy_n(b, n, e.bytes);
            e.length = static_cast<std::uint8_t>(n);
        } else {
            e.sysex = static_cast<std::uint16_t>(sysex_.size());
            sysex_.emplace_back(b, b + n);
        }
        // Keep frame order; equal frames keep their order of arrival.
        auto at = std::upper_bound(events_.begin(), events_.end(), e.frame,
                                   [](std::int64_t f, const FrameEvent& x) { return f < x.frame; });
        events_.insert(at, e);
    }
    void render_until(std::int64_t until_ns) override { render_frames(core_.frame_of(until_ns) - frame_); }
    void transport_started(std::int64_t) override {
        if (!config_.offline_wav.empty() && !wav_.is_open()) {
            wav_.open(config_.offline_wav, core_.sample_rate());
            // The synth's output lags by the limiter's look-ahead: the file
            // starts that much later, so each sound lies at its own frame.
            skip_ = SynthLimiter::LATENCY;
        }
    }
    void transport_stopped(std::int64_t at_ns, bool song_end) override {
        if (!wav_.is_open()) return;
        if (!song_end) {
            // A render cut short is no render: the file there stays as it was.
            wav_.abandon();
            return;
        }
        // The releases of the last notes belong to the render.
        render_until(at_ns + static_cast<std::int64_t>(config_.offline_tail_seconds * 1e9));
        render_frames(SynthLimiter::LATENCY); // what is still in the look-ahead
        if (!wav_.close() && !wav_error_) wav_error_ = wav_.error() ? wav_.error() : EIO;
    }

private:
    void render_frames(std::int64_t count) {
        const std::int64_t target = frame_ + count;
        float left[BLOCK], right[BLOCK];
        while (frame_ < target) {
            const int n = static_cast<int>(std::min<std::int64_t>(BLOCK, target - frame_));
            const std::size_t used = core_.render(frame_, n, left, right, events_.data(), events_.size(), &sysex_);
            events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(used));
            if (events_.empty()) sysex_.clear();
            const int skip = std::min(skip_, n);
            if (wav_.is_open()) wav_.write(left + skip, right + skip, n - skip);
            skip_ -= skip;
            frame_ += n;
        }
    }

    DriverConfig config_;
    SynthCore core_;
    OfflineClock clock_;
    OfflinePort port_, speaker_;
    WavWriter wav_;
    std::vector<FrameEvent> events_;
    std::vector<std::vector<std::uint8_t>> sysex_;
    std::int64_t frame_ = 0;
    int skip_ = 0;      // output frames still to leave out of the file
    int wav_error_ = 0; // errno of the first render that could not be written
};

std::int64_t OfflineClock::now_ns() { return backend_.now_ns(); }

void OfflinePort::send(const std::uint8_t* bytes, std::size_t n, std::int64_t at_ns, std::uint32_t) {
    if (speaker_ && n == 3) {
        const std::uint8_t m[3] = {static_cast<std::uint8_t>((bytes[0] & 0xF0) | 9), bytes[1], bytes[2]};
        backend_.add(m, 3, at_ns);
        return;
    }
    backend_.add(bytes, n, at_ns);
}

} // namespace

void register_offline_backend() { register_backend(DriverBackend::Offline, &make_backend<OfflineBackend>); }

} // namespace quavero::drv
