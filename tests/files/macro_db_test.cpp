// Bank-select macros compiled and expanded; the instrument database read and
// written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/bank_macros.h"
#include "files/instrument_db.h"
#include "files/macro_compiler.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {

using Bytes = std::vector<std::uint8_t>;

// Runs a macro the whole way: compile, expand for a channel counted from 1 and a bank, then
// flatten into one byte string. The port follows the status byte of each message, so channel 3 on
// port 5 turns C0 40 into C2 05 40.
Bytes flat(const std::string& text, int channel, int bank, int port) {
    return macro_queue_bytes(expand_bank_macro(compile_bank_macro(text), channel, bank), port);
}

TEST(BankMacro, ExamplesExpand) {
    EXPECT_EQ(flat("HEX CH C0 40", 3, 1, 5), (Bytes{0xC2, 5, 0x40}));
    // Bank field 300 is bank 299: high part 2, low part 43.
    EXPECT_EQ(flat("176 0 HH 100", 1, 300, 0), (Bytes{0xB0, 0, 0, 102}));
    // The number after a mark is added to that part of the bank. Here 43 + 100 = 143 is held at
    // 127; masking to seven bits would give 15.
    EXPECT_EQ(flat("176 0 LL 100", 1, 300, 0), (Bytes{0xB0, 0, 0, 127}));
    EXPECT_EQ(flat("hex ch b0 0 hh 0, ch b0 20 ll 0", 2, 300, 1), (Bytes{0xB1, 1, 0, 2, 0xB1, 1, 0x20, 43}));
    // Running status: two controllers after one status, DEC back again.
    EXPECT_EQ(expand_bank_macro(compile_bank_macro("HEX CH B0 0 1 DEC 32 2"), 16, 1),
              (std::vector<Bytes>{{0xBF, 0, 1}, {0xBF, 32, 2}}));
    // The sysex stays a message of its own, and bank 129 is sent as 128, whose high part is 1.
    EXPECT_EQ(expand_bank_macro(compile_bank_macro("HEX F0 43 10 F7 CH C0 HH 0"), 1, 129),
              (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0xF7}, {0xC0, 1}}));
}

// The word is counted from 1 with HEX included, and 0 stands for an empty text. A wrong number of
// data bytes is reported at the status they belong to, not at the data.
TEST(BankMacro, MalformedMacrosAreRefusedWithTheWord) {
    struct Case {
        const char* text;
        int message;
        int word;
    } cases[] = {
        {"HEX B0 0 ZZ", S_MACRO_UNKNOWN_WORD, 4},
        {"176 0 256", S_MACRO_BAD_NUMBER, 3},
        {"176 0 -1", S_MACRO_BAD_NUMBER, 3},
        {"HEX B0 0 HH", S_MACRO_MARK_WITHOUT_NUMBER, 4},
        {"HEX CH B5 0 0", S_MACRO_BAD_CHANNEL_STATUS, 3},
        {"HEX CH F0 0 F7", S_MACRO_BAD_CHANNEL_STATUS, 3},
        {"HEX 0 B0 0 0", S_MACRO_DATA_FIRST, 2},
        {"HEX B0 0", S_MACRO_DATA_COUNT, 2},
        {"HEX B0 0 0 1", S_MACRO_DATA_COUNT, 2},
        {"HEX C0 B0 0 0", S_MACRO_DATA_COUNT, 2},
        {"HEX F8", S_MACRO_BAD_STATUS, 2},
        {"HEX B0 0 0 F7", S_MACRO_BAD_STATUS, 5},
        {"HEX F0 1 2", S_MACRO_BAD_STATUS, 2},
        {"", S_MACRO_EMPTY, 0},
    };
    for (const Case& c : cases) {
        const CompiledMacro m = compile_bank_macro(c.text);
        EXPECT_FALSE(m.ok) << c.text;
        EXPECT_EQ(m.error_message, c.message) << c.text;
        EXPECT_EQ(m.error_word, c.word) << c.text;
        // A refused macro expands to no messages at all, not to the part before the bad word.
        EXPECT_TRUE(expand_bank_macro(m, 1, 1).empty());
    }
    std::string long_macro = "HEX F0";
    for (int i = 0; i < 80; ++i) long_macro += " 1";
    long_macro += " F7";
    EXPECT_EQ(compile_bank_macro(long_macro).error_message, S_MACRO_TOO_LONG);
}

