#include <algorithm>
#include <cmath>
#include <cstring>

#include "conductor/conductor.h"
#include "files/file_io.h"
#include "files/smf.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

// Reads a variable-length quantity of at most 4 bytes.
inline bool read_vlq(const std::uint8_t* p, std::size_t n, std::size_t& pos, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= n) return false;
        const std::uint8_t b = p[pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    return false;
}

// Data bytes of the system common messages; real-time bytes have none.
inline int common_data_bytes(std::uint8_t status) {
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

// Walks one track chunk, checking its structure, and hands every message to
// the visitor with its time already scaled to the song's resolution. False
// for a damaged chunk. System common and real-time bytes, which have no place
// in a file's track data, are skipped with their data bytes.
template <typename Visitor>
bool walk_chunk(const std::uint8_t* p, std::size_t n, double scale, Visitor& v) {
    std::size_t pos = 0;
    std::uint64_t time = 0;
    std::uint8_t running = 0;
    bool ended = false;
    const bool unscaled = scale == 1.0;
    while (pos < n) {
        if (ended) return false; // the end of track must be the chunk's last event
        std::uint32_t delta;
        if (!read_vlq(p, n, pos, delta)) return false;
        time += delta;
        std::uint32_t t;
        if (unscaled) {
            if (time > 0xFFFFFFFFull) return false;
            t = static_cast<std::uint32_t>(time);
        } else {
            const double s = static_cast<double>(time) * scale + 0.5;
            if (s >= 4294967296.0) return false;
            t = static_cast<std::uint32_t>(s);
        }
        if (pos >= n) return false;
        std::uint8_t status = p[pos];
        if (status < 0x80) {
            if (running == 0) return false; // a data byte before any status
            status = running;
        } else {
            ++pos;
        }
        if (status < 0xF0) {
            running = status;
            const bool one = (status & 0xE0) == 0xC0;
            if (pos + (one ? 1 : 2) > n) return false;
            const std::uint8_t d1 = p[pos];
            const std::uint8_t d2 = one ? 0 : p[pos + 1];
            if ((d1 | d2) & 0x80) return false; // a status byte where data belongs
            pos += one ? 1 : 2;
            if (!v.channel(t, status, d1, d2)) return false;
        } else if (status == 0xF0 || status == 0xF7) {
            std::uint32_t len;
            if (!read_vlq(p, n, pos, len) || len > n - pos) return false;
            if (!v.sysex(t, p + pos, len)) return false;
            pos += len;
        } else if (status == 0xFF) {
            if (pos >= n) return false;
            const std::uint8_t type = p[pos++];
            std::uint32_t len;
            if (!read_vlq(p, n, pos, len) || len > n - pos) return false;
            if (type == 0x2F) ended = true;
            else v.meta(t, type, p + pos, len);
            pos += len;
        } else {
            const int nd = common_data_bytes(status);
            if (pos + static_cast<std::size_t>(nd) > n) return false;
            for (int i = 0; i < nd; ++i)
                if (p[pos + static_cast<std::size_t>(i)] & 0x80) return false;
            pos += static_cast<std::size_t>(nd);
        }
    }
    return ended;
}

struct Conductor {
    std::uint32_t t;
    std::uint8_t type; // 0x51 or 0x58
    std::uint32_t a, b;
};

struct Counter {
    std::uint32_t count = 0;
    std::vector<Conductor>* cond = nullptr; // the tempo chunk: collect here, store nothing
    // One place is kept for the end marker.
    bool channel(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) { return counted(); }
    bool sysex(std::uint32_t, const std::uint8_t*, std::uint32_t) { return counted(); }
    // The first chunk is only looked at here; it is counted again when it is stored.
    bool counted() { return ++count < MAX_EVENTS || cond; }
    void meta(std::uint32_t t, std::uint8_t type, const std::uint8_t* d, std::uint32_t len);
};

void collect_conductor(std::vector<Conductor>& out, std::uint32_t t, std::uint8_t type,
                       const std::uint8_t* d, std::uint32_t len) {
    if (type == 0x51 && len >= 3) out.push_back({t, type, std::uint32_t(d[0] << 16 | d[1] << 8 | d[2]), 0});
    if (type == 0x58 && len >= 2) out.push_back({t, type, d[0], d[1]});
}

void Counter::meta(std::uint32_t t, std::uint8_t type, const std::uint8_t* d, std::uint32_t len) {
    if (cond) collect_conductor(*cond, t, type, d, len);
}

// Counts the channel and sysex events of a chunk that is not read.
struct LeftOutCounter {
    std::uint64_t count = 0;
    bool channel(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) { return ++count, true; }
    bool sysex(std::uint32_t, const std::uint8_t*, std::uint32_t) { return ++count, true; }
    void meta(std::uint32_t, std::uint8_t, const std::uint8_t*, std::uint32_t) {}
};

struct Storer {
    Event* ev;
    std::uint32_t k = 0;
    int trk;
    std::vector<Conductor>& cond;
    // The first chunk of a format 1 file, stored after the others: its
    // conductor events were collected when it was counted, and only its name
    // goes to the track.
    bool tempo_chunk = false;
    bool out_of_memory = false;
    bool channel(std::uint32_t t, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        ev[k++] = Event{s, t, d1, d2, 0};
        return true;
    }
    bool sysex(std::uint32_t t, const std::uint8_t* d, std::uint32_t len) {
        bool ok = true;
        const std::uint16_t h = sysex_from_bytes(d, len, ok);
        if (!ok) {
            out_of_memory = true;
            return false;
        }
        Event e{SYSEX, t, 0, 0, 0};
        set_sysex_handle(e, h);
        ev[k++] = e;
        return true;
    }
    void meta(std::uint32_t t, std::uint8_t type, const std::uint8_t* d, std::uint32_t len) {
        TrackRecord& r = track_records[trk];
        if (tempo_chunk && type != 0x03) return;
        if (type == 0x03 || type == 0x04) {
            char text[TRACK_NAME_LEN] = {};
            std::memcpy(text, d, std::min<std::uint32_t>(len, TRACK_NAME_LEN - 1));
            copy_fixed_text(type == 0x03 ? r.name : r.instrument, text, TRACK_NAME_LEN);
        } else if (type == 0x20 && len >= 1 && d[0] < 16) {
            r.channel = static_cast<std::uint8_t>(d[0] + 1);
        } else {
            collect_conductor(cond, t, type, d, len);
        }
    }
};

// Tempo points and meters of the file, in time order; at one tick the later
// event of the file wins.
void apply_conductor(std::vector<Conductor>& cond, const SmfImportOptions& o) {
    std::stable_sort(cond.begin(), cond.end(), [](const Conductor& x, const Conductor& y) { return x.t < y.t; });
    bool bar_defined_shown = false;
    bool changed = false;
    ConductorBatch batch;
    for (const Conductor& c : cond) {
        if (c.type == 0x51) {
            if (!o.keep_tempo || c.a == 0) continue; // no tempo in 0 microseconds
            const std::uint32_t bpm = std::min<std::uint32_t>(tempo_from_microseconds(c.a), 0xFFFF);
            const auto tempo = static_cast<std::uint16_t>(bpm);
            if (c.t == 0) {
                cond_set_initial_tempo(tempo);
                set_tempo(tempo);
                continue;
            }
            // The tempo steps at t: the tempo in effect before it holds to t - 1.
            const std::uint16_t before = tempo_at(c.t - 1);
            CondEvent* table = cond_table();
            auto put = [&](std::uint32_t t, std::uint16_t v) {
                for (int i = 0; i < cond_count && table[i].type != COND_END && table[i].time <= t; ++i)
                    if (table[i].time == t && table[i].type == COND_TEMPO) {
                        table[i].value = v;
                        return;
                    }
                cond_insert(t, COND_TEMPO, v);
            };
            put(c.t - 1, before);
            put(c.t, tempo);
            changed = true;
        } else {
            if (!o.keep_meter || c.b > 5 || !valid_beats(c.a)) continue;
            const auto beats = static_cast<std::uint16_t>(c.a);
            const auto value = static_cast<std::uint16_t>(1u << c.b);
            const std::uint32_t bar = ticks_to_bbt(c.t).bar;
            if (bar == 1) {
                set_first_meter(beats, value);
                meter_map_reset_first(beats, value);
                continue;
            }
            if (bar > 0xFFFF) continue;
            int at = 0;
            while (at < meter_count && meter_map[at].bar < bar) ++at;
            if (at < meter_count && meter_map[at].bar == bar) {
                const MeterRec& m = meter_map[at];
                // A file that repeats its time signature in every track is not an error.
                if ((m.beats != beats || m.value != value) && !bar_defined_shown) {
                    show_message(S_BAR_DEFINED);
                    bar_defined_shown = true;
                }
                continue;
            }
            if (meter_count >= METER_MAX) continue;
            const std::uint32_t start = bar_start(bar);
            cond_insert(start, COND_METER, beats);
            cond_insert(start, COND_BEAT, beat_length(value));
            std::memmove(meter_map + at + 1, meter_map + at, sizeof(MeterRec) * static_cast<std::size_t>(meter_count - at));
            meter_map[at] = MeterRec{static_cast<std::uint16_t>(bar), beats, value};
            ++meter_count;
        }
    }
    if (changed) cond_publish();
}

const std::uint8_t* find_header(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t tag[4] = {'M', 'T', 'h', 'd'};
    const std::uint8_t* end = data + size;
    const std::uint8_t* hit = std::search(data, end, tag, tag + 4);
    return hit == end ? nullptr : hit;
}

} // namespace

