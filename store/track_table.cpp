#include "store/track_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"

namespace quavero {

PatInfo patinfo[NUM_TRACKS];
TrackRecord track_records[NUM_TRACKS];
std::uint32_t edit_cursor[NUM_TRACKS];
int solo_track = 0;
int song_modified = 0;
std::uint8_t default_bank_macro = 0;
SongHooks song_hooks;
int current_track = 0;

namespace {

EventArray memory[NUM_TRACKS];
int fail_countdown = 0;

constexpr Event end_event() { return Event{DATA_END, 0, 0, 0, 0}; }

} // namespace

namespace {

#ifdef __GLIBC__
// Every edit that rebuilds tracks frees blocks of up to a megabyte and takes
// new ones of about that size. By default the allocator hands freed memory
// back to the system past a few megabytes and the next blocks fault their
// pages in anew, one by one (a fifth of a Paste's time); here freed blocks
// stay in the heap for the next ones, up to about two full songs' worth.
void keep_freed_blocks() {
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
        return true;
    }();
    (void)kept;
}
#else
void keep_freed_blocks() {}
#endif

} // namespace

EventArray alloc_events(std::uint32_t count) {
    keep_freed_blocks();
    EventArray a;
    if (fail_countdown > 0 && --fail_countdown == 0) return a;
    if (count == 0) count = 1;
    a.data.reset(new (std::nothrow) Event[count]);
    if (a.data) a.capacity = count;
    return a;
}

void store_fail_allocation_after(int n) { fail_countdown = n; }

EventArray& track_memory(int trk) { return memory[trk]; }

static void free_array_sysex(const Event* events, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (is_sysex(events[i])) free_sysex(sysex_handle_of(events[i]));
}

void install_track_array(int trk, EventArray array, std::uint32_t count, bool free_old_sysex) {
    if (free_old_sysex && patinfo[trk].begaddr)
        free_array_sysex(patinfo[trk].begaddr, patinfo[trk].num_events);
    memory[trk] = std::move(array);
    patinfo[trk].begaddr = memory[trk].data.get();
    patinfo[trk].num_events = count;
    notify_song_changed(SongChange{ChangeKind::Events, trk});
}

TrackRecord new_track_record(int trk) {
    TrackRecord r{};
    r.channel = 0;
    r.port = 0;
    r.play_status = PLAY_PLAY;
    r.patch = 0;
    r.mode = MODE_LINEAR;
    r.pan = 64;
    r.bank = 0;
    r.pitch = 0;
    r.volume = 0;
    r.set_link(0, static_cast<std::uint16_t>(trk + 1));
    r.link_pos = 0;
    r.bank_macro = default_bank_macro;
    return r;
}

static int give_empty_array(int trk) {
    EventArray a = alloc_events(1);
    if (!a) return 0;
    a.data[0] = end_event();
    install_track_array(trk, std::move(a), 1, true);
    return 1;
}

int init_tracks() {
    for (int trk = 0; trk < NUM_TRACKS; ++trk) {
        std::uint8_t selected = track_records[trk].selected;
        track_records[trk] = new_track_record(trk);
        track_records[trk].selected = selected;
        edit_cursor[trk] = 0;
        if (!give_empty_array(trk)) {
            show_out_of_memory();
            return 0;
        }
    }
    solo_track = 0;
    return 1;
}

// What clearing a track does besides replacing its array.
static void reset_cleared_state(int trk) {
    edit_cursor[trk] = 0;
    track_records[trk].play_status = PLAY_PLAY;
    for (int i = 0; i < NUM_LINKS; ++i) track_records[trk].set_link(i, 0);
    notify_song_changed(SongChange{ChangeKind::TrackSettings, trk});
}

void clear_track(int trk) {
    if (!give_empty_array(trk)) {
        // Keep the old array but empty it: DATA_END at 0, chains released.
        free_array_sysex(patinfo[trk].begaddr, patinfo[trk].num_events);
        patinfo[trk].begaddr[0] = end_event();
        patinfo[trk].num_events = 1;
        notify_song_changed(SongChange{ChangeKind::Events, trk});
    }
    reset_cleared_state(trk);
}

void reset_track(int trk) {
    clear_track(trk);
    std::uint8_t selected = track_records[trk].selected;
    track_records[trk] = new_track_record(trk);
    track_records[trk].selected = selected;
    notify_song_changed(SongChange{ChangeKind::TrackSettings, trk});
}

