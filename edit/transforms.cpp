/*
 * Changes the times, keys, channels or kinds of events in the selected tracks. Each menu command
 * checks its arguments, wraps its work on one track in a Command and hands that to run, which does
 * a trial on copies if times might overflow, then takes the undo snapshot, edits the real tracks
 * and broadcasts the change. A pass visits events through a RegionWalk and takes a note's note-off
 * along with it, so the pair changes together. Passes may run on several threads, so they keep
 * their state in locals unless the command turns parallel off.
 */
#include "edit/transforms.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "edit/edit_command.h"
#include "edit/region_walk.h"
#include "edit/regions.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {

using namespace edit_detail;

namespace {

// Times are computed in signed 64 bits, so that a result below 0 or above this limit can still be
// seen before it is stored in 32 bits.
constexpr std::int64_t TIME_MAX = 0xFFFFFFFFLL;

// What a pass found about the times it computed.
enum Range { IN_RANGE = 0, PAST_END = 1, BEFORE_START = 2 };

// Collects range faults over a whole pass. The flags are bits and are never cleared, so one object
// can report both PAST_END and BEFORE_START, and a single bad time marks the pass.
struct Times {
    int range = IN_RANGE;
    std::uint32_t fit(std::int64_t t) {
        if (t > TIME_MAX) {
            range |= PAST_END;
            return 0xFFFFFFFFu;
        }
        if (t < 0) {
            range |= BEFORE_START;
            return 0;
        }
        return static_cast<std::uint32_t>(t);
    }
};

using Pass = std::function<int(const WalkScope&, Event*, std::uint32_t, int)>;

// What run needs to know about one command. The pass gets the scope, a track's events, their count
// and the track number, and returns Range bits. It may be called twice for a track, first on a
// copy and then on the real events, so it must give the same result both times.
struct Command {
    Command(const char* name, Pass p) : undo_name(name), pass(std::move(p)) {}
    // Not owned: the pointer must outlive the command, which the string literals passed here do.
    const char* undo_name;
    Pass pass;
    bool use_filter = true;
    bool parallel = true;
    // Whether a time could leave the 32-bit range, given the latest end
    // marker of the tracks; when it could, a trial run on copies decides.
    std::function<bool(std::uint64_t)> may_leave_range;
    // Called around the trial, so that a pass with state outside its arguments can put it back
    // before the real run.
    std::function<void()> before_trial, after_trial;
    int before_start_message = S_OUT_OF_RANGE;
};

// The order matters: everything that can refuse comes before the snapshot, so a refused command
// leaves no undo step and no changed event. After the snapshot nothing can stop the edit.
int run(const Command& c) {
    if (sequencer_running()) return 0;
    const std::vector<int> tracks = selected_list();
    if (tracks.empty()) return 0;
    const WalkScope scope(c.use_filter);
    // A cheap upper bound on the new times. When it stays within 32 bits the copying is skipped; a
    // command that sets no bound, because it leaves times alone, gets no trial.
    if (c.may_leave_range && c.may_leave_range(latest_end(tracks))) {
        if (c.before_trial) c.before_trial();
        int range = IN_RANGE;
        for (int t : tracks) {
            std::vector<Event> copy(patinfo[t].begaddr, patinfo[t].begaddr + patinfo[t].num_events);
            // The copies are thrown away and just the range bits are kept, gathered over the
            // tracks, so one track out of range refuses the command for them all.
            range |= c.pass(scope, copy.data(), static_cast<std::uint32_t>(copy.size()), t);
        }
        if (c.after_trial) c.after_trial();
        if (range & PAST_END) {
            show_message(S_OUT_OF_RANGE);
            return 0;
        }
        if (range & BEFORE_START) {
            show_message(c.before_start_message);
            return 0;
        }
    }
    take_undo_snapshot(c.undo_name);
    mark_edit_modified();
    for_each_track(tracks, c.parallel, [&](int t) {
        // The returned range is not needed here: either the bound or the trial has already ruled
        // out a clamped time.
        c.pass(scope, patinfo[t].begaddr, patinfo[t].num_events, t);
        finish_track(t);
    });
    broadcast(tracks);
    return 1;
}

// Moves `t` towards the nearest multiple of `g` by `strength` percent; needs t >= 0 and g > 0. `w`
// is the share of the distance that remains. With g = 120 and strength 50, 130 becomes 120 + 10 *
// 50 / 100 = 125, and 200 becomes 240 - 40 * 50 / 100 = 220. A time exactly halfway goes down.
std::int64_t snap(std::int64_t t, std::int64_t g, std::int64_t strength) {
    const std::int64_t q = t / g, r = t % g, h = g / 2, w = 100 - strength;
    if (r <= h) return q * g + (r * w) / 100;
    return (q + 1) * g - ((g - r) * w) / 100;
}

// Works out the start first and then the note-off by `method`. The result reflects all that
// `times` has gathered, so with an object shared by several notes it stays false after the first
// fault.
bool quantize_checked(Event* on, Event* off, std::uint32_t grid, int method, int strength, Times& times) {
    if (grid == 0) return true;
    strength = std::clamp(strength, 1, 100);
    const std::int64_t g = grid, start = on->time;
    // `s` keeps the unclamped start, which the note-off cases below need for a true comparison and
    // shift.
    const std::int64_t s = snap(start, g, strength);
    on->time = times.fit(s);
    if (!off) return times.range == IN_RANGE;
    switch (method) {
    case QUANTIZE_NOTE_ON:
        // The note-off stays, unless the start passed it.
        if (off->time < on->time) off->time = on->time;
        break;
    case QUANTIZE_DURATION: {
        // The end is snapped too, and then set one tick before its grid line. With grid 120 at
        // full strength, a note from 130 to 170 starts at 120; its end also snaps to 120, so one
        // grid step is added and the note-off lands on 239.
        std::int64_t e = snap(off->time, g, strength);
        if (e <= s) e += g;
        off->time = times.fit(e - 1);
        break;
    }
    // Any other method number keeps the length by moving the note-off as far as the start: 130 to
    // 170 becomes 120 to 160.
    default: off->time = times.fit(static_cast<std::int64_t>(off->time) + (s - start)); break;
    }
    return times.range == IN_RANGE;
}

// Humanize's generator: the classic linear congruence, 15 bits a draw,
// seeded from the clock (humanize_seed makes runs repeatable).
std::uint32_t rng_state = static_cast<std::uint32_t>(std::time(nullptr));
// Returns 0 to range - 1 for a positive range: with range 10, a drawn value of 16384 gives 16384 *
// 10 / 32768 = 5. The high bits are used because the low bits of such a generator repeat after
// short cycles.
std::uint32_t draw(int range) {
    rng_state = rng_state * 1103515245u + 12345u;
    const std::uint32_t r = (rng_state >> 16) & 0x7FFF;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) * static_cast<std::uint32_t>(range)) / 32768);
}

