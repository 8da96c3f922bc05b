#include <algorithm>
#include <cstring>

#include "conductor/conductor.h"
#include "files/file_io.h"
#include "files/smf.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/sysex.h"
#include "store/track_table.h"

namespace quavero {
namespace {

class SmfWriter {
public:
    explicit SmfWriter(std::vector<std::uint8_t>& out) : out_(out), raw_(out) {}
    void byte(std::uint8_t b) { out_.push_back(b); }
    void bytes(const void* p, std::size_t n) { raw_.put(p, n); }
    void u16(std::uint16_t v) {
        byte(static_cast<std::uint8_t>(v >> 8));
        byte(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) byte(static_cast<std::uint8_t>(v >> s));
    }
    void vlq(std::uint32_t v) {
        std::uint8_t buf[5];
        int n = 0;
        buf[n++] = static_cast<std::uint8_t>(v & 0x7F);
        while (v >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
        while (n) byte(buf[--n]);
    }
    // A delta time. The format's quantities hold at most 28 bits: a longer
    // gap is bridged by empty text events. True when one was written (a
    // reader may take it to end running status).
    bool delta(std::uint32_t d) {
        bool bridged = false;
        while (d > MAX_DELTA) {
            vlq(MAX_DELTA);
            const std::uint8_t empty_text[3] = {0xFF, 0x01, 0x00};
            bytes(empty_text, 3);
            d -= MAX_DELTA;
            bridged = true;
        }
        vlq(d);
        return bridged;
    }
    static constexpr std::uint32_t MAX_DELTA = 0x0FFFFFFF;
    // Opens a chunk; close_chunk fills in its length.
    std::size_t open_chunk() {
        bytes("MTrk", 4);
        u32(0);
        return out_.size();
    }
    void close_chunk(std::size_t start) {
        const auto len = static_cast<std::uint32_t>(out_.size() - start);
        for (int i = 0; i < 4; ++i) out_[start - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
    }
    void meta(std::uint8_t type, const void* p, std::size_t n) {
        byte(0xFF);
        byte(type);
        vlq(static_cast<std::uint32_t>(n));
        bytes(p, n);
    }

private:
    std::vector<std::uint8_t>& out_;
    ByteWriter raw_;
};

// 60,000,000 / tempo in the 24 bits the event has.
std::uint32_t microseconds(std::uint16_t tempo) {
    if (tempo == 0) return 0xFFFFFF;
    return std::min<std::uint32_t>(60000000u / tempo, 0xFFFFFF);
}

std::uint8_t denominator_power(std::uint16_t beat_len) {
    const unsigned value = beat_len ? 1920u / beat_len : 0;
    switch (value) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return 0;
    }
}

void write_conductor(SmfWriter& w, const SmfExportOptions& o) {
    const std::size_t start = w.open_chunk();
    const CondEvent* c = cond_table();
    std::uint32_t last = 0;
    auto delta_to = [&](std::uint32_t t) {
        w.delta(t >= last ? t - last : 0);
        last = std::max(last, t);
    };
    for (int i = 0; i < cond_count; ++i) {
        const CondEvent& r = c[i];
        if (r.type == COND_END) {
            delta_to(r.time);
            break;
        }
        if ((r.type == COND_TEMPO || r.type == COND_RAMP) && o.save_tempo) {
            delta_to(r.time);
            const std::uint32_t us = microseconds(r.value);
            const std::uint8_t d[3] = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                                       static_cast<std::uint8_t>(us)};
            w.meta(0x51, d, 3);
        } else if (r.type == COND_METER && o.save_meter) {
            // The beat record at the same tick completes the time signature.
            std::uint16_t beat_len = 480;
            for (int j = i + 1; j < cond_count && c[j].time == r.time && c[j].type != COND_END; ++j)
                if (c[j].type == COND_BEAT) beat_len = c[j].value;
            const unsigned value = beat_len ? 1920u / beat_len : 0;
            delta_to(r.time);
            const std::uint8_t d[4] = {static_cast<std::uint8_t>(r.value & 0xFF), denominator_power(beat_len),
                                       static_cast<std::uint8_t>(value ? 96 / value : 0), 8};
            w.meta(0x58, d, 4);
        }
    }
    w.byte(0xFF);
    w.byte(0x2F);
    w.byte(0x00);
    w.close_chunk(start);
}

int data_bytes(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: return -1;
    }
}

void write_track(SmfWriter& w, int trk) {
    const TrackRecord& r = track_records[trk];
    const std::size_t start = w.open_chunk();
    w.byte(0);
    w.meta(0x03, r.name, strnlen(r.name, TRACK_NAME_LEN - 1));
    w.byte(0);
    w.meta(0x04, r.instrument, strnlen(r.instrument, TRACK_NAME_LEN - 1));
    const bool rechannel = r.channel != 0;
    const std::uint8_t ch = rechannel ? static_cast<std::uint8_t>((r.channel - 1) & 0x0F) : 0;
    if (rechannel) {
        w.byte(0);
        w.meta(0x20, &ch, 1);
        auto controller = [&](std::uint8_t num, std::uint8_t val) {
            const std::uint8_t m[4] = {0, static_cast<std::uint8_t>(0xB0 | ch), num, static_cast<std::uint8_t>(val & 0x7F)};
            w.bytes(m, 4);
        };
        if (r.volume) controller(7, static_cast<std::uint8_t>(r.volume - 1));
        controller(10, r.pan);
        if (r.bank) {
            controller(0, 0);
            controller(32, static_cast<std::uint8_t>((r.bank - 1) & 0xFF));
        }
        if (r.patch) {
            const std::uint8_t m[3] = {0, static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>((r.patch - 1) & 0x7F)};
            w.bytes(m, 3);
        }
    }
    // A Link track plays the listed tracks one after the other.
    int sources[NUM_LINKS];
    int nsources = 0;
    if (r.mode == MODE_LINK && r.link(0) != 0) {
        for (int i = 0; i < NUM_LINKS && r.link(i) != 0; ++i)
            if (r.link(i) <= NUM_TRACKS) sources[nsources++] = r.link(i) - 1;
    } else {
        sources[nsources++] = trk;
    }
    std::uint32_t last = 0, offset = 0;
    std::uint8_t previous = 0;
    for (int s = 0; s < nsources; ++s) {
        const PatInfo& pi = patinfo[sources[s]];
        for (std::uint32_t i = 0; i + 1 < pi.num_events; ++i) {
            const Event& e = pi.begaddr[i];
            const int nd = is_sysex(e) ? 0 : data_bytes(e.status);
            if (nd < 0) continue; // nothing a file's track can hold
            const std::uint32_t t = e.time + offset;
            if (w.delta(t >= last ? t - last : 0)) previous = 0;
            last = std::max(last, t);
            if (is_sysex(e)) {
                const std::vector<std::uint8_t> d = sysex_bytes(sysex_handle_of(e));
                w.byte(0xF0);
                w.vlq(static_cast<std::uint32_t>(d.size() + 1));
                w.bytes(d.data(), d.size());
                w.byte(0xF7);
                previous = SYSEX;
                continue;
            }
            if (e.status != previous)
                w.byte(rechannel ? static_cast<std::uint8_t>((e.status & 0xF0) | ch) : e.status);
            previous = e.status;
            w.byte(e.data1 & 0x7F);
            if (nd == 2) w.byte(e.data2 & 0x7F);
        }
        offset += pi.begaddr[pi.num_events - 1].time;
    }
    w.delta(offset >= last ? offset - last : 0);
    w.byte(0xFF);
    w.byte(0x2F);
    w.byte(0x00);
    w.close_chunk(start);
}

} // namespace

