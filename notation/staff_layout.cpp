/*
 * Turns a time-sorted event array into systems of staves and writes them as a display list or
 * JSON. layoutStaves picks a column width T in ticks, gives each system whole bars of columns,
 * then asks a NoteSource for each system's notes in rising time order. Each staff then goes
 * through fixed steps: notes, shifted heads, stems, rests and bar lines, optional beams,
 * accidentals. These steps share the staff's columns and read what earlier steps left there, so
 * their order matters.
 */
#include "notation/staff_layout.h"

#include <algorithm>
#include <cstdlib>

#include "store/note_pairing.h"
#include "store/reports.h"
#include "store/timebase.h"

namespace quavero {
namespace {

constexpr std::uint32_t R = 480; // ticks per quarter note

// Channel 0 lets every event through. Other channels count from 1, so status 0x93 passes for
// channel 4.
bool passes(const Event& e, int channel) { return channel == 0 || (e.status & 0x0F) + 1 == channel; }

// Largest value that may begin at each unit of a bar of `units` units of
// `unit` ticks, up to the bar's own value V. Stops at v >= V: a bar shorter
// than one unit would otherwise never reach its value.
void build_grid(std::vector<std::uint8_t>& grid, int count, int units, std::uint32_t unit, std::uint32_t barTicks) {
    // Units start at 0 and are overwritten by ever longer values. With 8 units of 240 ticks in a
    // 1920 tick bar, all units get an eighth, units 0, 2, 4 and 6 then a quarter, 0 and 4 a half,
    // and 0 the whole.
    grid.assign(static_cast<std::size_t>(count), 0);
    if (unit == 0) return;
    const NoteValue V = noteValueFor(barTicks).value;
    for (int bar = 0; bar < count; bar += units) {
        std::uint32_t span = unit;
        int stride = 1;
        for (;;) {
            const NoteValue v = noteValueFor(span).value;
            // A value must also fit in the rest of its bar. With 6 units of 240 ticks, the half
            // note's stride reaches unit 4, but only 2 units are left and it needs 4, so that unit
            // stays a quarter.
            for (int o = 0; o < units && bar + o < count; o += stride)
                if (static_cast<std::uint32_t>(units - o) >= span / unit) grid[static_cast<std::size_t>(bar + o)] = static_cast<std::uint8_t>(v);
            if (v >= V || stride > units) break;
            span *= 2;
            stride *= 2;
        }
    }
}

std::uint32_t bar_of(std::uint32_t tick) { return ticks_to_bbt(tick).bar; }

bool same_meter(const Meter& a, const Meter& b) { return a.beats == b.beats && a.value == b.value; }

// The source with literal results in near-linear time (LayoutPairing).
class PairingSource : public NoteSource {
public:
    PairingSource(const Event* events, std::uint32_t count, int channel)
        : events_(events), pairing_(events, count), channel_(channel) {}

