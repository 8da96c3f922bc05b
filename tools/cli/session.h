#pragma once
// What the file commands of quavero-cli share: the program's state after
// start-up, reading an input file and writing an output file.
#include <string>

#include "files/smf.h"
#include "tools/cli/args.h"

namespace quavero::cli {

// The song as the program has it after start-up: an empty song, track 1
// current and the only selected track; the setup file of --setup read when
// given. False when that setup file could not be read.
bool start_session(const Args& args);
// Reads a MIDI file (by its first bytes: "MThd" or "RIFF") or a song file.
bool load_input(const std::string& path, const SmfImportOptions& options = {});
// Writes a MIDI file when the name ends in .mid or .midi, else a song file.
bool save_output(const std::string& path, const SmfExportOptions& options = {});

// The option every file command takes.
inline OptionDef setup_option() { return {"setup", true}; }

} // namespace quavero::cli
