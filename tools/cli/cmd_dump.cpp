// quavero-cli dump FILE [--json]: the whole song as it stands in memory.
#include <cstdio>
#include <string>

#include "conductor/conductor.h"
#include "files/song_state.h"
#include "store/bookmarks.h"
#include "store/song_header.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

// Bytes from anywhere as a JSON string: valid UTF-8 kept, any other byte
// taken as the Latin-1 character of the same value.
void json_string(std::string& o, const char* s, std::size_t n) {
    o += '"';
    std::size_t i = 0;
    // Two UTF-8 bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9. Smaller values do not get here,
    // since the ASCII branch takes them.
    auto latin1 = [&](unsigned char c) {
        o += static_cast<char>(0xC0 | (c >> 6));
        o += static_cast<char>(0x80 | (c & 0x3F));
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                o += '\\';
                o += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                o += buf;
            } else {
                o += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Length and lowest value of a well-formed sequence from its lead byte.
        std::size_t len = 0;
        std::uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        // A lead byte too close to the end of the input fails here, before any byte past n is
        // read. A length of 0 means the byte cannot start a sequence, as with a lone 0x80.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            // Each following byte adds six bits: 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Continuation bytes alone do not make it valid: 0xC0 0x80 decodes to 0, below the
        // two-byte minimum of 0x80, and surrogates and values over 0x10FFFF are refused too.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            o.append(s + i, len);
            i += len;
        } else {
            // Only the one byte is consumed, so the bytes after it are tried afresh: 0xE9 0x41
            // comes out as U+00E9 and "A".
            latin1(c);
            ++i;
        }
    }
    o += '"';
}

// Writes one "name": number pair. The comma follows the pair, so the last field of an object must
// pass false, or the JSON would hold a stray comma.
void field(std::string& o, const char* name, long long v, bool comma = true) {
    o += '"';
    o += name;
    o += "\": ";
    o += std::to_string(v);
    if (comma) o += ", ";
}

