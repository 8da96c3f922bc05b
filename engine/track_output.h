#pragma once
// Sending a track's settings to its output at once, so that the instrument
// follows the track sheet: program, volume, pan and bank (through the track's
// bank-select macro). Everything goes on the engine's direct stream, in order.
#include <string>

namespace quavero {

void send_program(int trk);
void send_volume(int trk);
void send_pan(int trk);
void send_bank(int trk);

// Runs bank-select macro `macro` for channel 1..16 and bank field 1..16384;
// nothing when the driver is not open, the channel or the bank is 0. A macro
// index without a valid entry sends controllers 0 and 32.
void send_bank_macro(int port, int channel, int bank, int macro);

// Compiles every entry of the macro table, reporting each bad one once
// (`file` names it). Called after the table is read; sending compiles an
// entry whose text changed since.
void compile_bank_macros(const std::string& file);

// Installs send_bank_macro as the engine's bank hook.
void install_track_output();

} // namespace quavero