int read_smf_bytes(const std::uint8_t* data, std::size_t size, const SmfImportOptions& o) {
    const std::uint8_t* h = find_header(data, size);
    if (!h) {
        show_message(S_NOT_MIDI_FILE);
        return 0;
    }
    ByteReader in(h + 4, static_cast<std::size_t>(data + size - h - 4));
    const std::uint32_t hlen = in.u32be();
    const std::uint16_t format = in.u16be();
    const std::uint16_t ntrks = in.u16be();
    const std::uint16_t division = in.u16be();
    if (!in.ok() || hlen < 6 || division == 0 || !in.take(hlen - 6)) {
        show_message(S_NOT_MIDI_FILE);
        return 0;
    }
    // Checked before anything is cleared: a file we cannot read costs nothing.
    if (division & 0x8000) {
        show_message(S_SMPTE_NOT_SUPPORTED);
        return 0;
    }
    if (format > 1) {
        show_message(S_UNSUPPORTED_MIDI_FORMAT);
        return 0;
    }
    if (!o.merge) new_song();
    int first = 0;
    while (first < NUM_TRACKS && !track_records[first].selected) ++first;
    if (first == NUM_TRACKS) first = 0;
    const double scale = static_cast<double>(song_header.resolution) / division;

    std::vector<Conductor> cond;
    std::vector<int> received;
    int result = 1;
    int left_out_chunks = 0;
    std::uint64_t left_out_events = 0;
    auto leave_out = [&](const std::uint8_t* chunk, std::uint32_t len) {
        LeftOutCounter c;
        walk_chunk(chunk, len, scale, c); // a damaged chunk counts as far as it reads
        ++left_out_chunks;
        left_out_events += c.count;
    };
    // Reads one chunk into track dest; false ends the import (message shown).
    auto store_chunk = [&](const std::uint8_t* chunk, std::uint32_t len, int dest, bool tempo_chunk) {
        Counter counter;
        if (!walk_chunk(chunk, len, scale, counter)) {
            show_message(counter.count >= MAX_EVENTS ? S_TOO_MANY_EVENTS : S_NOT_MIDI_FILE);
            return false;
        }
        EventArray a = alloc_events(counter.count + 1);
        clear_track(dest);
        // The links a loaded song gives a track with none, so that saving
        // and loading the imported song changes nothing.
        track_records[dest].set_link(0, static_cast<std::uint16_t>(dest + 1));
        if (!a) {
            show_out_of_memory();
            return false;
        }
        received.push_back(dest);
        Storer store{a.data.get(), 0, dest, cond, tempo_chunk};
        if (!walk_chunk(chunk, len, scale, store)) {
            // Only memory can fail here: the structure was checked.
            for (std::uint32_t j = 0; j < store.k; ++j)
                if (is_sysex(a.data[j])) free_sysex(sysex_handle_of(a.data[j]));
            show_out_of_memory();
            return false;
        }
        const std::uint32_t end_time = store.k ? a.data[store.k - 1].time : 0;
        a.data[store.k] = Event{DATA_END, end_time, 0, 0, 0};
        install_track_array(dest, std::move(a), store.k + 1, true);
        return true;
    };

    // The first chunk of a format 1 file holds the conductor, but real files
    // put notes, controllers and resets there too: those go to the first
    // track after the ones the other chunks fill.
    const std::uint8_t* tempo_chunk = nullptr;
    std::uint32_t tempo_chunk_len = 0;
    std::uint32_t tempo_chunk_events = 0;
    int chunks_after_first = 0;
    for (int i = 0; i < ntrks; ++i) {
        const std::uint8_t* type = in.take(4);
        const std::uint32_t len = in.u32be();
        const std::uint8_t* chunk = in.take(len);
        // Past the last track only counting goes on: a damaged rest ends it
        // without failing what was read.
        const bool counting_only = left_out_chunks > 0;
        if (!chunk) {
            if (counting_only) break;
            show_message(S_NOT_MIDI_FILE);
            result = 0;
            break;
        }
        if (std::memcmp(type, "MTrk", 4) != 0) {
            if (type[0] == 'M') {
                if (counting_only) break;
                show_message(S_NOT_MIDI_FILE);
                result = 0;
                break;
            }
            --i; // not a track chunk: skipped, and it takes no track's place
            continue;
        }
        const int k = format == 0 ? i + 1 : i;
        if (k == 0) {
            Counter c;
            c.cond = &cond;
            if (!walk_chunk(chunk, len, scale, c)) {
                show_message(S_NOT_MIDI_FILE);
                result = 0;
                break;
            }
            tempo_chunk = chunk;
            tempo_chunk_len = len;
            tempo_chunk_events = c.count;
            continue;
        }
        ++chunks_after_first;
        const int dest = first + k - 1;
        if (dest >= NUM_TRACKS) {
            leave_out(chunk, len);
            continue;
        }
        if (!store_chunk(chunk, len, dest, false)) {
            result = 0;
            break;
        }
    }
    if (result == 1 && tempo_chunk && tempo_chunk_events > 0) {
        const int dest = first + chunks_after_first;
        if (dest >= NUM_TRACKS) {
            leave_out(tempo_chunk, tempo_chunk_len);
        } else if (!store_chunk(tempo_chunk, tempo_chunk_len, dest, true)) {
            result = 0;
        }
    }
    if (left_out_chunks > 0)
        show_message_text(S_EXTRA_TRACKS_LEFT_OUT,
                          format_text(load_string(S_EXTRA_TRACKS_LEFT_OUT), left_out_chunks,
                                      static_cast<unsigned long>(left_out_events)));
    apply_conductor(cond, o);
    for (int t : received) fix_track_end(t);
    notify_song_changed(SongChange{});
    if (result == 1) {
        if (song_hooks.cue_start) song_hooks.cue_start();
        if (song_hooks.apply_key_signature) song_hooks.apply_key_signature(song_header.key_signature);
        if (!o.merge && song_hooks.track_sheet_top) song_hooks.track_sheet_top();
    }
    return result;
}

int read_smf(const std::string& path, const SmfImportOptions& o) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, SMF_FILE_LIMIT)) {
        show_message(S_CANT_OPEN_FILE);
        return 0;
    }
    return read_smf_bytes(bytes.data(), bytes.size(), o);
}

static bool has_extension(const std::string& name, std::initializer_list<const char*> exts) {
    const std::string e = lower_extension(name);
    for (const char* x : exts)
        if (e == x) return true;
    return false;
}

bool is_midi_name_for_open(const std::string& name) { return has_extension(name, {"mid", "midi", "kar", "rmi"}); }
bool is_midi_name_for_save(const std::string& name) { return has_extension(name, {"mid", "midi"}); }

bool looks_like_midi(const std::uint8_t* d, std::size_t n) {
    return n >= 4 && (std::memcmp(d, "MThd", 4) == 0 || std::memcmp(d, "RIFF", 4) == 0);
}

} // namespace quavero
