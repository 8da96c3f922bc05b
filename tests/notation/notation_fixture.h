/*
 * Test tracks are written as chained calls, turned into a sorted and terminated event array, laid
 * out, and flattened to one line of text per staff. Track gathers events in whatever order a case
 * names them, and array() makes the form that lay() hands to the layout. treble() and bass() then
 * pick one staff of one system and pass it to summary(), which reads columns first and the loose
 * objects after them. Positions are turned back from pixels into column numbers, so expected
 * strings do not depend on the metrics' size.
 */
#pragma once
// Small tracks for the staff layout and a compact text of what a layout
// made, so that each case reads as its expected notation.
#include <algorithm>
#include <string>
#include <vector>

#include "notation/staff_layout.h"
#include "store/event.h"
#include "store/timebase.h"

namespace quavero::test {

// Bravura's advance widths (staff spaces) for music_glyph_codes, in order.
inline constexpr double bravura_advances[] = {0.672, 0.996, 0.904, 0.4,   2.684, 2.736, 1.688, 1.18, 1.056,
                                              1.116, 1.048, 1.048, 1.18,  1.18,  1.132, 1.132, 1.08, 1.0,
                                              1.224, 1.168, 1.096, 1.1,   1.28,  1.452, 1.696};
inline MusicMetrics normal_metrics() { return metrics_from_advances(36, 25, bravura_advances); }
inline MusicMetrics large_metrics() { return metrics_from_advances(48, 32, bravura_advances); }

// Events stay in call order here; only array() sorts them. The channel is zero-based and goes into
// the low four bits of the status, so it must be 0 to 15.
struct Track {
    std::vector<Event> events;
    // The end is a note-on of velocity 0, while off() writes a real 0x80 status, so cases can use
    // both forms of release. note(480, 240, 60) starts at 480 and ends at 720.
    Track& note(std::uint32_t t, std::uint32_t len, int key, int ch = 0) {
        events.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t, static_cast<std::uint8_t>(key), 100));
        events.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t + len, static_cast<std::uint8_t>(key), 0));
        return *this;
    }
    Track& on(std::uint32_t t, int key, int ch = 0) {
        events.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t, static_cast<std::uint8_t>(key), 100));
        return *this;
    }
    Track& off(std::uint32_t t, int key, int ch = 0) {
        events.push_back(make_event(static_cast<std::uint8_t>(0x80 | ch), t, static_cast<std::uint8_t>(key), 0));
        return *this;
    }
    // Sorted by time, note-offs before note-ons of one tick, DATA_END last.
    std::vector<Event> array() const {
        // Sorting a copy leaves the track without an end mark, so more notes can be chained on and
        // array() called again.
        std::vector<Event> a = events;
        // With note(0, 480, 60).note(480, 480, 60) the release at 480 comes ahead of the new start
        // at 480, so the first note ends before its key sounds again. Stability keeps the notes of
        // a chord in call order.
        std::stable_sort(a.begin(), a.end(), [](const Event& x, const Event& y) {
            const std::uint32_t tx = x.time, ty = y.time;
            if (tx != ty) return tx < ty;
            return !is_note_on(x) && is_note_on(y);
        });
        // The end mark takes the last event's time, or 0 on an empty track, so times never fall
        // along the array.
        std::uint32_t last = a.empty() ? 0 : a.back().time;
        a.push_back(make_event(DATA_END, last));
        return a;
    }
};

// staffCount counts single staves; a treble and a bass staff make one system.
inline LayoutState one_system(int resolution = 0) {
    LayoutState s;
    s.staffCount = 2;
    s.resolutionOption = resolution;
    return s;
}

inline ScoreLayout lay(const std::vector<Event>& ev, const LayoutState& st, int width, const MusicMetrics& m,
                       int key = 0, NoteSource* source = nullptr) {
    // The count passed on includes DATA_END. A null source leaves the layout to its own pairing.
    return layoutStaves(ev.data(), static_cast<std::uint32_t>(ev.size()), st, key, width, 0, m, source);
}

// One staff as text: per column its notes "n<col>:<value>[.]/<step>[#bn][>|<]",
// stems "s<col>:<value><u|d>[=]" (= beamed), beams "B<col>:<l>-<r>"; then its
// others: ties "t<from>-<to>" (L from the left edge), inner bar lines
// "|<col>", rests "r<half-column>:<value>".
// Pieces appended one by one: GCC 12 at -O3 mistakes "literal" + string for
// an overlapping copy (-Wrestrict).
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string s;
    (s += ... += parts);
    return s;
}

inline std::string summary(const Staff& st) {
    std::string o;
    // A column is two units wide, which is why the divisions below use 2 * u for columns and u for
    // half columns.
    const int u = st.columnUnit;
    auto add = [&](const std::string& s) {
        if (!o.empty()) o += ' ';
        o += s;
    };
    for (int c = 0; c < st.columnCount; ++c)
        for (const auto& obj : st.columns[static_cast<std::size_t>(c)]) {
            const std::string col = std::to_string(c);
            if (obj->classId() == ID_NOTE) {
                const auto& n = static_cast<const Note&>(*obj);
                std::string s = cat("n", col, ":", std::to_string(n.value), n.dotted ? "." : "", "/",
                                    std::to_string(n.step));
                // A negative accidental means no sign; 0, 1 and 2 index natural, sharp and flat.
                if (n.accidental >= 0) s += "n#b"[n.accidental];
                if (n.shiftedRight) s += ">";
                if (n.shiftedLeft) s += "<";
                add(s);
            } else if (obj->classId() == ID_STEM) {
                const auto& s = static_cast<const Stem&>(*obj);
                add(cat("s", col, ":", std::to_string(s.value), s.down ? "d" : "u", s.beamed ? "=" : ""));
            } else if (obj->classId() == ID_BEAM) {
                const auto& b = static_cast<const Beam&>(*obj);
                add(cat("B", col, ":", std::to_string(b.leftValue), "-", std::to_string(b.rightValue)));
            }
        }
    for (const auto& obj : st.others) {
        if (obj->classId() == ID_TIE) {
            const auto& t = static_cast<const Tie&>(*obj);
            // With u = 10, a tie starting 45 pixels after the first column gives 45 - 5 = 40, and
            // 40 / 20 is column 2. The sign is tested before dividing because -3 / 20 truncates to
            // 0 and would read as a tie from column 0.
            const int from = t.x - u / 2 - st.firstColumnX;
            const int to = (t.right - u / 2 - st.firstColumnX) / (2 * u);
            add(cat("t", from < 0 ? std::string("L") : std::to_string(from / (2 * u)), "-", std::to_string(to)));
        } else if (obj->classId() == ID_BARLINE) {
            // Adding u, half a column, rounds to the nearest column edge: with u = 10, an offset
            // of 35 gives 45 / 20 = 2.
            add(cat("|", std::to_string((obj->x + u - st.firstColumnX) / (2 * u))));
        } else if (obj->classId() == ID_REST) {
            add(cat("r", std::to_string((obj->x - st.firstColumnX) / u), ":",
                    std::to_string(static_cast<const Rest&>(*obj).value)));
        }
    }
    return o;
}

// at() throws when the system does not exist, so a layout with too few systems fails the case
// instead of reading past the vector.
inline std::string treble(const ScoreLayout& l, std::size_t sys = 0) { return summary(*l.systems.at(sys).treble); }
inline std::string bass(const ScoreLayout& l, std::size_t sys = 0) { return summary(*l.systems.at(sys).bass); }

} // namespace quavero::test