    // Appends the note-ons from lo up to, but not including, hi, then earlier notes that still
    // sound at start. The scan resumes at next_, so calls must come in rising order with each
    // window beginning where the last one ended.
    void system(std::uint32_t start, std::uint32_t lo, std::uint32_t hi, std::vector<Placement>& out) override {
        if (first_) {
            first_ = false;
            // Only the first call has no history: notes already open at its first event are loaded
            // into alive_, or a display that starts late would miss them.
            next_ = pairing_.first_at(lo);
            for (std::uint32_t i : pairing_.open_at(next_)) {
                if (!passes(events_[i], channel_)) continue;
                const std::uint32_t len = pairing_.length(i);
                // The end is kept in 64 bits because start plus length can pass the 32-bit range.
                if (len != NO_NOTE_OFF) alive_.push_back({i, events_[i].time + std::uint64_t{len}});
            }
        }
        pairing_.reset();
        const std::uint32_t from = next_;
        std::uint32_t i = from;
        int ons = 0, offs = 0;
        // The scan stops at hi or at the data end entry, so the array must contain that entry.
        for (; !is_data_end(events_[i]) && events_[i].time < hi; ++i) {
            const Event& e = events_[i];
            if (!passes(e, channel_)) continue;
            if (is_note_on(e)) {
                const std::uint32_t len = pairing_.length(i);
                out.push_back({i, len, false});
                ++ons;
                if (pairing_.claim_note_off(i) >= 0) ++offs;
                if (len != NO_NOTE_OFF) fresh_.push_back({i, e.time + std::uint64_t{len}});
            } else if (is_note_off(e) && !pairing_.claimed(i)) {
                ++offs;
            }
        }
        next_ = i;
        carried_.clear();
        // More note-offs than note-ons means that some note-off belongs to an earlier note. Two
        // note-ons with claimed note-offs and one loose note-off give 3 against 2, and only then
        // is the second scan needed.
        if (offs > ons) {
            for (std::uint32_t j = from; j < i; ++j) {
                const Event& e = events_[j];
                if (!passes(e, channel_) || !is_note_off(e) || pairing_.claimed(j)) continue;
                const std::int64_t on = pairing_.take_note_on(j);
                if (on < 0) continue;
                const auto k = static_cast<std::uint32_t>(on);
                // Notes from lo onwards were already placed by the first scan.
                if (events_[k].time >= lo) continue;
                const std::uint32_t len = pairing_.length(k);
                // Without a paired length, the note ends at the note-off that led to it.
                const std::uint64_t end = len == NO_NOTE_OFF ? e.time : events_[k].time + std::uint64_t{len};
                if (end <= start) continue;
                // The duration counts from the system's start, because place_note puts a carried
                // note in the first column.
                out.push_back({k, static_cast<std::uint32_t>(end - start), true});
                carried_.push_back(k);
            }
        }
        // Notes sounding through the whole window; the rest can never again.
        std::size_t keep = 0;
        // Compacts alive_ in place. A note that ends before hi is dropped for good, which is right
        // only because later windows lie further on.
        for (const auto& a : alive_) {
            if (a.end < hi) continue;
            alive_[keep++] = a;
            if (events_[a.index].time >= lo || a.end <= start) continue;
            // The note-off scan may have placed this note already; a second placement would draw
            // it twice.
            if (std::find(carried_.begin(), carried_.end(), a.index) != carried_.end()) continue;
            out.push_back({a.index, static_cast<std::uint32_t>(a.end - start), true});
        }
        alive_.resize(keep);
        // Notes begun in this window join only after the loop, so they count as carried from the
        // next system on.
        alive_.insert(alive_.end(), fresh_.begin(), fresh_.end());
        fresh_.clear();
    }

private:
    struct Alive {
        std::uint32_t index;
        std::uint64_t end;
    };
    const Event* events_;
    LayoutPairing pairing_;
    int channel_;
    bool first_ = true;
    std::uint32_t next_ = 0;
    std::vector<Alive> alive_, fresh_;
    std::vector<std::uint32_t> carried_;
};

// ---- one staff's steps

Note* place_note(Staff& st, const MusicMetrics& m, const Event* events, const Placement& p, int key) {
    // Places one note, cut into tied parts where the beat grid does not allow its full value.
    // Returns the last part, or null if nothing was placed.
    const std::uint32_t T = st.columnTicks;
    const int n = st.columnCount;
    const int h = m.h, u = st.columnUnit;
    if (T == 0) {
        report_position("staff", 345);
        return nullptr;
    }
    const Event& e = events[p.index];
    const std::uint32_t S = st.startTime;
    // Carried notes, and notes that begin slightly before the system's start, get offset 0 and so
    // land in column 0.
    const std::uint32_t offset = !p.startedBefore && e.time > S ? e.time - S : 0;
    // Rounds to the nearest column, with an exact half going down: with T 120, offset 60 gives
    // column 0 and 61 gives column 1.
    int k = static_cast<int>(std::min<std::uint32_t>(offset / T + (offset % T > T / 2 ? 1 : 0), 0x7FFFFFFF));
    if (k >= n) return nullptr;
    const PitchClass& pc = pitch_class_table(key)[e.data1 % 12];
    // One scale step is h / 12 and y grows downwards. For degree 0, data1 60 lies seven steps
    // below data1 72.
    const int y = h + (h * (7 - pc.degree - 7 * (e.data1 / 12 - 5))) / 12 + st.yOffset;
    const bool stemDown = e.data1 > st.middleKey;
    std::uint32_t d = p.duration;
    if (st.limitToResolution && d < T) d = T;
    ValueDot vd = noteValueFor(d);
    const int ox = 0, oy = st.y - h;
    Note* prev = nullptr;
    // A carried note has no earlier part in this system, so its tie starts half a glyph left of
    // the first column.
    int prevX = p.startedBefore ? st.firstColumnX - st.glyphWidth / 2 : 0;
    bool tieIn = p.startedBefore;
    auto add_tie = [&](int x1, const Note* to) {
        st.others.push_back(std::make_unique<Tie>(prevX + u / 2, y + h / 2, x1 + u / 2, h, to ? to->stemDown : stemDown));
    };
    auto column_x = [&](int col) { return st.firstColumnX + 2 * u * col; };
    // Splits while the grid's value is too small; the grid holds undotted values, so an equal but
    // dotted one is split too. With T 240 in a 1920 tick bar, 480 ticks from column 1 become an
    // eighth there, then a tied eighth in column 2, where a quarter is allowed and the loop ends.
    while (k < n && (st.beatGrid[static_cast<std::size_t>(k)] < vd.value ||
                     (st.beatGrid[static_cast<std::size_t>(k)] == vd.value && vd.dotted))) {
        const NoteValue v = st.beatGrid[static_cast<std::size_t>(k)];
        auto note = std::make_unique<Note>(m, column_x(k), y, ox, oy, p.index, e, v, false, key);
        note->stemDown = stemDown;
        Note* raw = note.get();
        st.insert(k, std::move(note));
        if (prev || tieIn) add_tie(column_x(k), raw);
        prev = raw;
        prevX = column_x(k);
        const std::uint32_t pt = value_ticks(v, false, R);
        // At least one column per part, or a value shorter than T would loop forever.
        k += static_cast<int>(std::max<std::uint32_t>(1, pt / T));
        // A note without a note-off is never used up, so its parts run on to the last column.
        if (d != NO_NOTE_OFF) d = d > pt ? d - pt : 0;
        vd = noteValueFor(d);
    }
    if (k < n) {
        // Drops a remainder too short for a column. With T 240, 430 ticks from column 1 leave 190
        // after the first eighth, which reads as a dotted sixteenth of 180 ticks.
        if (st.limitToResolution && value_ticks(vd.value, vd.dotted, R) < T) return prev;
        auto note = std::make_unique<Note>(m, column_x(k), y, ox, oy, p.index, e, vd.value, vd.dotted, key);
        note->stemDown = stemDown;
        Note* raw = note.get();
        st.insert(k, std::move(note));
        if (prev || tieIn) add_tie(column_x(k), raw);
        return raw;
    }
    // The columns ran out inside the note, so the last part gets a tie towards the system's edge
    // with no note at its far end.
    if (prev) add_tie(column_x(k), nullptr);
    return prev;
}

// Keeps the column's order, which the callers take to be ascending keys.
std::vector<Note*> column_notes(Staff& st, int c) {
    std::vector<Note*> notes;
    for (auto& o : st.columns[static_cast<std::size_t>(c)])
        if (o->classId() == ID_NOTE) notes.push_back(static_cast<Note*>(o.get()));
    return notes;
}

// Heads on neighbouring steps would overlap, so every second head of such a run moves right: of
// steps 3, 4 and 5 only 4 is shifted. Must run before add_stems, which reads the shifted
// positions.
void shift_seconds(Staff& st) {
    for (int c = 0; c < st.columnCount; ++c) {
        auto notes = column_notes(st, c);
        if (notes.size() < 2) continue;
        bool prevShifted = false;
        int prevStep = notes[0]->step;
        for (std::size_t i = 1; i < notes.size(); ++i) {
            Note& n = *notes[i];
            const int dist = std::abs(n.step - prevStep);
            // A gap ends the run. Two notes on the same step match neither test and leave
            // prevShifted as it was.
            if (dist > 1) {
                prevShifted = false;
            } else if ((std::abs(n.step) & 1) != (std::abs(prevStep) & 1)) {
                if (!prevShifted) {
                    n.shiftRight();
                    prevShifted = true;
                } else {
                    prevShifted = false;
                }
            }
            prevStep = n.step;
        }
    }
}

// A stem over `group` (ascending keys), down or up; x given.
std::unique_ptr<Stem> make_stem(const MusicMetrics& m, const std::vector<Note*>& group, bool down, int x, bool shifted) {
    // The stem spans the whole group, which must not be empty. With h 12, a down stem runs from
    // high.y + 6 to low.y + 13 and an up stem from high.y - 1 to low.y + 6. The value comes from
    // the note nearest the free end.
    const int h = m.h;
    const Note& low = *group.front();
    const Note& high = *group.back();
    std::unique_ptr<Stem> s;
    if (down)
        s = std::make_unique<Stem>(m, x, high.y + h / 2, low.y + h + h / 12, low.value, low.dotted != 0, true);
    else
        s = std::make_unique<Stem>(m, x, high.y - h / 12, low.y + h / 2, high.value, high.dotted != 0, false);
    s->shifted = shifted ? 1 : 0;
    return s;
}

// Gives each column one stem per note value. The number of different values, and whether they
// interleave, decides the directions and which heads must move aside.
void add_stems(Staff& st, const MusicMetrics& m) {
    for (int c = 0; c < st.columnCount; ++c) {
        auto notes = column_notes(st, c);
        if (notes.empty()) continue;
        std::vector<NoteValue> values;
        int changes = 0;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (std::find(values.begin(), values.end(), notes[i]->value) == values.end()) values.push_back(notes[i]->value);
            // Counts value switches from low to high. Two values with one switch form a clean
            // lower and upper group; more switches mean they interleave.
            if (i > 0 && notes[i]->value != notes[i - 1]->value) ++changes;
        }
        bool anyShifted = false;
        for (auto* n : notes) anyShifted = anyShifted || n->shiftedRight;
        auto group_of = [&](NoteValue v) {
            std::vector<Note*> g;
            for (auto* n : notes)
                if (n->value == v) g.push_back(n);
            return g;
        };
        // A down stem stands at a head's left edge. If the column has shifted heads, the topmost
        // shifted one of the group is used, which puts the stem between the two rows of heads; a
        // group without one uses its top head.
        auto down_x = [&](const std::vector<Note*>& g) {
            for (auto it = g.rbegin(); it != g.rend(); ++it)
                if (static_cast<bool>((*it)->shiftedRight) == anyShifted) return (*it)->x + 1;
            return g.back()->x + 1;
        };
        auto add = [&](std::vector<Note*> g, bool down, int x) {
            // Whole notes have no stem. Testing the first note is enough because each group holds
            // a single value.
            if (g.empty() || g.front()->value == NV_WHOLE) return;
            st.insert(c, make_stem(m, g, down, x, anyShifted));
        };
        if (values.size() == 1) {
            // One differing note is enough to turn the shared stem up.
            bool down = true;
            for (auto* n : notes) down = down && n->stemDown;
            if (down)
                add(notes, true, down_x(notes));
            else
                add(notes, false, notes.front()->x + notes.front()->headWidth - 2);
        } else if (values.size() == 2) {
            const NoteValue lowV = notes.front()->value;
            if (changes == 1) {
                std::vector<Note*> lower, upper;
                // Once upper has a note, all later ones follow it. Half, half, quarter gives two
                // halves with a down stem and a quarter with an up stem.
                for (auto* n : notes) (upper.empty() && n->value == lowV ? lower : upper).push_back(n);
                add(lower, true, down_x(lower));
                add(upper, false, upper.front()->x + upper.front()->headWidth - 2);
            } else {
                auto lower = group_of(lowV);
                std::vector<Note*> other;
                for (auto* n : notes)
                    if (n->value != lowV) other.push_back(n);
                // Interleaved groups, such as half, quarter, half, need separate rows of heads.
                // The shift comes before x is read, so the stem moves with its heads.
                for (auto* n : lower) n->shiftLeft();
                add(lower, true, lower.back()->x + 1);
                add(other, false, other.back()->x + other.back()->headWidth - 2);
            }
        } else if (values.size() == 3) {
            // The groups follow the order in which their values first appear from the lowest note
            // up. The first two get down stems, the third an up stem.
            auto g1 = group_of(values[0]), g2 = group_of(values[1]), g3 = group_of(values[2]);
            add(g1, true, g1.back()->x + 1);
            // Moves the second group's heads, and with them its stem, away from the first group's
            // down stem.
            for (auto* n : g2) n->shiftLeft();
            add(g2, true, g2.back()->x + 1);
            add(g3, false, g3.back()->x + g3.back()->headWidth - 2);
        }
    }
}

// Works in half columns, so a rest can begin in the middle of a column after a short note. Needs
// the notes placed, since rests fill what they leave free.
void add_rests_and_bars(Staff& st, const MusicMetrics& m, std::uint32_t barTicks, std::uint32_t systemBar) {
    const int n = st.columnCount;
    const std::uint32_t T = st.columnTicks;
    if (n == 0 || T == 0) return;
    const int h = m.h, u = st.columnUnit;
    // Columns per bar, at least 1 so that the bar loop advances.
    const int D = std::max<int>(1, static_cast<int>(barTicks / T));
    std::vector<std::uint8_t> half;
    build_grid(half, 2 * n, 2 * D, T / 2, barTicks);
    std::vector<std::uint8_t> busy(static_cast<std::size_t>(2 * n), 0);
    for (int c = 0; c < n; ++c)
        for (auto& o : st.columns[static_cast<std::size_t>(c)]) {
            if (o->classId() != ID_NOTE) continue;
            const auto& note = static_cast<const Note&>(*o);
            // A note shorter than half a column still holds the one it starts in.
            const int len = std::max<int>(1, static_cast<int>(2 * value_ticks(note.value, note.dotted, R) / T));
            // Marks the half columns the written value covers, cut off at the staff's end: with T
            // 240 a quarter covers four.
            for (int i = 2 * c; i < std::min(2 * n, 2 * c + len); ++i) busy[static_cast<std::size_t>(i)] = 1;
        }
    std::uint32_t number = systemBar + 1;
    for (int bar = 0; bar * D < n; ++bar) {
        const int endColumn = (bar + 1) * D;
        // The end of the system gets no line here, because its right bar line stands there.
        if (endColumn < n) {
            auto line = std::make_unique<BarLine>(st.firstColumnX + u * (2 * endColumn) - u, h + h / 6, h - h / 3);
            // Only the bass staff carries the numbers, so a system shows each inner bar number
            // once.
            if (st.isBass) line->number = static_cast<int>(number++);
            st.others.push_back(std::move(line));
        }
        const int b0 = 2 * bar * D, b1 = std::min(2 * n, 2 * endColumn);
        int e = b0;
        while (e < b1) {
            if (busy[static_cast<std::size_t>(e)]) {
                ++e;
                continue;
            }
            int L = 0;
            while (e + L < b1 && !busy[static_cast<std::size_t>(e + L)]) ++L;
            // A gap of a single half column is left without a rest.
            if (L < 2) {
                e += L;
                continue;
            }
            NoteValue v = noteValueFor(T * static_cast<std::uint32_t>(L) / 2).value;
            // The grid caps the rest, so it never crosses a stronger beat. In a 1920 tick bar with
            // T 240 and one eighth note at the start, 14 half columns are free: they become an
            // eighth rest, then a quarter, then a half.
            v = std::min<NoteValue>(v, half[static_cast<std::size_t>(e)]);
            st.others.push_back(std::make_unique<Rest>(m, st.firstColumnX + u * e, h, v));
            // Moves on by the rest just placed and looks again, at least one half column each
            // time.
            e += std::max<int>(1, static_cast<int>(2 * value_ticks(v, false, R) / T));
        }
    }
}

// Returns a list of its own, so add_beams can insert into the column after reading it.
std::vector<Stem*> column_stems(Staff& st, int c) {
    std::vector<Stem*> stems;
    for (auto& o : st.columns[static_cast<std::size_t>(c)])
        if (o->classId() == ID_STEM) stems.push_back(static_cast<Stem*>(o.get()));
    return stems;
}

// Joins stems shorter than a quarter within one beat, down stems first, then up stems. It changes
// stems that add_stems made, so it must run after it.
void add_beams(Staff& st, const MusicMetrics& m, int denominator) {
    const int n = st.columnCount;
    const std::uint32_t T = st.columnTicks;
    if (n == 0 || T == 0 || denominator <= 0) return;
    const int h = m.h;
    // Columns per beat: denominator 4 with T 120 gives 4. No beam crosses from one such block into
    // the next.
    const int B = std::max<int>(1, static_cast<int>((4 * R / static_cast<std::uint32_t>(denominator)) / T));
    for (int c0 = 0; c0 < n; c0 += B) {
        const int c1 = std::min(n, c0 + B);
        for (int dir = 1; dir >= 0; --dir) {
            const bool down = dir == 1;
            bool haveExtreme = false, anyBeam = false;
            int extreme = 0;
            Beam* last = nullptr;
            int c = c0;
            while (c < c1) {
                int step = 0;
                for (Stem* s : column_stems(st, c)) {
                    if (s->down != dir || s->value >= NV_QUARTER) continue;
                    // The next stem is expected where this note ends: an eighth with T 120 looks
                    // two columns ahead.
                    step = static_cast<int>(value_ticks(s->value, s->dotted != 0, R) / T);
                    if (!haveExtreme) {
                        extreme = s->stemEnd();
                        haveExtreme = true;
                    }
                    const int endColumn = c + step;
                    // A note ending in its own column has no second stem to join.
                    if (endColumn == c || endColumn >= c1) continue;
                    std::vector<Stem*> there;
                    for (Stem* t : column_stems(st, endColumn))
                        if (!t->beamed && t->value < NV_QUARTER) there.push_back(t);
                    Stem* target = nullptr;
                    // With several candidates only one that already points the right way is taken.
                    // A lone candidate is turned round instead.
                    if (there.size() > 1) {
                        for (Stem* t : there)
                            if (t->down == dir) {
                                target = t;
                                break;
                            }
                    } else if (there.size() == 1) {
                        target = there[0];
                        if (target->down != dir) {
                            target->flip(down, h / 2 + h / 12);
                            // Up stems stand at the right of the head and down stems at the left,
                            // so a turned stem moves across it. A shifted stem turned down keeps
                            // its x.
                            const int d = st.columnUnit ? m.width(G_REFERENCE_HEAD) - 3 : 0;
                            if (!down)
                                target->x += d;
                            else if (!target->shifted)
                                target->x -= d;
                            target->right = target->x;
                        }
                    }
                    if (!target) continue;
                    s->beamed = target->beamed = 1;
                    auto beam = std::make_unique<Beam>(m, s->x + 1, s->stemEnd(), target->x - 1, s->value, target->value, down);
                    // The first beam of the block gets stubLeft; each later one clears stubRight
                    // on the beam before it.
                    if (!last)
                        beam->stubLeft = 1;
                    else
                        last->stubRight = 0;
                    last = beam.get();
                    st.insert(c, std::move(beam));
                    // Keeps the stem end furthest from the heads: the largest y for down stems,
                    // the smallest for up stems.
                    extreme = down ? std::max(extreme, target->stemEnd()) : std::min(extreme, target->stemEnd());
                    anyBeam = true;
                    break;
                }
                // Goes on at the column where the note ends, so the target of one beam can start
                // the next and a chain forms.
                c += step > 0 ? step : 1;
            }
            if (!anyBeam) continue;
            // A second pass, because the final extreme is known only after the whole block. All
            // beamed stems and beams of this direction get the same y, which makes the beams
            // level.
            for (int k = c0; k < c1; ++k)
                for (auto& o : st.columns[static_cast<std::size_t>(k)]) {
                    if (o->classId() == ID_STEM) {
                        auto& s = static_cast<Stem&>(*o);
                        if (s.down == dir && s.beamed) s.setStemEnd(extreme);
                    } else if (o->classId() == ID_BEAM) {
                        auto& b = static_cast<Beam&>(*o);
                        if (b.down == dir) b.y = b.bottom = extreme;
                    }
                }
        }
    }
}

// The sign each note shows. A marked pitch class always shows its sign; an
// unmarked one shows it when an earlier note of the bar on the same step
// carried another.
void choose_accidentals(Staff& st, std::uint32_t barTicks) {
    const int n = st.columnCount;
    if (n == 0 || st.columnTicks == 0) return;
    const int D = std::max<int>(1, static_cast<int>(barTicks / st.columnTicks));
    // Holds the last sign on each staff step, with -1 for a step not yet used in this bar.
    int memory[256];
    for (int c = 0; c < n; ++c) {
        // A sign lasts for one bar, so the memory is emptied every D columns.
        if (c % D == 0) std::fill(std::begin(memory), std::end(memory), -1);
        for (Note* note : column_notes(st, c)) {
            const PitchClass& pc = pitch_class_table(note->key)[note->event.data1 % 12];
            const int sign = pc.accidental;
            const int slot = std::clamp(note->step + 128, 0, 255);
            if (pc.marked)
                note->accidental = sign;
            else if (memory[slot] >= 0 && memory[slot] != sign)
                note->accidental = sign;
            else
                note->accidental = -1;
            // Stored even when nothing is shown. After a marked note, an unmarked one on its step
            // with another sign shows it; the next like it finds its own sign here and shows none.
            memory[slot] = sign;
        }
    }
}

// Sets the column count, the right edge and the beat grid together. Too large a count returns
// false before anything changes.
bool set_columns(Staff& st, int count, std::uint32_t barTicks) {
    if (count > Staff::MAX_COLUMNS) return false;
    st.columnCount = count;
    // A staff without columns still gets a width of eight units.
    st.right = st.layoutRight = st.firstColumnX + (count ? 2 * st.columnUnit * count : 8 * st.columnUnit);
    const int D = st.columnTicks ? std::max<int>(1, static_cast<int>(barTicks / st.columnTicks)) : 1;
    build_grid(st.beatGrid, count, D, st.columnTicks, barTicks);
    return true;
}

} // namespace