TEST(BankMacro, ShippedFileCompilesWhole) {
    RecordingSink sink;
    std::ifstream in(QUAVERO_SOURCE_DIR "/resources/banksel.mac", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(parse_bank_macros(text.data(), text.size(), "banksel.mac"), 3);
    // The parser fills the global table and its count, so this loop covers the entries just read.
    for (int i = 0; i < macro_count; ++i) EXPECT_TRUE(compile_bank_macro(bank_macros[i].macro).ok) << i;
    // Entry 0 is what the built-in synth reads: controller 0 with the bank.
    EXPECT_EQ(flat(bank_macros[0].macro, 10, 9, 0), (Bytes{0xB9, 0, 0, 8}));
    EXPECT_TRUE(sink.shown.empty());
    // The table is global and would otherwise carry these macros into later tests.
    clear_bank_macros();
}

// Builds one database record with little-endian words at fixed offsets. The name field is 21 bytes
// and the record starts zeroed, so a name of up to 20 characters keeps its NUL.
Bytes record(const char* name, int port, int ch, int patch, int bank, int equip) {
    Bytes r(INSTRUMENT_RECORD_SIZE, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    auto put = [&](int off, int v) { r[off] = static_cast<std::uint8_t>(v & 0xFF), r[off + 1] = static_cast<std::uint8_t>(v >> 8); };
    put(21, port), put(23, ch), put(25, patch), put(27, bank), put(31, equip);
    return r;
}

TEST(InstrumentDb, ReadsInFileOrderAndWritesTheSameBytes) {
    RecordingSink sink;
    Bytes file;
    // The last name fills the field but for its NUL.
    for (const Bytes& r : {record("Piano", 0, 1, 1, 0, 0), record("Drums", 1, 10, 0, 129, 2),
                           record("Strings", 0, 0, 49, 0, 0), record("Twenty characters!!!", 0, 0, 1, 0, 0)})
        file.insert(file.end(), r.begin(), r.end());
    std::vector<Instrument> got;
    ASSERT_TRUE(parse_instruments(file.data(), file.size() + 0, "x.db", got));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].name, "Drums");
    EXPECT_EQ(got[3].name.size(), 20u);
    EXPECT_EQ(got[1].bank, 129);
    EXPECT_EQ(instrument_bytes(got), file);

    // A short record at the end is ignored; bad records are skipped with one message.
    Bytes bad = file;
    // Port 256 is stored as 00 01, so a reader looking only at the low byte would take it for port
    // 0.
    const Bytes far_port = record("Too far", 256, 1, 1, 1, 0), ch17 = record("ch17", 0, 17, 1, 1, 0);
    bad.insert(bad.end(), far_port.begin(), far_port.end());
    Bytes unterminated = record("x", 0, 1, 1, 1, 0);
    // Overwrites the whole name field, leaving no NUL inside it.
    std::memset(unterminated.data(), 'A', 21);
    bad.insert(bad.end(), unterminated.begin(), unterminated.end());
    bad.insert(bad.end(), ch17.begin(), ch17.end());
    bad.insert(bad.end(), std::size_t(30), std::uint8_t(0));
    ASSERT_TRUE(parse_instruments(bad.data(), bad.size(), "x.db", got));
    // The vector still held four entries from the first call, so a count of 4 also shows that
    // parsing replaces the list instead of adding to it.
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_INSTRUMENT_BAD_RECORDS});
}

TEST(InstrumentDb, UnreadableFileIsNeverWrittenOver) {
    RecordingSink sink;
    // A configuration directory of its own inside the program's private
    // temporary directory, removed at the end.
    const std::string base = std::filesystem::absolute(std::getenv("TMPDIR")).string() + "/config";
    // Cleans up in a destructor because a failed ASSERT returns from the test early.
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{base};
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    const std::string cfg = base + "/quavero";
    // Checked before anything is created, so the test goes no further if the configuration
    // directory was not redirected.
    ASSERT_EQ(config_dir(), cfg);
    ASSERT_TRUE(make_dirs(cfg + "/locked.db")); // a directory: exists, cannot be read
    load_instruments("locked.db");
    EXPECT_TRUE(instrument_db.records.empty());
    EXPECT_FALSE(instrument_db.readable);
    // Saving is refused after a load that could not read its file, since the empty list would
    // replace data nobody has seen.
    EXPECT_FALSE(save_instruments());
    load_instruments("fresh.db");
    // A file that does not exist yet counts as readable, so a new database can be saved.
    EXPECT_TRUE(instrument_db.readable);
    instrument_db.records.push_back(Instrument{"Bass", 0, 2, 33, 0, 0});
    ASSERT_TRUE(save_instruments());
    load_instruments("fresh.db");
    ASSERT_EQ(instrument_db.records.size(), 1u);
    // The lookup ignores case and returns the index of the record.
    EXPECT_EQ(find_instrument("bass"), 0);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(InstrumentDb, FileNames) {
    EXPECT_EQ(instrument_file_name("mysynth"), "mysynth.db");
    EXPECT_EQ(instrument_file_name("a.lst"), "a.lst");
    EXPECT_EQ(instrument_file_name(""), "");
    EXPECT_EQ(instrument_file_name("dir/x.db"), "");
    // Eleven characters and the added three make 14.
    EXPECT_EQ(instrument_file_name("abcdefghijk"), ""); // with ".db" past 12
    EXPECT_EQ(instrument_file_name("abcdefgh"), "abcdefgh.db");
}

} // namespace quavero::test
