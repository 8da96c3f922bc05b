/*
 * Checks how system exclusive messages are stored as chains of blocks linked by 16-bit handles,
 * with 0 meaning no chain. Messages are built from bytes, then walked block by block or read back
 * whole. A chain belongs to whoever holds its handle and must be freed once, which the tests
 * verify through the count of blocks in use.
 */
#include <gtest/gtest.h>

#include "store/sysex.h"

namespace quavero {
namespace {

// Frees the chain on leaving the test, also when an ASSERT returns early.
struct Chain {
    std::uint16_t handle;
    ~Chain() { free_sysex(handle); }
};

std::vector<std::uint16_t> block_counts(std::uint16_t h) {
    std::vector<std::uint16_t> counts;
    for (; h; h = sysex_block(h)->next) counts.push_back(sysex_block(h)->count);
    return counts;
}

TEST(Sysex, PacksFiveHundredTwelveToABlock) {
    std::vector<std::uint8_t> data(1100);
    // The mask keeps the bytes below 0x80, since a byte with the high bit set would end a block
    // early.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i & 0x7F);
    bool ok;
    Chain c{sysex_from_bytes(data.data(), data.size(), ok)};
    ASSERT_TRUE(ok);
    EXPECT_EQ(block_counts(c.handle), (std::vector<std::uint16_t>{512, 512, 76}));
    EXPECT_EQ(sysex_length(c.handle), 1100u);
    EXPECT_EQ(sysex_bytes(c.handle), data);
}

TEST(Sysex, HighBitByteEndsTheBlockUncounted) {
    const std::uint8_t data[] = {1, 2, 0xF7, 3};
    bool ok;
    Chain c{sysex_from_bytes(data, sizeof data, ok)};
    // The 0xF7 closes the first block after two bytes and is dropped; the 3 opens a second block.
    EXPECT_EQ(block_counts(c.handle), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(sysex_bytes(c.handle), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Sysex, EmptyMessageHasNoChain) {
    bool ok;
    EXPECT_EQ(sysex_from_bytes(nullptr, 0, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sysex_length(0), 0u);
}

TEST(Sysex, CopyIsIndependentAndFreeReleasesEveryBlock) {
    std::vector<std::uint8_t> data(700, 5);
    bool ok;
    const std::size_t before = sysex_blocks_in_use();
    std::uint16_t a = sysex_from_bytes(data.data(), data.size(), ok);
    std::uint16_t b = copy_sysex(a);
    ASSERT_NE(b, 0);
    // 700 bytes take two blocks, 512 + 188, so original and copy add four.
    EXPECT_EQ(sysex_blocks_in_use(), before + 4);
    sysex_block(b)->data[0] = 9;
    EXPECT_EQ(sysex_bytes(a)[0], 5);
    free_sysex(a);
    free_sysex(b);
    EXPECT_EQ(sysex_blocks_in_use(), before);
}

TEST(Sysex, RunningOutOfHandlesFailsCleanly) {
    // Each test runs in its own process, so the handles start at 1 here.
    bool ok;
    std::vector<std::uint8_t> big(512 * 3, 1);
    std::uint16_t two = sysex_from_bytes(big.data(), 600, ok); // handles 1 and 2
    ASSERT_TRUE(ok);
    sysex_set_handle_limit(3); // one block left
    // 1536 bytes need three blocks and only one handle is free.
    EXPECT_EQ(sysex_from_bytes(big.data(), big.size(), ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(copy_sysex(two), 0); // the partial copy is released
    EXPECT_EQ(sysex_blocks_in_use(), 2u);
    sysex_set_handle_limit(0);
    free_sysex(two);
    EXPECT_EQ(sysex_blocks_in_use(), 0u);
}

} // namespace
} // namespace quavero
