#pragma once
// The clipboard and the commands Copy, Cut, Clear, Delete and Paste. Each
// works on the selected tracks within the marked regions and the event filter.
#include <cstdint>

#include "store/event.h"
#include "store/track_table.h"

namespace quavero {

// One slot per source track. Times are relative to the copied stretch's start;
// no end marker; each sysex event owns its own chain.
struct ClipSlot {
    EventArray array;
    std::uint32_t num_events = 0;
};
extern ClipSlot clipinfo[NUM_TRACKS];
extern std::uint32_t clip_span;

bool clipboard_empty();
// Releases every slot and its sysex chains.
void clipboard_clear();

// Each returns 1 on success, 0 when refused or failed (its message shown).
// On failure song, undo and clipboard are as they were.
int edit_copy();
int edit_cut();
int edit_clear();
int edit_delete();
// At: a song position in ticks; Repeats 1..999; Merge as the dialog's box.
int edit_paste(std::uint32_t at, std::uint32_t repeats, bool merge);

// The removal behind Cut, Clear and Delete: keep copies to the clipboard
// first, hole closes the gap of the first region.
int edit_remove(bool keep, bool hole, const char* undo_name);

} // namespace quavero