// System messages from 0xF0 up have no channel in their low four bits, so rewriting those bits
// would turn them into other messages.
bool is_channel_message(const Event& e) { return e.status >= 0x80 && e.status <= 0xEF; }

// RegionWalk::each's picks, without branches.
bool picks_note_on(const Event& e) { return ((e.status & 0xF0) == 0x90) & (e.data2 != 0); }
// Takes in polyphonic key pressure (0xA0) as well, since its first data byte is a key that must
// follow the note.
bool picks_transposed(const Event& e) {
    return (((e.status & 0xF0) == 0x90) & (e.data2 != 0)) | ((e.status & 0xF0) == 0xA0);
}

} // namespace

bool quantize_note(Event* on, Event* off, std::uint32_t grid, int method, int strength) {
    Times t;
    return quantize_checked(on, off, grid, method, strength, t);
}

int quantize_notes(std::uint32_t grid, int method, int strength) {
    Command c{"Quantize", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  w.each(picks_note_on, [&](Event* e) { quantize_checked(e, w.take_note_off(e), grid, method, strength, times); });
                  return times.range;
              }};
    // Snapping up moves a time by less than one grid step, and the duration method can add one
    // more, so two steps cover the worst case.
    c.may_leave_range = [=](std::uint64_t latest) { return latest + 2ull * grid > 0xFFFFFFFFull; };
    return run(c);
}

