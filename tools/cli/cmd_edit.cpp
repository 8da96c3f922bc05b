// quavero-cli edit IN OUT STEP...: the Edit menu's commands on a song file,
// run left to right as from the menu, the song written when all succeeded.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/clipboard.h"
#include "edit/event_filter.h"
#include "edit/regions.h"
#include "edit/transforms.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {

namespace {

// Carries a message for the user out of any depth of parsing. run_edit catches it twice: while
// reading the options, and while the steps run, since Triple::in checks beats and ticks only then.
// Both end in EXIT_USAGE.
struct BadUsage {
    std::string text;
};

// Never returns, which callers rely on: field reads *v straight after the check that v holds a
// number.
[[noreturn]] void bad(const std::string& text) { throw BadUsage{text}; }

// Keeps empty pieces and returns at least one: "a,,b" gives three, and an empty string gives one
// empty piece. Callers therefore use parts[0] without a check and leave it to field or key to
// refuse an empty text.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        if (at == std::string::npos) {
            out.push_back(s.substr(from));
            return out;
        }
        out.push_back(s.substr(from, at - from));
        from = at + sep.size();
    }
}

std::optional<long long> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise count
    // against this number.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end || errno) return std::nullopt;
    // strtoll skips leading spaces, so " 5" would get this far; only a digit or a sign may come
    // first.
    if (!std::isdigit(static_cast<unsigned char>(s[0])) && s[0] != '-' && s[0] != '+') return std::nullopt;
    return v;
}

// A number the dialog's field takes; "Out of Range." as the dialog says it.
long long field(const std::string& s, long long lo, long long hi, const std::string& what) {
    const auto v = number(s);
    if (!v) bad(what + ": not a number: '" + s + "'");
    if (*v < lo || *v > hi) bad(what + " " + s + ": " + load_string(S_OUT_OF_RANGE));
    return *v;
}

// Key 0..max by number or name: C3 is 60, sharps or flats, octaves from -2.
long long key(const std::string& s, long long max, const std::string& what) {
    if (auto v = number(s)) return field(s, 0, max, what);
    // The place of a letter is its semitone above C: D 2, E 4, F 5, G 7, A 9, B 11. The spaces
    // stand for the black keys, so a leading space must be refused below.
    static const char* letters = "C D EF G A B";
    if (s.empty()) bad(what + ": no key");
    const char* at = std::strchr(letters, std::toupper(static_cast<unsigned char>(s[0])));
    if (!at || *at == ' ') bad(what + ": " + load_string(S_INVALID_ENTRY) + " '" + s + "'");
    long long k = at - letters;
    std::size_t i = 1;
    if (i < s.size() && s[i] == '#') ++k, ++i;
    else if (i < s.size() && (s[i] == 'b' || s[i] == 'B') && i + 1 < s.size()) --k, ++i;
    // % keeps the sign of its left side, hence the added 12: C? gives -8, then 4, so key 132.
    // Where max is 127 such a key is refused.
    if (s.substr(i) == "?") {
        // Keys 128..139 carry "?" for an octave: G#? is 128, G? is 139.
        k = 128 + ((k - 8) % 12 + 12) % 12;
        if (k > max) bad(what + " " + s + ": " + load_string(S_OUT_OF_RANGE));
        return k;
    }
    const auto octave = number(s.substr(i));
    if (!octave) bad(what + ": " + load_string(S_INVALID_ENTRY) + " '" + s + "'");
    // Octave -2 starts at 0, so C-2 is 0, C3 is 5 * 12 = 60, Bb2 is 10 + 48 = 58 and G8 is 127.
    // Cb-2 comes to -1 and is refused below.
    k += (*octave + 2) * 12;
    if (k < 0 || k > max) bad(what + " " + s + ": " + load_string(S_OUT_OF_RANGE));
    return k;
}

