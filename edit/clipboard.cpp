#include "edit/clipboard.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "edit/edit_command.h"
#include "edit/region_walk.h"
#include "edit/regions.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"

namespace quavero {

ClipSlot clipinfo[NUM_TRACKS];
std::uint32_t clip_span = 0;

using namespace edit_detail;

namespace {

constexpr std::uint64_t TIME_MAX = 0xFFFFFFFFu;

void release_events(const Event* ev, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (is_sysex(ev[i])) free_sysex(sysex_handle_of(ev[i]));
}

struct Wait {
    Wait() {
        if (song_hooks.begin_wait) song_hooks.begin_wait();
    }
    ~Wait() {
        if (song_hooks.end_wait) song_hooks.end_wait();
    }
};

// A whole clipboard, built before the old one is given up.
struct Clip {
    ClipSlot slots[NUM_TRACKS];
    std::uint32_t span = 0;
    void release() {
        for (ClipSlot& s : slots) {
            if (s.array) release_events(s.array.data.get(), s.num_events);
            s = ClipSlot{};
        }
    }
};

// Copy's stretch: the marked start to the bar line at or after the marked end.
std::uint32_t copy_start() { return first_region_start(); }

std::uint32_t copy_span(const std::vector<int>& tracks, std::uint32_t start) {
    std::uint32_t end = last_region_end();
    if (end == REGION_OPEN_END) {
        end = 0;
        for (int t : tracks)
            if (patinfo[t].num_events > 1) end = std::max(end, track_end(t));
    }
    if (end < start) end = start;
    const BarBeatTick b = ticks_to_bbt(end);
    if (b.beat != 1 || b.tick != 0) end = bar_start(b.bar + 1);
    return end - start;
}

// Builds the slot of one track; false when memory ran out (nothing kept).
bool copy_track(const WalkScope& scope, int trk, std::uint32_t start, ClipSlot& slot) {
    PatInfo& pi = patinfo[trk];
    RegionWalk w(scope, pi.begaddr, pi.num_events);
    std::vector<std::uint32_t> picked; // indices in the order they are copied
    for (Event* e; (e = w.next());) {
        if (is_note_off(*e)) continue; // only with its note-on
        picked.push_back(w.index(e));
        if (is_note_on(*e))
            if (Event* off = w.take_note_off(e)) picked.push_back(w.index(off));
    }
    unmark_events(pi.begaddr);
    if (picked.empty()) return true;
    EventArray a = alloc_events(static_cast<std::uint32_t>(picked.size()));
    if (!a) return false;
    std::uint32_t k = 0;
    for (std::uint32_t i : picked) {
        if (!copy_event(&a.data[k], &pi.begaddr[i])) {
            release_events(a.data.get(), k);
            return false;
        }
        Event& c = a.data[k++];
        c.time = c.time >= start ? c.time - start : 0;
    }
    sort_events(a.data.get(), k);
    slot.array = std::move(a);
    slot.num_events = k;
    return true;
}

// Copy into `clip`; false with "Out of Memory" shown (clip released).
bool build_copy(const std::vector<int>& tracks, Clip& clip, bool& anything) {
    const WalkScope scope;
    const std::uint32_t start = copy_start();
    clip.span = copy_span(tracks, start);
    anything = false;
    for (int t : tracks) {
        if (!copy_track(scope, t, start, clip.slots[t])) {
            clip.release();
            show_out_of_memory();
            return false;
        }
        anything = anything || clip.slots[t].num_events > 0;
    }
    return true;
}

// Delete's hole in a compacted track (`count` events, DATA_END last): what
// the filter kept inside [gap_start, gap_end] stays, everything after the span
// moves back by its length, and the result is in time order. Each note-on
// keeps its own note-off by the pairing rule (per channel and key, the first
// note-on still sounding takes the next note-off): a note begun before the
// span ends at its start; a note-off never comes before its note-on; where
// notes of one key would nest, the note-off that moved ends with the other
// note (the outer one moved: it ends with the inner; the inner one moved: it
// ends with the outer), so what the filter kept keeps its times. Note-ons
// without note-off and note-offs without note-on never take a partner from
// the rest: such a note-off goes to where its key was silent last, such a
// note-on waits until the key's notes have ended.
void close_hole(Event* ev, std::uint32_t count, std::uint32_t gap_start, std::uint32_t gap_end) {
    if (count < 2) return;
    const std::uint32_t n = count - 1;
    const std::uint64_t gap = std::uint64_t{gap_end} - gap_start + 1;
    constexpr std::size_t SLOTS = 16 * 256;
    auto slot_of = [&](std::uint32_t i) { return std::size_t{channel_of(ev[i])} * 256 + ev[i].data1; };
    auto is_note = [&](std::uint32_t i) { return kind_of(ev[i]) == 0x80 || kind_of(ev[i]) == 0x90; };
    constexpr std::int32_t NONE = -1;

    // Who pairs with whom before anything moves: per slot a queue of the
    // note-ons still sounding.
    std::vector<std::int32_t> partner(n, NONE), link(n, NONE);
    std::vector<std::int32_t> head(SLOTS, NONE), tail(SLOTS, NONE);
    auto push = [&](std::size_t s, std::int32_t i) {
        link[static_cast<std::size_t>(i)] = NONE;
        if (tail[s] == NONE) head[s] = i; else link[static_cast<std::size_t>(tail[s])] = i;
        tail[s] = i;
    };
    auto pop = [&](std::size_t s) {
        const std::int32_t i = head[s];
        head[s] = link[static_cast<std::size_t>(i)];
        if (head[s] == NONE) tail[s] = NONE;
        return i;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_note(i)) continue;
        const std::size_t s = slot_of(i);
        if (is_note_on(ev[i])) {
            push(s, static_cast<std::int32_t>(i));
        } else if (head[s] != NONE) {
            const std::int32_t o = pop(s);
            partner[i] = o;
            partner[static_cast<std::size_t>(o)] = static_cast<std::int32_t>(i);
        }
    }

