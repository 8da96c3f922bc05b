#pragma once
// The checks every song reader makes before it believes a field of a file.
#include <vector>

#include "conductor/cond_event.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_record.h"

namespace quavero {

bool valid_header(const SongHeader& h);
// Channel, status, mode, program, volume, pan, bank, bank macro and links.
bool valid_record(const TrackRecord& r);
// Rising times, known types, no zero tempo or beat length, the end record last.
bool valid_conductor(const std::vector<CondEvent>& c);
// First at bar 1, bars rising, beats 1..32, a power of two 1..32 as value.
bool valid_meters(const std::vector<MeterRec>& m);

} // namespace quavero