int swing_notes(int amount, std::uint32_t beat) {
    // These limits keep the arithmetic below sound: amount up to 250 leaves a divisor of at least
    // 150, and a beat of 16 or more keeps `d` and `quarter` above zero.
    if (amount < 1 || amount > 250 || beat < 16) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    Command c{"Swing", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  const std::uint64_t b = beat, d = b / 16, quarter = b / 4;
                  // A start within a sixteenth of the beat from either beat line stays put. Others
                  // drop to the quarter of the beat they lie in and are then stretched. With beat
                  // 480 and amount 100, a note at 240 is in quarter 2 and goes to 2 * 480 * 100 /
                  // 300 = 320.
                  for (Event* e; (e = w.next());) {
                      if (!is_note_on(*e)) continue;
                      Event* off = w.take_note_off(e);
                      // Read before the start is changed, so that the note keeps its length.
                      const std::uint64_t len = off ? off->time - e->time : 0;
                      std::uint64_t m = e->time % b;
                      // The real-number rule m' = q x b / (4 - p), p = amount / 100, in integers.
                      if (d < m && m < b - d) m = (m / quarter) * b * 100 / static_cast<std::uint64_t>(400 - amount);
                      const std::int64_t start = static_cast<std::int64_t>((e->time / b) * b + m);
                      e->time = times.fit(start);
                      if (off) off->time = times.fit(start + static_cast<std::int64_t>(len));
                  }
                  return times.range;
              }};
    // A late note can move well beyond its own beat: with beat 480 and amount 250, quarter 3 gives
    // 3 * 480 * 100 / 150 = 960, two whole beats.
    c.may_leave_range = [=](std::uint64_t latest) { return latest + 2ull * beat > 0xFFFFFFFFull; };
    return run(c);
}

void humanize_seed(std::uint32_t seed) { rng_state = seed; }

int humanize_notes(int v, int p, int d) {
    if (v < 0 || p < 0 || d < 0) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    // Holds the generator state over the trial. The hooks below capture it by reference, which
    // works because run returns before this variable goes away.
    std::uint32_t saved = 0;
    Command c{"Humanize", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  for (Event* e; (e = w.next());) {
                      if (!is_note_on(*e)) continue;
                      if (v > 0) {
                          // The velocity change is roughly centred: v = 10 gives -5 to 4. The
                          // clamp stops at 1 because a note-on with velocity 0 means a note-off.
                          const int err = static_cast<int>(draw(v)) - v / 2;
                          e->data2 = static_cast<std::uint8_t>(std::clamp(e->data2 + err, 1, 127));
                      }
                      Event* off = w.take_note_off(e);
                      if (p > 0) {
                          // Positions move later, by 0 to p - 1 ticks, and the note-off gets the
                          // same shift, so the length changes only through the separate draw for
                          // `d`.
                          const std::int64_t err = draw(p);
                          e->time = times.fit(e->time + err);
                          if (off) off->time = times.fit(off->time + err);
                      }
                      if (d > 0) {
                          // Drawn even when the note has no note-off, so the number of draws does
                          // not depend on finding one.
                          const std::int64_t err = draw(d);
                          if (off) off->time = times.fit(off->time + err);
                      }
                  }
                  return times.range;
              }};
    // The draws run in track order: one thread.
    c.parallel = false;
    c.may_leave_range = [=](std::uint64_t latest) { return latest + std::uint64_t(p) + std::uint64_t(d) > 0xFFFFFFFFull; };
    c.before_trial = [&] { saved = rng_state; };
    // Rewinding the generator makes the real run repeat the very draws that the trial checked.
    // Without it, the times written could differ from those found to fit.
    c.after_trial = [&] { rng_state = saved; };
    return run(c);
}

int slide_events(std::int64_t a) {
    if (a == 0) return 0;
    // Events are in time order, so the first one in the regions decides for its track. With a =
    // -150 and a first event at 100, 150 > 100 and the command refuses. While the sequencer runs
    // this is skipped, as run refuses then without a message.
    if (a < 0 && !sequencer_running()) {
        const WalkScope scope;
        for (int t : selected_list()) {
            RegionWalk w(scope, patinfo[t].begaddr, patinfo[t].num_events);
            const Event* first = w.next();
            if (first && -a > static_cast<std::int64_t>(first->time)) {
                show_message(S_CANT_SHIFT_AHEAD);
                return 0;
            }
        }
    }
    Command c{"Slide", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  for (Event* e; (e = w.next());) {
                      // A note-off met alone ends a note begun before the region.
                      if (is_note_off(*e)) continue;
                      Event* off = is_note_on(*e) ? w.take_note_off(e) : nullptr;
                      e->time = times.fit(e->time + a);
                      if (off) off->time = times.fit(off->time + a);
                  }
                  return times.range;
              }};
    // A move to an earlier time always gets the trial. The sign is tested first, so the cast to
    // unsigned never sees a negative amount.
    c.may_leave_range = [=](std::uint64_t latest) { return a < 0 || latest + static_cast<std::uint64_t>(a) > 0xFFFFFFFFull; };
    c.before_start_message = S_CANT_SHIFT_AHEAD;
    return run(c);
}