void mark_modified(const SongChange& change) {
    song_modified = 1;
    notify_song_changed(change);
}

int is_track_selected(int trk) { return track_records[trk].selected; }

void select_only(int trk) {
    for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = t == trk ? 1 : 0;
    current_track = trk;
    notify_song_changed(SongChange{ChangeKind::Selection, trk});
}

int selected_track_count() {
    int n = 0;
    for (const auto& r : track_records) n += r.selected ? 1 : 0;
    return n;
}

// The place a merge puts a new event of time t: before the first event at or
// after `from` whose time is not below t (DATA_END never compares).
static std::uint32_t merge_place(const Event* ev, std::uint32_t from, std::uint32_t last,
                                 std::uint32_t t) {
    std::uint32_t i = from;
    while (i < last && ev[i].time < t) ++i;
    return i;
}

int insert_event(int trk, const Event& given, std::uint32_t duration) {
    // A copy first: callers may pass one of this track's own events, which
    // the growing or shifting below moves away under the reference.
    const Event e = given;
    PatInfo& pi = patinfo[trk];
    const bool with_off = is_note_on(e);
    const std::uint32_t add = with_off ? 2 : 1;
    if (pi.num_events + add > MAX_EVENTS) {
        show_message(S_TOO_MANY_EVENTS);
        return 0;
    }
    Event off = e;
    off.time = e.time + duration;
    off.data2 = 0;

    // The same array the merge of the text builds, made in place: each new
    // event goes before the first old event whose time is not below its own,
    // the note-off searched from the note-on's place on.
    const std::uint32_t n = pi.num_events;
    const std::uint32_t last = n - 1; // DATA_END
    std::uint32_t at_on = merge_place(pi.begaddr, 0, last, e.time);
    std::uint32_t at_off = with_off ? merge_place(pi.begaddr, at_on, last, off.time) : at_on;

    EventArray& mem = memory[trk];
    if (mem.capacity < n + add || mem.data.get() != pi.begaddr) {
        std::uint32_t cap = std::min<std::uint32_t>(MAX_EVENTS, std::max(n + add, n + n / 2));
        EventArray grown = alloc_events(cap);
        if (!grown) {
            show_out_of_memory();
            return 0;
        }
        std::memcpy(grown.data.get(), pi.begaddr, sizeof(Event) * n);
        mem = std::move(grown);
        pi.begaddr = mem.data.get();
    }
    mark_modified(SongChange{ChangeKind::Events, trk, std::min(e.time, off.time),
                             with_off ? std::max(e.time, off.time) : e.time});
    Event* ev = pi.begaddr;
    if (with_off) {
        std::memmove(ev + at_off + 2, ev + at_off, sizeof(Event) * (n - at_off));
        ev[at_off + 1] = off;
        std::memmove(ev + at_on + 1, ev + at_on, sizeof(Event) * (at_off - at_on));
        ev[at_on] = e;
    } else {
        std::memmove(ev + at_on + 1, ev + at_on, sizeof(Event) * (n - at_on));
        ev[at_on] = e;
    }
    pi.num_events = n + add;
    fix_track_end(trk);
    return 1;
}

static void remove_at(PatInfo& pi, Event* e) {
    Event* end = pi.begaddr + pi.num_events;
    std::memmove(e, e + 1, sizeof(Event) * static_cast<std::size_t>(end - e - 1));
    --pi.num_events;
}

// The track a descriptor belongs to, -1 for one of the clipboard's.
static int track_of(const PatInfo& pi) {
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (&patinfo[t] == &pi) return t;
    return -1;
}

void delete_event(PatInfo& pi, Event* e) {
    Event* off = is_note_on(*e) ? const_cast<Event*>(find_note_off(e)) : nullptr;
    mark_modified(SongChange{ChangeKind::Events, track_of(pi), e->time, off ? off->time : e->time});
    if (is_sysex(*e)) {
        free_sysex(sysex_handle_of(*e));
        e->data1 = 0;
        e->data2 = 0;
    }
    if (is_data_end(*e)) return;
    if (off) remove_at(pi, off);
    remove_at(pi, e);
}