std::vector<std::uint8_t> smf_bytes(const SmfExportOptions& o) {
    std::vector<int> tracks;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (o.selected_only ? track_records[t].selected != 0 : patinfo[t].num_events > 1) tracks.push_back(t);
    }
    std::vector<std::uint8_t> out;
    SmfWriter w(out);
    w.bytes("MThd", 4);
    w.u32(6);
    w.u16(1);
    w.u16(static_cast<std::uint16_t>(tracks.size() + 1));
    w.u16(song_header.resolution);
    write_conductor(w, o);
    for (int t : tracks) write_track(w, t);
    return out;
}

int write_smf(const std::string& path, const SmfExportOptions& o) {
    const std::vector<std::uint8_t> bytes = smf_bytes(o);
    int error = 0;
    return write_file_safely(path, bytes, error) == SaveResult::Ok ? 0 : -1;
}

int save_smf(const std::string& path, const SmfExportOptions& o) {
    int error = 0;
    // As for song files: a file that cannot be made gets the file error box,
    // a write that fails says which file and why.
    switch (write_file_safely(path, smf_bytes(o), error)) {
    case SaveResult::Ok:
        break;
    case SaveResult::CreateFailed:
        show_file_error(error, path);
        song_modified = 1;
        return 0;
    case SaveResult::WriteFailed:
        show_message_text(S_ERROR_WRITING_DISK_FILE, format_text(load_string(S_ERROR_WRITING_DISK_FILE), path.c_str(),
                                                                 system_error_text(error).c_str()));
        song_modified = 1;
        return 0;
    }
    song_modified = 0;
    return 1;
}

} // namespace quavero
