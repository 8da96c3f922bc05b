#pragma once
// INSTALL.INF: what a distribution installs, read into tables of fixed
// capacity. Every field is checked against its width when read, so later
// code never meets an overlong name or an unsafe path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// Capacities and widths (characters) of the tables.
inline constexpr std::size_t MAX_DISKS = 10, MAX_DIRS = 30, MAX_FILES = 200, MAX_ITEMS = 20;
inline constexpr std::size_t MAX_WIN_INI = 50, MAX_SYSTEM_INI = 51;
inline constexpr std::size_t APPNAME_W = 39, DEFDIR_W = 65, WINEXEC_W = 79;
inline constexpr std::size_t DISK_DESC_W = 49, DIR_PATH_W = 29, FILE_DESC_W = 49, FILE_NAME_W = 13;
inline constexpr std::size_t ITEM_DESC_W = 29, GROUP_FILE_W = 13, GROUP_NAME_W = 29;
inline constexpr std::size_t INI_SECTION_W = 39, INI_KEY_W = 39, INI_VALUE_W = 79;
// Only this much of the file is read.
inline constexpr std::size_t INF_READ_LIMIT = 1024 * 1024;

struct Disk {
    std::uint16_t number = 0;
    std::string description;
};
struct Dir {
    std::uint16_t number = 0;
    std::string path; // as written, `\` already turned into `/`
};
struct File {
    std::string description;
    std::string name;
    std::uint16_t dir = 0;
    std::uint16_t disk = 0;
};
struct Item {
    std::string file;
    std::string description;
    std::string icon_file;
    std::uint16_t icon_index = 0;
};
struct IniEntry {
    std::string section, key, value;
};

struct Inf {
    std::string app_name;
    std::string def_dir;
    std::uint32_t space_needed = 0; // kilobytes
    bool has_group = false;
    std::string group_file, group_name;
    std::string exec_prog;
    bool has_exec_dir = false;
    std::uint16_t exec_dir = 0;
    std::vector<Disk> disks;
    std::vector<Dir> dirs;
    std::vector<File> files;
    std::vector<Item> items;
    std::vector<IniEntry> win_ini, system_ini;

    const Disk* disk(std::uint16_t number) const;
    const Dir* dir(std::uint16_t number) const;
    // The [Files] entry of that name, compared without regard to case.
    const File* file(std::string_view name) const;
};

// Parses the text (any length; the caller reads at most INF_READ_LIMIT).
// False with the 1-based number of the offending line when a field is too
// long, a table is full, a number overflows its field or a name or path is
// unsafe; the Inf is then left empty.
bool parse_inf(std::string_view text, Inf& inf, int& bad_line);

// Invalid UTF-8 bytes taken as Latin-1, so that every text is valid UTF-8.
std::string to_utf8(std::string_view bytes);
// Number of characters (code points) of a valid UTF-8 text.
std::size_t char_count(std::string_view utf8);
// The text cut to at most `width` characters, never inside one.
std::string cut_chars(std::string_view utf8, std::size_t width);
bool equal_nocase(std::string_view a, std::string_view b);

// A file name is one plain path component: not empty, not "." or "..",
// no `/`, `\`, `:` or control characters.
bool safe_file_name(std::string_view name);

} // namespace install
