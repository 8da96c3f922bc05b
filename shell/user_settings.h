#pragma once
// The user's settings: what is written at exit, the auto-save and its
// interval, the default equipment, the text size. They live in quavero.ini
// of the configuration directory, read once at start-up and written at exit
// and by User Setup.
#include <string>

namespace quavero {

struct UserSettings {
    int save_layout = 0;   // "SAVELAYOUT": write the layout at exit
    int save_settings = 0; // "SAVESETTINGS": write the setup file at exit
    int autosave = 0;      // "AUTOSAVE"
    int interval = 5;      // "INTERVAL": minutes between auto-saves, 0..999
    int equipment = 0;     // "EQUIPMENT": index of the default bank-select macro
    int font_size = 8;     // "FontSize" of [params], points, 6..72
};
extern UserSettings user_settings;

constexpr const char* USER_SETTINGS_FILE = "quavero.ini";
constexpr int INTERVAL_MAX = 999;
constexpr int FONT_SIZE_MIN = 6;
constexpr int FONT_SIZE_MAX = 72;

// config_dir()/quavero.ini
std::string user_settings_path();

// Reads the settings; a missing file or key, or a value outside its range,
// gives the default. EQUIPMENT must name one of the loaded bank-select
// macros (0 when there are none), so read it after them.
void ReadUserSettings();
// Writes the six keys into the file, keeping everything else in it (the
// editors' own sections); the file is replaced whole. False with the file
// error shown.
bool WriteUserSettings();

// Accessors for the frame, the track commands and the instrument dialog.
inline bool AutoSaveOn() { return user_settings.autosave != 0; }
inline int AutoSaveInterval() { return user_settings.interval; }
inline bool SaveLayoutOnExit() { return user_settings.save_layout != 0; }
inline bool SaveSettingsOnExit() { return user_settings.save_settings != 0; }
inline int DefaultEquipment() { return user_settings.equipment; }
// Makes `index` the default equipment, the bank macro of every new and
// reset track; an index outside the loaded macros gives 0.
void UseEquipment(int index);

} // namespace quavero