// BAR[:BEAT[:TICK]] as typed: the bar is checked at once; the beat and tick
// maxima depend on the loaded song's meter, so they are checked when the
// step runs (`in`).
struct Triple {
    std::string what;
    long long bar = 1;
    std::vector<std::string> beat_tick; // what followed the bar, 0..2 fields
    // Both the lowest beat allowed and the beat used when none is typed: 1 for region ends, 0 for
    // paste positions and slide lengths.
    long long beat_lo = 1;
    BarBeatTick in(const Meter& m) const {
        BarBeatTick b{static_cast<std::uint32_t>(bar), static_cast<std::uint16_t>(beat_lo), 0};
        // May throw BadUsage while the steps are running: beat 4 passes in 4/4 and is refused in
        // 3/4.
        if (!beat_tick.empty()) b.beat = static_cast<std::uint16_t>(field(beat_tick[0], beat_lo, m.beats, what + " beat"));
        if (beat_tick.size() > 1)
            b.tick = static_cast<std::uint16_t>(field(beat_tick[1], 0, beat_length(m.value) - 1, what + " tick"));
        return b;
    }
    // A position: the limits of the meter in force at its bar.
    BarBeatTick position() const { return in(meter_at_bar(static_cast<std::uint32_t>(bar < 1 ? 1 : bar))); }
};

// Checks what can be checked without a song: the number of fields, the bar against 999, and that
// beat and tick are numbers. A mistake there is reported before anything is loaded.
Triple triple(const std::string& s, long long bar_lo, long long beat_lo, const std::string& what) {
    const auto parts = split(s, ":");
    if (parts.size() > 3) bad(what + ": BAR[:BEAT[:TICK]] expected, not '" + s + "'");
    Triple t;
    t.what = what;
    t.bar = field(parts[0], bar_lo, 999, what + " bar");
    t.beat_lo = beat_lo;
    t.beat_tick.assign(parts.begin() + 1, parts.end());
    // Beats and ticks must be numbers whatever the meter.
    for (const std::string& p : t.beat_tick)
        if (!number(p)) bad(what + ": not a number: '" + p + "'");
    return t;
}

// Splits "A..B" in two, or "A-B" where dash is true. The search for a dash starts at the second
// character, so a leading minus is not taken for the separator. Either half may come back empty;
// the caller's number or key check refuses it.
std::pair<std::string, std::string> range_of(const std::string& s, const std::string& what, bool dash) {
    std::size_t at = s.find("..");
    std::size_t len = 2;
    if (at == std::string::npos && dash) {
        at = s.find('-', 1);
        len = 1;
    }
    if (at == std::string::npos) bad(what + ": A..B expected, not '" + s + "'");
    return {s.substr(0, at), s.substr(at + len)};
}

using Step = std::function<bool()>; // false: the command refused

// Turns the options into steps, checking each as it is read; nothing touches the song until
// run_edit runs the steps in order. Steps capture their values by copy, because filter and the
// parsed text change or vanish before they run.
struct Parser {
    std::vector<Step> steps;
    EventFilter filter; // as the dialog would hold it at this point

    void tracks(const std::string& v) {
        // The list keeps the order typed, and its first track becomes the current one: "5,1-3"
        // selects 1, 2, 3 and 5 and makes 5 current. It cannot be empty, since field refuses an
        // empty part.
        std::vector<int> list;
        if (v == "all") {
            for (int t = 0; t < NUM_TRACKS; ++t) list.push_back(t);
        } else {
            for (const std::string& part : split(v, ",")) {
                if (part.find('-') != std::string::npos || part.find("..") != std::string::npos) {
                    const auto [a, b] = range_of(part, "--tracks", true);
                    const long long lo = field(a, 1, 64, "--tracks"), hi = field(b, 1, 64, "--tracks");
                    if (hi < lo) bad("--tracks " + part + ": the range runs backwards");
                    for (long long t = lo; t <= hi; ++t) list.push_back(static_cast<int>(t - 1));
                } else {
                    list.push_back(static_cast<int>(field(part, 1, 64, "--tracks") - 1));
                }
            }
        }
        steps.push_back([list] {
            for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = 0;
            for (int t : list) track_records[t].selected = 1;
            current_track = list.front();
            return true;
        });
    }