    std::vector<std::uint32_t> when(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t t = ev[i].time;
        when[i] = t > gap_end ? static_cast<std::uint32_t>(t - gap) : t;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (partner[i] == NONE || !is_note_off(ev[i])) continue;
        const auto o = static_cast<std::size_t>(partner[i]);
        if (ev[o].time < gap_start && ev[i].time >= gap_start && ev[i].time <= gap_end) when[i] = gap_start;
        if (when[i] < when[o]) when[i] = when[o];
    }

    // Time order, equal times as they were; then one pass per slot over that
    // order puts right what would pair otherwise. The order is a list, so
    // an event can move next to another without shifting the rest.
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return when[a] < when[b]; });
    // Nodes n.. are marks, never written out: where a key fell silent.
    std::vector<std::int32_t> prev(2 * std::size_t{n}, NONE), next(2 * std::size_t{n}, NONE);
    when.resize(2 * std::size_t{n});
    std::int32_t marks = static_cast<std::int32_t>(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        if (k > 0) prev[order[k]] = static_cast<std::int32_t>(order[k - 1]);
        if (k + 1 < n) next[order[k]] = static_cast<std::int32_t>(order[k + 1]);
    }
    std::int32_t first = static_cast<std::int32_t>(order[0]);
    auto unlink = [&](std::int32_t i) {
        const auto u = static_cast<std::size_t>(i);
        if (prev[u] != NONE) next[static_cast<std::size_t>(prev[u])] = next[u]; else first = next[u];
        if (next[u] != NONE) prev[static_cast<std::size_t>(next[u])] = prev[u];
        prev[u] = next[u] = NONE;
    };
    auto insert_before = [&](std::int32_t i, std::int32_t at) {
        const auto u = static_cast<std::size_t>(i), a = static_cast<std::size_t>(at);
        prev[u] = prev[a];
        next[u] = at;
        if (prev[a] != NONE) next[static_cast<std::size_t>(prev[a])] = i; else first = i;
        prev[a] = i;
        when[u] = when[a];
    };
    auto insert_after = [&](std::int32_t i, std::int32_t at) {
        const auto u = static_cast<std::size_t>(i), a = static_cast<std::size_t>(at);
        next[u] = next[a];
        prev[u] = at;
        if (next[a] != NONE) prev[static_cast<std::size_t>(next[a])] = i;
        next[a] = i;
        when[u] = when[a];
    };
    std::fill(head.begin(), head.end(), NONE);
    std::fill(tail.begin(), tail.end(), NONE);
    link.resize(2 * std::size_t{n}, NONE);
    std::vector<bool> moved(n);
    for (std::uint32_t i = 0; i < n; ++i) moved[i] = when[i] != ev[i].time;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> held; // note-offs waiting for another's
    std::vector<std::int32_t> holder(n, NONE);                          // ... and whose each one waits for
    // Takes a note-off out of the order, or out of the waiting it is in.
    auto take_out = [&](std::int32_t i) {
        const auto u = static_cast<std::size_t>(i);
        if (holder[u] == NONE) return unlink(i);
        auto& v = held[holder[u]];
        v.erase(std::find(v.begin(), v.end(), i));
        holder[u] = NONE;
    };
    std::vector<std::int32_t> silent(SLOTS, NONE); // the mark before the key's sounding note-ons
    std::vector<std::uint32_t> sounding(SLOTS, 0); // paired note-ons among them
    std::vector<std::vector<std::int32_t>> waiting(SLOTS);
    for (std::int32_t x = first; x != NONE;) {
        const auto u = static_cast<std::size_t>(x);
        std::int32_t after = next[u];
        if (x >= static_cast<std::int32_t>(n) || !is_note(static_cast<std::uint32_t>(x))) {
            x = after;
            continue;
        }
        const std::size_t s = slot_of(static_cast<std::uint32_t>(x));
        if (is_note_on(ev[u])) {
            if (head[s] == NONE) {
                silent[s] = marks++;
                insert_before(silent[s], x);
            }
            push(s, x);
            if (partner[u] != NONE) ++sounding[s];
        } else if (partner[u] != NONE) {
            // Its note-on sounds still: those ahead of it end here first, or,
            // when only this note-off moved, it waits for theirs.
            bool waits = false;
            for (std::int32_t f; (f = head[s]) != NONE;) {
                if (f == partner[u]) {
                    pop(s);
                    --sounding[s];
                    break;
                }
                const std::int32_t f_off = partner[static_cast<std::size_t>(f)];
                if (f_off == NONE) {
                    waiting[s].push_back(pop(s));
                } else if (moved[u] && !moved[static_cast<std::size_t>(f_off)]) {
                    unlink(x);
                    held[f_off].push_back(x);
                    holder[u] = f_off;
                    waits = true;
                    break;
                } else {
                    pop(s);
                    take_out(f_off);
                    insert_before(f_off, x);
                    --sounding[s];
                    // What waited for it comes with it (by the order of the
                    // pairing this does not happen; nothing is lost if it does).
                    if (const auto h = held.find(f_off); h != held.end()) {
                        for (std::int32_t w : h->second) {
                            holder[static_cast<std::size_t>(w)] = NONE;
                            insert_before(w, x);
                        }
                        held.erase(h);
                    }
                }
            }
            if (!waits && sounding[s] == 0 && !waiting[s].empty()) {
                std::int32_t at = x;
                for (std::int32_t w : waiting[s]) {
                    unlink(w);
                    insert_after(w, at);
                    at = w;
                }
                waiting[s].clear();
                after = next[u];
            }
        } else if (head[s] != NONE) {
            unlink(x);
            insert_before(x, silent[s]);
        }
        // Note-offs held for this one follow it, to be paired in turn (unless
        // it is held itself: they go on waiting with it).
        if (const auto h = held.find(x); h != held.end() && (prev[u] != NONE || first == x)) {
            std::int32_t at = x;
            for (std::int32_t w : h->second) {
                holder[static_cast<std::size_t>(w)] = NONE;
                insert_after(w, at);
                at = w;
            }
            held.erase(h);
            after = next[u];
        }
        x = after;
    }

    std::vector<Event> out;
    out.reserve(n);
    for (std::int32_t i = first; i != NONE; i = next[static_cast<std::size_t>(i)]) {
        if (i >= static_cast<std::int32_t>(n)) continue;
        out.push_back(ev[i]);
        out.back().time = when[static_cast<std::size_t>(i)];
    }
    if (out.size() != n || !held.empty()) {
        // Never seen: keep every event, in time order, if the pairing failed.
        report_check("close_hole kept every event", "edit", __LINE__);
        std::vector<Event> plain(ev, ev + n);
        for (std::uint32_t i = 0; i < n; ++i) plain[i].time = ev[i].time > gap_end ? static_cast<std::uint32_t>(ev[i].time - gap) : ev[i].time;
        std::stable_sort(plain.begin(), plain.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
        std::copy(plain.begin(), plain.end(), ev);
        return;
    }
    std::copy(out.begin(), out.end(), ev);
}

