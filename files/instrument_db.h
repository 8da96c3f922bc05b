#pragma once
// The instrument database: fixed 71-byte records of named instruments with
// the port, channel, program, bank and equipment they stand for. Kept in
// file order; new records are appended, so reading and writing give the
// same bytes back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

constexpr std::size_t INSTRUMENT_RECORD_SIZE = 71;
constexpr std::size_t INSTRUMENT_NAME_FIELD = 21; // the name and its NUL
constexpr std::size_t INSTRUMENT_NAME_MAX = 19;   // for names typed or shipped; files may hold 20
constexpr std::size_t INSTRUMENT_MAX_RECORDS = 65535;
constexpr std::size_t INSTRUMENT_FILE_NAME_MAX = 12; // the 13-byte field of song and setup files
constexpr const char* INSTRUMENT_FILE = "instrmnt.db";

struct Instrument {
    std::string name;
    int port = 0;       // 0-based
    int channel = 0;    // 1..16, 0 = keep the track's
    int patch = 0;      // program + 1, 0 = keep
    int bank = 0;       // bank + 1, 0 = keep
    int equipment = 0;  // bank-select macro index
    bool delete_mark = false; // only while a dialog is open
};

struct InstrumentDb {
    std::vector<Instrument> records;
    std::string file = INSTRUMENT_FILE; // bare name
    bool readable = true; // false: the file exists but could not be read; never written over
};
extern InstrumentDb instrument_db;

// Parses database bytes; bad records are skipped and reported once (file,
// first record number). False when the file holds more than 65,535 records.
bool parse_instruments(const std::uint8_t* data, std::size_t size, const std::string& name,
                       std::vector<Instrument>& out);
std::vector<std::uint8_t> instrument_bytes(const std::vector<Instrument>& records);

// The path a bare database name is read from: the user's configuration
// directory when it is there, else the data directory.
std::string instrument_read_path(const std::string& bare);
// Where it is written: the configuration directory.
std::string instrument_write_path(const std::string& bare);

// A bare name for the database (".db" added when it has no dot), or empty
// when the text is no valid name: empty, with a directory part, or longer
// than the file name field holds.
std::string instrument_file_name(const std::string& text);

// Reads `bare` into instrument_db. A missing file is an empty database; an
// unreadable one shows the file error, gives an empty list and is marked so
// that it is never written over. Never fails start-up.
void load_instruments(const std::string& bare);
// Writes instrument_db through a temporary file; false (message shown) when
// it cannot be written or when the file was unreadable.
bool save_instruments();

// The text table the shipped database is made from: one instrument a line,
// tab-separated name, port, channel, program (0..127), bank (-1 keeps the
// track's), equipment; "#" starts a comment line. False with the line in
// `error` at the first bad one.
bool instruments_from_table(const std::string& text, std::vector<Instrument>& out, std::string& error);

// Index of the record with this name, compared in upper case, or -1.
int find_instrument(const std::string& name);

// Installs load_instruments as the store's reload hook.
void install_instrument_hooks();

} // namespace quavero
