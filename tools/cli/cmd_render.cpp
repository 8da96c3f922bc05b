// quavero-cli render FILE OUT.wav [--soundfont SF2] [--gain G] [--config FILE]
// [--banksel FILE]:
// the song from its start to its end and a short release tail, through the
// engine and the driver's offline backend, as fast as it renders, with the
// soundfont and gain of the driver configuration unless the options give them.
// The file appears at OUT only when the render is complete.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "files/file_io.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "tools/cli/bank_setup.h"
#include "tools/cli/commands.h"
#include "tools/cli/engine_session.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

// Passes messages on and notes the one that says the audio file could not be written.
struct WriteFailureWatch : MessageSink {
    WriteFailureWatch() : next(set_message_sink(this)) {}
    ~WriteFailureWatch() override { set_message_sink(next); }
    void show(const Message& m) override {
        failed |= m.number == S_DRV_WAV_WRITE_FAILED;
        next->show(m);
    }
    Answer ask(const Message& m, Buttons b) override { return next->ask(m, b); }
    MessageSink* next;
    bool failed = false;
};

} // namespace

int run_render(const Args& args) {
    double gain = 0;
    if (auto g = args.value("gain")) {
        char* end = nullptr;
        gain = std::strtod(g->c_str(), &end);
        if (g->empty() || !end || *end != 0 || !(gain >= 0 && gain <= 10)) {
            print_error("--gain takes a number from 0 to 10");
            return EXIT_USAGE;
        }
    }
    if (!start_session(args) || !load_play_macros(args)) return EXIT_FAILED;
    engine_install_hooks();
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    const DriverConfig user = load_driver_config(args.value("config").value_or(driver_config_path()));
    const std::string soundfont =
        args.value("soundfont").value_or(user.soundfont.empty() ? DEFAULT_SOUNDFONT : user.soundfont);
    if (access(soundfont.c_str(), R_OK) != 0) {
        print_error("cannot read the soundfont " + soundfont);
        return EXIT_FAILED;
    }
    const std::string& out = args.positional[1];
    {
        // A file that cannot be made there is the user's error, not the driver's.
        SafeFile probe;
        int error = 0;
        if (!probe.open(out, error)) {
            show_file_error(error, out);
            return EXIT_FAILED;
        }
    }
    engine_cue_start();
    if (last_track < 0) {
        print_error("the song has nothing to render");
        return EXIT_FAILED;
    }
    WriteFailureWatch watch;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    {
        EngineSession session(true);
        DriverConfig config;
        config.backends = {DriverBackend::Offline};
        config.offline_wav = out;
        config.soundfont = soundfont;
        config.synth_gain = args.has("gain") ? gain : user.synth_gain;
        config.sample_rate = 44100;
        config.virtual_outputs = ports_used();
        config.virtual_wait_for_ack = true; // the render waits for the engine at each position
        if (!session.open(config)) return EXIT_FAILED;
        // The audio is the song alone: no click, no lead-in before it.
        song_header.metro_play = 0;
        song_header.leadin_play = 0;
        engine_cue_start();
        transport_play();
        const std::uint32_t end = song_end();
        auto progress = [&](int pct) {
            if (!terminal) return;
            const int filled = pct * 40 / 100;
            std::fprintf(stderr, "\r[%-40.*s] %3d%%", filled, "########################################", pct);
            std::fflush(stderr);
        };
        // Below 100 % while rendering: the tail after the end is still to come.
        auto show_position = [&] {
            progress(end ? std::min(99, static_cast<int>(100.0 * std::min(song_pos, end) / end)) : 0);
        };
        // Rendering runs far faster than real time; the limit only guards a stuck render.
        if (!session.run_until_stopped(static_cast<std::int64_t>(song_ms(end)) * 4 + 120000, show_position)) {
            if (terminal) std::fprintf(stderr, "\n");
            print_error("rendering did not end; " + out + " was not written");
            return EXIT_FAILED;
        }
        if (EngineSession::interrupted()) {
            if (terminal) std::fprintf(stderr, "\n");
            print_error("interrupted; " + out + " was not written");
            return EXIT_FAILED;
        }
    } // closing the driver finishes the file and puts it in place
    if (watch.failed) return EXIT_FAILED;
    if (terminal) std::fprintf(stderr, "\r[%s] 100%%\n", "########################################");
    return EXIT_OK;
}

} // namespace quavero::cli
