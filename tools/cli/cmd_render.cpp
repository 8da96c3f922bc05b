// quavero-cli render FILE OUT.wav [--soundfont SF2]: the song from its start
// to its end and a short release tail, through the engine and the driver's
// offline backend, as fast as it renders.
#include <unistd.h>

#include <cstdio>

#include "engine/engine.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "tools/cli/commands.h"
#include "tools/cli/engine_session.h"
#include "tools/cli/session.h"

namespace quavero::cli {

int run_render(const Args& args) {
    if (!start_session(args)) return EXIT_FAILED;
    engine_install_hooks();
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    const std::string soundfont = args.value("soundfont").value_or(DEFAULT_SOUNDFONT);
    if (access(soundfont.c_str(), R_OK) != 0) {
        print_error("cannot read the soundfont " + soundfont);
        return EXIT_FAILED;
    }
    engine_cue_start();
    if (last_track < 0) {
        print_error("the song has nothing to render");
        return EXIT_FAILED;
    }
    {
        EngineSession session(true);
        DriverConfig config;
        config.backends = {DriverBackend::Offline};
        config.offline_wav = args.positional[1];
        config.soundfont = soundfont;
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
        const bool terminal = isatty(STDERR_FILENO) != 0;
        auto progress = [&] {
            if (!terminal) return;
            const int pct = end ? static_cast<int>(100.0 * std::min(song_pos, end) / end) : 100;
            const int filled = pct * 40 / 100;
            std::fprintf(stderr, "\r[%-40.*s] %3d%%", filled, "########################################", pct);
            std::fflush(stderr);
        };
        // Rendering runs far faster than real time; the limit only guards a stuck render.
        if (!session.run_until_stopped(static_cast<std::int64_t>(song_ms(end)) * 4 + 120000, progress)) {
            print_error("rendering did not end");
            engine_close_driver(); // the file is finished and then removed: no partial output
            std::remove(args.positional[1].c_str());
            return EXIT_FAILED;
        }
        if (terminal) {
            progress();
            std::fprintf(stderr, "\n");
        }
        if (EngineSession::interrupted()) {
            print_error("interrupted: the audio file holds the song up to the stop");
            return EXIT_FAILED;
        }
    } // closing the driver finishes the file
    return EXIT_OK;
}

} // namespace quavero::cli