    void bars(const std::string& v) {
        const auto [a, b] = range_of(v, "--bars", true);
        const long long lo = field(a, 1, 999, "--bars"), hi = field(b, 1, 999, "--bars");
        if (hi < lo) bad("--bars " + v + ": the range runs backwards");
        steps.push_back([lo, hi] {
            // Bar positions depend on the loaded song's meters, so they are worked out when the
            // step runs. The region ends one tick before the next bar: 2-4 runs from the start of
            // bar 2 to the tick before bar 5.
            add_region(bar_start(static_cast<std::uint32_t>(lo)), bar_start(static_cast<std::uint32_t>(hi + 1)) - 1);
            return true;
        });
    }

    void region(const std::string& v) {
        const auto [a, b] = range_of(v, "--region", false);
        const Triple from = triple(a, 1, 1, "--region from");
        // With "end", to stays a default Triple that is not used; the region gets REGION_OPEN_END.
        const bool open = b == "end";
        const Triple to = open ? Triple{} : triple(b, 1, 1, "--region to");
        steps.push_back([from, to, open] {
            const std::uint32_t start = bbt_to_ticks(from.position());
            add_region(start, open ? REGION_OPEN_END : bbt_to_ticks(to.position()));
            return true;
        });
    }

    void set_filter() {
        // The step gets a copy of the filter as it stands now, so a filter option acts on the
        // commands to its right and leaves those before it alone.
        const EventFilter f = filter;
        steps.push_back([f] {
            event_filter = f;
            return true;
        });
    }

    void filter_type(const std::string& v) {
        // The index becomes filter.type, so the order must follow the FILTER_ constants.
        static const char* names[] = {"all", "notes", "aftertouch", "keyaftertouch", "pitchbend", "program", "control", "sysex"};
        int type = -1;
        for (int i = 0; i < 8; ++i)
            if (v == names[i]) type = i;
        if (type < 0) bad("--filter: unknown type '" + v + "'");
        // What choosing the type and New leave in the dialog.
        filter = EventFilter{};
        filter.length_high = 65535;
        filter.type = static_cast<std::uint16_t>(type);
        if (type == FILTER_NOTES || type == FILTER_KEY_AFTER_TOUCH) filter.data1_high = 139;
        if (type == FILTER_NOTES) filter.data2_low = 1;
        if (type == FILTER_PITCH_BEND) {
            filter.data1_low = -8192;
            filter.data1_high = 8191;
        }
        set_filter();
    }

    // C = eq:V ne:V lt:V gt:V in:A..B out:A..B, values by `value`.
    template <typename Value>
    void condition(const std::string& v, const std::string& what, std::uint16_t& cond, Value&& value,
                   const std::function<void(long long, long long)>& store) {
        // value turns one operand into a number and store puts the result into the filter. The
        // parser's own filter is changed at once; the step added at the end gets the finished
        // copy.
        const std::size_t colon = v.find(':');
        if (colon == std::string::npos) bad(what + ": eq:V, ne:V, lt:V, gt:V, in:A..B or out:A..B expected");
        const std::string op = v.substr(0, colon), rest = v.substr(colon + 1);
        // The index is stored as the condition, so the order must follow the COND_ constants, with
        // in and out from COND_INSIDE up. The search skips the empty first entry, so ":5" is
        // refused.
        static const char* ops[] = {"", "eq", "ne", "lt", "gt", "in", "out"};
        int c = -1;
        for (int i = 1; i < 7; ++i)
            if (op == ops[i]) c = i;
        if (c < 0) bad(what + ": unknown condition '" + op + "'");
        long long lo, hi;
        if (c >= COND_INSIDE) {
            const auto [a, b] = range_of(rest, what, false);
            lo = value(a);
            hi = value(b);
        } else {
            lo = value(rest);
            // -1 marks that there is no second value; the store functions then leave the filter's
            // high limit as it was.
            hi = -1;
        }
        // Set before store runs, because the store function of data1 reads the condition.
        cond = static_cast<std::uint16_t>(c);
        store(lo, hi);
        set_filter();
    }

