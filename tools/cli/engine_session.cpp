/*
 * Runs the engine on a manually driven event loop and records when playback starts and stops. The
 * constructor puts the loop in place, open starts the driver, the hooks, the timer and the Ctrl-C
 * handler, and run_until_stopped then turns the loop until the transport hook has seen the stop.
 * The functions at the end compute times and port counts from the song currently in the store.
 */
#include "tools/cli/engine_session.h"

#include <csignal>
#include <cstdio>

#include "conductor/conductor.h"
#include "driver/tempo_map.h"
#include "engine/engine.h"
#include "engine/track_output.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero::cli {
namespace {

// The handler only sets this flag, since little else is allowed inside a signal handler. It is
// never set back, so an interrupt stays in force for the rest of the process.
volatile std::sig_atomic_t got_interrupt = 0;
extern "C" void on_interrupt(int) { got_interrupt = 1; }

} // namespace

EngineSession::EngineSession(bool real_time) : loop_(real_time) { previous_ = set_event_loop(&loop_); }

EngineSession::~EngineSession() {
    engine_stop_timer();
    if (open_) engine_close_driver();
    // The transport_show hook holds a pointer to this object, so it must be gone before the object
    // is.
    engine_hooks = EngineHooks{};
    set_event_loop(previous_);
    std::signal(SIGINT, SIG_DFL);
}

bool EngineSession::interrupted() { return got_interrupt != 0; }

bool EngineSession::open(const DriverConfig& config) {
    engine_install_hooks();
    drv_register_backends();
    drv_configure(config);
    if (!engine_open_driver(nullptr)) return false;
    open_ = true;
    install_track_output(); // banks through the macro table the command loaded
    engine_fully_started = true;
    // A stop counts only after a play or record state, and only the first one is kept, so a later
    // stop cannot overwrite stopped_at_.
    engine_hooks.transport_show = [this](int state) {
        if (state == TS_PLAY || state == TS_RECORD) started_ = true;
        if (state == TS_STOP && started_ && !stopped_) {
            stopped_ = true;
            stopped_at_ = song_pos;
        }
    };
    engine_start_timer();
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

bool EngineSession::run_until_stopped(std::int64_t timeout_ms, const std::function<void()>& tick) {
    bool stopping = false;
    const int id = loop_.start_timer(100, [&] {
        if (tick) tick();
    });
    // Polls the interrupt flag from the loop, where transport_stop may be called; stopping makes
    // sure that happens once.
    const int watch = loop_.start_timer(20, [&] {
        if (interrupted() && !stopping) {
            stopping = true;
            transport_stop();
        }
    });
    // The second condition covers an interrupt that comes before any start was seen, when stopped_
    // would stay false.
    const bool done = loop_.run_until([&] { return stopped_ || (stopping && !sequencer_running()); }, timeout_ms);
    // Both callbacks refer to locals of this function, so the timers have to end before it
    // returns.
    loop_.stop_timer(id);
    loop_.stop_timer(watch);
    return done;
}

double song_ms(std::uint32_t tick) {
    auto map = drv::TempoMap::from_records(cond_table(), static_cast<std::uint16_t>(cond_count), song_header.tempo,
                                           song_header.meter_beats, beat_length(song_header.meter_beat_len));
    return static_cast<double>(map->tick_to_ns(tick)) / 1e6;
}

std::string position_text(std::uint32_t tick) {
    // Fractions of a millisecond are dropped. 83250 ms prints as 01:23.250, and minutes run on
    // past 59 because there is no hour field.
    const auto ms = static_cast<unsigned long long>(song_ms(tick));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s  %02llu:%02llu.%03llu", format_position(tick).c_str(), ms / 60000,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

// Ports are stored from 0, so a track on port 3 gives 4. A track with one event holds just its end
// marker and is skipped; a song without notes still gives 1.
int ports_used() {
    int n = 1;
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (patinfo[t].num_events > 1 && track_records[t].port + 1 > n) n = track_records[t].port + 1;
    return n;
}

} // namespace quavero::cli