// The bar length comes from the meter at startTime, so the start time must be set first.
bool Staff::setColumns(int n) {
    const Meter mt = meter_at_bar(bar_of(startTime));
    return set_columns(*this, n, bar_length(mt));
}

int sanitize_key(int key) { return key >= 0 && key < KEY_COUNT ? key : 0; }

LayoutState sanitize_layout_state(LayoutState s, bool printing) {
    const int r = static_cast<int>(R);
    const int res = s.resolutionOption;
    // Accepts 0 for automatic, or 480, 240, 120, 60 or 30 ticks; other values fall back to
    // automatic.
    if (!(res == 0 || res == r || res == r / 2 || res == r / 4 || res == r / 8 || res == r / 16)) s.resolutionOption = 0;
    const int sc = s.staffCount;
    if (!(sc == 2 || sc == 4 || sc == 6 || sc == 8 || (printing && sc == 10))) s.staffCount = 8;
    if (s.displayChannel < 0 || s.displayChannel > 16) s.displayChannel = 0;
    if (s.track < 0 || s.track >= NUM_TRACKS) s.track = 0;
    return s;
}

// The lower bounds lie below the exact values, so a note held a little short keeps its value: with
// r 480, 420 to 599 ticks give a quarter and 600 to 839 a dotted quarter. The tests run from long
// to short and the first match wins, so their order matters.
ValueDot noteValueFor(std::uint32_t d, std::uint32_t r) {
    // The grid holds no dotted whole, so place_note splits such a note until the columns run out.
    if (d == NO_NOTE_OFF) return {NV_WHOLE, true};
    if (d >= 5 * r) return {NV_WHOLE, true};
    if (d >= 4 * r - r / 2) return {NV_WHOLE, false};
    if (d >= 3 * r - r / 2) return {NV_HALF, true};
    if (d >= 2 * r - r / 4) return {NV_HALF, false};
    if (d >= (3 * r) / 2 - r / 4) return {NV_QUARTER, true};
    if (d >= r - r / 8) return {NV_QUARTER, false};
    if (d >= (3 * r) / 4 - r / 8) return {NV_EIGHTH, true};
    if (d >= r / 2 - r / 16) return {NV_EIGHTH, false};
    if (d >= (3 * r) / 8 - r / 16) return {NV_16TH, true};
    if (d >= r / 4 - r / 32) return {NV_16TH, false};
    if (d >= (3 * r) / 16 - r / 32) return {NV_32ND, true};
    if (d >= r / 8 - r / 64) return {NV_32ND, false};
    return {NV_64TH, false};
}

