#pragma once
// One track's events and system exclusive data as song files and the undo
// file hold them: the events, then a 32-bit length and the bytes of each
// sysex event in array order.
#include <cstdint>

#include "files/file_io.h"
#include "store/track_table.h"

namespace quavero {

// Sysex handles are written as 0: they mean nothing outside memory.
void write_track_data(ByteWriter& w, const Event* events, std::uint32_t count);

enum class TrackRead { Ok, Invalid, OutOfMemory };
// Reads `count` events and their sysex data into a new array; `kept` is the
// number of events after the end repair (an array whose last event is not the
// end marker is cut at its first event without a status bit or at an earlier
// end marker). On failure nothing stays allocated.
TrackRead read_track_data(ByteReader& in, std::uint32_t count, EventArray& out, std::uint32_t& kept);

} // namespace quavero
