#pragma once
// Recording: takes built from the driver's input ring while the song plays,
// merged into the current track at stop (replace, overdub, punch or spread by
// channel), the tempo log, and MIDI input passed on while not recording.
#include <cstdint>

#include "store/event.h"

namespace quavero {

constexpr int TAKE_BLOCK_EVENTS = 64;
constexpr int TEMPO_LOG_MAX = 1000;

// Starts a take: the first block, the recording flags, the input ring
// emptied. 0 ("Out of Memory") when the block cannot be had.
int record_begin(int trk);
// Moves what waits in the input ring into the take, or to the active
// window as commands when not recording.
void record_input();
// Appends one event to the take while recording.
void record_event(const Event& e);
// On the driver's stopped message: ends the take and asks whether to keep it.
void record_stop();
// Merges (keep) or discards the take; frees it.
void record_finish(bool keep);
// Allocates the tempo log when Record Tempo is on and the driver took the map.
void record_open_tempo_log();

// Events counted in the take so far (the end marker included once appended).
std::uint32_t take_event_count();
// Test seam: the n-th take or log allocation from now fails (0 = none).
void record_fail_allocation_after(int n);
// Drops any take and log without merging (start-up, tests).
void record_clear();

// The take as one DATA_END-terminated array after closing, with the hanging
// notes closed as at stop. Exposed for tests of the closing rules.
struct ClosedTake {
    Event* events = nullptr;
    std::uint32_t count = 0;
};
ClosedTake close_take(Event* events, std::uint32_t count, std::uint32_t capacity);

} // namespace quavero
