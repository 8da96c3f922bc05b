// The driver's interface functions: open the configured backends, hand the
// program's calls to the scheduler. Without a configuration (file commands,
// headless tests) the driver is silent: it keeps parameters and sends nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>

#include "driver/backend_virtual.h"
#include "driver/instance.h"
#include "driver/params.h"
#include "driver/port_select.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {
namespace {
using drv::Scheduler;
using drv::TempoMap;

// Fixed values suffice because there is one driver with at most one stream of each kind. Both must
// be at least DRV_MIN_HANDLE, as smaller results of drv_open are not handles.
constexpr std::int32_t SEQ_HANDLE = 32;
constexpr std::int32_t DIRECT_HANDLE = 33;

// The state of the one driver in the process. Both streams share its scheduler. The mutex covers
// configuring, opening and closing, while the other calls reach the scheduler through the atomic
// pointer without locking.
struct Instance {
    std::mutex mutex;
    DriverConfig config;
    std::unique_ptr<drv::SystemClock> system_clock;
    std::unique_ptr<Scheduler> scheduler;
    std::atomic<Scheduler*> live{nullptr}; // what other threads look at
    // Borrowed pointers: the scheduler owns the backends, so this list is emptied when the
    // scheduler goes.
    std::vector<drv::Backend*> backends;
    bool seq_open = false, direct_open = false;
    bool silent_map = false; // the silent driver's "tempo map accepted"
};

Instance& instance() {
    static Instance i;
    return i;
}

// Built on first use, so a backend can be registered at any point of start-up without depending on
// the order in which statics are initialised.
std::map<DriverBackend, drv::BackendFactory>& factories() {
    static std::map<DriverBackend, drv::BackendFactory> f;
    return f;
}

const char* backend_title(DriverBackend b) {
    switch (b) {
    case DriverBackend::Silent: return "Silent";
    case DriverBackend::Virtual: return "Virtual";
    case DriverBackend::Synth: return "Built-in synth";
    case DriverBackend::Offline: return "Offline render";
    case DriverBackend::Jack: return "JACK";
    case DriverBackend::Alsa: return "ALSA";
    }
    return "?";
}

// One tempo and metre for the whole song, taken from the parameters as they are now. A later
// parameter change needs a new map, which drv_set makes.
std::shared_ptr<const TempoMap> constant_map() {
    return TempoMap::constant(static_cast<std::uint16_t>(drv::param(DP_TEMPO)),
                              static_cast<std::uint16_t>(drv::param(DP_BEATS)),
                              static_cast<std::uint16_t>(drv::param(DP_BEAT_LEN)));
}

std::shared_ptr<const TempoMap> map_of(const CondEvent* records, std::uint16_t count) {
    return TempoMap::from_records(records, count, static_cast<std::uint16_t>(drv::param(DP_TEMPO)),
                                  static_cast<std::uint16_t>(drv::param(DP_BEATS)),
                                  static_cast<std::uint16_t>(drv::param(DP_BEAT_LEN)));
}

// Builds the configured backends; false when none could open.
bool open_scheduler(Instance& in) {
    std::vector<std::unique_ptr<drv::Backend>> backends;
    std::vector<std::pair<DriverBackend, bool>> wanted; // backend, optional
    for (DriverBackend kind : in.config.backends) wanted.emplace_back(kind, false);
    for (DriverBackend kind : in.config.optional_backends) {
        bool listed = false;
        // A backend listed as required is not added again as optional. With backends {Jack} and
        // optional {Jack, Alsa}, JACK is opened once and its failure is reported, while ALSA may
        // be missing quietly.
        for (const auto& w : wanted) listed |= w.first == kind;
        if (!listed) wanted.emplace_back(kind, true);
    }
    for (const auto& [kind, optional] : wanted) {
        // Silent stands for no backend at all, so beside others it has no effect.
        if (kind == DriverBackend::Silent) continue;
        std::string error;
        std::unique_ptr<drv::Backend> b;
        if (kind == DriverBackend::Virtual) {
            b = drv::make_virtual_backend(in.config);
        } else if (auto f = drv::backend_factory(kind)) {
            b = f(in.config, error);
        } else {
            error = "not built into this program";
        }
        if (!b) {
            // Neither case ends the loop: a required backend that fails is reported and the
            // remaining ones are still tried. Opening fails only when none is left.
            if (optional) continue;
            show_message_text(S_DRV_BACKEND_FAILED,
                              format_text(load_string(S_DRV_BACKEND_FAILED), backend_title(kind), error.c_str()),
                              Icon::Warning);
            continue;
        }
        backends.push_back(std::move(b));
    }
    if (backends.empty()) return false;
    drv::Clock* clock = nullptr;
    int best = -1;
    for (auto& b : backends) {
        // The highest priority supplies the clock. The strict comparison lets the earlier backend
        // win a tie, and since best starts at -1, a negative priority is never chosen.
        if (b->clock() && b->clock_priority() > best) {
            clock = b->clock();
            best = b->clock_priority();
        }
    }
    if (!clock) {
        // The scheduler receives only a raw pointer to its clock, so the instance owns this one
        // and must keep it until the scheduler is destroyed.
        in.system_clock = std::make_unique<drv::SystemClock>();
        clock = in.system_clock.get();
    }
    in.backends.clear();
    // The pointers have to be collected before the next statement moves the vector into the
    // scheduler.
    for (auto& b : backends) in.backends.push_back(b.get());
    in.scheduler = std::make_unique<Scheduler>(in.config, std::move(backends), clock);
    // Published only when fully constructed, because other threads use whatever they find here.
    in.live.store(in.scheduler.get());
    drv::set_param(DP_NUM_OUTPUTS, in.scheduler->output_count());
    drv::set_param(DP_NUM_INPUTS, in.scheduler->input_count());
    return true;
}

// Empty lists count as silent too, since all_of is true for an empty range. A default-constructed
// DriverConfig therefore opens no backend.
bool is_silent(const DriverConfig& c) {
    auto silent = [](DriverBackend b) { return b == DriverBackend::Silent; };
    return std::all_of(c.backends.begin(), c.backends.end(), silent) &&
           std::all_of(c.optional_backends.begin(), c.optional_backends.end(), silent);
}

// Null stands both for a foreign handle and for a driver without a scheduler (silent or closed),
// so callers handle the two alike.
Scheduler* sched_of(std::int32_t handle) {
    if (handle != SEQ_HANDLE && handle != DIRECT_HANDLE) return nullptr;
    return instance().live.load();
}
} // namespace

