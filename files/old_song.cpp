#include "files/old_song.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/file_io.h"
#include "files/song_checks.h"
#include "files/song_state.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

constexpr std::uint16_t OLD_MAX_EVENTS = 9200;
constexpr std::size_t OLD_RECORD = 170;

enum class Parse { Ok, Invalid, ShortRead, OutOfMemory };

struct OldSong : SongTables {
    int version = -100;
    std::uint16_t resolution = RESOLUTION;
};

void put16(SongHeader& h, std::size_t offset, std::uint16_t v) {
    auto* b = reinterpret_cast<std::uint8_t*>(&h);
    b[offset] = static_cast<std::uint8_t>(v);
    b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void read_header(ByteReader& in, OldSong& s) {
    SongHeader& h = s.header;
    const auto first = static_cast<std::int16_t>(in.u16le());
    if (first > 0) {
        h.tempo = static_cast<std::uint16_t>(first);
        s.version = -100;
    } else {
        s.version = first;
        h.tempo = in.u16le();
    }
    h.meter_beats = in.u16le();
    h.meter_beat_len = in.u16le();
    h.leadin_beats = in.u16le();
    h.leadin_record = in.u16le();
    h.leadin_play = in.u16le();
    h.midi_echo = in.u16le();
    h.overdub = in.u16le();
    h.auto_rewind = in.u16le();
    h.stop_enabled = in.u16le();
    h.start_enabled = in.u16le();
    h.start_time = in.u32le();
    h.stop_time = in.u32le();
    h.key_signature = in.u16le();
    put16(h, 118, in.u16le());
    put16(h, 120, in.u16le());
    h.chase_controllers = in.u16le();
    h.zero_controllers = in.u16le();
    in.u16le(); // not used
    h.metro_accent = in.u16le();
    h.metro_record = in.u16le();
    h.metro_play = in.u16le();
    in.get(h.chan_filter, sizeof h.chan_filter);
    for (std::size_t off : {38u, 40u, 42u, 44u}) put16(h, off, in.u16le());
}

void read_record(const std::uint8_t* b, TrackRecord& r, int t) {
    r = new_track_record(t);
    r.channel = b[0];
    r.port = b[2];
    r.play_status = b[4];
    r.patch = b[6];
    r.selected = b[8];
    r.mode = b[10];
    r.pan = b[12] == 0 ? 64 : static_cast<std::uint8_t>(b[12] - 1);
    r.pitch = static_cast<std::int8_t>(b[16]);
    r.volume = b[18];
    char name[TRACK_NAME_LEN] = {};
    std::copy(b + 20, b + 40, name);
    copy_fixed_text(r.name, name, TRACK_NAME_LEN);
    std::copy(b + 40, b + 168, r.links_bytes);
    r.link_pos = b[168];
    r.bank = 0;
    r.instrument[0] = '\0';
}

// Times in the older resolutions become 480 ticks per quarter note.
// (By value: the times live in packed records.)
bool scale_time(std::uint32_t t, std::uint16_t resolution, std::uint32_t& out) {
    std::uint64_t v = t;
    switch (resolution) {
    case 120: v *= 4; break;
    case 192: v = v * 5 / 2; break;
    case 240: v *= 2; break;
    default: break;
    }
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

Parse parse_old(const std::uint8_t* data, std::size_t size, OldSong& s) {
    ByteReader in(data, size);
    s.header = default_song_header;
    read_header(in, s);
    if (!in.ok()) return Parse::ShortRead;
    const SongHeader& h = s.header;
    if (h.meter_beats > 32 || h.meter_beat_len > 32) return Parse::Invalid;
    if (!valid_beats(h.meter_beats) || !valid_beat_value(h.meter_beat_len) || h.tempo == 0 ||
        h.key_signature > KEY_SIGNATURE_MAX)
        return Parse::Invalid;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const std::uint8_t* b = in.take(OLD_RECORD);
        if (!b) return Parse::ShortRead;
        read_record(b, s.records[t], t);
        if (!valid_record(s.records[t])) return Parse::Invalid;
    }
    for (int t = 0; t < NUM_TRACKS; ++t) {
        in.take(4);
        s.counts[t] = in.u16le();
        if (!in.ok()) return Parse::ShortRead;
        if (s.counts[t] > OLD_MAX_EVENTS || s.counts[t] == 0) return Parse::Invalid;
    }
    if (!in.take(205)) return Parse::ShortRead;
    const std::uint16_t nc = in.u16le();
    if (!in.ok()) return Parse::ShortRead;
    if (static_cast<std::size_t>(nc) * 9 > in.remaining()) return Parse::ShortRead;
    bool ended = false;
    for (std::uint16_t i = 0; i < nc; ++i) {
        CondEvent c{};
        c.time = in.u32le();
        const std::uint8_t type = in.u8();
        const std::uint16_t value = in.u16le();
        in.take(2);
        switch (type) {
        case 1: c = {COND_TEMPO, c.time, value}; break;
        case 2: c = {COND_METER, c.time, static_cast<std::uint16_t>(value & 0xFF)}; break;
        case 8: c = {COND_END, c.time, 0}; break;
        case 10: c = {COND_RAMP, c.time, value}; break;
        case 11:
            if (value == 0) return Parse::Invalid;
            c = {COND_BEAT, c.time, static_cast<std::uint16_t>(1920 / value)};
            break;
        default: continue; // no such records in files of this format: dropped
        }
        if (ended) continue; // records after the end are not part of the table
        s.cond.push_back(c);
        ended = c.type == COND_END;
    }
    if (s.cond.size() > static_cast<std::size_t>(COND_MAX) || !valid_conductor(s.cond)) return Parse::Invalid;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const std::uint32_t n = s.counts[t];
        if (static_cast<std::size_t>(n) * 7 > in.remaining()) return Parse::ShortRead;
        EventArray a = alloc_events(n);
        if (!a) return Parse::OutOfMemory;
        for (std::uint32_t i = 0; i < n; ++i) {
            Event& e = a.data[i];
            e.time = in.u32le();
            e.status = in.u8();
            e.data1 = in.u8();
            e.data2 = in.u8();
            e.data3 = 0;
        }
        if (!is_data_end(a.data[n - 1])) return Parse::ShortRead;
        // No sysex data in this format: an F0 event would name a chain that
        // does not exist.
        for (std::uint32_t i = 0; i + 1 < n; ++i)
            if (a.data[i].status < 0x80 || is_data_end(a.data[i]) || is_sysex(a.data[i])) return Parse::Invalid;
        s.arrays[t] = std::move(a);
    }
    const std::uint16_t nm = in.u16le();
    if (!in.ok()) return Parse::ShortRead;
    if (nm < 1 || nm > METER_MAX) return Parse::Invalid;
    if (!in.take(static_cast<std::size_t>(nm) * 11)) return Parse::ShortRead;
    s.meters.resize(nm);
    if (!in.get(s.meters.data(), sizeof(MeterRec) * nm)) return Parse::ShortRead;
    if (!valid_meters(s.meters)) return Parse::Invalid;
    std::uint16_t lengths[32];
    for (auto& l : lengths) l = in.u16le();
    for (auto l : lengths)
        if (!in.take(13u + l)) return Parse::ShortRead;
    s.resolution = in.u16le();
    if (s.version <= -120 && !in.get(reinterpret_cast<std::uint8_t*>(&s.header) + 86, 32)) return Parse::ShortRead;
    if (s.version <= -211) in.take(1);
    if (s.version <= -240) {
        for (auto& d : s.driver) d = static_cast<std::uint8_t>(in.u16le());
        s.has_driver = true;
    }
    if (!in.ok()) return Parse::ShortRead;
    std::uint32_t scaled = 0;
    for (int t = 0; t < NUM_TRACKS; ++t)
        for (std::uint32_t i = 0; i < s.counts[t]; ++i) {
            if (!scale_time(s.arrays[t].data[i].time, s.resolution, scaled)) return Parse::Invalid;
            s.arrays[t].data[i].time = scaled;
        }
    for (auto& c : s.cond) {
        if (!scale_time(c.time, s.resolution, scaled)) return Parse::Invalid;
        c.time = scaled;
    }
    // The start and stop positions are times like the events' (settings, not
    // data: one beyond 32 bits becomes the last tick).
    s.header.start_time = scale_time(s.header.start_time, s.resolution, scaled) ? scaled : 0xFFFFFFFFu;
    s.header.stop_time = scale_time(s.header.stop_time, s.resolution, scaled) ? scaled : 0xFFFFFFFFu;
    return Parse::Ok;
}

void install(OldSong& s) {
    install_tables(s);
    s.header.resolution = RESOLUTION;
    finish_load(s.header);
}

} // namespace

int load_old_song_bytes(const std::uint8_t* data, std::size_t size, const std::string&) {
    auto s = std::make_unique<OldSong>();
    const Parse p = parse_old(data, size, *s);
    if (p == Parse::Ok) {
        install(*s);
        return 1;
    }
    // Nothing of the old song was handed over: its arrays go with it (this
    // format has no sysex chains to free).
    s.reset();
    new_song();
    if (p == Parse::Invalid) show_message(S_NOT_VALID_SONG);
    else if (p == Parse::ShortRead) show_message(S_PROBLEM_READING_FILE);
    else show_out_of_memory();
    return 0;
}

} // namespace quavero