void install_clip(Clip& clip) {
    clipboard_clear();
    for (int t = 0; t < NUM_TRACKS; ++t) clipinfo[t] = std::move(clip.slots[t]);
    clip_span = clip.span;
}

} // namespace

bool clipboard_empty() {
    for (const ClipSlot& s : clipinfo)
        if (s.num_events > 0) return false;
    return true;
}

void clipboard_clear() {
    for (ClipSlot& s : clipinfo) {
        if (s.array) release_events(s.array.data.get(), s.num_events);
        s = ClipSlot{};
    }
    clip_span = 0;
}

int edit_copy() {
    const std::vector<int> tracks = selected_list();
    Clip clip;
    bool anything = false;
    {
        Wait wait;
        if (!build_copy(tracks, clip, anything)) return 0;
        install_clip(clip);
    }
    if (!anything) show_message(S_NOTHING_COPIED);
    return 1;
}

int edit_remove(bool keep, bool hole, const char* undo_name) {
    if (sequencer_running()) return 0;
    const std::vector<int> tracks = selected_list();
    if (tracks.empty()) return 0;
    if (hole && num_regions >= 2) {
        show_message(S_CANT_DELETE_HOLE);
        return 0;
    }
    Wait wait;
    // The span the hole closes, both ends included. A region ending before
    // it starts (no command stores one) covers nothing, for the walk too:
    // there is no hole to close.
    const std::uint32_t gap_start = first_region_start();
    const std::uint32_t gap_end = first_region_end();
    if (gap_end < gap_start) hole = false;

    Clip clip;
    bool anything = true;
    if (keep && !build_copy(tracks, clip, anything)) return 0;

    struct Built {
        int trk;
        EventArray array;
        std::uint32_t count;
        std::vector<std::uint16_t> dropped_sysex;
    };
    std::vector<Built> built;
    const WalkScope scope;
    for (int t : tracks) {
        PatInfo& pi = patinfo[t];
        RegionWalk w(scope, pi.begaddr, pi.num_events);
        std::uint32_t removed = 0;
        for (Event* e; (e = w.next());) {
            // A note-off met alone ends a note begun before the region: it stays.
            if (is_note_off(*e)) continue;
            if (is_note_on(*e))
                if (w.take_note_off(e)) ++removed;
            e->status &= 0x7F;
            ++removed;
        }
        Built b{t, alloc_events(pi.num_events - removed), pi.num_events - removed, {}};
        if (!b.array) {
            unmark_events(pi.begaddr);
            for (Built& x : built) unmark_events(patinfo[x.trk].begaddr);
            clip.release();
            show_out_of_memory();
            return 0;
        }
        std::uint32_t k = 0;
        for (std::uint32_t i = 0; i < pi.num_events; ++i) {
            Event e = pi.begaddr[i];
            if (!(e.status & 0x80)) {
                if ((e.status | 0x80) == SYSEX) b.dropped_sysex.push_back(sysex_handle_of(e));
                continue;
            }
            b.array.data[k++] = e;
        }
        if (hole) close_hole(b.array.data.get(), b.count, gap_start, gap_end);
        built.push_back(std::move(b));
    }
    for (Built& b : built) unmark_events(patinfo[b.trk].begaddr);

    take_undo_snapshot(undo_name);
    mark_edit_modified();
    if (keep) install_clip(clip);
    for (Built& b : built) {
        install_track_array(b.trk, std::move(b.array), b.count, false);
        for (std::uint16_t h : b.dropped_sysex) free_sysex(h);
        if (patinfo[b.trk].num_events == 0) report_check("patinfo[i].num_events != 0", "edit", __LINE__);
        restore_order(patinfo[b.trk].begaddr, patinfo[b.trk].num_events);
        fix_track_end(b.trk);
    }
    broadcast(tracks);
    if (keep && !anything) show_message(S_NOTHING_COPIED);
    return 1;
}