template <typename Match>
static int delete_range_if(int trk, std::uint32_t from, std::uint32_t to, Match match) {
    mark_modified(SongChange{ChangeKind::Events, trk, from, to});
    PatInfo& pi = patinfo[trk];
    // Compacting in place gives the array the text's copy gives.
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < pi.num_events; ++i) {
        Event& ev = pi.begaddr[i];
        bool drop = !is_data_end(ev) && ev.time >= from && ev.time <= to && match(ev);
        if (!drop) pi.begaddr[out++] = ev;
    }
    pi.num_events = out;
    return 1;
}

int delete_range_kind(std::uint8_t kind, int trk, std::uint32_t from, std::uint32_t to, int channel) {
    const std::uint8_t k = kind & 0xF0;
    return delete_range_if(trk, from, to, [&](const Event& ev) {
        return ev.status != SYSEX && kind_of(ev) == k && channel_of(ev) == (channel & 0x0F);
    });
}

int delete_range_controller(std::uint8_t controller, int trk, std::uint32_t from, std::uint32_t to,
                            int channel) {
    return delete_range_if(trk, from, to, [&](const Event& ev) {
        return kind_of(ev) == 0xB0 && ev.data1 == controller && channel_of(ev) == (channel & 0x0F);
    });
}

EventArray merge_events(const Event* a, std::uint32_t na, const Event* b, std::uint32_t nb, bool copy) {
    EventArray out = alloc_events(na + nb);
    if (!out) return out;
    Event* o = out.data.get();
    std::uint32_t i = 0, j = 0, k = 0;
    std::vector<std::uint16_t> copied;
    auto take_b = [&](const Event& ev) -> bool {
        if (copy && is_sysex(ev)) {
            if (!copy_event(&o[k], &ev)) return false;
            copied.push_back(sysex_handle_of(o[k]));
        } else {
            o[k] = ev;
        }
        ++k;
        return true;
    };
    auto fail = [&]() {
        for (auto h : copied) free_sysex(h);
        return EventArray{};
    };
    while (i < na && j < nb && !is_data_end(a[i]) && !is_data_end(b[j])) {
        if (b[j].time <= a[i].time) {
            if (!take_b(b[j++])) return fail();
        } else {
            o[k++] = a[i++];
        }
    }
    if (j < nb && is_data_end(b[j])) {
        while (i < na) {
            o[k++] = a[i];
            if (is_data_end(a[i++])) break;
        }
    } else {
        while (j < nb) {
            bool end = is_data_end(b[j]);
            if (!take_b(b[j++])) return fail();
            if (end) break;
        }
    }
    // The merged track ends where the later of the two ended, so that it is
    // never shorter than either (a loop keeps its length).
    auto end_time = [](const Event* e, std::uint32_t n) -> std::uint32_t {
        if (n > 0 && is_data_end(e[n - 1])) return e[n - 1].time;
        for (std::uint32_t x = 0; x < n; ++x)
            if (is_data_end(e[x])) return e[x].time;
        return 0;
    };
    if (k > 0 && is_data_end(o[k - 1])) o[k - 1].time = std::max(end_time(a, na), end_time(b, nb));
    return out;
}

PunchResult punch_merge(Event* old_events, std::uint32_t old_count, Event* take,
                        std::uint32_t take_count, std::uint32_t punch_in, std::uint32_t punch_out) {
    // Marks an event and, for a note-on, its note-off. An event is counted
    // only once even when two overlapping notes pair with the same note-off.
    auto mark = [](Event& ev, std::uint32_t& count) {
        if (ev.status & 0x80) {
            ev.status &= 0x7F;
            --count;
        }
    };
    auto mark_with_off = [&](Event* ev, std::uint32_t& count) {
        Event* off = is_note_on(*ev) ? const_cast<Event*>(find_note_off(ev)) : nullptr;
        mark(*ev, count);
        if (off) mark(*off, count);
    };
    std::uint32_t oc = old_count, tc = take_count;
    for (std::uint32_t i = 0; i + 1 < old_count; ++i) {
        Event& ev = old_events[i];
        if ((ev.status & 0x80) && !is_note_off(ev) && ev.time >= punch_in && ev.time <= punch_out)
            mark_with_off(&ev, oc);
    }
    for (std::uint32_t i = 0; i + 1 < take_count; ++i) {
        Event& ev = take[i];
        if ((ev.status & 0x80) && !is_note_off(ev) && (ev.time < punch_in || ev.time > punch_out))
            mark_with_off(&ev, tc);
    }
    PunchResult r;
    r.array = alloc_events(oc + tc);
    if (r.array) {
        Event* o = r.array.data.get();
        std::uint32_t i = 0, j = 0, k = 0;
        const std::uint32_t ol = old_count - 1, tl = take_count - 1;
        while (i < ol || j < tl) {
            bool from_take = i >= ol || (j < tl && take[j].time <= old_events[i].time);
            const Event& ev = from_take ? take[j++] : old_events[i++];
            if (ev.status & 0x80) o[k++] = ev;
        }
        Event end = old_events[ol];
        if (take[tl].time > end.time) end = take[tl];
        o[k++] = end;
        r.count = k;
    }
    // The inputs get their bits back: the caller releases or keeps them.
    for (std::uint32_t i = 0; i < old_count; ++i) old_events[i].status |= 0x80;
    for (std::uint32_t i = 0; i < take_count; ++i) take[i].status |= 0x80;
    return r;
}

