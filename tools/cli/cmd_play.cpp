// quavero-cli play FILE [--output PORT] [--from BAR] [--events OUT.tsv]
// [--banksel FILE]: plays a song through the engine and the driver. With
// --output virtual the virtual clock runs as fast as the machine allows and
// --events writes every message the driver sent. Tracks' banks go out
// through the bank-select macros, as in the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/backend_virtual.h"
#include "engine/engine.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "tools/cli/bank_setup.h"
#include "tools/cli/commands.h"
#include "tools/cli/driver_setup.h"
#include "tools/cli/engine_session.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

// One line per message: microseconds, tick, port, the bytes in hex.
bool write_events(const std::string& path, const std::vector<CapturedEvent>& events) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        show_file_error(errno, path);
        return false;
    }
    for (const CapturedEvent& e : events) {
        if (e.port < 0 || e.bytes.empty()) continue; // the PC speaker's clicks are no MIDI output
        std::fprintf(f, "%lld\t%u\t%d\t", static_cast<long long>(e.us), e.tick, e.port);
        for (std::size_t i = 0; i < e.bytes.size(); ++i) std::fprintf(f, i ? " %02X" : "%02X", e.bytes[i]);
        std::fputc('\n', f);
    }
    if (std::fclose(f) != 0) {
        show_file_error(errno, path);
        return false;
    }
    return true;
}

bool parse_bar(const Args& args, std::uint32_t& bar) {
    bar = 1;
    auto v = args.value("from");
    if (!v) return true;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v->c_str(), &end, 10);
    if (v->empty() || *end || n < 1 || n > 65535) {
        print_error("--from needs a bar number from 1 to 65535");
        return false;
    }
    bar = static_cast<std::uint32_t>(n);
    return true;
}

// Where playback begins: the start, or the bar of --from (chased then).
void cue(std::uint32_t bar) {
    if (bar <= 1) {
        engine_cue_start();
        return;
    }
    set_song_pos(bar_start(bar));
    request_recue();
}

// No track sounds, or playback would begin at or after the song's end.
bool nothing_to_play(std::uint32_t bar) { return last_track < 0 || (bar > 1 && bar_start(bar) >= song_end()); }

int play_virtual(const Args& args, std::uint32_t bar) {
    EngineSession session(false);
    DriverConfig config;
    config.backends = {DriverBackend::Virtual};
    config.virtual_outputs = ports_used();
    if (!session.open(config)) return EXIT_FAILED;
    cue(bar);
    std::vector<CapturedEvent> log;
    // The pre-playback messages first, on their own, so that the log can
    // tell them from the song: they are logged at 0 with tick 0.
    pre_playback();
    virtual_advance_us(0);
    for (CapturedEvent& e : virtual_take_captured()) {
        e.us = 0;
        e.tick = 0;
        log.push_back(std::move(e));
    }
    if (nothing_to_play(bar)) {
        // Nothing sounds: the driver would play silence until stopped.
        print_error("the song has nothing to play");
        if (auto path = args.value("events"); path && !write_events(*path, log)) return EXIT_FAILED;
        return EXIT_OK;
    }
    {
        // Play then starts without sending them again.
        SongHeader& h = song_header;
        const SongHeader saved = h;
        h.zero_controllers = h.send_programs = h.send_volume = h.send_pan = h.chase_controllers = 0;
        transport_play();
        h.zero_controllers = saved.zero_controllers;
        h.send_programs = saved.send_programs;
        h.send_volume = saved.send_volume;
        h.send_pan = saved.send_pan;
        h.chase_controllers = saved.chase_controllers;
    }
    const double limit_ms = song_ms(song_end()) + 60000.0;
    while (!session.stopped() && virtual_now_us() < static_cast<std::int64_t>(limit_ms * 1000)) {
        session.loop().run_pending();
        if (!virtual_advance_us(10000)) break;
        session.loop().run_pending();
        for (CapturedEvent& e : virtual_take_captured()) log.push_back(std::move(e));
    }
    virtual_advance_us(0);
    for (CapturedEvent& e : virtual_take_captured()) log.push_back(std::move(e));
    if (!session.stopped()) {
        print_error("playback did not end");
        return EXIT_FAILED;
    }
    if (auto path = args.value("events"); path && !write_events(*path, log)) return EXIT_FAILED;
    return EXIT_OK;
}

int play_real_time(const Args& args, std::uint32_t bar) {
    EngineSession session(true);
    // The user's driver configuration with --output applied: a backend word
    // plays there alone, a port name or number picks that port (every track
    // plays on the first chosen output).
    const DriverConfig config = user_driver_config(args);
    if (!session.open(config)) return EXIT_FAILED;
    if (drv_get(DP_NUM_OUTPUTS) < 1) {
        print_error("no MIDI output to play to");
        return EXIT_FAILED;
    }
    if (!config.outputs.empty() && drv_find_port(config.outputs[0], 0) < 0) {
        print_error("no MIDI output named '" + config.outputs[0] + "'");
        return EXIT_FAILED;
    }
    cue(bar);
    if (nothing_to_play(bar)) {
        print_error("the song has nothing to play");
        return EXIT_OK;
    }
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    transport_play();
    const double limit_ms = song_ms(song_end()) * 4 + 600000.0;
    const bool ended = session.run_until_stopped(static_cast<std::int64_t>(limit_ms), [&] {
        if (!terminal) return;
        std::printf("\r%s ", position_text(song_pos).c_str());
        std::fflush(stdout);
    });
    if (!ended) transport_stop();
    engine_all_notes_off();
    session.loop().advance(50); // let the driver send them
    if (terminal) std::printf("\r%s\n", position_text(session.stopped() ? session.stopped_at() : song_pos).c_str());
    return EXIT_OK;
}

} // namespace

int run_play(const Args& args) {
    if (args.has("events") && args.value("output").value_or("") != "virtual") {
        print_error("--events needs --output virtual");
        return EXIT_USAGE;
    }
    std::uint32_t bar = 1;
    if (!parse_bar(args, bar)) return EXIT_USAGE;
    if (!start_session(args) || !load_play_macros(args)) return EXIT_FAILED;
    engine_install_hooks();
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    if (args.value("output").value_or("") == "virtual") return play_virtual(args, bar);
    return play_real_time(args, bar);
}

} // namespace quavero::cli