namespace drv {
Scheduler* current_scheduler() { return instance().live.load(); }
std::vector<Backend*> current_backends() { return instance().backends; }
void register_backend(DriverBackend kind, BackendFactory factory) { factories()[kind] = factory; }
BackendFactory backend_factory(DriverBackend kind) {
    auto it = factories().find(kind);
    // open_scheduler turns a null result into the "not built into this program" error.
    return it == factories().end() ? nullptr : it->second;
}
} // namespace drv

void drv_configure(const DriverConfig& config) {
    Instance& in = instance();
    std::lock_guard lock(in.mutex);
    in.config = config;
}

const DriverConfig& drv_configuration() { return instance().config; }

std::int32_t drv_get(int param) { return drv::param(param); }

void drv_set(int param, std::int32_t value) {
    if (param < 0 || param >= DP_PARAM_COUNT) return;
    // Stored before the scheduler is looked at: the value is kept even when the driver is silent,
    // and constant_map below already reads the new one.
    drv::set_param(param, value);
    Scheduler* s = instance().live.load();
    if (!s) return;
    // While the program shares a tempo map, that map decides the timing. Without one, a change of
    // tempo from 120 to 90, say, has to replace the constant map to be heard.
    if ((param == DP_TEMPO || param == DP_BEATS || param == DP_BEAT_LEN) && !s->has_tempo_map())
        s->set_tempo_map(constant_map(), Scheduler::MapChange::Update);
    s->param_changed(param);
}