int scale_lengths(int dur, int time) {
    if (dur < 0 || time < 0) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    Command c{"Length", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  for (Event* e; (e = w.next());) {
                      if (is_note_off(*e)) continue;
                      Event* off = is_note_on(*e) ? w.take_note_off(e) : nullptr;
                      // Times scale from tick 0, not from the start of the region. With time 200
                      // and dur 50, a note from 480 to 720 starts at 960 and ends at 960 + 240 *
                      // 50 / 100 = 1080.
                      const std::int64_t start = static_cast<std::int64_t>(e->time) * time / 100;
                      if (off)
                          off->time = times.fit(start + static_cast<std::int64_t>(off->time - e->time) * dur / 100);
                      // Stored after the note-off has been worked out, because the old length is
                      // measured from the old start.
                      e->time = times.fit(start);
                  }
                  return times.range;
              }};
    // A start is at most latest * time / 100 and a length at most latest * dur / 100, so their sum
    // bounds each new note-off.
    c.may_leave_range = [=](std::uint64_t latest) {
        return latest * static_cast<std::uint64_t>(time + dur) / 100 > 0xFFFFFFFFull;
    };
    return run(c);
}

int rechannel_events(int ch) {
    if (ch < 0 || ch > 15) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    Command c{"Rechannel", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  for (Event* e; (e = w.next());) {
                      // A note-off met alone belongs to a note begun before the region.
                      if (!is_channel_message(*e) || is_note_off(*e)) continue;
                      // The note-off changes channel with its note, or the note would be left
                      // sounding on the new channel. Each keeps its own upper four bits: 0x93
                      // moved to channel 5 becomes 0x95.
                      if (is_note_on(*e))
                          if (Event* off = w.take_note_off(e))
                              off->status = static_cast<std::uint8_t>((off->status & 0xF0) | ch);
                      e->status = static_cast<std::uint8_t>((e->status & 0xF0) | ch);
                  }
                  return 0;
              }};
    return run(c);
}

int retrograde_notes() {
    Command c{"Retrograde", [](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  Times times;
                  // An open end, or nothing marked, mirrors up to the track's end.
                  const std::uint32_t end = ev[n - 1].time;
                  for (Event* e; (e = w.next());) {
                      if (!is_note_on(*e)) continue;
                      Event* off = w.take_note_off(e);
                      // The start is mirrored as lo + hi - time, and the note-off follows at the
                      // old distance. In a region from 960 to 1920, a note from 1000 to 1100 moves
                      // to 1880 to 1980, so its end may lie past the region.
                      std::int64_t lo = 0, hi = end;
                      if (num_regions > 0) {
                          lo = region_start_at(e->time);
                          const std::uint32_t re = region_end_at(e->time);
                          hi = re == REGION_OPEN_END ? end : re;
                      }
                      const std::int64_t start = std::max<std::int64_t>(0, lo + hi - e->time);
                      const std::int64_t shift = start - e->time;
                      e->time = times.fit(start);
                      if (off) off->time = times.fit(off->time + shift);
                  }
                  return times.range;
              }};
    // A mirrored start is no later than the region's end or the track's end, and a length is no
    // longer than `latest`. Open ends are left out because the pass replaces them with the track's
    // end.
    c.may_leave_range = [](std::uint64_t latest) {
        std::uint64_t far = latest;
        for (int i = 0; i < num_regions; ++i)
            if (region_end[i] != REGION_OPEN_END) far = std::max<std::uint64_t>(far, region_end[i]);
        return far + latest > 0xFFFFFFFFull;
    };
    return run(c);
}

