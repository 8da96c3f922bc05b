#pragma once
// Expansion of files compressed with the Windows compression tool (as
// mscompress writes them): "SZDD" 88 F0 27 33, mode 'A', the missing last
// character of the name, the 32-bit expanded length, then LZSS data. Files
// without the signature are copied unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace install {

enum class Expand {
    Ok,
    Damaged,    // truncated, bad mode, short header, impossible length
    ReadError,  // the source could not be read
    WriteError, // the sink refused the data
};

// Reads up to `n` bytes into `buf`: the count, 0 at the end, -1 on error.
using ReadFn = std::function<long(std::uint8_t* buf, std::size_t n)>;
// Takes `n` bytes; false when they cannot be written.
using WriteFn = std::function<bool(const std::uint8_t* buf, std::size_t n)>;

// Streams the source to the sink, expanding when it is compressed. The
// output stops at the declared length; a compressed stream that ends
// before it is damaged. `source_size` (when known, else UINT64_MAX) lets a
// declared length that no stream of that size can reach fail at once.
Expand expand_stream(const ReadFn& read, const WriteFn& write, std::uint64_t source_size = UINT64_MAX);

// The same over memory.
Expand expand_buffer(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

} // namespace install
