#include "edit/region_walk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "edit/filter_check.h"
#include "edit/regions.h"
#include "store/timebase.h"

namespace quavero {

namespace {
constexpr std::size_t SLOTS = 16 * 256;
inline std::size_t slot_of(const Event& e) { return static_cast<std::size_t>(channel_of(e)) * 256 + e.data1; }
inline bool is_note_kind(const Event& e) { return kind_of(e) == 0x80 || kind_of(e) == 0x90; }

// Whether the first n events are in time order; blocks without a branch per event.
bool in_time_order(const Event* events, std::uint32_t n) {
    constexpr std::uint32_t BLOCK = 512;
    for (std::uint32_t i = 1; i < n;) {
        const std::uint32_t end = std::min(n, i + BLOCK);
        bool late = false;
        for (; i < end; ++i) late |= events[i - 1].time > events[i].time;
        if (late) return false;
    }
    return true;
}
} // namespace

WalkScope::WalkScope(bool use_filter, bool whole_song) : use_filter_(use_filter && !whole_song), filter_(event_filter) {
    everything_ = num_regions == 0 || whole_song;
    if (!everything_) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> r;
        for (int i = 0; i < num_regions; ++i)
            if (region_start[i] <= region_end[i]) r.emplace_back(region_start[i], region_end[i]);
        std::sort(r.begin(), r.end());
        for (const auto& s : r) {
            if (!spans_.empty() && static_cast<std::uint64_t>(s.first) <= static_cast<std::uint64_t>(spans_.back().second) + 1)
                spans_.back().second = std::max(spans_.back().second, s.second);
            else
                spans_.push_back(s);
        }
    }
    // The meter map as ticks_to_bbt walks it.
    std::uint64_t start = 0;
    std::uint32_t passed = 0;
    for (int i = 0; i < meter_count; ++i) {
        std::int32_t beat = beat_length(meter_map[i].value);
        std::int32_t bar = bar_length(Meter{meter_map[i].beats, meter_map[i].value});
        if (bar == 0) bar = beat = 1;
        segments_.push_back(Segment{start, beat, bar});
        if (i + 1 >= meter_count) break;
        const std::uint32_t next_bar = meter_map[i + 1].bar;
        const std::uint32_t bars = next_bar > passed ? next_bar - passed - 1 : 0;
        start += static_cast<std::uint64_t>(bars) * static_cast<std::uint32_t>(bar);
        passed = next_bar - 1;
    }
}

bool WalkScope::needs_lengths() const {
    return use_filter_ && filter_.type == FILTER_NOTES && filter_.length_cond != COND_ALL;
}

bool WalkScope::in_region(std::uint32_t t, std::size_t& span_hint_) const {
    if (everything_) return true;
    if (spans_.empty()) return false;
    std::size_t k = span_hint_;
    if (k < spans_.size() && spans_[k].first <= t) {
        if (t <= spans_[k].second) return true;
        if (k + 1 == spans_.size() || t < spans_[k + 1].first) return false;
    }
    auto it = std::upper_bound(spans_.begin(), spans_.end(), t,
                               [](std::uint32_t v, const auto& s) { return v < s.first; });
    if (it == spans_.begin()) return false;
    k = static_cast<std::size_t>(it - spans_.begin()) - 1;
    span_hint_ = k;
    return t <= spans_[k].second;
}

const WalkScope::Segment& WalkScope::segment_at(std::uint32_t t, std::size_t& segment_hint_) const {
    std::size_t k = segment_hint_;
    if (k < segments_.size() && segments_[k].start <= t && (k + 1 == segments_.size() || t < segments_[k + 1].start))
        return segments_[k];
    // The last segment starting at or before t; a later one of the same start wins.
    std::size_t best = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].start <= t) best = i;
    // Segments of no bars start where the next does: ticks_to_bbt passes them.
    segment_hint_ = best;
    return segments_[best];
}

struct RegionWalk::Buffers {
    std::vector<std::int32_t> next_off, next_note, last_taken, off_after, note_after;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    bool in_use = false;
};

namespace {
thread_local RegionWalk::Buffers thread_buffers;
} // namespace

RegionWalk::~RegionWalk() {
    if (borrowed_)
        buffers_->in_use = false;
    else
        delete buffers_;
}