int transpose_by(int a) {
    if (a < -127 || a > 127) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    // Tested here as well as in run, so that the check below neither walks the tracks nor shows a
    // message during playback.
    if (sequencer_running()) return 0;
    // Every track is checked before any changes.
    const std::vector<int> tracks = selected_list();
    // One byte for each track: the threads write to different elements and need no lock.
    std::vector<std::uint8_t> found(NUM_TRACKS, 0); // bit 0 too high, bit 1 too low
    const WalkScope scope;
    for_each_track(tracks, true, [&](int t) {
        RegionWalk w(scope, patinfo[t].begaddr, patinfo[t].num_events);
        // Taken note-offs count only for the lengths a Duration condition reads.
        const bool pair = scope.needs_lengths();
        std::uint8_t f = 0;
        w.each(picks_transposed, [&](Event* e) {
            if (pair && is_note_on(*e)) w.take_note_off(e);
            if (e->data1 + a > 127) f |= 1;
            if (e->data1 + a < 0) f |= 2;
        });
        // The check walks the real events and has no finish_track after it, so the marks left by
        // taking note-offs are removed here.
        if (pair) unmark_events(patinfo[t].begaddr);
        found[static_cast<std::size_t>(t)] = f;
    });
    bool high = false, low = false;
    for (std::uint8_t f : found) {
        high = high || (f & 1);
        low = low || (f & 2);
    }
    if (high || low) {
        // When both faults are found, the message for too high wins.
        show_message(high ? S_FOUND_NOTE_TOO_HIGH : S_FOUND_NOTE_TOO_LOW);
        return 0;
    }
    Command c{"Transpose", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  w.each(picks_transposed, [&](Event* e) {
                      // The note-off gets the same shift, so it still matches its note. The
                      // narrowing casts cannot wrap, as the check has found the new keys within 0
                      // to 127.
                      if (is_note_on(*e))
                          if (Event* off = w.take_note_off(e)) off->data1 = static_cast<std::uint8_t>(off->data1 + a);
                      e->data1 = static_cast<std::uint8_t>(e->data1 + a);
                  });
                  return 0;
              }};
    return run(c);
}

int set_pitch(int key) {
    if (key < 0 || key > 127) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    Command c{"Set Pitch", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  const auto k = static_cast<std::uint8_t>(key);
                  for (Event* e; (e = w.next());) {
                      // Key pressure gets the new key along with the notes. Other events,
                      // including a note-off met alone, are left as they are.
                      if (is_note_on(*e)) {
                          if (Event* off = w.take_note_off(e)) off->data1 = k;
                      } else if (kind_of(*e) != 0xA0) {
                          continue;
                      }
                      e->data1 = k;
                  }
                  return 0;
              }};
    return run(c);
}

int map_pitches(int fl, int fh, int tl, int th) {
    for (int k : {fl, fh, tl, th})
        if (k < 0 || k > 127) {
            show_message(S_OUT_OF_RANGE);
            return 0;
        }
    Command c{"Transpose", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  for (Event* e; (e = w.next());) {
                      // Both limits belong to the range, and keys outside it stay. With `fl` above
                      // `fh` no key passes the test.
                      if (!is_note_on(*e) || e->data1 < fl || e->data1 > fh) continue;
                      const auto key = static_cast<std::uint8_t>(
                          interpolate(static_cast<std::uint32_t>(fl), static_cast<std::uint32_t>(fh), e->data1, tl, th));
                      if (Event* off = w.take_note_off(e)) off->data1 = key;
                      e->data1 = key;
                  }
                  return 0;
              }};
    // The mapping looks at the regions alone, not at the filter.
    c.use_filter = false;
    return run(c);
}

