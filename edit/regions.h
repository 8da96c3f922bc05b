#pragma once
// The marked regions ("Blocks") and the one iterator by which edit commands
// visit the events they may change.
#include <cstdint>
#include <functional>

#include "store/event.h"

namespace quavero {

constexpr int MAX_REGIONS = 100;
constexpr std::uint32_t REGION_OPEN_END = 0xFFFFFFFFu;

extern std::uint32_t region_start[MAX_REGIONS];
extern std::uint32_t region_end[MAX_REGIONS];
extern int num_regions; // 0: nothing marked, the whole song counts

bool in_region(std::uint32_t t);
std::uint32_t first_region_start();
std::uint32_t first_region_end();
std::uint32_t last_region_end();
std::uint32_t region_start_at(std::uint32_t t);
std::uint32_t region_end_at(std::uint32_t t);
bool measure_marked(std::uint32_t bar);

// Told the new num_regions after every change of the table (the graph
// editors' tools palette shows it).
extern std::function<void(int)> on_regions_changed;

void add_region(std::uint32_t start, std::uint32_t end);
void set_last_region(std::uint32_t start, std::uint32_t end);
void delete_region(int i);
void clear_regions();

// The first event at or after `e` that lies in a region and passes the event
// filter; nullptr at the end marker.
Event* next_region_event(Event* e);

} // namespace quavero
