#pragma once
// Writing one key of an INI file: the file is rewritten beside itself and
// renamed into place, every other line kept byte for byte.
#include <string>
#include <string_view>

namespace install {

// Sets `key` in `[section]` (both matched without regard to case) to `value`,
// adding the key at the end of the section, or the section at the end of the
// file. False, leaving the old file untouched, when it cannot be written.
bool write_profile_string(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value);

// The text with the entry set (the pure part of the above).
std::string set_profile_entry(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

} // namespace install
