/*
 * Keeps a list of instruments in memory and converts it to and from fixed-size binary records,
 * with a separate parser for a tab-separated text table. load_instruments fills instrument_db from
 * the user's copy or the shipped one, and save_instruments writes to the user's directory. The
 * readable flag links the two: a failed load clears it and saving is then refused, since it would
 * replace a file whose contents were never taken in. Records marked for deletion stay in the list
 * but are left out of saves and name lookups.
 */
#include "files/instrument_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "files/file_io.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"

namespace quavero {

InstrumentDb instrument_db;

namespace {

// Put together byte by byte, so the result does not depend on the host's byte order or on the
// alignment of p.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::uint8_t* p, int v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// Changes ASCII letters only; other bytes stay as they are, so accented letters match only in the
// same case.
std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool parse_instruments(const std::uint8_t* data, std::size_t size, const std::string& name,
                       std::vector<Instrument>& out) {
    out.clear();
    const std::size_t count = size / INSTRUMENT_RECORD_SIZE; // a short record at the end is ignored
    if (count > INSTRUMENT_MAX_RECORDS) {
        show_message_text(S_INSTRUMENT_TOO_MANY, format_text(load_string(S_INSTRUMENT_TOO_MANY), name.c_str()),
                          Icon::Warning);
        return false;
    }
    int first_bad = 0, bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = data + i * INSTRUMENT_RECORD_SIZE;
        // The NUL must lie within the name field, or the assign below would run on into the port
        // bytes.
        const void* nul = std::memchr(r, 0, INSTRUMENT_NAME_FIELD);
        Instrument in;
        in.port = le16(r + 21);
        in.channel = le16(r + 23);
        in.patch = le16(r + 25);
        in.bank = le16(r + 27);
        in.equipment = le16(r + 31);
        // The equipment value is not part of this test and can be any 16-bit number.
        if (!nul || in.port > 255 || in.channel > 16 || in.patch > 128 || in.bank > 16384) {
            // The number counts from 1, and the message also gets how many more were bad: with
            // records 3, 7 and 9 bad it is given 3 and 2.
            if (bad++ == 0) first_bad = static_cast<int>(i) + 1;
            continue;
        }
        in.name.assign(reinterpret_cast<const char*>(r));
        out.push_back(std::move(in));
    }
    if (bad)
        show_message_text(S_INSTRUMENT_BAD_RECORDS,
                          format_text(load_string(S_INSTRUMENT_BAD_RECORDS), name.c_str(), first_bad, bad - 1),
                          Icon::Warning);
    // Bad records are only left out; the parse still succeeds, even when that leaves the list
    // empty.
    return true;
}

std::vector<std::uint8_t> instrument_bytes(const std::vector<Instrument>& records) {
    std::vector<std::uint8_t> b;
    b.reserve(records.size() * INSTRUMENT_RECORD_SIZE);
    for (const Instrument& in : records) {
        // Starts as zeros, which pads the name, supplies its NUL and fills the bytes that no field
        // covers.
        std::uint8_t r[INSTRUMENT_RECORD_SIZE] = {};
        // A name read with 20 bytes is written with 20: the NUL still fits.
        std::memcpy(r, in.name.data(), std::min(in.name.size(), INSTRUMENT_NAME_FIELD - 1));
        put16(r + 21, in.port);
        put16(r + 23, in.channel);
        put16(r + 25, in.patch);
        put16(r + 27, in.bank);
        put16(r + 31, in.equipment);
        b.insert(b.end(), r, r + INSTRUMENT_RECORD_SIZE);
    }
    return b;
}

std::string instrument_read_path(const std::string& bare) {
    const std::string user = config_dir() + "/" + bare;
    if (exists(user)) return user;
    const std::string shipped = data_dir() + "/" + bare;
    // With neither file present the user's path is returned, so the read fails as a missing file
    // and the database starts empty.
    return exists(shipped) ? shipped : user;
}

std::string instrument_write_path(const std::string& bare) { return config_dir() + "/" + bare; }

std::string instrument_file_name(const std::string& text) {
    // The result is joined to a directory with a slash, so anything that could lead out of that
    // directory is turned down.
    if (text.empty() || text.find('/') != std::string::npos || text.find('\\') != std::string::npos ||
        text == "." || text == "..")
        return "";
    std::string n = text;
    if (n.find('.') == std::string::npos) n += ".db";
    // Tested after the suffix is added: "orchestra" becomes "orchestra.db", 12 characters, and
    // just fits, while ten letters without a dot are refused.
    if (n.size() > INSTRUMENT_FILE_NAME_MAX) return "";
    return n;
}

void load_instruments(const std::string& bare) {
    // Everything is reset before the read, so each early return leaves an empty list under the new
    // name and nothing of the previous database.
    instrument_db.records.clear();
    instrument_db.file = bare;
    instrument_db.readable = true;
    if (bare.empty()) return;
    const std::string path = instrument_read_path(bare);
    std::vector<std::uint8_t> bytes;
    int error = 0;
    // The limit is one record above the maximum, so a full file with a short record at its end can
    // still be read. Exactly 65,536 records pass here and are refused by parse_instruments;
    // anything larger ends as EFBIG with the same message.
    if (!read_whole_file(path, bytes, error, INSTRUMENT_RECORD_SIZE * (INSTRUMENT_MAX_RECORDS + 1))) {
        // The flag stays true here, so a later save can create the file.
        if (error == ENOENT || error == ENOTDIR) return;
        if (error == EFBIG) {
            show_message_text(S_INSTRUMENT_TOO_MANY,
                              format_text(load_string(S_INSTRUMENT_TOO_MANY), path.c_str()), Icon::Warning);
        } else {
            show_file_error(error, path);
        }
        instrument_db.readable = false;
        return;
    }
    if (!parse_instruments(bytes.data(), bytes.size(), path, instrument_db.records)) instrument_db.readable = false;
}

bool save_instruments() {
    if (instrument_db.file.empty()) return false;
    if (!instrument_db.readable) {
        show_message_text(S_INSTRUMENT_NOT_WRITTEN,
                          format_text(load_string(S_INSTRUMENT_NOT_WRITTEN), instrument_db.file.c_str()),
                          Icon::Warning);
        return false;
    }
    // Works on a copy: marked records remain in instrument_db after a save, and indices into it
    // stay valid.
    std::vector<Instrument> kept;
    for (const Instrument& in : instrument_db.records)
        if (!in.delete_mark) kept.push_back(in);
    const std::string path = instrument_write_path(instrument_db.file);
    int error = 0;
    // The directory may not exist before the first save; if it cannot be made, the write below
    // fails and reports it.
    make_dirs(config_dir());
    if (write_file_safely(path, instrument_bytes(kept), error) != SaveResult::Ok) {
        show_file_error(error, path);
        return false;
    }
    return true;
}

int find_instrument(const std::string& name) {
    const std::string u = upper(name);
    // The first match in file order wins, and the index counts marked records too.
    for (std::size_t i = 0; i < instrument_db.records.size(); ++i)
        if (!instrument_db.records[i].delete_mark && upper(instrument_db.records[i].name) == u)
            return static_cast<int>(i);
    return -1;
}

bool instruments_from_table(const std::string& text, std::vector<Instrument>& out, std::string& error) {
    out.clear();
    std::size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // For a last line without a newline this goes one past the size, which ends the loop.
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::size_t a = 0;
        for (std::size_t t; (t = line.find('\t', a)) != std::string::npos; a = t + 1) f.push_back(line.substr(a, t - a));
        // The text after the last tab is a field too, so five tabs give six fields, and two tabs
        // in a row give an empty one.
        f.push_back(line.substr(a));
        auto num = [](const std::string& s, int lo, int hi, int& v) {
            char* e = nullptr;
            const long n = std::strtol(s.c_str(), &e, 10);
            // Rejects trailing characters, as in "12x"; a number too big for long comes back as
            // the nearest limit of long and fails the range test.
            if (s.empty() || *e || n < lo || n > hi) return false;
            v = static_cast<int>(n);
            return true;
        };
        Instrument in;
        int program = 0, bank = 0;
        if (f.size() != 6 || f[0].empty() || f[0].size() > INSTRUMENT_NAME_MAX || !num(f[1], 0, 255, in.port) ||
            !num(f[2], 0, 16, in.channel) || !num(f[3], -1, 127, program) || !num(f[4], -1, 16383, bank) ||
            !num(f[5], 0, 255, in.equipment)) {
            // The rows before the bad line are still in `out`, so on failure it holds part of the
            // table.
            error = std::string("line ") + std::to_string(line_no);
            return false;
        }
        in.name = f[0];
        // The table counts programs and banks from 0 with -1 for keep, the record from 1 with 0
        // for keep: program -1 becomes 0 and 127 becomes 128.
        in.patch = program + 1;
        in.bank = bank + 1;
        out.push_back(in);
    }
    return true;
}

void install_instrument_hooks() { song_hooks.reload_instruments = load_instruments; }

} // namespace quavero
