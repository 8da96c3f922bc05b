#pragma once
// The locate commands and the Options menu's dialogs and toggles.
class QWidget;

namespace quavero {

// Locate commands; each 1 when the position moved (refused while running,
// except Goto End of Song).
int CmdGotoStart();
int CmdGotoEnd();
int CmdGotoPosition(QWidget* owner);
int CmdGotoTime(QWidget* owner);
int CmdNextMeasure();
int CmdPreviousMeasure();

// Option dialogs; 1 when OK stored the values.
int CmdMetronome(QWidget* owner);
int CmdControls(QWidget* owner);
int CmdChannelFilter(QWidget* owner);
int CmdSmpteDisplay(QWidget* owner);

// Toggles; each returns the new state (the menu's check mark).
bool CmdMidiEcho();
bool CmdOverdub();
bool CmdRecordTempo();
bool CmdMultiTrackRecord();
bool CmdDisablePlayback();

} // namespace quavero