RegionWalk::RegionWalk(const WalkScope& scope, Event* events, std::uint32_t count)
    : scope_(scope), events_(events), count_(count) {
    const EventFilter& f = scope.filter();
    plain_ = !scope.use_filter() || (f.type == FILTER_ALL && f.channel_cond == COND_ALL && !f.beat_on);
    // One pass from the back: for every note event, the next note-off (and,
    // when lengths are asked for, the next note event) of its channel and key.
    // Only note events' entries are written and read.
    borrowed_ = !thread_buffers.in_use;
    buffers_ = borrowed_ ? &thread_buffers : new Buffers;
    buffers_->in_use = true;
    Buffers& b = *buffers_;
    if (b.next_off.size() < count) b.next_off.resize(count);
    next_off_ = b.next_off.data();
    const bool lengths = scope.needs_lengths();
    if (lengths && b.next_note.size() < count) b.next_note.resize(count);
    next_note_ = lengths ? b.next_note.data() : nullptr;
    std::uint32_t first = 0;
    if (!scope.everything() && count >= 2) {
        const std::uint32_t last = count - 1;
        const bool sorted = in_time_order(events, last);
        if (sorted) {
            b.ranges.clear();
            auto time_less = [](const Event& e, std::uint32_t t) { return e.time < t; };
            for (const auto& [lo, hi] : scope.spans()) {
                const Event* a = std::lower_bound(events, events + last, lo, time_less);
                const Event* z = std::upper_bound(events, events + last, hi, [](std::uint32_t t, const Event& e) { return t < e.time; });
                if (a < z) b.ranges.emplace_back(static_cast<std::uint32_t>(a - events), static_cast<std::uint32_t>(z - events));
            }
            ranged_ = true;
            range_ = 0;
            if (b.ranges.empty()) {
                at_ = count; // nothing in the regions
                first = count;
            } else {
                at_ = b.ranges[0].first;
                range_end_ = b.ranges[0].second;
                first = at_;
            }
        }
    }
    first_ = first;
    plain_ranged_ = ranged_ && plain_;
    // A length from this on gives the filter's Duration condition the same
    // answer as any longer one (or none): in a track in order the search for
    // the note-off can stop there.
    if (ranged_ && lengths) {
        switch (f.length_cond) {
        case COND_LESS: length_cap_ = f.length_low; break;
        case COND_EQUAL:
        case COND_NOT_EQUAL:
        case COND_GREATER: length_cap_ = std::uint64_t{f.length_low} + 1; break;
        case COND_INSIDE:
        case COND_OUTSIDE: length_cap_ = std::uint64_t{f.length_high} + 1; break;
        default: break;
        }
        if (length_cap_ > NO_NOTE_OFF) length_cap_ = NO_NOTE_OFF_CAP;
    }
    if (ranged_) {
        ranges_ = b.ranges.data();
        ranges_count_ = b.ranges.size();
    }
    b.last_taken.assign(SLOTS, -1);
    last_taken_ = b.last_taken.data();
}

void RegionWalk::build_tables() {
    // Only when a note-off or a length is first asked for: a walk that pairs
    // nothing makes no pass from the back.
    tables_ = true;
    Buffers& b = *buffers_;
    const std::uint32_t count = count_;
    const Event* events = events_;
    const bool lengths = next_note_ != nullptr;
    // One slot more, where every event that is no note goes: the loop has no
    // branch on the kinds, which follow no pattern the processor could guess.
    // Entries of such events are written and never read.
    b.off_after.assign(SLOTS + 1, -1);
    if (lengths) b.note_after.assign(SLOTS + 1, -1);
    std::int32_t* off_after = b.off_after.data();
    std::int32_t* note_after = b.note_after.data();
    std::int32_t* next_off = next_off_;
    std::int32_t* next_note = next_note_;
    const std::uint32_t first = first_;
    // Nothing before the first event the walk can yield is ever asked for.
    auto pass = [&](auto with_lengths) {
        for (std::uint32_t i = count; i-- > first;) {
            const Event& e = events[i];
            // Masks, not conditions: the compiler would make branches of them.
            const std::uint32_t kind = e.status & 0xF0u;
            const std::uint32_t note = static_cast<std::uint32_t>((kind | 0x10u) == 0x90u);
            const std::uint32_t off = note & static_cast<std::uint32_t>((kind == 0x80u) | (e.data2 == 0));
            const std::size_t note_mask = 0 - static_cast<std::size_t>(note);
            const std::size_t s = (slot_of(e) & note_mask) | (SLOTS & ~note_mask);
            const std::int32_t at = static_cast<std::int32_t>(i);
            const std::int32_t later_off = off_after[s];
            next_off[i] = later_off;
            off_after[s] = later_off ^ ((later_off ^ at) & (0 - static_cast<std::int32_t>(off)));
            if constexpr (decltype(with_lengths)::value) {
                next_note[i] = note_after[s];
                note_after[s] = at;
            }
        }
    };
    if (lengths)
        pass(std::true_type{});
    else
        pass(std::false_type{});
}