int edit_cut() { return edit_remove(true, false, "Cut"); }
int edit_clear() { return edit_remove(false, false, "Clear"); }
int edit_delete() { return edit_remove(false, true, "Delete"); }

namespace {

struct PastePlan {
    int src, dst;
    bool merge;
};

// The pasted array of one destination. Memory and the slot's sysex copies
// are taken first, on this thread; the filling cannot fail and may run on a
// worker of its own.
struct PasteBuild {
    EventArray array;
    std::uint32_t count = 0;
    std::vector<std::uint16_t> chains; // the slot's sysex copies, in the order they are pasted
    void release() {
        for (std::uint16_t h : chains) free_sysex(h);
        chains.clear();
        array = EventArray{};
    }
};

// What Paste needs to know of a slot before it changes anything: its latest
// time and its sysex chains. One pass over each slot, read only.
struct SlotFacts {
    std::uint32_t latest = 0;
    std::vector<std::uint16_t> chains; // in the slot's order
};

std::vector<SlotFacts> slot_facts() {
    std::vector<SlotFacts> facts(NUM_TRACKS);
    std::vector<int> slots;
    std::uint64_t events = 0;
    for (int s = 0; s < NUM_TRACKS; ++s)
        if (clipinfo[s].num_events > 0) {
            slots.push_back(s);
            events += clipinfo[s].num_events;
        }
    // Reading only, each slot on its own: the passes may share out.
    for_each_item(slots, events, [&](int s) {
        const ClipSlot& slot = clipinfo[s];
        SlotFacts& f = facts[static_cast<std::size_t>(s)];
        const Event* e = slot.array.data.get();
        std::uint32_t latest = 0;
        for (std::uint32_t i = 0; i < slot.num_events; ++i) {
            latest = std::max(latest, +e[i].time);
            if (is_sysex(e[i]) && sysex_handle_of(e[i]) != 0) f.chains.push_back(sysex_handle_of(e[i]));
        }
        f.latest = latest;
    });
    return facts;
}

bool prepare_paste(const PastePlan& p, std::uint32_t repeats, const SlotFacts& facts, PasteBuild& b) {
    const ClipSlot& slot = clipinfo[p.src];
    b.count = patinfo[p.dst].num_events + slot.num_events * repeats;
    b.array = alloc_events(b.count);
    if (!b.array) return false;
    for (std::uint32_t j = 0; j < repeats; ++j)
        for (std::uint16_t chain : facts.chains) {
            const std::uint16_t h = copy_sysex(chain);
            if (h == 0) {
                b.release();
                return false;
            }
            b.chains.push_back(h);
        }
    return true;
}

// Paste Insert as fill_paste places the events and then sorts them, but in
// time order at once: the note-offs that go out of place (of notes begun
// before At, or reaching past the slot's span) wait in a short queue until
// the events in order reach their time. False, with the track's marks as
// they were, when the events that should be in order are not, or a waiting
// one would belong before an event already out: the caller then sorts.
bool fill_insert_in_order(const PastePlan& p, std::uint32_t at, std::uint32_t repeats, PasteBuild& b) {
    PatInfo& pi = patinfo[p.dst];
    const ClipSlot& slot = clipinfo[p.src];
    const Event* se = slot.array.data.get();
    const std::uint32_t n = slot.num_events, m = pi.num_events;
    const Event* te = pi.begaddr;
    const std::uint32_t last = m - 1;
    Event* o = b.array.data.get();
    std::uint32_t k = 0;
    std::uint32_t latest = 0; // the time of the last event out
    // Waiting events by time, equal times in the order they came.
    thread_local std::vector<Event> waiting;
    waiting.clear();
    std::size_t head = 0;
    auto wait = [&](const Event& e) {
        if (e.time < latest) return false;
        waiting.push_back(e);
        std::size_t j = waiting.size() - 1;
        while (j > head && waiting[j - 1].time > e.time) {
            waiting[j] = waiting[j - 1];
            --j;
        }
        waiting[j] = e;
        return true;
    };
    auto put = [&](const Event& e) {
        if (e.time < latest) return false;
        while (head < waiting.size() && waiting[head].time <= e.time) o[k++] = waiting[head++];
        if (head == waiting.size()) {
            waiting.clear();
            head = 0;
        }
        o[k++] = e;
        latest = e.time;
        return true;
    };
    bool ok = true;
    std::vector<bool> copied(m, false);
    {
        const WalkScope whole(false, true);
        RegionWalk w(whole, pi.begaddr, m);
        for (std::uint32_t i = 0; i < last && ok; ++i) {
            if (te[i].time >= at || !(te[i].status & 0x80) || is_note_off(te[i])) continue;
            ok = put(te[i]);
            copied[i] = true;
            if (ok && is_note_on(te[i]))
                if (Event* off = w.take_note_off(&pi.begaddr[i])) {
                    Event e = *off;
                    e.status |= 0x80;
                    ok = wait(e);
                    copied[w.index(off)] = true;
                }
        }
    }
    std::size_t chain = 0;
    for (std::uint32_t j = 0; j < repeats && ok; ++j)
        for (std::uint32_t s = 0; s < n && ok; ++s) {
            Event e = se[s];
            if (is_sysex(e) && sysex_handle_of(e) != 0) set_sysex_handle(e, b.chains[chain++]);
            e.time = static_cast<std::uint32_t>(se[s].time + std::uint64_t{at} + std::uint64_t{j} * clip_span);
            // A slot's note-off may reach past its span, into the next pass.
            ok = se[s].time >= clip_span ? wait(e) : put(e);
        }
    const std::uint64_t shift = std::uint64_t{repeats} * clip_span;
    for (std::uint32_t i = 0; i < last && ok; ++i) {
        if (copied[i]) continue;
        Event e = te[i];
        e.status |= 0x80;
        e.time = static_cast<std::uint32_t>(te[i].time + shift);
        ok = put(e);
    }
    unmark_events(pi.begaddr);
    if (!ok) return false;
    while (head < waiting.size()) o[k++] = waiting[head++];
    Event end = te[last];
    end.status |= 0x80;
    end.time = static_cast<std::uint32_t>(te[last].time + shift);
    o[k++] = end;
    return true;
}

void fill_paste(const PastePlan& p, std::uint32_t at, std::uint32_t repeats, PasteBuild& b) {
    PatInfo& pi = patinfo[p.dst];
    const ClipSlot& slot = clipinfo[p.src];
    const Event* se = slot.array.data.get();
    const std::uint32_t n = slot.num_events, m = pi.num_events;
    Event* o = b.array.data.get();
    std::uint32_t k = 0;
    std::size_t chain = 0;
    auto put_slot = [&](std::uint32_t j, std::uint32_t i) {
        o[k] = se[i];
        if (is_sysex(o[k]) && sysex_handle_of(o[k]) != 0) set_sysex_handle(o[k], b.chains[chain++]);
        o[k++].time = static_cast<std::uint32_t>(se[i].time + std::uint64_t{at} + std::uint64_t{j} * clip_span);
    };
    const Event* te = pi.begaddr;
    const std::uint32_t last = m - 1;
    std::vector<std::uint32_t> moved; // places that may be out of time order
    if (p.merge) {
        std::uint32_t i = 0, j = 0, s = 0;
        std::uint32_t last_time = 0;
        while (j < repeats) {
            const std::uint64_t st = se[s].time + std::uint64_t{at} + std::uint64_t{j} * clip_span;
            // At equal times the track's own event comes first.
            if (i < last && te[i].time <= st) {
                last_time = te[i].time;
                o[k++] = te[i++];
            } else {
                put_slot(j, s);
                last_time = static_cast<std::uint32_t>(st);
                if (++s == n) {
                    s = 0;
                    ++j;
                }
            }
        }
        while (i < last) {
            last_time = te[i].time;
            o[k++] = te[i++];
        }
        Event end = te[last];
        if (end.time < last_time) end.time = last_time;
        o[k++] = end;
        sort_events(o, k - 1);
    } else if (!fill_insert_in_order(p, at, repeats, b)) {
        // Before At: every event, a note-on with its own note-off wherever
        // that lies; then the passes; then the rest, moved behind them.
        const WalkScope whole(false, true);
        RegionWalk w(whole, pi.begaddr, m);
        std::vector<bool> copied(m, false);
        for (std::uint32_t i = 0; i < last; ++i) {
            if (te[i].time >= at || !(te[i].status & 0x80) || is_note_off(te[i])) continue;
            o[k++] = te[i];
            copied[i] = true;
            if (is_note_on(te[i]))
                if (Event* off = w.take_note_off(&pi.begaddr[i])) {
                    moved.push_back(k);
                    o[k] = *off;
                    o[k++].status |= 0x80;
                    copied[w.index(off)] = true;
                }
        }
        for (std::uint32_t j = 0; j < repeats; ++j)
            for (std::uint32_t s = 0; s < n; ++s) {
                // A slot's note-off may reach past its span, into the next pass.
                if (se[s].time >= clip_span) moved.push_back(k);
                put_slot(j, s);
            }
        const std::uint64_t shift = std::uint64_t{repeats} * clip_span;
        for (std::uint32_t i = 0; i <= last; ++i) {
            if (copied[i]) continue;
            o[k] = te[i];
            o[k].status |= 0x80;
            o[k++].time = static_cast<std::uint32_t>(te[i].time + shift);
        }
        unmark_events(pi.begaddr);
        sort_moved(o, k - 1, moved);
    }
}

} // namespace