int remap_events(int src, int dst, int src_cc, int dst_cc) {
    if (src < 0 || src > 2 || dst < 0 || dst > 2 || src_cc < 0 || src_cc > 127 || dst_cc < 0 || dst_cc > 127) {
        show_message(S_OUT_OF_RANGE);
        return 0;
    }
    Command c{"Remap", [=](const WalkScope& s, Event* ev, std::uint32_t n, int) {
                  RegionWalk w(s, ev, n);
                  const auto dcc = static_cast<std::uint8_t>(dst_cc);
                  for (Event* e; (e = w.next());) {
                      // Both are read before `set` rewrites the status byte, so a converted event
                      // keeps its channel.
                      const std::uint8_t kind = kind_of(*e), ch = channel_of(*e);
                      auto set = [&](std::uint8_t k) { e->status = static_cast<std::uint8_t>(k | ch); };
                      // The value has to move because the kinds store it differently: a controller
                      // in data2 after its number, channel pressure in data1, pitch bend as fine
                      // data1 and coarse data2. A controller value of 64 becomes a bend of 0, 64,
                      // which is the centre.
                      if (src == REMAP_CONTROLLER && kind == 0xB0 && e->data1 == src_cc) {
                          if (dst == REMAP_CONTROLLER) {
                              e->data1 = dcc;
                          } else if (dst == REMAP_AFTER_TOUCH) {
                              set(0xD0);
                              e->data1 = e->data2;
                          } else {
                              set(0xE0);
                              e->data1 = 0;
                          }
                      } else if (src == REMAP_AFTER_TOUCH && kind == 0xD0) {
                          if (dst == REMAP_CONTROLLER) {
                              set(0xB0);
                              // The value is copied to data2 before data1 is overwritten with the
                              // controller number; the other way round it would be lost.
                              e->data2 = e->data1;
                              e->data1 = dcc;
                          } else if (dst == REMAP_PITCH_BEND) {
                              set(0xE0);
                              e->data2 = e->data1;
                              e->data1 = 0;
                          }
                      } else if (src == REMAP_PITCH_BEND && kind == 0xE0) {
                          if (dst == REMAP_CONTROLLER) {
                              set(0xB0);
                              // The coarse half of the bend is already in data2 and becomes the
                              // controller value; the fine half is replaced by the number.
                              e->data1 = dcc;
                          } else if (dst == REMAP_AFTER_TOUCH) {
                              set(0xD0);
                              e->data1 = e->data2;
                          }
                      }
                  }
                  return 0;
              }};
    return run(c);
}

const char* controller_name(int number) {
    // Built on the first call and never changed afterwards, so the pointers handed out stay valid
    // until the program ends.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v(128);
        for (int i = 0; i < 128; ++i) {
            char b[32];
            // Each number first gets a general name, such as "CONTROL CHANGE   3", and the table
            // below then replaces those that have a name of their own.
            std::snprintf(b, sizeof b, "CONTROL CHANGE   %d", i);
            v[static_cast<std::size_t>(i)] = b;
        }
        const std::pair<int, const char*> fixed[] = {
            {0, "BANK SELECT MSB"}, {1, "MODULATION WHEEL"}, {2, "BREATH CONTROLLER"}, {4, "FOOT CONTROLLER"},
            {5, "PORTAMENTO TIME"}, {6, "DATA ENTRY MSB"}, {7, "VOLUME"}, {8, "BALANCE"}, {10, "PAN"},
            {11, "EXPRESSION CONT."}, {16, "G.P. CONTROLLER 1"}, {17, "G.P. CONTROLLER 2"},
            {18, "G.P. CONTROLLER 3"}, {19, "G.P. CONTROLLER 4"}, {32, "BANK SELECT LSB"}, {64, "SUSTAIN PEDAL"},
            {65, "PORTAMENTO"}, {66, "SOSTENUTO"}, {67, "SOFT PEDAL"}, {69, "HOLD 2"}, {80, "G.P. CONTROLLER 5"},
            {81, "G.P. CONTROLLER 6"}, {82, "G.P. CONTROLLER 7"}, {83, "G.P. CONTROLLER 8"},
            {91, "EXT. EFFECTS DEPTH"}, {92, "TREMELO DEPTH"}, {93, "CHORUS DEPTH"}, {94, "CELESTE DEPTH"},
            {95, "PHASER DEPTH"}, {96, "DATA INCREMENT"}, {97, "DATA DECREMENT"}, {98, "N.R. PARAM NO. LSB"},
            {99, "N.R. PARAM NO. MSB"}, {100, "REG. PARAM NO. LSB"}, {101, "REG. PARAM NO. MSB"},
            {121, "RESET ALL CONTROLLERS"}, {122, "LOCAL CONTROL"}, {123, "ALL NOTES OFF"}, {124, "OMNI OFF"},
            {125, "OMNI ON"}, {126, "MONO ON (POLY OFF)"}, {127, "POLY ON (MONO OFF)"}};
        for (const auto& [n, s] : fixed) v[static_cast<std::size_t>(n)] = s;
        return v;
    }();
    if (number < 0 || number > 127) return "";
    return names[static_cast<std::size_t>(number)].c_str();
}

} // namespace quavero
