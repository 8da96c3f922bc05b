#pragma once
// Registers the commands whose dialogs are the conductor's, the locate
// commands', the Options menu's, Printer Setup and the MIDI panel.
namespace quavero {

void register_core_dialog_commands();

} // namespace quavero