std::int32_t drv_open(void*, DriverListener* listener, int kind, std::uint8_t* input_ring,
                      std::uint8_t* output_ring) {
    Instance& in = instance();
    std::lock_guard lock(in.mutex);
    if (kind != DRV_SEQUENCE && kind != DRV_DIRECT) {
        show_message(S_DRV_SETUP_PORT);
        return 0;
    }
    // The driver reads the indices atomically: the rings must be aligned.
    if (!input_ring || reinterpret_cast<std::uintptr_t>(input_ring) % 4) {
        show_message(S_DRV_ALLOC_IN);
        return 0;
    }
    if (!output_ring || reinterpret_cast<std::uintptr_t>(output_ring) % 4) {
        show_message(S_DRV_ALLOC_OUT);
        return 0;
    }
    // A reference, so that the assignment further down marks the stream of the requested kind.
    bool& open = kind == DRV_SEQUENCE ? in.seq_open : in.direct_open;
    // Opening a stream that is already open returns its handle and leaves its rings and listener
    // as they were.
    if (open) return kind == DRV_SEQUENCE ? SEQ_HANDLE : DIRECT_HANDLE;
    // The first stream builds the scheduler and the second one joins it. A silent configuration
    // passes without a scheduler, and after a failure the stream stays marked as closed.
    if (!in.scheduler && !is_silent(in.config) && !open_scheduler(in)) {
        show_message(S_DRV_SETUP_PORT);
        return 0;
    }
    open = true;
    // Note 0 is valid, so only negative values keep the current parameter.
    if (in.config.metronome_note >= 0) drv::set_param(DP_METRO_NOTE, in.config.metronome_note);
    if (in.scheduler) {
        // The sequence stream's listener has priority. A direct stream opened first supplies its
        // own, which a later sequence stream replaces; opened second, it changes nothing.
        if (listener && (kind == DRV_SEQUENCE || !in.seq_open)) in.scheduler->set_listener(listener);
        in.scheduler->set_rings(kind, input_ring, output_ring);
    }
    return kind == DRV_SEQUENCE ? SEQ_HANDLE : DIRECT_HANDLE;
}

void drv_close(std::int32_t handle) {
    Instance& in = instance();
    // Declared outside the locked block so that the scheduler is destroyed after the mutex is
    // released. Its destruction waits for the driver thread, and a listener call on that thread
    // that needs the mutex would otherwise block the wait forever.
    std::unique_ptr<Scheduler> gone;
    {
        std::lock_guard lock(in.mutex);
        if (handle == SEQ_HANDLE) in.seq_open = false;
        else if (handle == DIRECT_HANDLE) in.direct_open = false;
        else return;
        if (in.seq_open || in.direct_open) {
            // The other stream keeps the scheduler running, so the sequence rings are detached
            // before the program frees their memory.
            if (in.scheduler && handle == SEQ_HANDLE) in.scheduler->set_rings(DRV_SEQUENCE, nullptr, nullptr);
            return;
        }
        // Withdrawn before the destruction begins, so calls made from here on find no scheduler.
        in.live.store(nullptr);
        gone = std::move(in.scheduler);
        in.backends.clear();
        in.silent_map = false;
    }
    gone.reset(); // joins the driver thread, then the backends close
    // Only now is the clock unused: the scheduler held a plain pointer to it.
    in.system_clock.reset();
    drv::set_param(DP_RUNNING, 0);
}

int drv_port_name(char* buffer, std::size_t size, int index, int input) {
    Scheduler* s = instance().live.load();
    std::vector<std::string> names;
    if (s) names = input ? s->input_names() : s->output_names();
    else if (!input) names = {"Virtual Output 1"};
    if (buffer && size) {
        // An index out of range leaves an empty string. The count is returned in every case, so a
        // null buffer can be passed just to ask for it.
        buffer[0] = 0;
        if (index >= 0 && index < static_cast<int>(names.size()))
            std::snprintf(buffer, size, "%s", names[static_cast<std::size_t>(index)].c_str());
    }
    return static_cast<int>(names.size());
}

// Uses the same port selection as the configuration, so a number, name or backend word means the
// same here. Without a scheduler there is nothing to search and the result is -1.
int drv_find_port(const std::string& word, int input) {
    Scheduler* s = instance().live.load();
    if (!s) return -1;
    const auto& names = input ? s->input_names() : s->output_names();
    std::vector<drv::PortInfo> ports;
    for (std::size_t i = 0; i < names.size(); ++i) ports.push_back({names[i], s->port_backend(static_cast<int>(i), input)});
    const std::vector<int> chosen = drv::choose_ports({word}, ports, nullptr);
    return chosen.empty() ? -1 : chosen.front();
}

