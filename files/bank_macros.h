#pragma once
// The bank-select macros of banksel.mac ("equipment"): line pairs of an
// equipment name and its macro text, in file order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/song_state.h"

namespace quavero {

constexpr std::size_t BANK_MACRO_NAME_LEN = 21; // 20 characters and the NUL
constexpr std::size_t BANK_MACRO_TEXT_LEN = 81; // 80 characters and the NUL
constexpr const char* BANK_MACRO_FILE = "banksel.mac";

struct BankMacro {
    char name[BANK_MACRO_NAME_LEN];
    char macro[BANK_MACRO_TEXT_LEN];
};
static_assert(sizeof(BankMacro) == 102);
static_assert(sizeof(BankMacro) * BANK_MACRO_MAX == 2040);

extern BankMacro bank_macros[BANK_MACRO_MAX];
extern int macro_count;

// Installs the entries of a banksel.mac text. The text is read by whole
// lines (a line end of LF or CR LF); an empty name or macro line ends the
// list, entries after the twentieth are left out. A name over 20 characters
// is reported with its line and cut there (never inside a UTF-8 character);
// a macro over 80 is reported with its line and makes its entry bad: the
// entry keeps its place, its text stays empty and it sends controllers 0
// and 32, since a cut macro could still compile to other numbers. A long
// line never spills into the next one. `name` appears in the messages.
// Returns the number of entries.
int parse_bank_macros(const char* text, std::size_t size, const std::string& name);
// Whether entry i's macro line was too long (reported when read: compile it
// neither nor report it again).
bool bank_macro_too_long(int i);
// How many lines the last parse reported.
int bank_macro_line_faults();
// Reads the file; a missing file means no macros, silently. 1 when the
// table holds what the file says (or nothing, for a missing file), 0 when
// the file exists but cannot be read (file error shown, no macros).
int load_bank_macros(const std::string& path);
void clear_bank_macros();

// Where banksel.mac is read from: the user's configuration directory when
// the file is there, else the shipped one in the data directory.
std::string bank_macro_path();

} // namespace quavero
