#pragma once
// The byte rings shared with the driver: three 16-bit words (capacity, write
// index, read index), the bytes from offset 14. The writer moves only the
// write index and the reader only the read index; both are accessed
// atomically because the driver works on its own thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/driver.h"

namespace quavero {

class Ring {
public:
    explicit Ring(std::uint8_t* base) : base_(base) {}
    std::uint16_t capacity() const { return header()->capacity; }
    std::uint16_t write_index() const { return load(&header()->write); }
    std::uint16_t read_index() const { return load(&header()->read); }
    bool empty() const { return write_index() == read_index(); }
    // Bytes that can still be written (one place always stays free).
    std::size_t space() const {
        const std::size_t cap = capacity(), w = write_index(), r = read_index();
        if (cap == 0) return 0;
        return (r + cap - w - 1) % cap;
    }
    std::size_t available() const {
        const std::size_t cap = capacity(), w = write_index(), r = read_index();
        if (cap == 0) return 0;
        return (w + cap - r) % cap;
    }
    // Writes one byte; false when the ring is full.
    bool put(std::uint8_t b) {
        const std::uint16_t cap = capacity();
        if (cap == 0) return false;
        const std::uint16_t w = write_index();
        const std::uint16_t next = static_cast<std::uint16_t>((w + 1) % cap);
        if (next == read_index()) return false;
        base_[sizeof(RingHeader) + w] = b;
        store(&header()->write, next);
        return true;
    }
    // Looks at the byte `ahead` places after the read index (must be available).
    std::uint8_t peek(std::size_t ahead = 0) const {
        return base_[sizeof(RingHeader) + (read_index() + ahead) % capacity()];
    }
    void consume(std::size_t n) {
        store(&header()->read, static_cast<std::uint16_t>((read_index() + n) % capacity()));
    }
    // Both indices to 0 (only while the other side does not use the ring).
    void clear() {
        store(&header()->write, 0);
        store(&header()->read, 0);
    }
    static void init(std::uint8_t* base, std::uint16_t capacity) {
        auto* h = reinterpret_cast<RingHeader*>(base);
        *h = RingHeader{};
        h->capacity = capacity;
    }

private:
    RingHeader* header() const { return reinterpret_cast<RingHeader*>(base_); }
    static std::uint16_t load(std::uint16_t* p) {
        return std::atomic_ref<std::uint16_t>(*p).load(std::memory_order_acquire);
    }
    static void store(std::uint16_t* p, std::uint16_t v) {
        std::atomic_ref<std::uint16_t>(*p).store(v, std::memory_order_release);
    }
    std::uint8_t* base_;
};

} // namespace quavero
