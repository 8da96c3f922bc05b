#pragma once
// The bank-select macros of quavero-cli: checking a banksel.mac, and the
// table play and render send tracks' banks through.
#include <string>

#include "tools/cli/args.h"

namespace quavero::cli {

// Reads `path` into the macro table and compiles every entry, reporting a
// file that cannot be read and each bad entry (file, line, word). True when
// the file was read and every entry compiles.
bool check_macro_file(const std::string& path);

// The table for playing: --banksel FILE when given (false, reported, when it
// cannot be read or holds a bad entry), else banksel.mac where the program
// reads it (the user's, else the shipped one; missing: no table, bad entries
// reported and sent as controllers 0 and 32).
bool load_play_macros(const Args& args);

} // namespace quavero::cli
