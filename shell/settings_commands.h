#pragma once
// The file, setup, layout, bookmark and comment commands as the frame runs
// them, and what start-up and shut-down do with the user's settings.
#include <string>

class QWidget;

namespace quavero {

// Each runs its dialog owned by `owner`; true when the command did its work.
bool CmdOpen(QWidget* owner);       // 101
bool CmdSaveAs(QWidget* owner);     // 103 (and Save without a name)
bool CmdSaveSetup(QWidget* owner);  // 108
bool CmdReadSetup(QWidget* owner);  // 109
bool CmdSaveMuteMap(QWidget* owner); // 508
bool CmdLoadMuteMap(QWidget* owner); // 509
bool CmdSaveLayout(QWidget* owner);  // 1005
bool CmdRestoreLayout(QWidget* owner); // 1006

// Registers the commands above and 112 About, 611 User Setup, 702
// Comments, 807 and 808 Bookmark.
void register_settings_commands();

// Start-up: the bank-select macros, the user settings, the dialogs'
// directories; the comments go beside every saved song.
void SettingsAtStart();
// After start-up's setup file: its directories, where they still exist.
void SettingsAfterSetup();
// The layout of the last run, where there is one (no message when not).
bool RestoreStartupLayout();
// At exit: the layout and the setup file when the settings ask for them,
// and the settings themselves when they changed.
void SettingsAtExit();

// The last layout file name used by Save Layout ("" at first).
extern std::string last_layout_name;

} // namespace quavero
