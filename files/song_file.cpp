/*
 * Converts a whole song between the live store and one flat byte image. Loading parses the image
 * into a LoadedSong and checks it there, and only a complete, accepted result is handed to the
 * store by install(); a rejected one leaves a new, empty song. Saving gathers the store's tables
 * into a byte vector that is then written in one go. The layout has no section tags, so
 * parse_song() and serialize_song() must go through the same sections in the same order with the
 * same sizes.
 */
#include "files/song_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/file_io.h"
#include "files/old_song.h"
#include "files/song_checks.h"
#include "files/song_state.h"
#include "files/track_data.h"
#include "resources/strings.h"
#include "store/bookmarks.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

constexpr std::uint8_t MAGIC[2] = {'W', 'Q'};

// The record as the file holds it: unused slot bytes written as 0, and the
// bytes after a name's NUL as well.
TrackRecord file_record(const TrackRecord& r) {
    // Works on a copy, so saving leaves the live record as it is.
    TrackRecord f = r;
    f.pad1 = f.pad3 = f.pad5 = f.pad7 = f.pad9 = f.pad11 = f.pad13 = f.pad17 = f.pad19 = 0;
    copy_fixed_text(f.name, r.name, TRACK_NAME_LEN);
    copy_fixed_text(f.instrument, r.instrument, TRACK_NAME_LEN);
    return f;
}

// Invalid and OutOfMemory are kept apart because load_song_bytes() shows a different message for
// each.
enum class Parse { Ok, Invalid, OutOfMemory };

// Everything a song file holds, read and checked before the song is touched.
struct LoadedSong : SongTables {
    std::uint16_t version = 0;
    std::vector<Bookmark> marks;
    char instrument[INSTRUMENT_NAME_LEN]{};

    // Covers every way out of a load. Running after an explicit release() is harmless, since that
    // call leaves each array empty and each count 0.
    ~LoadedSong() { release(); }
    // Frees the sysex chains of arrays not handed over to the store.
    void release() {
        for (int t = 0; t < NUM_TRACKS; ++t) {
            if (!arrays[t]) continue;
            // An event holds only a handle to its sysex data, so dropping the array alone would
            // leave the chain allocated. The walk trusts counts[t], which must therefore match the
            // events really present in arrays[t].
            for (std::uint32_t i = 0; i < counts[t]; ++i)
                if (is_sysex(arrays[t].data[i])) free_sysex(sysex_handle_of(arrays[t].data[i]));
            arrays[t] = EventArray{};
            counts[t] = 0;
        }
    }
};

Parse read_track(ByteReader& in, LoadedSong& s, int t) {
    switch (read_track_data(in, s.counts[t], s.arrays[t], s.counts[t])) {
    case TrackRead::Ok: return Parse::Ok;
    case TrackRead::OutOfMemory: return Parse::OutOfMemory;
    default: return Parse::Invalid;
    }
}

// Fills s section by section and stops at the first bad one. What was read by then stays in s, and
// its owner frees it.
Parse parse_song(const std::uint8_t* data, std::size_t size, LoadedSong& s) {
    ByteReader in(data, size);
    const std::uint8_t* magic = in.take(2);
    if (!magic || magic[0] != MAGIC[0] || magic[1] != MAGIC[1]) return Parse::Invalid;
    s.version = in.u16le();
    if (!in.get(&s.header, sizeof s.header) || !valid_header(s.header)) return Parse::Invalid;
    if (!in.get(s.records, TRACK_TABLE_BYTES)) return Parse::Invalid;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        TrackRecord& r = s.records[t];
        // A file may fill the whole field without a NUL, so the last byte is forced before the
        // text is used as a string.
        r.name[TRACK_NAME_LEN - 1] = '\0';
        r.instrument[TRACK_NAME_LEN - 1] = '\0';
        if (!valid_record(r)) return Parse::Invalid;
    }
    for (int t = 0; t < NUM_TRACKS; ++t) {
        in.take(4); // the address a memory image once held
        s.counts[t] = in.u32le();
    }
    // One test after the loop covers the skipped addresses and the counts of all tracks, before
    // any count is used to read events.
    if (!in.ok()) return Parse::Invalid;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        Parse p = read_track(in, s, t);
        if (p != Parse::Ok) return p;
    }
    const std::uint16_t nc = in.u16le();
    // Zero is refused because the list needs at least its end record; the upper limit is checked
    // before the resize.
    if (nc < 1 || nc > COND_MAX) return Parse::Invalid;
    s.cond.resize(nc);
    if (!in.get(s.cond.data(), sizeof(CondEvent) * nc) || !valid_conductor(s.cond)) return Parse::Invalid;
    const std::uint16_t nm = in.u16le();
    if (nm < 1 || nm > METER_MAX) return Parse::Invalid;
    s.meters.resize(nm);
    if (!in.get(s.meters.data(), sizeof(MeterRec) * nm) || !valid_meters(s.meters)) return Parse::Invalid;
    const std::uint16_t nb = in.u16le();
    // Unlike the two tables above, this one may be empty.
    if (!in.ok() || nb > BOOKMARK_MAX) return Parse::Invalid;
    s.marks.resize(nb);
    if (nb && !in.get(s.marks.data(), sizeof(Bookmark) * nb)) return Parse::Invalid;
    for (auto& b : s.marks) b.name[BOOKMARK_NAME_LEN - 1] = '\0';
    if (!in.get(s.instrument, INSTRUMENT_NAME_LEN)) return Parse::Invalid;
    // Version 104 and below has no driver bytes, so nothing past the instrument name is asked for.
    if (s.version >= 105) {
        if (!in.get(s.driver, 4)) return Parse::Invalid;
        s.has_driver = true;
    }
    return Parse::Ok;
}

