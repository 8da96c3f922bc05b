#pragma once
// The tempo map and meter map shared with the driver.
#include <cstdint>
#include <functional>

#include "conductor/cond_event.h"

namespace quavero {

// The conductor block shared with the driver: capacity, bytes in use, 0,
// then the records from offset 14.
#pragma pack(push, 1)
struct CondBlock {
    std::uint16_t capacity;
    std::uint16_t bytes_in_use; // (cond_count - 1) x 7
    std::uint16_t zero;
    std::uint8_t reserved[8];
    CondEvent records[COND_MAX];
};
#pragma pack(pop)
static_assert(sizeof(CondBlock) == 14 + 63700);

extern CondBlock cond_block;
extern int cond_count; // records in use, the end record included
inline CondEvent* cond_table() { return cond_block.records; }

// Set by the engine while it records; conductor edits of tick 0 are ignored then.
extern bool recording_now;
// Called with a consistent view after every change, so the driver can take
// its own copy (the driver plays on another thread).
extern std::function<void(const CondEvent*, std::uint16_t)> on_conductor_changed;
// Recorder's hook for Record Tempo: logs a tempo at the current position.
extern std::function<void(std::uint16_t)> on_tempo_recorded;

void cond_init();
int cond_insert(std::uint32_t time, std::uint8_t type, std::uint16_t value);
void cond_delete_at(CondEvent* record);
void cond_delete_match(std::uint32_t time, std::uint8_t type, std::uint16_t value);
void cond_delete_range(std::uint8_t type, std::uint32_t from, std::uint32_t to);
std::uint16_t cond_first_tempo();
void cond_set_initial_tempo(std::uint16_t tempo);
void cond_set_first_meter(std::uint16_t beats, std::uint16_t value);
int cond_regen_ramps();
// Replaces the whole table (loading, undo); records must end in DATA_END.
void cond_replace(const CondEvent* records, int count);
// Tells the driver about the current table.
void cond_publish();

// While one lives, changes are not handed to the driver one by one; the last
// one to go publishes the table once (imports and recordings that insert
// many records).
class ConductorBatch {
public:
    ConductorBatch();
    ~ConductorBatch();
    ConductorBatch(const ConductorBatch&) = delete;
    ConductorBatch& operator=(const ConductorBatch&) = delete;
};

void set_tempo(std::uint16_t tempo);
void set_first_meter(std::uint16_t beats, std::uint16_t value);
void meter_map_reset_first(std::uint16_t beats, std::uint16_t value);
// Asks first; returns 1 when the tempo map was killed.
int kill_tempo_map();
// Kill Tempo Map without the question (the tempo editor's delete-all).
void kill_tempo_map_now();

// The meter map commands (their dialogs come with the shell).
// 1 on success; 0 with "Map is full." or "That bar has been defined."
int meter_map_add(std::uint16_t bar, std::uint16_t beats, std::uint16_t value);
int meter_map_edit(int index, std::uint16_t beats, std::uint16_t value);
int meter_map_delete(int index);
void meter_map_new();

// Quarter notes per minute for a tempo given in microseconds per quarter
// note (us > 0), to the nearest whole one: 652,174 us is 92, not 91.
constexpr std::uint32_t tempo_from_microseconds(std::uint32_t us) { return (60000000u + us / 2) / us; }

// Tempo in effect at a tick (last tempo or ramp at or before it).
std::uint16_t tempo_at(std::uint32_t tick);

} // namespace quavero