int drv_put(std::int32_t handle, const std::uint8_t* msg, int port) {
    if (!msg) return 0;
    Instance& in = instance();
    // Checked before the scheduler, so a wrong handle is refused even by a silent driver, which
    // accepts everything else.
    if (handle != SEQ_HANDLE && handle != DIRECT_HANDLE) return 0;
    Scheduler* s = in.live.load();
    if (!s) return 1; // silent: taken and dropped
    if (handle == SEQ_HANDLE) {
        Event e;
        // Copied rather than cast, because msg may not be aligned for an Event. The caller must
        // supply all of the event's bytes.
        std::memcpy(&e, msg, sizeof e);
        return s->put_sequence(e, port) ? 1 : 0;
    }
    return s->put_direct(msg, port) ? 1 : 0;
}

int drv_set_tempo_map(std::int32_t handle, const CondEvent* records, std::uint16_t count) {
    if (handle != SEQ_HANDLE) return 0;
    Instance& in = instance();
    Scheduler* s = in.live.load();
    if (!s) {
        in.silent_map = records != nullptr;
        return 1;
    }
    if (!records) {
        // Withdrawing puts a constant map in place, so the scheduler still has something to time
        // by.
        s->set_tempo_map(constant_map(), Scheduler::MapChange::Withdraw);
        return 1;
    }
    s->set_tempo_map(map_of(records, count), Scheduler::MapChange::Accept);
    return 1;
}

void drv_update_tempo_map(const CondEvent* records, std::uint16_t count) {
    Scheduler* s = instance().live.load();
    // Refreshes a shared map but never introduces one: without an earlier drv_set_tempo_map the
    // call is ignored.
    if (!s || !records || !s->has_tempo_map()) return;
    s->set_tempo_map(map_of(records, count), Scheduler::MapChange::Update);
}

void drv_cue(std::int32_t handle) {
    // Without a scheduler the position is still recorded, so drv_get gives the program the place
    // it asked for.
    if (Scheduler* s = sched_of(handle)) s->cue();
    else drv::set_param(DP_POSITION, 0);
}

void drv_locate(std::int32_t handle, std::uint32_t tick) {
    if (Scheduler* s = sched_of(handle)) s->locate(tick);
    else drv::set_param(DP_POSITION, static_cast<std::int32_t>(tick));
}

void drv_locate_ms(std::int32_t handle, std::uint32_t ms) {
    Scheduler* s = sched_of(handle);
    std::shared_ptr<const TempoMap> map = s ? s->tempo_map() : constant_map();
    // Widened before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32 bits hold.
    const std::uint32_t tick = map->ns_to_tick(static_cast<std::int64_t>(ms) * 1'000'000);
    // Set here in both cases, so the tick worked out from the time can be read back even when no
    // scheduler is there to locate.
    drv::set_param(DP_POSITION, static_cast<std::int32_t>(tick));
    if (s) s->locate(tick);
}

int drv_start(std::int32_t handle) {
    Scheduler* s = sched_of(handle);
    // A silent driver cannot play, so unlike drv_put this reports failure.
    if (!s) return 0;
    return s->start() ? 1 : 0;
}

void drv_stop(std::int32_t handle) {
    if (Scheduler* s = sched_of(handle)) s->stop();
}

void drv_fast_forward(std::int32_t handle) {
    if (Scheduler* s = sched_of(handle)) s->fast_forward(true);
}

void drv_normal_speed(std::int32_t handle) {
    if (Scheduler* s = sched_of(handle)) s->fast_forward(false);
}

// Takes no lock here, which matters because it may be called from inside the listener's post on
// the driver thread.
void drv_position_ack(std::int32_t handle) {
    if (Scheduler* s = sched_of(handle)) s->position_ack();
}

std::size_t drv_input_backlog() {
    Scheduler* s = instance().live.load();
    return s ? s->input_backlog() : 0;
}

std::uint64_t drv_input_lost() {
    Scheduler* s = instance().live.load();
    return s ? s->input_lost() : 0;
}

// Thru settings go only to a live scheduler; set while the driver is closed or silent, they are
// dropped and must be given again after opening.
void drv_thru_channel(int input, int channel) {
    if (Scheduler* s = instance().live.load()) s->thru_channel(input, channel);
}

void drv_thru_port(int input, int port) {
    if (Scheduler* s = instance().live.load()) s->thru_port(input, port);
}

} // namespace quavero