// Hands everything over to the store and the driver (reading steps 6..15).
void install(LoadedSong& s) {
    // Must come before the link loop below, which works on the installed track_records.
    install_tables(s);
    bookmark_count = static_cast<int>(s.marks.size());
    std::copy(s.marks.begin(), s.marks.end(), bookmarks);
    const std::string db = safe_instrument_name(s.instrument);
    set_instrument_file(db);
    if (song_hooks.reload_instruments) song_hooks.reload_instruments(db);
    for (int t = 0; t < NUM_TRACKS; ++t) {
        // A first link of 0 means the track has none, so it gets its own number: track index 4
        // gets link 5. Slot 1 is cleared because valid_record() stops at the first 0, and an
        // unchecked value behind it would otherwise join the list.
        if (track_records[t].link(0) == 0) {
            track_records[t].set_link(0, static_cast<std::uint16_t>(t + 1));
            track_records[t].set_link(1, 0);
        }
    }
    finish_load(s.header);
}

} // namespace

bool valid_header(const SongHeader& h) {
    // Just one resolution is accepted, as loading does not rescale event times.
    return h.resolution == RESOLUTION && h.tempo != 0 && h.key_signature <= KEY_SIGNATURE_MAX &&
           valid_beats(h.meter_beats) && valid_beat_value(h.meter_beat_len);
}

bool valid_record(const TrackRecord& r) {
    if (r.channel > 16 || r.play_status > PLAY_MUTE || r.mode > MODE_SETUP || r.patch > 128 ||
        r.volume > 128 || r.pan > 127 || r.bank > 16384 || r.bank_macro >= BANK_MACRO_MAX)
        return false;
    for (int i = 0; i < NUM_LINKS; ++i) {
        const std::uint16_t l = r.link(i);
        // The list ends at the first 0; later slots are not looked at.
        if (l == 0) break;
        if (l > NUM_TRACKS) return false;
    }
    return true;
}

// Equal times are allowed, falling ones are not: records at 0, 960 and an end at 960 pass, while
// an end at 480 fails. The loop leaves out the last record, so an end record met inside it is an
// error.
bool valid_conductor(const std::vector<CondEvent>& c) {
    if (c.empty() || c.back().type != COND_END) return false;
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const CondEvent& r = c[i];
        if (i > 0 && r.time < c[i - 1].time) return false;
        switch (r.type) {
        case COND_TEMPO:
        case COND_RAMP:
        case COND_BEAT:
            if (r.value == 0) return false;
            break;
        case COND_METER:
            // Only the low byte is taken as the number of beats.
            if (!valid_beats(r.value & 0xFF)) return false;
            break;
        default:
            return false; // an end record before the last, or an unknown type
        }
    }
    return c.size() < 2 || c.back().time >= c[c.size() - 2].time;
}

// Bars must rise strictly: 1, 5, 9 passes, but 1, 5, 5 fails because a bar can have one meter
// only.
bool valid_meters(const std::vector<MeterRec>& m) {
    if (m.empty() || m[0].bar != 1) return false;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (!valid_beats(m[i].beats) || !valid_beat_value(m[i].value)) return false;
        if (i > 0 && m[i].bar <= m[i - 1].bar) return false;
    }
    return true;
}

