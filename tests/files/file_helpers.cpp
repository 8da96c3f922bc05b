/*
 * Gives the file tests a scratch directory, whole-file reading and writing, and builders that put
 * MIDI files together as byte vectors. The builders nest: ev and meta start with a vlq delta time,
 * cat joins such events into a body, smf_chunk wraps the body with its type and length, and cat
 * sets the chunks behind smf_header. The last two functions work on the global song in patinfo
 * instead: one turns it into comparable text, the other returns the first broken rule it meets.
 */
#include "tests/files/file_helpers.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "store/sysex.h"
#include "store/track_table.h"

namespace quavero::test {

TempDir::TempDir() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("quavero-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}
TempDir::~TempDir() {
    // With an error_code, a failed removal is reported in ec instead of thrown out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}
std::vector<std::string> TempDir::names() const {
    std::vector<std::string> n;
    // Directory entries come in no specified order, so a test expecting several names has to sort
    // them or compare only the count.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    return n;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_seed(const std::string& target, const std::string& name, const Bytes& b) {
    const std::filesystem::path dir = std::filesystem::path(QUAVERO_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    write_bytes((dir / name).string(), b);
}

Bytes vlq(std::uint32_t v) {
    // The lowest seven bits go in first, and higher groups are put in front with bit 7 set: 200
    // becomes 0x81 0x48, and 0 still gives one byte.
    Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

static void be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes smf_header(std::uint16_t format, std::uint16_t ntrks, std::uint16_t division, std::uint32_t length) {
    Bytes b{'M', 'T', 'h', 'd'};
    be(b, length, 4);
    be(b, format, 2);
    be(b, ntrks, 2);
    be(b, division, 2);
    // A length above 6 is filled up with zeros; below 6 the field simply claims less than the six
    // bytes written.
    for (std::uint32_t i = 6; i < length; ++i) b.push_back(0);
    return b;
}

Bytes smf_chunk(const Bytes& body, bool close, const char* type) {
    Bytes data = body;
    // Added before the size is taken, so the chunk length counts these four bytes.
    if (close) data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes b(type, type + 4);
    be(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes ev(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = vlq(delta);
    b.insert(b.end(), bytes);
    return b;
}

Bytes meta(std::uint32_t delta, std::uint8_t type, const Bytes& data) {
    Bytes b = vlq(delta);
    b.push_back(0xFF);
    b.push_back(type);
    Bytes l = vlq(static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), l.begin(), l.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes tempo_event(std::uint32_t delta, std::uint32_t us) {
    // Only the low 24 bits are stored: 500000 is 0x07A120 and gives 07 A1 20.
    return meta(delta, 0x51, {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                              static_cast<std::uint8_t>(us)});
}

std::string song_events_text() {
    std::ostringstream o;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        o << "T" << t << ":";
        for (std::uint32_t i = 0; i < patinfo[t].num_events; ++i) {
            const Event& e = patinfo[t].begaddr[i];
            o << " " << int(e.status) << "@" << e.time;
            if (is_sysex(e)) {
                o << "[";
                for (auto b : sysex_bytes(sysex_handle_of(e))) o << int(b) << ",";
                o << "]";
            } else {
                o << "/" << int(e.data1) << "/" << int(e.data2) << "/" << int(e.data3);
            }
        }
        o << "\n";
    }
    return o.str();
}

std::string track_invariant_fault() {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        const PatInfo& pi = patinfo[t];
        // Comes first because a count of 0 would make the index num_events - 1 below wrap around.
        if (pi.num_events < 1 || pi.num_events > MAX_EVENTS) return "count of track " + std::to_string(t);
        if (!is_data_end(pi.begaddr[pi.num_events - 1])) return "no end marker in track " + std::to_string(t);
        for (std::uint32_t i = 0; i + 1 < pi.num_events; ++i) {
            const Event& e = pi.begaddr[i];
            // The end marker may stand only in the last slot, so one found earlier is a fault too.
            if (e.status < 0x80 || is_data_end(e)) return "bad status in track " + std::to_string(t);
            if (i > 0 && e.time < pi.begaddr[i - 1].time) return "order of track " + std::to_string(t);
        }
        if (pi.num_events > 1 && pi.begaddr[pi.num_events - 1].time < pi.begaddr[pi.num_events - 2].time)
            return "end before last event in track " + std::to_string(t);
    }
    return "";
}

} // namespace quavero::test