// The source keeps the events pointer, so the array must outlive it.
std::unique_ptr<NoteSource> make_note_source(const Event* events, std::uint32_t count, int displayChannel) {
    return std::make_unique<PairingSource>(events, count, displayChannel);
}

// Moves the display back to the start of the bar holding position, because layoutStaves counts its
// columns from displayStart as a bar's first tick.
void anchorDisplay(LayoutState& state, std::uint32_t position) {
    const std::uint32_t bar = bar_of(position);
    state.displayStart = bar_start(bar);
    state.systemBar0 = bar;
}

ScoreLayout layoutStaves(const Event* events, std::uint32_t count, const LayoutState& rawState, int key, int width,
                         int cap, const MusicMetrics& m, NoteSource* source) {
    // Printing is passed as true, so the ten staves of a page are accepted here.
    const LayoutState state = sanitize_layout_state(rawState, true);
    key = sanitize_key(key);
    ScoreLayout L;
    L.key = key;
    L.width = width;
    L.captionHeight = cap;
    // Only a pointer is kept, so the metrics must outlive the layout.
    L.metrics = &m;
    L.displayStart = state.displayStart;
    const int h = m.h;
    const int systems = state.staffCount / 2;
    const Meter first = meter_at_bar(1);

    // buildStaves: the staves and the window's bar lines, with the key and the meter of time 0.
    for (int j = 0; j < systems; ++j) {
        System s;
        // Systems repeat every 4 * h below the caption. With cap 24 and h 12, the second system
        // has its treble staff at 84 and its bass staff at 100.
        s.treble = std::make_unique<gStaff>(m, 1, cap + (4 * j + 1) * h, key, first.beats, first.value);
        s.bass = std::make_unique<fStaff>(m, 1, cap + (4 * j + 2) * h + h / 3, key, first.beats, first.value);
        s.treble->limitToResolution = s.bass->limitToResolution = state.limitOption ? 1 : 0;
        s.leftBar = std::make_unique<BarLine>(1, cap + (4 * j + 1) * h + h / 6, 2 * h + 1);
        s.rightBar = std::make_unique<BarLine>(width - 1, cap + (4 * j + 1) * h + h / 6, 2 * h + 1);
        L.systems.push_back(std::move(s));
    }

    // The column resolution.
    const std::uint32_t startBar = bar_of(state.displayStart);
    const Meter m0 = meter_at_bar(startBar);
    const std::uint32_t M = bar_length(m0);
    std::uint32_t T = 0, P = 0;
    if (state.resolutionOption != 0) {
        T = static_cast<std::uint32_t>(state.resolutionOption);
        P = M / T;
    } else {
        // Automatic choice: finds the smallest gap between successive note-ons from displayStart
        // on. prev starts at 0, so the first gap is measured from tick 0.
        std::uint32_t smallest = 4 * R, prev = 0;
        bool found = false;
        const Event* end = events + (count ? count - 1 : 0);
        const Event* e = std::partition_point(events, end, [&](const Event& x) { return x.time < state.displayStart; });
        for (; e < end; ++e) {
            // The search range shrinks with the gap found: a smallest gap of 120 ends it 3840
            // ticks after the start. The sum is done in 64 bits so that it cannot wrap.
            if (found && e->time > std::uint64_t{state.displayStart} + 32ull * smallest) break;
            if (!is_note_on(*e)) continue;
            const std::uint32_t dist = e->time - prev;
            // Gaps of up to 15 ticks count as one chord and do not narrow the columns.
            if (dist < smallest && dist > R / 32) {
                smallest = dist;
                found = true;
            }
            prev = e->time;
        }
        // Eight ticks of slack let a slightly early note keep its class: a gap of 115 passes the
        // bound of 112 and gives T 120. Without any gap, T is an eighth.
        if (!found)
            T = R / 2;
        else if (smallest >= 4 * R - 8)
            T = 4 * R;
        else if (smallest >= 2 * R - 8)
            T = 2 * R;
        else if (smallest >= R - 8)
            T = R;
        else if (smallest >= R / 2 - 8)
            T = R / 2;
        else if (smallest >= R / 4 - 8)
            T = R / 4;
        else if (smallest >= R / 8 - 8)
            T = R / 8;
        else
            T = R / 16;
        P = M / T;
        if (P == 0) {
            // The bar is shorter than a column, so T drops to one beat, 240 ticks for a meter
            // value of 8. From here on P is only compared with 0.
            P = 1;
            T = 4 * R / m0.value;
        }
    }
    L.columnTicks = T;
    for (auto& s : L.systems) {
        s.treble->setColumnTicks(T);
        s.bass->setColumnTicks(T);
    }

    // Only a chosen resolution gets here, for example T 480 with a bar of 360 ticks. The staves
    // then have no columns and no notes.
    if (P == 0) {
        for (int j = 0; j < systems; ++j) {
            auto& s = L.systems[static_cast<std::size_t>(j)];
            // Each system after the first starts one bar after displayStart, so displayEnd below
            // covers two bars.
            s.start = state.displayStart + static_cast<std::uint32_t>(std::min(j, 1)) * M;
            s.bar = bar_of(s.start);
            s.numerator = m0.beats;
            s.denominator = m0.value;
            for (Staff* st : {static_cast<Staff*>(s.treble.get()), static_cast<Staff*>(s.bass.get())}) {
                st->setStartTime(s.start);
                set_columns(*st, 0, M);
                st->setMeter(m0.beats, m0.value);
            }
            s.leftBar->number = static_cast<int>(s.bar);
            s.laidOut = true;
        }
        L.displayEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(0xFFFFFFFFu, std::uint64_t{state.displayStart} + 2ull * M - 1));
        return L;
    }

    // Bars per system.
    const int fit = std::max(0, (width - L.systems[0].treble->firstColumnX) / (2 * L.systems[0].treble->columnUnit));
    // Kept in 64 bits, so a system ending at the top of the tick range stops the loop instead of
    // wrapping to 0.
    std::uint64_t start = state.displayStart;
    std::vector<std::uint64_t> ends;
    int laid = 0;
    for (int j = 0; j < systems && start <= 0xFFFFFFFFu; ++j) {
        auto& s = L.systems[static_cast<std::size_t>(j)];
        s.start = static_cast<std::uint32_t>(start);
        s.bar = bar_of(s.start);
        const Meter mt = meter_at_bar(s.bar);
        const std::uint32_t Mj = bar_length(mt);
        const std::uint32_t Pj = Mj / T;
        s.numerator = mt.beats;
        s.denominator = mt.value;
        int K = 0;
        std::uint64_t next = 0;
        if (Pj == 0) {
            // A later bar shorter than a column: the bar alone, with no columns.
            next = std::max<std::uint64_t>(bar_start(s.bar + 1), start + 1);
        } else {
            // The first bar is taken even if it is wider than fit. Bars of the same meter are
            // added while they fit whole: 16 columns a bar and fit 50 give 48 columns, three bars.
            K = static_cast<int>(std::min<std::uint32_t>(Pj, 0x7FFFFFFF));
            std::uint32_t b = s.bar + 1;
            while (K + static_cast<int>(Pj) <= fit && K + static_cast<int>(Pj) <= Staff::MAX_COLUMNS) {
                if (!same_meter(meter_at_bar(b), mt)) break;
                K += static_cast<int>(Pj);
                ++b;
            }
            next = start + std::uint64_t{T} * static_cast<std::uint64_t>(K);
        }
        bool ok = true;
        for (Staff* st : {static_cast<Staff*>(s.treble.get()), static_cast<Staff*>(s.bass.get())}) {
            st->setStartTime(s.start);
            if (!set_columns(*st, K, Mj)) ok = false;
        }
        // A single bar has more columns than a staff can hold. Both staves are emptied, the system
        // stays not laid out, and the systems before it are kept and still get their notes.
        if (!ok) {
            for (Staff* st : {static_cast<Staff*>(s.treble.get()), static_cast<Staff*>(s.bass.get())})
                set_columns(*st, 0, Mj);
            L.status = LayoutStatus::TooManyColumns;
            break;
        }
        s.treble->setMeter(mt.beats, mt.value);
        s.bass->setMeter(mt.beats, mt.value);
        // setMeter moves the first column: the grid and the edge follow.
        set_columns(*s.treble, K, Mj);
        set_columns(*s.bass, K, Mj);
        s.laidOut = true;
        ends.push_back(next);
        ++laid;
        start = next;
    }
    if (laid == 0) {
        L.displayEnd = state.displayStart;
        return L;
    }
    // The last tick of the last system laid out; a following page starts one tick later.
    L.displayEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(ends.back() - 1, 0xFFFFFFFFu));

    // The notes of each system.
    std::unique_ptr<NoteSource> own;
    if (!source) {
        own = make_note_source(events, count, state.displayChannel);
        source = own.get();
    }
    // The window is moved back to match the rounding in place_note. With T 120 it is 59 ticks: a
    // note 59 ticks before a system's end would round past the last column, so the next system
    // takes it in column 0.
    const std::uint32_t lead = (T - 1) / 2;
    std::vector<Placement> placements;
    for (int j = 0; j < laid; ++j) {
        auto& s = L.systems[static_cast<std::size_t>(j)];
        const std::uint64_t S = s.start, E = ends[static_cast<std::size_t>(j)];
        // The shift stops at tick 0, since an unsigned subtraction would wrap.
        const auto lo = static_cast<std::uint32_t>(S - std::min<std::uint64_t>(S, lead));
        const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(E - std::min<std::uint64_t>(E, lead), 0xFFFFFFFFu));
        placements.clear();
        source->system(s.start, lo, hi, placements);
        for (const Placement& p : placements) {
            // The key alone picks the staff: 60 and above go to the treble staff.
            Staff& st = events[p.index].data1 >= 60 ? static_cast<Staff&>(*s.treble) : static_cast<Staff&>(*s.bass);
            place_note(st, m, events, p, key);
        }
        const std::uint32_t Mj = bar_length(meter_at_bar(s.bar));
        for (Staff* st : {static_cast<Staff*>(s.treble.get()), static_cast<Staff*>(s.bass.get())}) {
            // Heads are shifted before stems read their x, and stems must exist before beams join
            // them.
            shift_seconds(*st);
            add_stems(*st, m);
            add_rests_and_bars(*st, m, Mj, s.bar);
            if (state.beamOption) add_beams(*st, m, s.denominator);
            choose_accidentals(*st, Mj);
        }
        s.leftBar->number = static_cast<int>(s.bar);
    }
    return L;
}

