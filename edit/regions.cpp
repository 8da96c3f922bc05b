/*
 * Keeps the time ranges marked for editing in a fixed table and tells whether a tick lies in one
 * of them. Slots stand in the order they were added, not in time order, so lookups scan the table.
 * Functions that change it call regions_changed last, once entries and count agree again. An empty
 * table means the whole song is marked.
 */
#include "edit/regions.h"

#include <cstring>

#include "edit/event_filter.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

// Parallel arrays with a shared index. Both ends are inclusive, so a region from 0 to 479 holds
// 480 ticks, and regions may overlap.
std::uint32_t region_start[MAX_REGIONS];
std::uint32_t region_end[MAX_REGIONS];
int num_regions = 0;
std::function<void(int)> on_regions_changed;

static void regions_changed() {
    if (on_regions_changed) on_regions_changed(num_regions);
}

bool in_region(std::uint32_t t) {
    if (num_regions == 0) return true;
    for (int i = 0; i < num_regions; ++i)
        if (region_start[i] <= t && t <= region_end[i]) return true;
    return false;
}

static int first_index() {
    int best = 0;
    for (int i = 1; i < num_regions; ++i)
        if (region_start[i] < region_start[best]) best = i;
    return best;
}

std::uint32_t first_region_start() { return num_regions == 0 ? 0 : region_start[first_index()]; }

std::uint32_t first_region_end() { return num_regions == 0 ? REGION_OPEN_END : region_end[first_index()]; }

std::uint32_t last_region_end() {
    if (num_regions == 0) return REGION_OPEN_END;
    std::uint32_t e = region_end[0];
    for (int i = 1; i < num_regions; ++i)
        if (region_end[i] > e) e = region_end[i];
    return e;
}

std::uint32_t region_start_at(std::uint32_t t) {
    for (int i = 0; i < num_regions; ++i)
        if (region_start[i] <= t && t <= region_end[i]) return region_start[i];
    return 0;
}

// Scans in the same order as region_start_at, so where regions overlap both answers come from the
// same slot.
std::uint32_t region_end_at(std::uint32_t t) {
    for (int i = 0; i < num_regions; ++i)
        if (region_start[i] <= t && t <= region_end[i]) return region_end[i];
    return 0;
}

bool measure_marked(std::uint32_t bar) {
    if (bar < 1 || bar > 999) return false;
    const std::uint32_t next = bar_start(bar + 1);
    // The bar's last tick is next - 1; testing for 0 first keeps the unsigned subtraction from
    // wrapping.
    return in_region(bar_start(bar)) && next > 0 && in_region(next - 1);
}

void add_region(std::uint32_t start, std::uint32_t end) {
    if (num_regions >= MAX_REGIONS) return;
    region_start[num_regions] = start;
    region_end[num_regions] = end < start ? start : end;
    ++num_regions;
    regions_changed();
}

void set_last_region(std::uint32_t start, std::uint32_t end) {
    if (num_regions == 0) return;
    region_start[num_regions - 1] = start;
    region_end[num_regions - 1] = end < start ? start : end;
    regions_changed();
}

void delete_region(int i) {
    if (i < 0 || i >= num_regions) return;
    // Source and destination overlap, hence memmove. With 5 regions and i = 1, the 3 entries above
    // move down one slot.
    std::memmove(region_start + i, region_start + i + 1, sizeof(std::uint32_t) * static_cast<std::size_t>(num_regions - i - 1));
    std::memmove(region_end + i, region_end + i + 1, sizeof(std::uint32_t) * static_cast<std::size_t>(num_regions - i - 1));
    --num_regions;
    regions_changed();
}

void clear_regions() {
    std::memset(region_start, 0, sizeof region_start);
    std::memset(region_end, 0, sizeof region_end);
    num_regions = 0;
    regions_changed();
}

Event* next_region_event(Event* e) {
    // `e` lies in a track array: a note's length is measured up to its end marker.
    for (; !is_data_end(*e); ++e) {
        if (!in_region(e->time)) continue;
        // The length is looked up only for a note-on under a note filter with a length condition;
        // otherwise NO_NOTE_OFF stands in for it.
        const bool measured = event_filter.type == FILTER_NOTES && event_filter.length_cond != COND_ALL && is_note_on(*e);
        if (filter_accepts(*e, measured ? note_length(e) : NO_NOTE_OFF)) return e;
    }
    return nullptr;
}

} // namespace quavero