std::uint32_t RegionWalk::nested_length(std::uint32_t i) {
    // note_length over the note events of this channel and key alone.
    if (!tables_) build_tables();
    const Event& on = events_[i];
    int depth = 0;
    for (std::int32_t j = next_note_[i]; j >= 0; j = next_note_[static_cast<std::uint32_t>(j)]) {
        const Event& e = events_[j];
        if (!(e.status & 0x80)) continue;
        // Unmarked events after this one keep their times, in order: the
        // length is at least this far, which decides the condition already.
        if (e.time - on.time >= length_cap_) return static_cast<std::uint32_t>(length_cap_);
        if (e.status == on.status && e.data1 == on.data1 && e.data2 > 0) {
            ++depth;
        } else if (is_note_off(e) && channel_of(e) == channel_of(on) && e.data1 == on.data1) {
            if (depth == 0) return e.time - on.time;
            --depth;
        }
    }
    return NO_NOTE_OFF;
}

bool RegionWalk::accepts(std::uint32_t i) {
    const Event& e = events_[i];
    if (!(e.status & 0x80) || !scope_.in_region(e.time, span_hint_)) return false;
    return plain_ || filter_ok(i);
}

bool RegionWalk::filter_ok(std::uint32_t i) {
    const Event& e = events_[i];
    return detail::filter_check(
        scope_.filter(), e, [&] { return nested_length(i); },
        [&] {
            const WalkScope::Segment& s = scope_.segment_at(e.time, segment_hint_);
            return detail::BarPlace{static_cast<std::int32_t>((e.time - s.start) % static_cast<std::uint32_t>(s.bar)),
                                    s.beat, s.bar};
        });
}

Event* RegionWalk::next_slow() {
    if (ranged_) {
        const auto& ranges = buffers_->ranges;
        for (;;) {
            if (at_ >= range_end_) {
                if (at_ >= count_ || ++range_ >= ranges.size()) {
                    at_ = count_;
                    return nullptr;
                }
                at_ = std::max(at_, ranges[range_].first);
                range_end_ = ranges[range_].second;
                continue;
            }
            const std::uint32_t i = at_++;
            const Event& e = events_[i];
            // Unmarked events ahead keep their times: a place in a range is
            // a place in the regions.
            if (!(e.status & 0x80)) continue;
            if (plain_ || filter_ok(i)) return &events_[i];
        }
    }
    while (at_ < count_ && !is_data_end(events_[at_])) {
        const std::uint32_t i = at_++;
        if (accepts(i)) return &events_[i];
    }
    return nullptr;
}

Event* RegionWalk::take_note_off(Event* on) {
    const std::uint32_t i = index(on);
    if (!is_note_kind(*on)) return nullptr;
    if (!tables_) build_tables();
    const std::size_t s = slot_of(*on);
    // Note-offs taken so far lie in order; those after this note-on are the
    // first ones after it, so the search starts past the latest one taken.
    std::int32_t j = next_off_[i];
    if (last_taken_[s] > static_cast<std::int32_t>(i)) j = next_off_[static_cast<std::uint32_t>(last_taken_[s])];
    while (j >= 0 && !(events_[j].status & 0x80)) j = next_off_[static_cast<std::uint32_t>(j)];
    if (j < 0) return nullptr;
    last_taken_[s] = j;
    events_[j].status &= 0x7F;
    return &events_[j];
}

void restore_order(Event* events, std::uint32_t count) {
    if (count > 2) sort_events(events, count - 1); // DATA_END stays last
}

namespace {
void sort_from(Event* events, std::uint32_t n, std::uint32_t from, int depth = 0);
} // namespace