void sort_track(int trk) {
    PatInfo& pi = patinfo[trk];
    bool changed = false;
    const std::uint32_t end_before = pi.num_events ? pi.begaddr[pi.num_events - 1].time : 0;
    if (pi.num_events > 2) {
        // Passes of strict-less neighbour swaps move each event past only
        // strictly later ones: that is exactly a stable sort by time.
        Event* first = pi.begaddr;
        Event* last = pi.begaddr + pi.num_events - 1;
        bool sorted = std::is_sorted(first, last, [](const Event& x, const Event& y) { return x.time < y.time; });
        if (!sorted)
            std::stable_sort(first, last, [](const Event& x, const Event& y) { return x.time < y.time; });
        changed = !sorted;
    }
    fix_track_end(trk);
    if (changed || (pi.num_events && pi.begaddr[pi.num_events - 1].time != end_before))
        notify_song_changed(SongChange{ChangeKind::Events, trk});
}

void fix_track_end(int trk) {
    PatInfo& pi = patinfo[trk];
    if (pi.num_events <= 1) return;
    const Event& lastev = pi.begaddr[pi.num_events - 2];
    BarBeatTick pos = ticks_to_bbt(lastev.time);
    if (pos.beat != 1 || pos.tick != 0) pos = BarBeatTick{pos.bar + 1, 1, 0};
    pi.begaddr[pi.num_events - 1].time = bbt_to_ticks(pos);
}

std::uint32_t track_end(int trk) {
    const PatInfo& pi = patinfo[trk];
    if (pi.num_events == 0 || !is_data_end(pi.begaddr[pi.num_events - 1])) {
        report_check("patinfo[trk].begaddr[patinfo[trk].num_events-1].status == DATA_END", "edit",
                     __LINE__);
        if (pi.num_events == 0) return 0;
    }
    return pi.begaddr[pi.num_events - 1].time;
}

static bool pairs_as_off(const Event& on, const Event& ev) {
    return is_note_off(ev) && channel_of(ev) == channel_of(on) && ev.data1 == on.data1;
}

const Event* find_note_off(const Event* on) {
    for (const Event* e = on + 1; !is_data_end(*e); ++e)
        if (pairs_as_off(*on, *e)) return e;
    return nullptr;
}

std::uint32_t note_length(const Event* on) {
    int depth = 0;
    for (const Event* e = on + 1; !is_data_end(*e); ++e) {
        if (e->status == on->status && e->data1 == on->data1 && e->data2 > 0) {
            ++depth;
        } else if (pairs_as_off(*on, *e)) {
            if (depth > 0)
                --depth;
            else
                return e->time - on->time;
        }
    }
    return NO_NOTE_OFF;
}

const Event* next_event(const Event* e) { return is_data_end(*e) ? nullptr : e; }

const Event* next_note_on(const Event* e) {
    for (; !is_data_end(*e); ++e)
        if (is_note_on(*e)) return e;
    return nullptr;
}

int copy_event(Event* dst, const Event* src) {
    if (is_sysex(*src) && sysex_handle_of(*src) != 0) {
        std::uint16_t h = copy_sysex(sysex_handle_of(*src));
        if (h == 0) return 0;
        *dst = *src;
        set_sysex_handle(*dst, h);
        return 1;
    }
    *dst = *src;
    return 1;
}

void unmark_events(Event* e) {
    for (;; ++e) {
        e->status |= 0x80;
        if (is_data_end(*e)) break;
    }
}

