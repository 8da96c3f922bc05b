#pragma once
// The setup file (default song header, dialog directories, instrument
// database name) and the mute map file (Play/Mute of the 64 tracks).
#include <cstddef>
#include <cstdint>
#include <string>

namespace quavero {

constexpr std::uint16_t SETUP_VERSION = 100;
constexpr std::size_t SETUP_DIR_LEN = 96;
constexpr std::size_t SETUP_FILE_SIZE = 467;
constexpr std::size_t MUTE_MAP_SIZE = 128;
constexpr const char* DEFAULT_SETUP_FILE = "quavero.cfg";

// The directories last used by the song, layout and mute map dialogs.
extern char setup_dirs[3][SETUP_DIR_LEN];

// 1 on success, 0 on failure (message shown; a failure to create
// "quavero.cfg" itself is silent).
int save_setup(const std::string& path);
// 1 when read or when the version is wrong (message shown, nothing changed);
// 0 when the file cannot be opened (silent for a missing file) or is short.
int load_setup(const std::string& path);
int load_setup_bytes(const std::uint8_t* data, std::size_t size);
// Start-up's read of the default setup into the new song: load_setup, and
// the song then counts as unchanged. Read Setup later leaves song_modified
// as it was, so unsaved edits are still asked about.
int load_startup_setup(const std::string& path);

int save_mute_map(const std::string& path);
// 1 when every track got its status; 0 on failure with nothing changed.
int load_mute_map(const std::string& path);
int load_mute_map_bytes(const std::uint8_t* data, std::size_t size);

} // namespace quavero