void unmark_and_restore_order(Event* events, std::uint32_t count) {
    // Up to the end marker, as unmark_events goes. Blocks without an end
    // marker in them take no branch per event.
    constexpr std::uint32_t BLOCK = 256;
    std::uint32_t first_late = 0;
    std::uint32_t i = 0;
    for (; i + BLOCK < count; i += BLOCK) {
        bool end = false, late = false;
        for (std::uint32_t k = i; k < i + BLOCK; ++k) end |= (events[k].status | 0x80) == DATA_END;
        if (end) break;
        for (std::uint32_t k = i; k < i + BLOCK; ++k) events[k].status |= 0x80;
        if (first_late) continue;
        for (std::uint32_t k = std::max(i, 1u); k < i + BLOCK; ++k) late |= events[k - 1].time > events[k].time;
        if (late)
            for (std::uint32_t k = std::max(i, 1u);; ++k)
                if (events[k - 1].time > events[k].time) {
                    first_late = k;
                    break;
                }
    }
    // The block that holds the end marker, event by event.
    for (;; ++i) {
        events[i].status |= 0x80;
        if (is_data_end(events[i])) break;
        if (!first_late && i > 0 && events[i - 1].time > events[i].time) first_late = i;
    }
    // The end marker is no part of the order (restore_order keeps it last).
    if (first_late && first_late < count - 1 && count > 2) sort_from(events, count - 1, first_late);
}

void sort_events(Event* events, std::uint32_t n) {
    if (n < 2) return;
    sort_from(events, n, 1);
}

namespace {
// The time of an event read as the whole 8-byte word its last move stored:
// a narrower load at another offset would wait for that store to finish.
inline std::uint32_t word_time(const Event* e) {
    std::uint64_t w;
    std::memcpy(&w, e, sizeof w);
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::uint32_t>(w >> 8);
    else
        return e->time;
}

// The events from `from` on that are earlier than one before them go to a
// buffer, the others close up behind the (ordered) events before `from`; the
// buffer is put in order and merged back from the end. An event set aside
// is earlier than an event kept before it, so no kept event after it has its
// time: at equal times the kept ones come first, as in the stable order.
// False, nothing changed, when there is no memory for the buffer.
constexpr int MERGE_DEPTH = 3;
bool merge_late(Event* events, std::uint32_t n, std::uint32_t from, int depth) {
    // A buffer per depth: the buffer's own order is restored the same way.
    thread_local std::vector<Event> buffers[MERGE_DEPTH];
    std::vector<Event>& aside = buffers[depth];
    try {
        if (aside.size() < n - from) aside.resize(n - from);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Event* side = aside.data();
    std::uint32_t kept = from, put = 0;
    std::uint32_t top = events[from - 1].time;
    for (std::uint32_t k = from; k < n; ++k) {
        std::uint64_t w;
        std::memcpy(&w, events + k, sizeof w);
        const std::uint32_t t = word_time(events + k);
        const std::uint32_t late = t < top ? 1u : 0u;
        std::memcpy(events + kept, &w, sizeof w);
        std::memcpy(side + put, &w, sizeof w);
        kept += 1 - late;
        put += late;
        top = late ? top : t;
    }
    if (put >= 2) sort_from(side, put, 1, depth + 1);
    // From the end: the later of the two last ones; at equal times the one
    // set aside (kept ones come first).
    // Without a branch on which: the two follow no pattern.
    std::uint32_t w = n, i = kept, j = put;
    while (i > 0 && j > 0) {
        std::uint64_t a, b;
        std::memcpy(&a, events + i - 1, sizeof a);
        std::memcpy(&b, side + j - 1, sizeof b);
        const bool from_kept = word_time(events + i - 1) > word_time(side + j - 1);
        const std::uint64_t v = from_kept ? a : b;
        std::memcpy(events + --w, &v, sizeof v);
        i -= from_kept ? 1u : 0u;
        j -= from_kept ? 0u : 1u;
    }
    std::memcpy(events + w - j, side, sizeof(Event) * j);
    return true;
}

// Scalar loads only: the places just moved are read again at once, and a
// vector load across two of those stores waits for both to be written.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void sort_from(Event* events, std::uint32_t n, std::uint32_t from, int depth) {
    // Insertion of each event behind the strictly later ones before it: the
    // stable order, in time linear in the events and the places they move.
    // The events before `from` are in order. An event is out of place when
    // an earlier one is later, whatever moved meanwhile: blocks of events are
    // looked at without a branch per event, then their late ones inserted.
    // The place is found by a search back (the sorted part before it).
    std::uint64_t budget = static_cast<std::uint64_t>(n) * 16;
    std::uint32_t top = events[from - 1].time; // the latest time so far
    std::uint32_t inserted = 0;
    for (std::uint32_t base = from; base < n; base += 64) {
        // Many late ones (a quantize of whole tracks): set them aside and merge.
        if (depth < MERGE_DEPTH && inserted > 2048 && inserted > (base - from) / 16 && merge_late(events, n, base, depth))
            return;
        const std::uint32_t end = std::min(n, base + 64);
        std::uint64_t late = 0;
        for (std::uint32_t k = base; k < end; ++k) {
            const std::uint32_t t = events[k].time;
            late |= static_cast<std::uint64_t>(t < top) << (k - base);
            top = t > top ? t : top;
        }
        for (; late; late &= late - 1) {
            ++inserted;
            const std::uint32_t i = base + static_cast<std::uint32_t>(std::countr_zero(late));
            const std::uint32_t t = events[i].time;
            // events[hi] is later than t; find the first of the run of later
            // ones: a few places one by one (most moves are short), then
            // by doubling steps and halving.
            // The later ones are the end of the sorted part: counted over the
            // 16 places before, without a branch per place.
            const std::uint32_t near = std::min(i, 16u);
            std::uint32_t later = 0;
            for (std::uint32_t k = i - near; k < i; ++k) later += word_time(events + k) > t ? 1u : 0u;
            std::uint32_t hi = i - later;
            if (later == near && hi > 0 && events[hi - 1].time > t) {
                std::uint32_t lo = 0, step = 1;
                for (;;) {
                    if (hi < step) {
                        lo = 0;
                        break;
                    }
                    const std::uint32_t c = hi - step;
                    if (events[c].time <= t) {
                        lo = c + 1;
                        break;
                    }
                    hi = c;
                    step *= 2;
                }
                // The first place in [lo, hi] later than t (hi is).
                while (lo < hi) {
                    const std::uint32_t mid = lo + (hi - lo) / 2;
                    if (events[mid].time > t)
                        hi = mid;
                    else
                        lo = mid + 1;
                }
            }
            const std::uint32_t moves = i - hi;
            if (moves > budget) {
                // Too many places: a stable sort of the whole gives the same order.
                std::stable_sort(events, events + n, [](const Event& a, const Event& b) { return a.time < b.time; });
                return;
            }
            budget -= moves;
            // Whole 8-byte words: the packed record copies byte by byte.
            std::uint64_t e;
            std::memcpy(&e, events + i, sizeof e);
            if (moves <= 16 && i >= 16) {
                // A fixed window, each place kept or taken from below: no
                // branch on the distance.
                for (std::uint32_t k = 0; k < 16; ++k) {
                    const std::uint32_t j = i - k;
                    std::uint64_t below, here;
                    std::memcpy(&below, events + j - 1, sizeof below);
                    std::memcpy(&here, events + j, sizeof here);
                    const std::uint64_t w = j > hi ? below : here;
                    std::memcpy(events + j, &w, sizeof w);
                }
            } else {
                std::memmove(events + hi + 1, events + hi, sizeof(Event) * moves);
            }
            std::memcpy(events + hi, &e, sizeof e);
        }
    }
}
} // namespace

} // namespace quavero

