/*
 * Keeps system exclusive data as linked blocks in a table indexed by handle. Chains are built and
 * copied block by block through sysex_alloc_block(), which reuses freed handles, and walks follow
 * next until 0 or a handle without a block, with a bound on the steps. The table owns the blocks,
 * and growing it moves its pointers, not the blocks, so a block's address survives later
 * allocations.
 */
#include "store/sysex.h"

#include <memory>
#include <new>

namespace quavero {
namespace {

// Slot 0 is never used: handle 0 means "none".
std::vector<std::unique_ptr<SysexBlock>> blocks(1);
std::vector<std::uint16_t> free_handles;
std::size_t in_use = 0;
std::uint16_t handle_limit = 0xFFFF;

} // namespace

std::uint16_t sysex_alloc_block() {
    std::uint16_t h = 0;
    // Last freed, first reused. If that handle is above the limit it stays on the list and a new
    // slot is tried instead.
    if (!free_handles.empty() && free_handles.back() <= handle_limit) {
        h = free_handles.back();
        free_handles.pop_back();
    } else if (blocks.size() <= handle_limit) {
        h = static_cast<std::uint16_t>(blocks.size());
        blocks.emplace_back();
    } else {
        return 0;
    }
    blocks[h].reset(new (std::nothrow) SysexBlock{});
    if (!blocks[h]) {
        // The slot exists even without a block, so its handle is kept for a later try.
        free_handles.push_back(h);
        return 0;
    }
    ++in_use;
    return h;
}

SysexBlock* sysex_block(std::uint16_t handle) {
    if (handle == 0 || handle >= blocks.size()) return nullptr;
    return blocks[handle].get();
}

void free_sysex(std::uint16_t handle) {
    // A chain is at most 65535 blocks long; the bound also stops a cycle.
    for (std::size_t guard = 0; handle != 0 && guard < 0x10000; ++guard) {
        SysexBlock* b = sysex_block(handle);
        if (!b) return;
        std::uint16_t next = b->next;
        blocks[handle].reset();
        free_handles.push_back(handle);
        --in_use;
        handle = next;
    }
}

std::uint16_t copy_sysex(std::uint16_t handle) {
    std::uint16_t first = 0;
    SysexBlock* prev = nullptr;
    for (std::size_t guard = 0; handle != 0 && guard < 0x10000; ++guard) {
        const SysexBlock* src = sysex_block(handle);
        if (!src) break;
        std::uint16_t h = sysex_alloc_block();
        if (h == 0) {
            free_sysex(first);
            return 0;
        }
        SysexBlock* dst = sysex_block(h);
        *dst = *src;
        // The struct copy brought the source's link along. It is cleared at once, or
        // free_sysex(first) after a failed allocation would run on into the source chain and free
        // it.
        dst->next = 0;
        if (prev)
            prev->next = h;
        else
            first = h;
        prev = dst;
        handle = src->next;
    }
    return first;
}

std::uint32_t sysex_length(std::uint16_t handle) {
    std::uint32_t total = 0;
    for (std::size_t guard = 0; handle != 0 && guard < 0x10000; ++guard) {
        const SysexBlock* b = sysex_block(handle);
        if (!b) break;
        total += b->count;
        handle = b->next;
    }
    return total;
}

std::uint16_t sysex_from_bytes(const std::uint8_t* data, std::size_t length, bool& ok) {
    ok = true;
    std::uint16_t first = 0;
    SysexBlock* cur = nullptr;
    auto start_block = [&]() -> bool {
        std::uint16_t h = sysex_alloc_block();
        if (h == 0) return false;
        if (cur)
            cur->next = h;
        else
            first = h;
        cur = sysex_block(h);
        return true;
    };
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = data[i];
        // The first block waits for the first byte, so an empty message returns 0 with ok still
        // true.
        if (!cur && !start_block()) {
            ok = false;
            break;
        }
        // 01 02 F7 03 makes two blocks with counts 2 and 1; as the last byte, F7 would open no
        // empty block.
        if (byte & 0x80) {
            // Ends the current block uncounted; the next byte opens a new one.
            if (i + 1 < length && !start_block()) {
                ok = false;
                break;
            }
            continue;
        }
        // A full block gets a successor when a further byte arrives: 512 bytes fill one block, 600
        // give 512 and 88.
        if (cur->count == SYSEX_BLOCK_DATA && !start_block()) {
            ok = false;
            break;
        }
        cur->data[cur->count++] = byte;
    }
    if (!ok) {
        // Blocks are linked as soon as they are made, so first reaches them.
        free_sysex(first);
        return 0;
    }
    return first;
}

std::vector<std::uint8_t> sysex_bytes(std::uint16_t handle) {
    std::vector<std::uint8_t> out;
    for (std::size_t guard = 0; handle != 0 && guard < 0x10000; ++guard) {
        const SysexBlock* b = sysex_block(handle);
        if (!b) break;
        // A count above 512 would read past the data array.
        std::size_t n = b->count > SYSEX_BLOCK_DATA ? SYSEX_BLOCK_DATA : b->count;
        out.insert(out.end(), b->data, b->data + n);
        handle = b->next;
    }
    return out;
}

std::size_t sysex_blocks_in_use() { return in_use; }

// Zero restores the default. Handles already given out above a lower limit stay valid, as
// allocation alone checks it.
void sysex_set_handle_limit(std::uint16_t limit) { handle_limit = limit == 0 ? 0xFFFF : limit; }

} // namespace quavero
