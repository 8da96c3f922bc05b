#pragma once
// Song files of earlier releases (no magic), read only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quavero {

// Converts an older song into the song store. 1 on success; 0 on failure
// with the message shown and the song reset as File New leaves it.
int load_old_song_bytes(const std::uint8_t* data, std::size_t size, const std::string& name);

} // namespace quavero
