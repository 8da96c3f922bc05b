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

} // namespace quavero::drv