// Draws every system, including those not laid out, which layout_json leaves out.
DisplayList draw_layout(const ScoreLayout& layout) {
    DisplayList out;
    for (const auto& s : layout.systems) {
        s.treble->draw(out);
        s.bass->draw(out);
        s.leftBar->draw(out);
        s.rightBar->draw(out);
    }
    return out;
}

namespace {

void object_json(std::string& o, const ScoreObject& obj, int column) {
    JsonFields f;
    obj.fields(f);
    o += "{\"class\": \"";
    o += obj.className();
    o += '"';
    // A negative column means that the object belongs to the whole staff or system, and the field
    // is left out.
    if (column >= 0) {
        o += ", \"column\": ";
        o += std::to_string(column);
    }
    // Appended as it is, so the fields must bring their own leading comma.
    o += f.out;
    o += '}';
}

// Writes clef, key and time signature first, then the column objects from left to right with their
// column, then ties, rests and inner bar lines without one.
void staff_json(std::string& o, const Staff& st) {
    JsonFields f;
    st.fields(f);
    o += "{\"class\": \"";
    o += st.className();
    o += '"';
    o += f.out;
    o += ", \"objects\": [";
    bool first = true;
    auto sep = [&] {
        if (!first) o += ", ";
        first = false;
    };
    sep();
    object_json(o, *st.clef, -1);
    sep();
    object_json(o, *st.keySig, -1);
    sep();
    object_json(o, *st.timeSig, -1);
    for (int c = 0; c < st.columnCount; ++c)
        for (const auto& obj : st.columns[static_cast<std::size_t>(c)]) {
            sep();
            object_json(o, *obj, c);
        }
    for (const auto& obj : st.others) {
        sep();
        object_json(o, *obj, -1);
    }
    o += "]}";
}

} // namespace

