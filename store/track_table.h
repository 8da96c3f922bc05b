#pragma once
// The song store: the 64 track arrays of events, their descriptors and the
// 64 track records. The one owner of the song's events; every other part
// reads and changes them through these operations.
#include <cstdint>
#include <functional>
#include <memory>

#include "store/event.h"
#include "store/song_changes.h"
#include "store/track_record.h"

namespace quavero {

// An owned, contiguous event block. `capacity` records are allocated; the
// descriptor says how many are in use.
struct EventArray {
    std::unique_ptr<Event[]> data;
    std::uint32_t capacity = 0;
    explicit operator bool() const { return data != nullptr; }
};

// A block of `count` records, or an empty EventArray when memory runs out.
EventArray alloc_events(std::uint32_t count);
// Test seam: the n-th allocation from now (1 = the next) fails.
void store_fail_allocation_after(int n);

extern PatInfo patinfo[NUM_TRACKS];
extern TrackRecord track_records[NUM_TRACKS];
extern std::uint32_t edit_cursor[NUM_TRACKS];
extern int solo_track;       // 0 = none, else 1-based
extern int song_modified;

// The owned memory behind patinfo[trk].
EventArray& track_memory(int trk);
// Installs `array` holding `count` events as the track's array, releasing the
// old array and its sysex chains (unless free_old_sysex is false: the events
// were moved into the new array). Announces the track's events as changed.
void install_track_array(int trk, EventArray array, std::uint32_t count, bool free_old_sysex);

TrackRecord new_track_record(int trk);
// The bank-select macro index new tracks get (the user's equipment setting).
extern std::uint8_t default_bank_macro;

int init_tracks();
void clear_track(int trk);
void reset_track(int trk);
int insert_event(int trk, const Event& e, std::uint32_t duration);
void delete_event(PatInfo& track, Event* e);
int delete_range_kind(std::uint8_t kind, int trk, std::uint32_t from, std::uint32_t to, int channel);
int delete_range_controller(std::uint8_t controller, int trk, std::uint32_t from, std::uint32_t to,
                            int channel);
// Merges two DATA_END-terminated arrays; the result holds count1 + count2 - 1
// events and ends at the later of the two ends. With copy set, events from
// the second input get their own sysex copies.
EventArray merge_events(const Event* first, std::uint32_t count1, const Event* second,
                        std::uint32_t count2, bool copy);

struct PunchResult {
    EventArray array;
    std::uint32_t count = 0; // events in the array, DATA_END included
};
// Old events outside [punch_in, punch_out] and take events inside it. Both
// inputs are left with their status bits as found.
PunchResult punch_merge(Event* old_events, std::uint32_t old_count, Event* take,
                        std::uint32_t take_count, std::uint32_t punch_in, std::uint32_t punch_out);

void sort_track(int trk);
void fix_track_end(int trk);
std::uint32_t track_end(int trk);
const Event* find_note_off(const Event* note_on);
std::uint32_t note_length(const Event* note_on);
const Event* next_event(const Event* e);
const Event* next_note_on(const Event* e);
// Copies an event; a sysex event gets its own copy of the chain. 0 when
// memory for the chain runs out (the destination is then not written).
int copy_event(Event* destination, const Event* source);
void unmark_events(Event* from);
// Spreads the events of `source` by channel over tracks from `first_track`.
// 0 when memory ran out (nothing changed) or there were more channels than
// tracks left. `before_install` runs once every array is built, just before
// the first track changes (an undo snapshot that only a change should take).
int split_by_channel(const Event* source, std::uint32_t count, int first_track,
                     const std::function<void()>& before_install = {});
// Sets song_modified and announces the change (store/song_changes.h); the
// engine's re-cue is one of the subscribers. Without an argument the change
// is "anything" (ChangeKind::Song).
void mark_modified(const SongChange& change = SongChange{});
int is_track_selected(int trk);
long interpolate(std::uint32_t x0, std::uint32_t x1, std::uint32_t x, long y0, long y1);

// The track's end marker.
inline Event* track_last(int trk) { return patinfo[trk].begaddr + patinfo[trk].num_events - 1; }

// Note pairing for a whole array in one pass, for loops that would otherwise
// scan forward from every note (find_note_off / note_length per note).
class NotePairing {
public:
    NotePairing(const Event* events, std::uint32_t count);
    // Index of the note-off by the plain pairing rule, or -1.
    std::int64_t note_off_index(std::uint32_t i) const { return plain_[i]; }
    // Nesting-aware length as note_length gives it, or NO_NOTE_OFF.
    std::uint32_t length(std::uint32_t i) const;

private:
    const Event* events_;
    std::uint32_t count_;
    std::unique_ptr<std::int32_t[]> plain_;
    std::unique_ptr<std::int32_t[]> nested_;
};

} // namespace quavero