int split_by_channel(const Event* src, std::uint32_t count, int first_track,
                     const std::function<void()>& before_install) {
    std::uint32_t per_channel[16] = {};
    auto channel = [](const Event& e) { return is_sysex(e) ? 0 : channel_of(e); };
    const std::uint32_t last = count - 1;
    for (std::uint32_t i = 0; i < last; ++i)
        if (!is_data_end(src[i])) ++per_channel[channel(src[i])];

    // Every destination is built from the untouched source before any is
    // installed: the source may be one of the destinations' own arrays.
    struct Built {
        int channel;
        EventArray array;
        std::uint32_t count;
    };
    std::vector<Built> built;
    auto release_built = [&]() {
        for (Built& b : built) free_array_sysex(b.array.data.get(), b.count);
    };
    bool tracks_left = true;
    for (int ch = 0; ch < 16; ++ch) {
        if (per_channel[ch] == 0) continue;
        if (first_track + static_cast<int>(built.size()) >= NUM_TRACKS) {
            tracks_left = false; // no track left: the rest stays in the source
            break;
        }
        EventArray a = alloc_events(per_channel[ch] + 1);
        if (!a) {
            release_built();
            show_out_of_memory();
            return 0;
        }
        std::uint32_t k = 0;
        bool ok = true;
        for (std::uint32_t i = 0; i < last && ok; ++i) {
            if (is_data_end(src[i]) || channel(src[i]) != ch) continue;
            ok = copy_event(&a.data[k], &src[i]) != 0;
            if (ok) ++k;
        }
        if (!ok) {
            free_array_sysex(a.data.get(), k);
            release_built();
            show_out_of_memory();
            return 0;
        }
        a.data[k++] = src[last];
        built.push_back(Built{ch, std::move(a), k});
    }
    // Nothing below reads the source any more.
    if (!built.empty() && before_install) before_install();
    int dest = first_track;
    for (Built& b : built) {
        // Releases the previous contents as clearing the track does.
        install_track_array(dest, std::move(b.array), b.count, true);
        reset_cleared_state(dest);
        char name[TRACK_NAME_LEN];
        std::snprintf(name, sizeof name, "Channel %d", b.channel + 1);
        set_fixed_text(track_records[dest].name, name);
        sort_track(dest);
        ++dest;
    }
    return tracks_left ? 1 : 0;
}

long interpolate(std::uint32_t x0, std::uint32_t x1, std::uint32_t x, long y0, long y1) {
    if (x1 == x0) return y0;
    const std::int64_t d = static_cast<std::int64_t>(x) - x0;
    const std::int64_t span = static_cast<std::uint32_t>(x1 - x0);
    if (y1 < y0) return static_cast<long>(y0 - d * (y0 - y1) / span);
    return static_cast<long>(y0 + d * (y1 - y0) / span);
}

NotePairing::NotePairing(const Event* events, std::uint32_t count)
    : events_(events), count_(count), plain_(new std::int32_t[count]), nested_(new std::int32_t[count]) {
    // Plain rule: from the back, the next note-off of every channel and key.
    std::vector<std::int32_t> next_off(16 * 256, -1);
    for (std::uint32_t i = count; i-- > 0;) {
        const Event& e = events[i];
        plain_[i] = -1;
        nested_[i] = -1;
        if (is_data_end(e)) continue;
        const std::size_t slot = static_cast<std::size_t>(channel_of(e)) * 256 + e.data1;
        if (is_note_on(e)) plain_[i] = next_off[slot];
        if (is_note_off(e)) next_off[slot] = static_cast<std::int32_t>(i);
    }
    // Nesting rule: note-ons open and note-offs close, like brackets, per
    // channel and key; an unmatched note-off closes nothing.
    std::vector<std::vector<std::int32_t>> open(16 * 256);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Event& e = events[i];
        if (is_data_end(e)) break;
        const std::size_t slot = static_cast<std::size_t>(channel_of(e)) * 256 + e.data1;
        if (is_note_on(e)) {
            open[slot].push_back(static_cast<std::int32_t>(i));
        } else if (is_note_off(e) && !open[slot].empty()) {
            nested_[open[slot].back()] = static_cast<std::int32_t>(i);
            open[slot].pop_back();
        }
    }
}

std::uint32_t NotePairing::length(std::uint32_t i) const {
    if (nested_[i] < 0) return NO_NOTE_OFF;
    return events_[nested_[i]].time - events_[i].time;
}

} // namespace quavero