    void data1(const std::string& v) {
        const int t = filter.type;
        if (t == FILTER_ALL || t == FILTER_SYSEX) bad("--data1: the filter's type has no first value");
        auto value = [t](const std::string& s) -> long long {
            if (t == FILTER_NOTES || t == FILTER_KEY_AFTER_TOUCH) return key(s, 139, "--data1");
            if (t == FILTER_PITCH_BEND) return field(s, -8192, 8191, "--data1");
            return field(s, 0, 127, "--data1");
        };
        condition(v, "--data1", filter.data1_cond, value, [this](long long lo, long long hi) {
            filter.data1_low = static_cast<std::int16_t>(lo);
            // A pitch bend may really be -1, so the mark for no second value counts only under a
            // single-value condition: in:-100..-1 stores -1, eq:5 leaves the high limit alone.
            if (hi >= -8192 && !(hi == -1 && filter.data1_cond < COND_INSIDE)) filter.data1_high = static_cast<std::int16_t>(hi);
        });
    }

    void data2(const std::string& v) {
        const int t = filter.type;
        if (t != FILTER_NOTES && t != FILTER_KEY_AFTER_TOUCH && t != FILTER_CONTROL)
            bad("--data2: the filter's type has no second value");
        // Notes start at 1 here, as data2_low does when --filter notes is chosen.
        auto value = [t](const std::string& s) { return field(s, t == FILTER_NOTES ? 1 : 0, 127, "--data2"); };
        condition(v, "--data2", filter.data2_cond, value, [this](long long lo, long long hi) {
            filter.data2_low = static_cast<std::uint16_t>(lo);
            // No second value here can be negative, so hi >= 0 is enough to tell it from the mark;
            // the same holds for duration and channel.
            if (hi >= 0) filter.data2_high = static_cast<std::uint16_t>(hi);
        });
    }

    void duration(const std::string& v) {
        if (filter.type != FILTER_NOTES) bad("--duration: only notes have a duration");
        auto value = [](const std::string& s) { return field(s, 0, 65535, "--duration"); };
        condition(v, "--duration", filter.length_cond, value, [this](long long lo, long long hi) {
            filter.length_low = static_cast<std::uint16_t>(lo);
            if (hi >= 0) filter.length_high = static_cast<std::uint32_t>(hi);
        });
    }

    void channel(const std::string& v) {
        if (filter.type == FILTER_SYSEX) bad("--channel: sysex events have no channel");
        auto value = [](const std::string& s) { return field(s, 1, 16, "--channel"); };
        condition(v, "--channel", filter.channel_cond, value, [this](long long lo, long long hi) {
            filter.channel_low = static_cast<std::uint16_t>(lo);
            if (hi >= 0) filter.channel_high = static_cast<std::uint16_t>(hi);
        });
    }