std::vector<std::uint8_t> serialize_song() {
    // The total only sizes the reservation, so that the vector need not grow while it is filled. A
    // section added below belongs in this sum too.
    std::size_t total = 4 + sizeof(SongHeader) + TRACK_TABLE_BYTES + PATINFO_TABLE_BYTES;
    for (int t = 0; t < NUM_TRACKS; ++t) total += sizeof(Event) * patinfo[t].num_events;
    total += 2 + sizeof(CondEvent) * static_cast<std::size_t>(cond_count) + 2 +
             sizeof(MeterRec) * static_cast<std::size_t>(meter_count) + 2 +
             sizeof(Bookmark) * static_cast<std::size_t>(bookmark_count) + INSTRUMENT_NAME_LEN + 4;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    ByteWriter w(out);
    w.put(MAGIC, 2);
    w.u16le(SONG_FILE_VERSION);
    SongHeader h = song_header;
    // 0 means there is no tempo point. Otherwise the first point replaces the tempo in the written
    // copy, and song_header keeps its own. valid_header() would refuse a file with tempo 0.
    const std::uint16_t first = cond_first_tempo();
    // With no tempo point the header's own tempo keeps the file loadable.
    h.tempo = first ? first : song_header.tempo;
    w.put(&h, sizeof h);
    for (int t = 0; t < NUM_TRACKS; ++t) {
        TrackRecord r = file_record(track_records[t]);
        w.put(&r, sizeof r);
    }
    for (int t = 0; t < NUM_TRACKS; ++t) {
        // Fills the address slot that parse_song() skips.
        w.zeros(4);
        w.u32le(patinfo[t].num_events);
    }
    for (int t = 0; t < NUM_TRACKS; ++t) write_track_data(w, patinfo[t].begaddr, patinfo[t].num_events);
    w.u16le(static_cast<std::uint16_t>(cond_count));
    w.put(cond_table(), sizeof(CondEvent) * static_cast<std::size_t>(cond_count));
    w.u16le(static_cast<std::uint16_t>(meter_count));
    w.put(meter_map, sizeof(MeterRec) * static_cast<std::size_t>(meter_count));
    w.u16le(static_cast<std::uint16_t>(bookmark_count));
    for (int i = 0; i < bookmark_count; ++i) {
        Bookmark b = bookmarks[i];
        copy_fixed_text(b.name, bookmarks[i].name, BOOKMARK_NAME_LEN);
        w.put(&b, sizeof b);
    }
    char name[INSTRUMENT_NAME_LEN];
    copy_fixed_text(name, instrument_file, INSTRUMENT_NAME_LEN);
    w.put(name, sizeof name);
    // One byte per parameter; the reader takes exactly 4, so the list must keep that length.
    for (int p : SONG_DRIVER_PARAMS) w.u8(static_cast<std::uint8_t>(drv_get(p) & 0xFF));
    return out;
}

int save_song(const std::string& path) {
    const std::vector<std::uint8_t> bytes = serialize_song();
    if (!write_file_or_report(path, bytes)) return 0;
    // Reached only once the song itself is written.
    if (song_hooks.save_comments) song_hooks.save_comments(path);
    return 1;
}

int load_song_bytes(const std::uint8_t* data, std::size_t size, const std::string& name) {
    // While the driver runs nothing is loaded and the song stays untouched, yet the result is 1.
    if (drv_get(DP_RUNNING) != 0) return 1;
    select_only(0);
    if (song_hooks.track_sheet_top) song_hooks.track_sheet_top();
    if (song_hooks.clear_regions) song_hooks.clear_regions();
    // Data without the magic is left to the old format's reader. By now the selection and regions
    // have already been reset, whichever reader takes over.
    if (size < 2 || data[0] != MAGIC[0] || data[1] != MAGIC[1]) return load_old_song_bytes(data, size, name);
    auto s = std::make_unique<LoadedSong>();
    switch (parse_song(data, size, *s)) {
    case Parse::Ok:
        install(*s);
        return 1;
    case Parse::Invalid:
        // Released before new_song(), while the handles are still the ones parsing obtained; the
        // destructor then finds nothing left to free.
        s->release();
        new_song();
        show_message(S_NOT_VALID_SONG);
        return 0;
    case Parse::OutOfMemory:
        s->release();
        new_song();
        show_out_of_memory();
        return 0;
    }
    return 0;
}

int load_song(const char* path) {
    if (!path) {
        report_check("filename != 0", "loadfile", __LINE__);
        return 0;
    }
    // Tested here as well, so that the file is not even read while the driver runs.
    if (drv_get(DP_RUNNING) != 0) return 1;
    std::vector<std::uint8_t> bytes;
    int error = 0;
    // A file that cannot be read leaves the current song in place, unlike one whose content is
    // rejected.
    if (!read_whole_file(path, bytes, error, SONG_FILE_LIMIT)) {
        show_file_error(error, path);
        return 0;
    }
    return load_song_bytes(bytes.data(), bytes.size(), path);
}

} // namespace quavero
