#pragma once
// The MIDI Control Panel: the driver's configuration (backend, ports,
// soundfont, gain, JACK client name), saved to the user's driver
// configuration and put to use at once by reopening the driver.
class QWidget;

namespace quavero {

// 1 when new settings were saved (and the driver reopened); refused while
// the sequencer runs.
int CmdMidiControlPanel(QWidget* owner);
// The open panel, or nullptr (tests).
QWidget* MidiControlPanel();

} // namespace quavero
