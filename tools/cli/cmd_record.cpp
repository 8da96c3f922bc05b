// quavero-cli record OUT.sng --input PORT [--bars N | --seconds S] [--track N]:
// records from a MIDI input into the song and saves it. With no usable
// input it writes nothing and fails.
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "platform/messages.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "tools/cli/commands.h"
#include "tools/cli/driver_setup.h"
#include "tools/cli/engine_session.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

bool number_option(const Args& args, const char* name, double lo, double hi, double& out) {
    auto v = args.value(name);
    if (!v) return true;
    char* end = nullptr;
    out = std::strtod(v->c_str(), &end);
    if (v->empty() || *end || !(out >= lo && out <= hi)) {
        print_error(std::string("--") + name + " is out of range");
        return false;
    }
    return true;
}

} // namespace

int run_record(const Args& args) {
    const auto input = args.value("input");
    if (!input || input->empty()) {
        print_error("record needs --input PORT");
        return EXIT_USAGE;
    }
    double bars = 0, seconds = 0, track = 1;
    if (!number_option(args, "bars", 1, 9999, bars) || !number_option(args, "seconds", 0.1, 86400, seconds) ||
        !number_option(args, "track", 1, NUM_TRACKS, track))
        return EXIT_USAGE;
    if (args.has("bars") && args.has("seconds")) {
        print_error("give --bars or --seconds, not both");
        return EXIT_USAGE;
    }
    if (!args.has("bars") && !args.has("seconds")) bars = 4;
    if (!start_session(args)) return EXIT_FAILED;
    engine_install_hooks();
    select_only(static_cast<int>(track) - 1);

    EngineSession session(true);
    DriverConfig config = user_driver_config(args);
    // The virtual input stands in for a real port here: its clock runs by
    // itself, or the song would never reach the bars asked for.
    config.virtual_realtime = true;
    DriverBackend kind;
    const bool named_port = !backend_from_word(*input, kind);
    if (!session.open(config) || drv_get(DP_NUM_INPUTS) < 1 || (named_port && drv_find_port(*input, 1) < 0)) {
        print_error("no usable MIDI input '" + *input + "': nothing recorded");
        return EXIT_FAILED;
    }
    // Nobody is there to answer "Save recording?": a take is kept.
    StderrSink keep(Answer::Yes);
    MessageSink* previous = set_message_sink(&keep);
    struct Restore {
        MessageSink* sink;
        ~Restore() { set_message_sink(sink); }
    } restore{previous};

    engine_cue_start();
    transport_record();
    if (!recording) return EXIT_FAILED;
    const std::uint32_t stop_tick = bars > 0 ? bar_start(static_cast<std::uint32_t>(bars) + 1) : 0;
    const std::int64_t stop_ms = session.loop().now_ms() + static_cast<std::int64_t>(seconds * 1000);
    bool stopping = false;
    const bool ended = session.run_until_stopped(
        static_cast<std::int64_t>(bars > 0 ? song_ms(stop_tick) : seconds * 1000) + 30000, [&] {
            const bool due = bars > 0 ? song_pos >= stop_tick : session.loop().now_ms() >= stop_ms;
            if (due && !stopping) {
                stopping = true;
                transport_stop();
            }
        });
    if (!ended) {
        print_error("recording did not stop");
        return EXIT_FAILED;
    }
    if (!save_output(args.positional[0])) return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace quavero::cli
