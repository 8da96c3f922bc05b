#pragma once
// The playback engine: merges the 64 track arrays into the driver's sequence
// stream, owns the song position, the re-cue after edits, the pre-playback
// messages and the transport and locate commands. Runs on the program's one
// event loop; the driver's messages reach it through engine_message.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "driver/driver.h"
#include "store/event.h"
#include "store/timebase.h"

namespace quavero {

// Where a track's next event comes from: the array of track `src` (its own,
// or the listed track of a Link chain) at index `index`; src -1 is the empty
// end marker. Indices rather than addresses, so that an array replaced under
// the engine can never be read through a stale pointer.
struct PlayPointer {
    int src = -1;
    std::uint32_t index = 0;
};

extern std::uint32_t song_pos;
extern PlayPointer play_ptr[NUM_TRACKS];
extern std::uint32_t play_offset[NUM_TRACKS];
extern std::uint8_t track_done[NUM_TRACKS];
extern std::uint8_t loop_played[NUM_TRACKS];
extern int last_track;
extern bool recue_needed;
extern bool all_done;
extern bool sysex_pending;
extern bool recording;
extern int record_track; // -1 when not recording
extern bool paused;
extern bool disable_playback;
extern bool multi_track_record;
extern int idle_ticks;
extern bool cursors_placed;
// Set by the host once start-up is complete; the stopped, idle and
// parameter messages are ignored before.
extern bool engine_fully_started;

// The driver's two streams (0 when not open) and whether it took our tempo map.
extern std::int32_t seq_handle;
extern std::int32_t direct_handle;
extern bool tempo_map_accepted;
inline bool driver_is_open() { return seq_handle >= DRV_MIN_HANDLE; }
// The rings handed to drv_open (nullptr when not open).
std::uint8_t* seq_output_ring();
std::uint8_t* seq_input_ring();
std::uint8_t* direct_output_ring();

// What the engine asks of the windows above it; unset hooks do nothing.
enum TransportState { TS_STOP = 0, TS_PLAY = 1, TS_RECORD = 2, TS_FAST_FORWARD = 3 };
struct EngineHooks {
    std::function<void()> follow_position;    // views that follow the play position move
    std::function<void()> redraw_counter;
    std::function<void(int)> transport_show;  // TransportState pressed
    std::function<void()> notify_faders;      // after every refill
    std::function<void()> beep;
    std::function<void(int port, int channel, int bank, int macro)> send_bank_macro;
    std::function<void(int command, int value)> input_command; // commands 1200-1203 to the active window
    std::function<void()> redraw_track_sheet;
    std::function<void(int param)> param_display; // the driver changed parameter 3, 8, 9, 33, 28
    std::function<void(int beat)> leadin_counter;
    std::function<void()> refresh_views;      // all views and the counter
};
extern EngineHooks engine_hooks;

// Input commands while not recording.
constexpr int CMD_INPUT_NOTE_ON = 1200;
constexpr int CMD_INPUT_CONTROLLER = 1201;
constexpr int CMD_INPUT_PROGRAM = 1202;
constexpr int CMD_INPUT_NOTE_OFF = 1203;

// Opens the sequence and direct streams with their rings, shares the
// conductor and installs the store's hooks. 1 on success; on failure the
// driver has shown why and nothing stays open.
int engine_open_driver(DriverListener* listener);
void engine_close_driver();
// The listener that forwards the driver's messages to engine_message on the
// installed event loop (directly when none is installed).
DriverListener* engine_listener();
// Installs the store and conductor hooks (done by engine_open_driver too):
// the re-cue subscribes to the song changes. engine_remove_hooks takes them
// away again (tests, a host shutting down).
void engine_install_hooks();
void engine_remove_hooks();
// Starts / stops the 100 ms re-cue timer on the installed event loop.
void engine_start_timer();
void engine_stop_timer();

void engine_cue_start();
void engine_reset();
void engine_reposition();
void engine_refill();
void engine_fill();
void set_song_pos(std::uint32_t tick);
void pre_playback();
// Chase up to and including `until` (pre-playback step 5).
void chase_controllers(std::uint32_t until);
// Sets recue_needed and restarts the idle count.
void request_recue();
// One tick of the 100 ms timer.
void engine_timer_tick();
// Editing cursors of all tracks to the first event at or after song_pos,
// unless a view has placed them (cursors_placed).
void place_edit_cursors();

bool sequencer_running(); // driver parameter 7
void transport_play();
void transport_stop();
void transport_record();
void transport_pause();
void transport_fast_forward();
void transport_rewind();

// Locate commands; 0 when refused (the sequencer runs).
int locate_start();
int locate_song_end();
int locate_position(const BarBeatTick& pos);
int locate_time(const Smpte& time);
int locate_next_measure();
int locate_previous_measure();
int locate_nudge_bar(int delta);
int locate_nudge_beat(int delta);
int locate_nudge_tick(int delta);
int locate_bars(int delta);
int locate_track_end(int trk);
// The largest end time of all tracks.
std::uint32_t song_end();

// One complete message (a channel message, a system common message 0xF1,
// 0xF2, 0xF3 or 0xF6, or a sysex from 0xF0 to 0xF7) on the direct stream,
// after everything sent there before it; anything else is left out. Never
// waits: what the driver has no room for yet goes on as it takes it.
void engine_direct_send(const std::uint8_t* bytes, std::size_t n, int port);

// Controller 64 off and 123 (all notes off) on every channel of every
// output, on the direct stream: nothing keeps sounding after a stop.
void engine_all_notes_off();

// Echo follows the current track of the track sheet.
void route_echo();

// Handles one message of the driver.
void engine_message(std::uint32_t message, std::uint16_t word, std::int32_t value);

// Back to the state of a program just started (tests, the command-line tool).
void engine_clear_state();

} // namespace quavero
