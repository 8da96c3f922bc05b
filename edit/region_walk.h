#pragma once
// The walk every edit command makes over a track: it yields exactly the
// events next_region_event would yield, one after the other, and pairs note-ons
// with note-offs as find_note_off does over an array whose dealt-with
// note-offs are marked; but in time near the track's length, where repeating
// next_region_event, find_note_off and note_length from every event is
// quadratic.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "edit/event_filter.h"
#include "store/event.h"

namespace quavero {

// What a command's walks share: the region table merged into sorted spans,
// the filter and the meter map, taken once when the command starts.
class WalkScope {
public:
    // use_filter false: every event in the regions (From/To mapping);
    // whole_song: every event, whatever is marked.
    explicit WalkScope(bool use_filter = true, bool whole_song = false);
    // `hint` is the caller's own (a walk's): each track may walk on its own thread.
    bool in_region(std::uint32_t t, std::size_t& hint) const;
    bool use_filter() const { return use_filter_; }
    const EventFilter& filter() const { return filter_; }
    bool needs_lengths() const;
    bool everything() const { return everything_; }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans() const { return spans_; }

    struct Segment {
        std::uint64_t start; // first tick of the meter's first bar
        std::int32_t beat, bar;
    };
    const Segment& segment_at(std::uint32_t t, std::size_t& hint) const;

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_; // sorted, disjoint, inclusive
    bool everything_ = true;
    bool use_filter_;
    EventFilter filter_;
    std::vector<Segment> segments_;
};

class RegionWalk {
public:
    struct Buffers;
    // `events` holds `count` events, DATA_END last.
    RegionWalk(const WalkScope& scope, Event* events, std::uint32_t count);
    ~RegionWalk();
    RegionWalk(const RegionWalk&) = delete;
    RegionWalk& operator=(const RegionWalk&) = delete;
    // The next event next_region_event gives from the one after the last
    // returned; nullptr at DATA_END.
    Event* next() {
        // Within a range of a walk that looks at marks only, inline; the
        // rest (range ends, filters, unsorted tracks) out of line.
        if (plain_ranged_)
            while (at_ < range_end_) {
                Event* e = events_ + at_++;
                if (e->status & 0x80) return e;
            }
        return next_slow();
    }
    // f(e) for each event next() would give for which pick(e) holds, in
    // order, for callers whose f marks no event pick holds for (it marks
    // note-offs; pick takes note-ons, say). Where the track is in order and
    // the filter passes every unmarked event, blocks of events are looked at
    // without a branch per event: pick must be as cheap (no branches).
    template <typename Pick, typename F> void each(Pick&& pick, F&& f) {
        if (!plain_ranged_) {
            for (Event* e; (e = next());)
                if (pick(*e)) f(e);
            return;
        }
        std::uint32_t from = at_, to = range_end_;
        for (std::size_t r = range_;;) {
            for (std::uint32_t base = from; base < to; base += 64) {
                const std::uint32_t end = to - base < 64 ? to : base + 64;
                std::uint64_t picked = 0;
                for (std::uint32_t k = base; k < end; ++k)
                    picked |= static_cast<std::uint64_t>(((events_[k].status & 0x80) != 0) & pick(events_[k])) << (k - base);
                for (; picked; picked &= picked - 1) f(events_ + base + static_cast<std::uint32_t>(std::countr_zero(picked)));
            }
            if (++r >= ranges_count_) break;
            from = std::max(to, ranges_[r].first);
            to = ranges_[r].second;
        }
        at_ = count_;
        range_ = ranges_count_;
    }
    // The first unmarked note-off after `on` that matches it, marked; nullptr
    // when there is none. Call it before changing the note-on.
    Event* take_note_off(Event* on);
    std::uint32_t index(const Event* e) const { return static_cast<std::uint32_t>(e - events_); }

private:
    Event* next_slow();
    bool accepts(std::uint32_t i);
    bool filter_ok(std::uint32_t i);
    std::uint32_t nested_length(std::uint32_t i);
    void build_tables();

    const WalkScope& scope_;
    Event* events_;
    std::uint32_t count_;
    std::uint32_t at_ = 0;
    // In a track in time order, the index ranges [first, end) of the events
    // that lie in the regions: the walk passes over the rest without a look.
    bool ranged_ = false;
    std::size_t range_ = 0;
    std::uint32_t range_end_ = 0;
    std::size_t span_hint_ = 0, segment_hint_ = 0;
    bool plain_; // the filter passes every unmarked event
    bool plain_ranged_ = false;
    const std::pair<std::uint32_t, std::uint32_t>* ranges_ = nullptr; // the index ranges, when ranged
    std::size_t ranges_count_ = 0;
    // The note length past which the filter's answer no longer changes.
    static constexpr std::uint64_t NO_NOTE_OFF_CAP = ~std::uint64_t{0};
    std::uint64_t length_cap_ = NO_NOTE_OFF_CAP;
    // The walk's tables live in buffers of the thread, kept from walk to walk
    // (a second walk alive on the thread at the same time has its own).
    Buffers* buffers_;
    bool borrowed_;
    std::int32_t* next_off_;  // next note-off of the same channel and key
    std::int32_t* next_note_; // next note event of the same channel and key
    std::int32_t* last_taken_; // per channel and key: the latest note-off taken
    bool tables_ = false;      // next_off_ and next_note_ built
    std::uint32_t first_ = 0;  // nothing before it is asked for
};

// Puts the track's events back in time order, equal times in their present
// order: the order sort_track gives, without its cost when few events moved.
// Does not fix the end marker.
void restore_order(Event* events, std::uint32_t count);
// unmark_events and restore_order in one pass over the track.
void unmark_and_restore_order(Event* events, std::uint32_t count);
// The same for `n` events without an end marker (a clipboard slot).
void sort_events(Event* events, std::uint32_t n);
// The same for `n` events of which only those at `moved` (ascending places)
// may be out of order: a merge of the two sequences.
void sort_moved(Event* events, std::uint32_t n, const std::vector<std::uint32_t>& moved);

} // namespace quavero