std::string layout_json(const ScoreLayout& L) {
    std::string o = concat({"{\"displayStart\": ", std::to_string(L.displayStart), ", \"displayEnd\": ",
                            std::to_string(L.displayEnd), ", \"columnTicks\": ", std::to_string(L.columnTicks),
                            ", \"status\": \"", L.status == LayoutStatus::Ok ? "ok" : "too-many-columns",
                            "\", \"key\": ", std::to_string(L.key), ", \"systems\": ["});
    // A flag rather than the index decides on the comma, because skipped systems would otherwise
    // leave a stray one.
    bool first = true;
    for (const auto& s : L.systems) {
        if (!s.laidOut) continue;
        if (!first) o += ", ";
        first = false;
        o += concat({"{\"start\": ", std::to_string(s.start), ", \"bar\": ", std::to_string(s.bar),
                     ", \"numerator\": ", std::to_string(s.numerator), ", \"denominator\": ",
                     std::to_string(s.denominator), ", \"leftBar\": "});
        object_json(o, *s.leftBar, -1);
        o += ", \"rightBar\": ";
        object_json(o, *s.rightBar, -1);
        o += ", \"staves\": [";
        staff_json(o, *s.treble);
        o += ", ";
        staff_json(o, *s.bass);
        o += "]}";
    }
    o += "]}";
    return o;
}

} // namespace quavero
