#pragma once
// System exclusive data: chains of 516-byte blocks named by 16-bit handles.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quavero {

constexpr std::size_t SYSEX_BLOCK_DATA = 512;

#pragma pack(push, 1)
struct SysexBlock {
    std::uint8_t data[SYSEX_BLOCK_DATA];
    std::uint16_t count; // valid bytes in this block, 0..512
    std::uint16_t next;  // handle of the next block, 0 in the last
};
#pragma pack(pop)
static_assert(sizeof(SysexBlock) == 516);

// A new zero-filled block; 0 when no handle or memory is left.
std::uint16_t sysex_alloc_block();
// The block of a handle; nullptr for 0 or a handle not in use.
SysexBlock* sysex_block(std::uint16_t handle);

void free_sysex(std::uint16_t handle);
// A duplicate of the chain; 0 when memory runs out (a partial copy is released).
std::uint16_t copy_sysex(std::uint16_t handle);
std::uint32_t sysex_length(std::uint16_t handle);

// Builds a chain from the message bytes between F0 and F7, packing 512 to a
// block; a byte with bit 7 set ends the current block without being counted.
// Returns the handle (0 for an empty message) and sets ok=false when memory
// runs out (nothing is left allocated then).
std::uint16_t sysex_from_bytes(const std::uint8_t* data, std::size_t length, bool& ok);
// The chain's bytes in order.
std::vector<std::uint8_t> sysex_bytes(std::uint16_t handle);

// Number of handles in use (for tests and leak checks).
std::size_t sysex_blocks_in_use();
// Test seam: the largest handle that may be given out (default 65535).
void sysex_set_handle_limit(std::uint16_t limit);

} // namespace quavero