// Two lowercase digits to a byte, high half first, so 0x0F gives 0f and the text is twice as long
// as the data.
std::string hex(const std::vector<std::uint8_t>& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(d.size() * 2);
    for (auto b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Length of a text held in a fixed-size field: stops at the first zero byte or at max, so a name
// that fills its field without a terminator is not read past its end.
std::size_t text_len(const char* s, std::size_t max) {
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// One event alone does not count, because the dumps leave out a track's last entry and such a
// track would have no events to show.
bool listed(int t) { return patinfo[t].num_events > 1; }

// Every header field but the reserved bytes, by name.
template <typename F> void header_fields(F&& f) {
    // Both dumps go through this list, so a field added here appears in the JSON and in the text.
    // f is called with a name and a number, in the order given.
    const SongHeader& h = song_header;
    f("tempo", h.tempo); f("tempo_min", h.tempo_min); f("tempo_max", h.tempo_max);
    f("meter_beats", h.meter_beats); f("meter_beat_len", h.meter_beat_len);
    f("leadin_beats", h.leadin_beats); f("leadin_record", h.leadin_record); f("leadin_play", h.leadin_play);
    f("auto_rewind", h.auto_rewind); f("start_enabled", h.start_enabled); f("stop_enabled", h.stop_enabled);
    f("start_time", h.start_time); f("stop_time", h.stop_time);
    f("metro_record", h.metro_record); f("metro_play", h.metro_play); f("metro_accent", h.metro_accent);
    f("metro_output", h.metro_output); f("overdub", h.overdub); f("midi_echo", h.midi_echo);
    f("resolution", h.resolution); f("key_signature", h.key_signature);
    f("chase_controllers", h.chase_controllers); f("zero_controllers", h.zero_controllers);
    f("send_programs", h.send_programs); f("send_volume", h.send_volume); f("send_pan", h.send_pan);
    f("punch_enabled", h.punch_enabled); f("punch_in", h.punch_in); f("punch_out", h.punch_out);
    f("record_tempo", h.record_tempo); f("follow_track", h.follow_track);
}

std::string dump_json() {
    std::string o;
    o.reserve(1 << 20);
    o += "{\"header\": {";
    header_fields([&](const char* n, long long v) { field(o, n, v); });
    o += "\"chan_filter\": [";
    for (int i = 0; i < 16; ++i) o += std::to_string(song_header.chan_filter[i]) + (i < 15 ? ", " : "");
    o += "]},\n\"instrument_file\": ";
    json_string(o, instrument_file, text_len(instrument_file, INSTRUMENT_NAME_LEN));
    o += ",\n\"tracks\": [";
    bool first_track = true;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!listed(t)) continue;
        const TrackRecord& r = track_records[t];
        o += first_track ? "\n" : ",\n";
        first_track = false;
        o += "{";
        // Numbers count from 1 and keep the track's place in the table, so skipped tracks leave
        // gaps.
        field(o, "number", t + 1);
        o += "\"name\": ";
        json_string(o, r.name, text_len(r.name, TRACK_NAME_LEN));
        o += ", \"instrument\": ";
        json_string(o, r.instrument, text_len(r.instrument, TRACK_NAME_LEN));
        o += ", ";
        field(o, "channel", r.channel); field(o, "port", r.port); field(o, "play_status", r.play_status);
        field(o, "patch", r.patch); field(o, "bank", r.bank); field(o, "volume", r.volume);
        field(o, "pan", r.pan); field(o, "pitch", r.pitch); field(o, "mode", r.mode);
        field(o, "selected", r.selected); field(o, "bank_macro", r.bank_macro);
        o += "\"links\": [";
        // The first zero link ends the list; links after it are not written.
        for (int i = 0; i < NUM_LINKS && r.link(i) != 0; ++i) o += (i ? ", " : "") + std::to_string(r.link(i));
        o += "], ";
        field(o, "end", track_last(t)->time);
        o += "\"events\": [";
        // Stops one short of num_events, leaving out the track's last entry: a count of 5 gives 4
        // events.
        for (std::uint32_t i = 0; i + 1 < patinfo[t].num_events; ++i) {
            const Event& e = patinfo[t].begaddr[i];
            o += i ? ",\n  {" : "\n  {";
            field(o, "time", e.time);
            o += "\"pos\": \"" + format_position(e.time) + "\", ";
            field(o, "status", e.status);
            // A sysex event shows 0 in place of its first two data values; its content is looked
            // up through its handle and added as hex below.
            field(o, "data1", is_sysex(e) ? 0 : e.data1);
            field(o, "data2", is_sysex(e) ? 0 : e.data2);
            // The comma depends on what follows: only a sysex event has one more member.
            field(o, "data3", e.data3, is_sysex(e));
            if (is_sysex(e)) o += "\"sysex\": \"" + hex(sysex_bytes(sysex_handle_of(e))) + "\"";
            o += "}";
        }
        o += "]}";
    }
    o += "],\n\"conductor\": [";
    for (int i = 0; i < cond_count; ++i) {
        const CondEvent& c = cond_table()[i];
        o += i ? ",\n  {" : "\n  {";
        field(o, "type", c.type); field(o, "time", c.time); field(o, "value", c.value, false);
        o += "}";
    }
    o += "],\n\"meters\": [";
    for (int i = 0; i < meter_count; ++i) {
        o += i ? ", {" : "{";
        field(o, "bar", meter_map[i].bar); field(o, "beats", meter_map[i].beats);
        field(o, "value", meter_map[i].value, false);
        o += "}";
    }
    o += "],\n\"bookmarks\": [";
    for (int i = 0; i < bookmark_count; ++i) {
        o += i ? ", {\"name\": " : "{\"name\": ";
        json_string(o, bookmarks[i].name, text_len(bookmarks[i].name, BOOKMARK_NAME_LEN));
        o += ", ";
        field(o, "time", bookmarks[i].time, false);
        o += "}";
    }
    o += "]}\n";
    return o;
}

std::string dump_text() {
    std::string o;
    char line[256];
    o += "Header\n";
    header_fields([&](const char* n, long long v) {
        std::snprintf(line, sizeof line, "  %-18s %lld\n", n, v);
        o += line;
    });
    // Padded by hand to the 18-character name column that the header_fields lines use.
    o += "  chan_filter       ";
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an
    // overlapping copy (-Wrestrict).
    for (auto f : song_header.chan_filter) {
        o += ' ';
        o += std::to_string(f);
    }
    o += "\n  instrument_file    ";
    o.append(instrument_file, text_len(instrument_file, INSTRUMENT_NAME_LEN));
    o += '\n';
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!listed(t)) continue;
        const TrackRecord& r = track_records[t];
        // %.20s reads no more than 20 bytes of a name, so one that fills 20 bytes needs no
        // terminator.
        std::snprintf(line, sizeof line,
                      "Track %d \"%.20s\" instrument \"%.20s\" channel %d port %d play_status %d patch %d bank %d "
                      "volume %d pan %d pitch %d mode %d selected %d bank_macro %d end %u\n",
                      t + 1, r.name, r.instrument, r.channel, r.port, r.play_status, r.patch, r.bank, r.volume,
                      r.pan, r.pitch, r.mode, r.selected, r.bank_macro, track_last(t)->time);
        o += line;
        o += "  links";
        for (int i = 0; i < NUM_LINKS && r.link(i) != 0; ++i) {
            o += ' ';
            o += std::to_string(r.link(i));
        }
        o += "\n";
        for (std::uint32_t i = 0; i + 1 < patinfo[t].num_events; ++i) {
            const Event& e = patinfo[t].begaddr[i];
            // The status is in hex here but a decimal number in the JSON, as is the conductor type
            // further down.
            std::snprintf(line, sizeof line, "  %s %10u  %02X %3d %3d %3d", format_position(e.time).c_str(), e.time,
                          e.status, is_sysex(e) ? 0 : e.data1, is_sysex(e) ? 0 : e.data2, e.data3);
            o += line;
            if (is_sysex(e)) o += "  sysex " + hex(sysex_bytes(sysex_handle_of(e)));
            o += "\n";
        }
    }
    o += "Conductor\n";
    for (int i = 0; i < cond_count; ++i) {
        const CondEvent& c = cond_table()[i];
        std::snprintf(line, sizeof line, "  %02X %10u %5u\n", c.type, c.time, c.value);
        o += line;
    }
    o += "Meters\n";
    for (int i = 0; i < meter_count; ++i) {
        std::snprintf(line, sizeof line, "  bar %u %u/%u\n", meter_map[i].bar, meter_map[i].beats, meter_map[i].value);
        o += line;
    }
    o += "Bookmarks\n";
    for (int i = 0; i < bookmark_count; ++i) {
        std::snprintf(line, sizeof line, "  \"%.20s\" %u\n", bookmarks[i].name, bookmarks[i].time);
        o += line;
    }
    return o;
}

} // namespace

int run_dump(const Args& args) {
    if (!start_session(args)) return EXIT_FAILED;
    if (!load_input(args.positional[0])) return EXIT_FAILED;
    // The dump is built in full before any of it is written, so a song that fails to load puts
    // none of it on standard output.
    const std::string out = args.has("json") ? dump_json() : dump_text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushing here lets an error on buffered output still turn into a failing exit code.
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
}

} // namespace quavero::cli