    void beat(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() != 2) bad("--beat: FROM..TO,WINDOW expected");
        const auto [a, b] = range_of(parts[0], "--beat", false);
        // Taken as typed, as the dialog takes them.
        filter.beat_from = static_cast<std::int16_t>(field(a, -32768, 32767, "--beat"));
        filter.beat_to = static_cast<std::int16_t>(field(b, -32768, 32767, "--beat"));
        filter.beat_window = static_cast<std::int16_t>(field(parts[1], -32768, 32767, "--beat"));
        filter.beat_on = 1;
        set_filter();
    }

    // Adds a step for a command whose result of 0 means refusal; the step then reports it and
    // run_edit stops before saving. Only the pointer what is kept, so pass a string literal.
    void command(const char* what, std::function<int()> run) {
        steps.push_back([what, run] {
            if (run()) return true;
            print_error(std::string(what) + " refused; nothing written");
            return false;
        });
    }

    void paste(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() > 3) bad("--paste: AT[,REPEATS][,merge] expected");
        // Bar and beat may be 0 here; for bar 0, position() takes the meter at bar 1.
        const Triple at = triple(parts[0], 0, 0, "--paste at");
        long long repeats = 1;
        bool merge = false;
        // REPEATS and merge may come in either order; a part that is not "merge" must be a count.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "merge") merge = true;
            else repeats = field(parts[i], 1, 999, "--paste repeats");
        }
        command("--paste", [at, repeats, merge] {
            return edit_paste(bbt_to_ticks(at.position()), static_cast<std::uint32_t>(repeats), merge);
        });
    }

    void quantize(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() > 3) bad("--quantize: GRID[,STRENGTH][,coherent|on|duration] expected");
        // Grids are in ticks, with RESOLUTION as the length of a quarter: were it 120, 1/16 would
        // be 30 and 1/8t 40. 1/4t multiplies before it divides, giving 240 / 3 = 80.
        const long long r = RESOLUTION;
        const std::pair<const char*, long long> grids[] = {
            {"1/32", r / 8}, {"1/32t", r / 12}, {"1/16", r / 4}, {"1/16t", r / 6}, {"1/8", r / 2}, {"1/8t", r / 3},
            {"1/4", r}, {"1/4t", r * 2 / 3}, {"1/2", r * 2}, {"1/2t", r * 4 / 3}, {"1/1", r * 4}};
        long long grid = -1;
        for (const auto& [name, g] : grids)
            if (parts[0] == name) grid = g;
        if (grid < 0) grid = field(parts[0], 1, 999, "--quantize grid");
        long long strength = 100;
        int method = QUANTIZE_COHERENT;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "coherent") method = QUANTIZE_COHERENT;
            else if (parts[i] == "on") method = QUANTIZE_NOTE_ON;
            else if (parts[i] == "duration") method = QUANTIZE_DURATION;
            else strength = field(parts[i], 1, 100, "--quantize strength");
        }
        command("--quantize", [grid, method, strength] {
            return quantize_notes(static_cast<std::uint32_t>(grid), method, static_cast<int>(strength));
        });
    }

    void swing(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() > 2) bad("--swing: PCT[,half|quarter|eighth] expected");
        const long long pct = field(parts[0], 1, 250, "--swing");
        std::uint32_t beat = RESOLUTION;
        if (parts.size() == 2) {
            if (parts[1] == "half") beat = RESOLUTION * 2;
            else if (parts[1] == "eighth") beat = RESOLUTION / 2;
            else if (parts[1] != "quarter") bad("--swing: half, quarter or eighth, not '" + parts[1] + "'");
        }
        command("--swing", [pct, beat] { return swing_notes(static_cast<int>(pct), beat); });
    }

    void humanize(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() != 3) bad("--humanize: V,P,D expected");
        const int vel = static_cast<int>(field(parts[0], 0, 30, "--humanize velocity"));
        const int pos = static_cast<int>(field(parts[1], 0, 120, "--humanize position"));
        const int dur = static_cast<int>(field(parts[2], 0, 120, "--humanize duration"));
        command("--humanize", [vel, pos, dur] { return humanize_notes(vel, pos, dur); });
    }

    void slide(const std::string& v) {
        // The minus is taken off first, because the bar field accepts no negative number; it is
        // put back on the finished tick count.
        const bool reverse = !v.empty() && v[0] == '-';
        if (split(reverse ? v.substr(1) : v, ":").size() != 3) bad("--slide: [-]BARS:BEATS:TICKS expected");
        const Triple typed = triple(reverse ? v.substr(1) : v, 0, 0, "--slide");
        command("--slide", [typed, reverse] {
            // A length in the meter at the first marked region's start, its
            // beats and ticks limited by that meter.
            const Meter m = meter_at_bar(ticks_to_bbt(first_region_start()).bar);
            const BarBeatTick amount = typed.in(m);
            // In 4/4 with 120 ticks to the beat, 1:2:10 is 480 + 240 + 10 = 730. The sum is signed
            // 64-bit so that it can be negated for a slide backwards.
            const std::int64_t ticks = std::int64_t{amount.bar} * bar_length(m) +
                                       std::int64_t{amount.beat} * beat_length(m.value) + amount.tick;
            return slide_events(reverse ? -ticks : ticks);
        });
    }

    void length(const std::string& v) {
        const auto parts = split(v, ",");
        if (parts.size() != 2) bad("--length: TIME,DUR expected");
        const int t = static_cast<int>(field(parts[0], 0, 999, "--length time"));
        const int d = static_cast<int>(field(parts[1], 0, 999, "--length duration"));
        // Time is typed first, but scale_lengths takes the duration first.
        command("--length", [t, d] { return scale_lengths(d, t); });
    }

    void remap(const std::string& v) {
        const auto parts = split(v, ":");
        if (parts.size() != 2) bad("--remap: SRC:DST expected");
        // A controller number stays 0 for aftertouch and bend: cc7:bend gives {7, 0}. Each entry
        // of kinds is set, or bad leaves the function.
        int kinds[2], ccs[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string& p = parts[static_cast<std::size_t>(i)];
            if (p == "aftertouch") kinds[i] = REMAP_AFTER_TOUCH;
            else if (p == "bend") kinds[i] = REMAP_PITCH_BEND;
            else if (p.rfind("cc", 0) == 0) {
                kinds[i] = REMAP_CONTROLLER;
                ccs[i] = static_cast<int>(field(p.substr(2), 0, 119, "--remap controller"));
            } else {
                bad("--remap: ccN, aftertouch or bend, not '" + p + "'");
            }
        }
        command("--remap", [kinds, ccs] { return remap_events(kinds[0], kinds[1], ccs[0], ccs[1]); });
    }

    void map_pitches(const std::string& v) {
        const auto parts = split(v, ":");
        if (parts.size() != 2) bad("--map-pitches: FL..FH:TL..TH expected");
        // No single dash as separator, because key names such as C-1 contain one.
        const auto [a, b] = range_of(parts[0], "--map-pitches", false);
        const auto [c, d] = range_of(parts[1], "--map-pitches", false);
        const int fl = static_cast<int>(key(a, 127, "--map-pitches")), fh = static_cast<int>(key(b, 127, "--map-pitches"));
        const int tl = static_cast<int>(key(c, 127, "--map-pitches")), th = static_cast<int>(key(d, 127, "--map-pitches"));
        // quavero:: is needed, since the member function of the same name hides the free one.
        command("--map-pitches", [fl, fh, tl, th] { return quavero::map_pitches(fl, fh, tl, th); });
    }

    // Names come from parse_args, which has refused those not in its option table. An option
    // listed in edit_options but given no branch here would be accepted and do nothing; run_edit
    // takes out setup and seed beforehand.
    void add(const std::string& name, const std::string& v) {
        if (name == "tracks") tracks(v);
        else if (name == "bars") bars(v);
        else if (name == "region") region(v);
        else if (name == "mark-all") steps.push_back([] { clear_regions(); return true; });
        else if (name == "filter") filter_type(v);
        else if (name == "data1") data1(v);
        else if (name == "data2") data2(v);
        else if (name == "duration") duration(v);
        else if (name == "channel") channel(v);
        else if (name == "beat") beat(v);
        else if (name == "copy") steps.push_back([] { return edit_copy() != 0; });
        else if (name == "cut") command("--cut", edit_cut);
        else if (name == "clear") command("--clear", edit_clear);
        else if (name == "delete") command("--delete", edit_delete);
        else if (name == "paste") paste(v);
        else if (name == "quantize") quantize(v);
        else if (name == "swing") swing(v);
        else if (name == "humanize") humanize(v);
        else if (name == "slide") slide(v);
        else if (name == "length") length(v);
        else if (name == "rechannel") {
            // Typed 1 to 16, passed on as 0 to 15.
            const int ch = static_cast<int>(field(v, 1, 16, "--rechannel"));
            command("--rechannel", [ch] { return rechannel_events(ch - 1); });
        } else if (name == "retrograde") command("--retrograde", retrograde_notes);
        else if (name == "transpose") {
            const int n = static_cast<int>(field(v, -127, 127, "--transpose"));
            command("--transpose", [n] { return transpose_by(n); });
        } else if (name == "set-pitch") {
            const int k = static_cast<int>(key(v, 127, "--set-pitch"));
            command("--set-pitch", [k] { return set_pitch(k); });
        } else if (name == "map-pitches") map_pitches(v);
        else if (name == "remap") remap(v);
        else if (name == "undo") {
            steps.push_back([] {
                if (undo_last()) return true;
                print_error("--undo: nothing to undo; nothing written");
                return false;
            });
        }
    }
};

} // namespace