namespace quavero {

void sort_moved(Event* events, std::uint32_t n, const std::vector<std::uint32_t>& moved) {
    if (moved.empty() || n < 2) return sort_events(events, n);
    // The others must be in order already; else the whole sort.
    std::uint32_t last = 0;
    std::size_t m = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (m < moved.size() && moved[m] == i) {
            ++m;
            continue;
        }
        if (events[i].time < last) return sort_events(events, n);
        last = events[i].time;
    }
    struct Moved {
        Event e;
        std::uint32_t at;
    };
    std::vector<Moved> mv;
    mv.reserve(moved.size());
    for (std::uint32_t i : moved) mv.push_back(Moved{events[i], i});
    // By time, then place: the stable order by time.
    std::sort(mv.begin(), mv.end(), [](const Moved& a, const Moved& b) {
        return a.e.time != b.e.time ? a.e.time < b.e.time : a.at < b.at;
    });
    std::unique_ptr<Event[]> out(new Event[n]); // every place is written below
    std::uint32_t i = 0, k = 0;
    m = 0;
    std::size_t skip = 0;
    auto next_unmoved = [&] {
        while (i < n && skip < moved.size() && moved[skip] == i) {
            ++i;
            ++skip;
        }
    };
    next_unmoved();
    while (i < n || m < mv.size()) {
        const bool take_unmoved = m == mv.size() || (i < n && (events[i].time < mv[m].e.time ||
                                                               (events[i].time == mv[m].e.time && i < mv[m].at)));
        if (take_unmoved) {
            out[k++] = events[i++];
            next_unmoved();
        } else {
            out[k++] = mv[m++].e;
        }
    }
    std::copy(out.get(), out.get() + n, events);
}

} // namespace quavero
