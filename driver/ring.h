#pragma once
// Lock-free queues between the program's thread and the driver's thread.
// SpscQueue: one producer, one consumer, fixed capacity, no allocation after
// construction, safe for a real-time consumer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quavero::drv {

template <typename T>
class SpscQueue {
public:
    explicit SpscQueue(std::size_t capacity) : slots_(capacity + 1) {}
    std::size_t capacity() const { return slots_.size() - 1; }
    // Producer side. False when full.
    bool push(const T& v) {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        const std::size_t next = (w + 1) % slots_.size();
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[w] = v;
        write_.store(next, std::memory_order_release);
        return true;
    }
    // Consumer side.
    const T* peek() const {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[r];
    }
    void pop() {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        read_.store((r + 1) % slots_.size(), std::memory_order_release);
    }
    std::optional<T> take() {
        const T* p = peek();
        if (!p) return std::nullopt;
        T v = *p;
        pop();
        return v;
    }
    // Either side: an estimate (exact when the other side is idle).
    std::size_t size() const {
        const std::size_t w = write_.load(std::memory_order_acquire);
        const std::size_t r = read_.load(std::memory_order_acquire);
        return (w + slots_.size() - r) % slots_.size();
    }

private:
    std::vector<T> slots_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

// Records of any length, one producer, one consumer, fixed capacity; a
// record goes in whole or not at all. No allocation on the producer side,
// so a real-time thread can hand over input of any size through it.
class SpscByteQueue {
public:
    explicit SpscByteQueue(std::size_t capacity) : buf_(capacity) {}
    // Producer side: `head` then `body` as one record. False when full.
    bool push(const void* head, std::size_t head_n, const void* body, std::size_t body_n) {
        const std::uint32_t n = static_cast<std::uint32_t>(head_n + body_n);
        const std::size_t w = write_.load(std::memory_order_relaxed);
        if (w + 4 + n - read_.load(std::memory_order_acquire) > buf_.size()) return false;
        copy_in(w, &n, 4);
        copy_in(w + 4, head, head_n);
        copy_in(w + 4 + head_n, body, body_n);
        write_.store(w + 4 + n, std::memory_order_release);
        return true;
    }
    // Consumer side: the next record into `out`; false when there is none.
    bool pop(std::vector<std::uint8_t>& out) {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        std::uint32_t n = 0;
        copy_out(r, &n, 4);
        out.resize(n);
        copy_out(r + 4, out.data(), n);
        read_.store(r + 4 + n, std::memory_order_release);
        return true;
    }

private:
    // Positions count on for ever; the byte of position p is p % capacity.
    void copy_in(std::size_t at, const void* from, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(from);
        for (std::size_t i = 0; i < n; ++i) buf_[(at + i) % buf_.size()] = p[i];
    }
    void copy_out(std::size_t at, void* to, std::size_t n) const {
        auto* p = static_cast<std::uint8_t*>(to);
        for (std::size_t i = 0; i < n; ++i) p[i] = buf_[(at + i) % buf_.size()];
    }
    std::vector<std::uint8_t> buf_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

} // namespace quavero::drv
