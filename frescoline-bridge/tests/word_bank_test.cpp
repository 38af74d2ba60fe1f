/*
 * Checks the WordBank operations through SharedWords: read-modify-write calls that each return the
 * word's previous value, copies that share one block, run loads, and index checks that end the
 * process.
 */
#include "frescoline-bridge/word_bank.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace fl;

TEST(WordBank, ReadModifyWriteOperations) {
    SharedWords bank(4);
    WordBank& b = bank;
    EXPECT_EQ(b.len(), 4u);
    EXPECT_FALSE(b.is_empty());
    EXPECT_EQ(b.load(3), 0u);

    // Unsigned maximum: on float bits it keeps the larger level.
    b.store(0, 0x3F000000);
    EXPECT_EQ(b.fetch_max(0, 0x3F800000), 0x3F000000u);
    EXPECT_EQ(b.load(0), 0x3F800000u);
    EXPECT_EQ(b.fetch_max(0, 0x3F000000), 0x3F800000u);
    EXPECT_EQ(b.load(0), 0x3F800000u);
    b.store(0, 0x7FFFFFFF);
    // The maximum is unsigned: 0x80000000 beats 0x7FFFFFFF, where a signed comparison would keep
    // 0x7FFFFFFF.
    b.fetch_max(0, 0x80000000);
    EXPECT_EQ(b.load(0), 0x80000000u);

    b.store(1, 0xFFFFFFFF);
    // fetch_add wraps, so 0xFFFFFFFF + 1 gives 0.
    EXPECT_EQ(b.fetch_add(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(b.load(1), 0u);

    b.store(2, 7);
    // compare_exchange returns whether it stored and the value it found, and a wrong expected
    // value leaves the word alone.
    EXPECT_EQ(b.compare_exchange(2, 8, 9), std::make_pair(false, 7u));
    EXPECT_EQ(b.load(2), 7u);
    EXPECT_EQ(b.compare_exchange(2, 7, 9), std::make_pair(true, 7u));
    EXPECT_EQ(b.load(2), 9u);

    EXPECT_EQ(b.fetch_or(3, 0x5), 0u);
    EXPECT_EQ(b.fetch_or(3, 0x3), 0x5u);
    EXPECT_EQ(b.load(3), 0x7u);
    EXPECT_EQ(b.swap(3, 0), 0x7u);
    EXPECT_EQ(b.load(3), 0u);
}

TEST(WordBank, CopiesShareOneBlock) {
    SharedWords a(2);
    SharedWords b = a;
    a.store(1, 42);
    EXPECT_EQ(b.load(1), 42u);
    EXPECT_TRUE(SharedWords(0).is_empty());
}

TEST(WordBank, LoadIntoCopiesARun) {
    SharedWords bank(5);
    for (uint32_t i = 0; i < 5; ++i) bank.store(i, 10 + i);
    std::vector<uint32_t> out(3, 99);
    bank.load_into(2, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{12, 13, 14}));
    bank.load_into(5, std::span<uint32_t>());  // n = 0 touches nothing, even at the end
}

TEST(WordBankDeath, IndexPastTheEndStops) {
    SharedWords bank(4);
    EXPECT_DEATH(bank.load(4), "index out of range: the len is 4 but the index is 4");
    EXPECT_DEATH(bank.store(9, 1), "the index is 9");
    std::vector<uint32_t> out(3);
    // A run of 3 words from index 2 would reach index 4, one past the end, and that is the index
    // reported.
    EXPECT_DEATH(bank.load_into(2, out), "the len is 4 but the index is 4");
}
