#pragma once
// The driver's side of the shared rings: look at the head without taking
// it, take it only if the program has not emptied the ring meanwhile.
#include <cstddef>
#include <cstdint>

namespace quavero::drv {

// Copies up to `max` bytes from the head; `read` gets the read index seen.
std::size_t ring_peek(const std::uint8_t* ring, std::uint8_t* out, std::size_t max, std::uint16_t& read);
// Takes `n` bytes from read index `read`; false when the ring was emptied
// (the bytes looked at are gone then).
bool ring_take(std::uint8_t* ring, std::uint16_t read, std::size_t n);
// Raised by every drv_ring_reset, so a reader notices a reset even when
// the indices come back to where they were.
std::uint32_t ring_generation(const std::uint8_t* ring);

// Bytes of one sequence event in the output ring: status, 4-byte time,
// data1, data2, data3, port.
constexpr std::size_t RING_EVENT_BYTES = 9;

} // namespace quavero::drv
