// The rings the program shares with the driver (layout in driver.h). Both
// sides go through these functions so that the indices are accessed
// atomically; the bytes themselves are published by the index stores.
#include <atomic>
#include <cstring>

#include "driver/driver.h"
#include "driver/shared_ring.h"

namespace quavero {
namespace {
// The const_cast is there because std::atomic_ref needs an object that is not const; the load
// itself writes nothing.
std::uint16_t load_index(const std::uint8_t* ring, std::size_t offset, std::memory_order order) {
    auto* p = const_cast<std::uint16_t*>(reinterpret_cast<const std::uint16_t*>(ring + offset));
    return std::atomic_ref<std::uint16_t>(*p).load(order);
}
// The release store makes what this side wrote earlier visible to a side that loads the index with
// acquire.
void store_index(std::uint8_t* ring, std::size_t offset, std::uint16_t v) {
    std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(ring + offset)).store(
        v, std::memory_order_release);
}
// Moves an index from `from` to `to` unless the other side reset the ring
// meanwhile; then the bytes just handled belong to the old contents.
bool advance_index(std::uint8_t* ring, std::size_t offset, std::uint16_t from, std::uint16_t to) {
    // The exchange succeeds only while the index still equals `from`; on failure the ring keeps
    // its value and the caller gets false.
    return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(ring + offset))
        .compare_exchange_strong(from, to, std::memory_order_acq_rel);
}
constexpr std::size_t CAP = 0, WR = 2, RD = 4, GEN = 8; // GEN: in the reserved bytes, 4-aligned
std::uint16_t capacity_of(const std::uint8_t* ring) {
    std::uint16_t c;
    // A plain copy is enough here: after drv_ring_init no function here changes the capacity.
    std::memcpy(&c, ring + CAP, 2);
    return c;
}
std::uint8_t* data_of(std::uint8_t* ring) { return ring + sizeof(RingHeader); }
} // namespace

void drv_ring_init(std::uint8_t* ring, std::uint16_t capacity) {
    // Clears both indices and the generation without atomics, so it must run before the other side
    // uses the ring.
    std::memset(ring, 0, sizeof(RingHeader));
    std::memcpy(ring + CAP, &capacity, 2);
}

std::size_t drv_ring_used(const std::uint8_t* ring) {
    if (!ring) return 0;
    const std::size_t cap = capacity_of(ring);
    if (cap == 0) return 0;
    const std::size_t w = load_index(ring, WR, std::memory_order_acquire);
    const std::size_t r = load_index(ring, RD, std::memory_order_acquire);
    // An index outside the capacity counts as an empty ring, so the reading functions copy
    // nothing.
    if (w >= cap || r >= cap) return 0;
    // Adding the capacity first keeps the unsigned difference from wrapping below zero: with cap
    // 8, w 1 and r 6 this gives 3.
    return (w + cap - r) % cap;
}

std::size_t drv_ring_free(const std::uint8_t* ring) {
    if (!ring) return 0;
    const std::size_t cap = capacity_of(ring);
    if (cap == 0) return 0;
    // One byte stays unused, since a completely full ring would have equal indices and look empty.
    // With cap 8 and 3 bytes used, 4 are free.
    return cap - 1 - drv_ring_used(ring);
}

int drv_ring_write(std::uint8_t* ring, const std::uint8_t* bytes, std::size_t n) {
    if (!ring) return 0;
    const std::size_t cap = capacity_of(ring);
    if (n == 0) return 1;
    // All or nothing: a block that does not fit is refused whole. A capacity of 0 ends here too,
    // before the modulo below.
    if (drv_ring_free(ring) < n) return 0;
    const std::uint16_t w0 = load_index(ring, WR, std::memory_order_relaxed);
    std::size_t w = w0;
    std::uint8_t* data = data_of(ring);
    for (std::size_t i = 0; i < n; ++i) {
        data[w] = bytes[i];
        w = (w + 1) % cap;
    }
    // The new bytes count only once WR moves. If a reset changed WR during the copy, the exchange
    // fails and the caller gets 0.
    return advance_index(ring, WR, w0, static_cast<std::uint16_t>(w)) ? 1 : 0;
}

std::size_t drv_ring_read(std::uint8_t* ring, std::uint8_t* out, std::size_t max) {
    if (!ring) return 0;
    const std::size_t cap = capacity_of(ring);
    const std::size_t avail = drv_ring_used(ring);
    const std::size_t n = avail < max ? avail : max;
    const std::uint16_t r0 = load_index(ring, RD, std::memory_order_relaxed);
    std::size_t r = r0;
    const std::uint8_t* data = data_of(ring);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = data[r];
        r = (r + 1) % cap;
    }
    // With nothing to read, RD is left alone. After a failed exchange `out` has been written to,
    // but its contents must not be used.
    if (n && !advance_index(ring, RD, r0, static_cast<std::uint16_t>(r))) return 0;
    return n;
}

void drv_ring_reset(std::uint8_t* ring) {
    if (!ring) return;
    // The generation goes up before the indices are cleared, so a side that sees a cleared index
    // through an acquire load also sees the new generation.
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(ring + GEN)).fetch_add(1, std::memory_order_acq_rel);
    store_index(ring, RD, 0);
    store_index(ring, WR, 0);
}

namespace drv {
// Copies like drv_ring_read but leaves RD where it is; `read` is what ring_take needs later to
// take the same bytes.
std::size_t ring_peek(const std::uint8_t* ring, std::uint8_t* out, std::size_t max, std::uint16_t& read) {
    read = 0;
    if (!ring) return 0;
    const std::size_t cap = capacity_of(ring);
    read = load_index(ring, RD, std::memory_order_acquire);
    const std::size_t avail = drv_ring_used(ring);
    const std::size_t n = avail < max ? avail : max;
    const std::uint8_t* data = ring + sizeof(RingHeader);
    std::size_t r = read;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = data[r];
        r = (r + 1) % cap;
    }
    return n;
}

bool ring_take(std::uint8_t* ring, std::uint16_t read, std::size_t n) {
    if (!ring) return false;
    const std::size_t cap = capacity_of(ring);
    // `n` may be less than was peeked, but not more. The index wraps: read 6 and n 3 with cap 8
    // give 1.
    return advance_index(ring, RD, read, static_cast<std::uint16_t>((read + n) % cap));
}

std::uint32_t ring_generation(const std::uint8_t* ring) {
    if (!ring) return 0;
    auto* p = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(ring + GEN));
    return std::atomic_ref<std::uint32_t>(*p).load(std::memory_order_acquire);
}
} // namespace drv

} // namespace quavero