std::vector<OptionDef> edit_options() {
    return {{"setup", true},     {"seed", true},      {"tracks", true},     {"bars", true},       {"region", true},
            {"mark-all", false}, {"filter", true},    {"data1", true},      {"data2", true},      {"duration", true},
            {"channel", true},   {"beat", true},      {"copy", false},      {"cut", false},       {"clear", false},
            {"delete", false},   {"paste", true},     {"quantize", true},   {"swing", true},      {"humanize", true},
            {"slide", true},     {"length", true},    {"rechannel", true},  {"retrograde", false}, {"transpose", true},
            {"set-pitch", true}, {"map-pitches", true}, {"remap", true},    {"undo", false}};
}

// Works in three stages: read all options into steps, load the song and set the starting state,
// then run the steps and save. A usage error found while reading costs no loading, and a step that
// fails or throws returns before save_output, so the output is not written.
int run_edit(const Args& args) {
    Parser p;
    std::uint32_t seed = 1;
    try {
        // ordered, not the options map: the map sorts by name and keeps only the last of a
        // repeated option, while steps need the typed order and every repeat.
        for (const auto& [name, value] : args.ordered) {
            if (name == "setup") continue;
            if (name == "seed") {
                // The limit is the largest 32-bit value. The seed holds for the whole run wherever
                // it stands among the steps, and the last one given wins.
                seed = static_cast<std::uint32_t>(field(value, 0, 0xFFFFFFFFLL, "--seed"));
                continue;
            }
            p.add(name, value);
        }
        if (p.steps.empty()) bad("edit: at least one STEP expected");
    } catch (const BadUsage& e) {
        print_error(e.text);
        return EXIT_USAGE;
    }
    if (!start_session(args)) return EXIT_FAILED;
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    // The edit starts as a musician's would: every track selected, nothing
    // marked, the filter letting everything through. The selection is the
    // edit's working state: the file keeps the one it had.
    std::uint8_t loaded_selection[NUM_TRACKS];
    for (int t = 0; t < NUM_TRACKS; ++t) {
        loaded_selection[t] = track_records[t].selected;
        track_records[t].selected = 1;
    }
    clear_regions();
    event_filter = EventFilter{};
    humanize_seed(seed);
    try {
        for (const Step& s : p.steps)
            if (!s()) {
                undo_close();
                return EXIT_FAILED;
            }
    } catch (const BadUsage& e) {
        // A field whose limits come from the song (beats and ticks).
        print_error(e.text);
        undo_close();
        clipboard_clear();
        return EXIT_USAGE;
    }
    // Must come before save_output, or the file would get the selection the steps left behind.
    for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = loaded_selection[t];
    const bool ok = save_output(args.positional[1]);
    clipboard_clear();
    undo_close();
    return ok ? EXIT_OK : EXIT_FAILED;
}

} // namespace quavero::cli
