#pragma once
// The MIDI driver's interface as the program sees it. The program hands the
// driver time-stamped events and reacts to the messages it posts; the driver
// owns timing, ports and synchronisation. No Qt, no engine here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conductor/cond_event.h"
#include "driver/default_soundfont.h"
#include "store/event.h"

namespace quavero {

// Stream kinds for drv_open.
constexpr int DRV_SEQUENCE = 1; // time-stamped events queued for their tick
constexpr int DRV_DIRECT = 4;   // channel messages sent at once
constexpr std::int32_t DRV_MIN_HANDLE = 32; // drv_open results of 32 or more are handles

// Parameters (drv_get / drv_set).
enum DriverParam : int {
    DP_NUM_INPUTS = 0,
    DP_NUM_OUTPUTS = 1,
    DP_SYNC = 3,            // 0 internal, 1 MIDI clock, 2 MTC
    DP_MIDI_ECHO = 5,
    DP_POSITION = 6,        // song position in ticks
    DP_RUNNING = 7,         // non-zero while playing or recording
    DP_TEMPO = 8,
    DP_BEATS = 9,
    DP_METRO_ON = 10,
    DP_METRO_ACCENT = 18,
    DP_CLOCK_OUT = 22,      // stored in song files: bit 0 MIDI clock output, bit 1 MTC output
    DP_MTC_RATE = 23,       // stored in song files: 0 = 30, 1 = 25, 2 = 24 fps
    DP_METRO_CHANNEL = 24,  // stored in song files: 0-based
    DP_METRO_NOTE = 25,     // stored in song files; the accent is note + 1
    DP_LEADIN_ON = 27,
    DP_LEADIN_BEATS = 28,
    DP_FAST_FORWARD = 31,   // above 1 while fast-forwarding
    DP_BEAT_LEN = 33,       // 1920 / beat note value
    DP_METRO_OUTPUT = 34,   // 1 MIDI, 2 PC speaker
    DP_SMPTE_ABS = 37,
    DP_SMPTE_REL = 38,
    DP_PARAM_COUNT = 40
};

constexpr std::int32_t CLOCK_OUT_MIDI_CLOCK = 1;
constexpr std::int32_t CLOCK_OUT_MTC = 2;

// Messages the driver posts to the program's window.
enum DriverMessage : std::uint32_t {
    DM_INPUT_WAITING = 0x1110, // word 0; input is in the input ring (a long sysex may come in pieces)
    DM_STARTED = 0x1111,   // word: non-zero when started from tick 0; long: tick
    DM_STOPPED = 0x1112,   // long: tick; after drv_stop, the song end or the sync master's stop
    DM_POSITION = 0x1113,  // long: tick; every 10 ms while playing, one at a time until drv_position_ack
    DM_LEADIN_BEAT = 0x1114, // word and long: the beat (0 first); parameter 6 = beat x beat length
    DM_IDLE = 0x1122,      // long: tick; right after the stop at the song end (DATA_END)
    DM_LOCATED = 0x1123,   // long: tick; after drv_locate (not drv_cue), or a song position from the sync master
    DM_TEMPO_MAP_GONE = 0x1181,
    DM_PARAM_CHANGED = 0x1190 // word: parameter (3, 8, 9, 10, 27, 28, 31, 32, 33, 100, 101); long: value
};

// Receives the driver's messages. Called on the driver's own thread: the GUI
// bridges it to its event loop, tests and the command-line tool queue them.
// post must not wait for the program's thread (drv_close waits for the
// driver thread); drv_position_ack may be called from inside it.
class DriverListener {
public:
    virtual ~DriverListener() = default;
    virtual void post(std::uint32_t message, std::uint16_t word, std::int32_t value) = 0;
};

// A ring shared between program and driver: three 16-bit words (capacity,
// write index, read index), the bytes from offset 14. Full when the write
// index would reach the read index.
#pragma pack(push, 1)
struct RingHeader {
    std::uint16_t capacity;
    std::uint16_t write;
    std::uint16_t read;
    std::uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(RingHeader) == 14);
constexpr std::size_t INPUT_RING_CAPACITY = 800;
constexpr std::size_t OUTPUT_RING_CAPACITY = 0x4000;

std::int32_t drv_open(void* instance, DriverListener* listener, int kind, std::uint8_t* input_ring,
                      std::uint8_t* output_ring);
void drv_close(std::int32_t handle);
std::int32_t drv_get(int param);
void drv_set(int param, std::int32_t value);
// Writes the name of output `index` (or input when `input` is non-zero);
// returns the number of such ports.
int drv_port_name(char* buffer, std::size_t size, int index, int input);
// Sequence stream: an 8-byte event queued for its time (DATA_END = song end).
// The queue is the sequence stream's output ring: each event takes 9 bytes
// there (the event, then the port), sysex messages go in between in their
// own form, and the driver takes them in that order when they are due.
// drv_put refuses when the ring is full; emptying the ring (drv_ring_reset)
// empties the queue. Events for ticks before the position of a start or a
// locate are dropped, and so are events put again by a refill after a
// reset while playing when they have sounded already. A ring emptied while
// the driver is not playing is taken whole as the queue from the position
// (at the next cue, locate or start): nothing of it has sounded.
// Direct stream: `msg` holds the MIDI bytes of one channel message; it
// goes into the direct output ring as status, port, data bytes, behind what
// the program wrote there itself, and the driver sends the ring's messages
// in their order (before any command given after them). Refused when the
// ring is full.
// Returns non-zero when the driver took it.
int drv_put(std::int32_t handle, const std::uint8_t* msg, int port);
// Shares the conductor with the driver (nullptr withdraws it). The driver
// keeps its own consistent copy, refreshed by drv_update_tempo_map.
int drv_set_tempo_map(std::int32_t handle, const CondEvent* records, std::uint16_t count);
void drv_update_tempo_map(const CondEvent* records, std::uint16_t count);
void drv_cue(std::int32_t handle);
void drv_locate(std::int32_t handle, std::uint32_t tick);
void drv_locate_ms(std::int32_t handle, std::uint32_t ms);
int drv_start(std::int32_t handle);
void drv_stop(std::int32_t handle);
void drv_fast_forward(std::int32_t handle);
void drv_normal_speed(std::int32_t handle);
void drv_position_ack(std::int32_t handle);
void drv_thru_channel(int input, int channel);
void drv_thru_port(int input, int port);

// Resets every parameter to the driver's defaults (tempo 120, 4/4, ...).
void drv_reset_params();

// Bytes of input received and waiting for room in the input ring (in the
// ring's form): the driver keeps what the program has not taken yet.
std::size_t drv_input_backlog();
// Input messages lost since the driver opened (none unless the program
// leaves them untaken for minutes, or a backend's own queue overflowed).
std::uint64_t drv_input_lost();

// ---- Additions of our own driver (not in the historic table) ----

// The backends a driver can be built from. Silent keeps parameters and
// sends nothing (file commands); Virtual is the test clock; Offline renders
// to a WAV file on a sample clock; the others reach real outputs.
enum class DriverBackend : int { Silent, Virtual, Synth, Offline, Jack, Alsa };

struct DriverConfig {
    std::vector<DriverBackend> backends; // empty: Silent
    std::vector<DriverBackend> optional_backends; // tried after them; skipped quietly when missing
    // Virtual clock.
    int virtual_outputs = 2;
    int virtual_inputs = 1;
    bool virtual_realtime = false;     // capture on the system clock instead (time runs by itself)
    bool virtual_wait_for_ack = false; // hold time at each position message until acknowledged
                                       // (the offline render always does)
    // Built-in synth and offline render.
    std::string soundfont;             // empty: the system's GM soundfont
    int sample_rate = 48000;
    double synth_gain = 0.4;           // twice FluidSynth's own; the limiter keeps dense songs unclipped
    std::string offline_wav;           // WAV file written by the offline backend
    double offline_tail_seconds = 1.0; // rendered after the song end for releases
    int offline_threads = 0;           // synth threads of the offline render; 0: up to 4 cores
    bool synth_force_silent = false;   // never look for an audio device (INI: audio = none)
    std::string synth_audio;           // FluidSynth's audio driver ("jack", "alsa", ...); empty: found out
    bool synth_effects = true;         // reverb and chorus
    // JACK.
    std::string jack_client = "quavero";
    int jack_outputs = 1;
    int jack_inputs = 1;
    // ALSA (RtMidi).
    std::string alsa_client = "quavero";
    // Chosen ports: 1-based numbers, names as drv_port_name gives them, or
    // backend words ("synth", "virtual", "jack", "alsa", "offline"); empty:
    // all. The first chosen output is port 0.
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    int metronome_note = -1; // parameter 25 at open; -1 keeps it
    // Input the program has not taken yet waits in the driver beyond the
    // input ring, up to this many bytes (ring form); more is lost and counted.
    std::size_t input_backlog_bytes = std::size_t{16} << 20;
};

// The user's driver configuration: "driver.ini" in the config directory.
std::string driver_config_path();
// Built-in synth, with JACK and ALSA when they are there.
DriverConfig default_driver_config();
// Reads a configuration; a missing file gives the defaults, a bad line is
// reported with its number and skipped.
DriverConfig load_driver_config(const std::string& path);
// 1 on success; the reason is shown on failure.
int save_driver_config(const DriverConfig& config, const std::string& path);
// "synth", "virtual", "jack", "alsa", "offline", "silent" (any case).
bool backend_from_word(const std::string& word, DriverBackend& out);
const char* backend_word(DriverBackend backend);
// A port word (as in DriverConfig::outputs) among the ports of the open
// driver: the 0-based port, or -1.
int drv_find_port(const std::string& word, int input);

// Takes effect at the next drv_open of a driver that is closed now.
void drv_configure(const DriverConfig& config);
const DriverConfig& drv_configuration();

// The default soundfont of the built-in synth, and the small one for tests.
constexpr const char* DEFAULT_SOUNDFONT = QUAVERO_DEFAULT_SOUNDFONT; // a CMake cache variable
constexpr const char* TEST_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Makes the backends with outside libraries (synth, offline, JACK, ALSA)
// available; programs that link quavero_driver_backends call it once.
void drv_register_backends();

// Safe access to a ring shared with the driver thread: the program writes
// with these and the driver reads with the matching functions. The indices
// are read and written atomically, so the two threads never race; a ring
// must be 4-byte aligned (as malloc and new give it). Empty a ring with
// drv_ring_reset, not by writing the indices: it also tells the driver.
// Writes `n` bytes or nothing; returns 1 when they fit.
int drv_ring_write(std::uint8_t* ring, const std::uint8_t* bytes, std::size_t n);
// Free bytes (the ring holds capacity - 1 at most).
std::size_t drv_ring_free(const std::uint8_t* ring);
// Bytes waiting to be read.
std::size_t drv_ring_used(const std::uint8_t* ring);
// Reads up to `max` bytes; returns how many.
std::size_t drv_ring_read(std::uint8_t* ring, std::uint8_t* out, std::size_t max);
// Both indices back to 0 (the ring becomes empty).
void drv_ring_reset(std::uint8_t* ring);
// Sets up a ring header for a buffer of RingHeader + capacity bytes.
void drv_ring_init(std::uint8_t* ring, std::uint16_t capacity);

// Parameter-changed messages: every drv_set of a parameter among 3, 8, 9,
// 10, 27, 28, 33 is echoed once as DM_PARAM_CHANGED, and drv_start echoes
// 10 and 27 once more (so a start that sets both sees two of each).

} // namespace quavero
