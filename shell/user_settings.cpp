/*
 * Holds the settings in the global user_settings and moves them to and from an INI file. Reading
 * starts from the defaults and then takes key after key within its range; writing loads the
 * present file, sets the keys in it and saves it. The equipment passes through UseEquipment(),
 * which keeps default_bank_macro equal to it.
 */
#include "shell/user_settings.h"

#include <algorithm>
#include <cerrno>

#include "files/bank_macros.h"
#include "files/song_state.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {

UserSettings user_settings;

namespace {
constexpr const char* USER = "USER";
constexpr const char* PARAMS = "params";
} // namespace

std::string user_settings_path() { return config_dir() + "/" + USER_SETTINGS_FILE; }

void UseEquipment(int index) {
    // Only a macro of the loaded table, which never holds more than the
    // song reader accepts.
    const int last = std::min(macro_count, BANK_MACRO_MAX) - 1;
    // An index that is too large becomes 0, not the last macro. With no macros loaded last is -1,
    // so every index gives 0.
    user_settings.equipment = index < 0 || index > last ? 0 : index;
    default_bank_macro = static_cast<std::uint8_t>(user_settings.equipment);
}

void ReadUserSettings() {
    const UserSettings defaults;
    user_settings = defaults;
    // Done before the file is opened, so that default_bank_macro holds the default too when there
    // is no file.
    UseEquipment(defaults.equipment);
    const auto ini = IniFile::load(user_settings_path());
    if (!ini) return;
    auto get = [&](const char* section, const char* key, int fallback, int lo, int hi) {
        return static_cast<int>(ini->get_int(section, key, fallback, lo, hi));
    };
    user_settings.save_layout = get(USER, "SAVELAYOUT", defaults.save_layout, 0, 1);
    user_settings.save_settings = get(USER, "SAVESETTINGS", defaults.save_settings, 0, 1);
    user_settings.autosave = get(USER, "AUTOSAVE", defaults.autosave, 0, 1);
    user_settings.interval = get(USER, "INTERVAL", defaults.interval, 0, INTERVAL_MAX);
    // Every new and reset track takes this as its bank macro, and a song
    // whose macro lies outside the list is refused when read back.
    UseEquipment(get(USER, "EQUIPMENT", defaults.equipment, 0, macro_count > 0 ? macro_count - 1 : 0));
    user_settings.font_size = get(PARAMS, "FontSize", defaults.font_size, FONT_SIZE_MIN, FONT_SIZE_MAX);
}

bool WriteUserSettings() {
    const std::string path = user_settings_path();
    IniFile ini;
    if (auto old = IniFile::load(path)) ini = std::move(*old);
    auto put = [&](const char* section, const char* key, int value) { ini.set(section, key, std::to_string(value)); };
    put(USER, "SAVELAYOUT", user_settings.save_layout);
    put(USER, "SAVESETTINGS", user_settings.save_settings);
    put(USER, "AUTOSAVE", user_settings.autosave);
    put(USER, "INTERVAL", user_settings.interval);
    put(USER, "EQUIPMENT", user_settings.equipment);
    put(PARAMS, "FontSize", user_settings.font_size);
    // The || stops at the first failure: save() does not run, and cannot change errno, when the
    // directory could not be made.
    if (!make_dirs(config_dir()) || !ini.save(path)) {
        show_file_error(errno, path);
        return false;
    }
    return true;
}

} // namespace quavero