int edit_paste(std::uint32_t at, std::uint32_t repeats, bool merge) {
    if (sequencer_running()) return 0;
    int src = -1;
    for (int s = 0; s < NUM_TRACKS && src < 0; ++s)
        if (clipinfo[s].num_events > 0) src = s;
    if (src < 0) {
        show_message(S_NOTHING_TO_PASTE);
        return 0;
    }
    int dst = -1;
    for (int t = 0; t < NUM_TRACKS && dst < 0; ++t)
        if (track_records[t].selected) dst = t;
    if (dst < 0) return 0;
    if (repeats < 1) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    // Every destination is checked before anything changes.
    const std::vector<SlotFacts> facts = slot_facts();
    std::vector<PastePlan> plan;
    TrackSet destinations;
    for (int k = 0; src + k < NUM_TRACKS && dst + k < NUM_TRACKS; ++k) {
        const ClipSlot& slot = clipinfo[src + k];
        if (slot.num_events == 0) continue;
        const int d = dst + k;
        const std::uint64_t total = patinfo[d].num_events + std::uint64_t{slot.num_events} * repeats;
        if (total > MAX_EVENTS) {
            show_message(S_TOO_MANY_EVENTS);
            return 0;
        }
        const bool m = merge || at >= track_end(d);
        std::uint64_t latest = facts[static_cast<std::size_t>(src + k)].latest + std::uint64_t{at} + std::uint64_t{repeats - 1} * clip_span;
        if (!m) latest = std::max(latest, track_end(d) + std::uint64_t{repeats} * clip_span);
        if (latest > TIME_MAX) {
            show_message(S_OUT_OF_RANGE);
            return 0;
        }
        plan.push_back(PastePlan{src + k, d, m});
        destinations[static_cast<std::size_t>(d)] = true;
    }
    Wait wait;
    std::vector<PasteBuild> builds(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!prepare_paste(plan[i], repeats, facts[static_cast<std::size_t>(plan[i].src)], builds[i])) {
            for (std::size_t j = 0; j < i; ++j) builds[j].release();
            show_out_of_memory();
            return 0;
        }
    }
    std::vector<int> dests;
    std::size_t plan_of[NUM_TRACKS] = {};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        dests.push_back(plan[i].dst);
        plan_of[plan[i].dst] = i;
    }
    for_each_track(dests, true, [&](int d) {
        const std::size_t i = plan_of[d];
        fill_paste(plan[i], at, repeats, builds[i]);
    });
    take_undo_snapshot("Paste", destinations);
    mark_edit_modified();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const int d = plan[i].dst;
        // The track's own events moved into the new array with their chains.
        install_track_array(d, std::move(builds[i].array), builds[i].count, false);
        fix_track_end(d);
    }
    broadcast(dests);
    return 1;
}

} // namespace quavero
