#pragma once
// The song file: a memory image of the song's tables in a fixed order.
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

constexpr std::uint16_t SONG_FILE_VERSION = 105;
// The largest song file a reader takes: 64 full tracks and all the sysex
// data the handles can name fit well below it.
constexpr std::size_t SONG_FILE_LIMIT = std::size_t(256) << 20;

// Writes the song; 1 on success, 0 with the message shown. The previous file
// stays intact when writing fails.
int save_song(const std::string& path);
// Reads a song (or hands a file without the magic to the older-format
// reader). 1 when loaded or when the sequencer is running (nothing done);
// 0 on failure, message shown, the song then reset as File New leaves it.
int load_song(const char* path);

// The bytes save_song writes.
std::vector<std::uint8_t> serialize_song();
// Installs a song from its file bytes; load_song without the file. `name`
// is used in messages only.
int load_song_bytes(const std::uint8_t* data, std::size_t size, const std::string& name);

} // namespace quavero
