#include "quillo-dsp/held_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using quillo::HeldKeys;

namespace {

std::vector<uint8_t> listed(const HeldKeys& held) {
    return {held.keys().begin(), held.keys().end()};
}

struct Step {
    enum Op { Push, Remove } op;
    uint8_t key;
    bool others;  // expected push result (ignored for Remove)
    std::vector<uint8_t> after;
    uint8_t newest;
};

}  // namespace

TEST(HeldKeys, OrderTable) {
    const std::vector<Step> steps = {
        {Step::Push, 60, false, {60}, 60},  // push on an empty list: no other key
        {Step::Push, 64, true, {60, 64}, 64},
        {Step::Push, 67, true, {60, 64, 67}, 67},
        {Step::Push, 60, true, {64, 67, 60}, 60},  // a held key moves to the end
        {Step::Remove, 67, false, {64, 60}, 60},   // later keys move down
        {Step::Remove, 99, false, {64, 60}, 60},   // not held: nothing changes
        {Step::Remove, 60, false, {64}, 64},
        {Step::Remove, 64, false, {}, 64},  // empty: the last removed key stays readable
        {Step::Push, 64, false, {64}, 64},  // alone again after re-pushing
        {Step::Push, 64, false, {64}, 64},  // the same key twice is still alone
    };
    HeldKeys held;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        if (s.op == Step::Push) {
            EXPECT_EQ(held.push(s.key), s.others);
        } else {
            held.remove(s.key);
        }
        EXPECT_EQ(listed(held), s.after);
        EXPECT_EQ(held.newest(), s.newest);
    }
}

TEST(HeldKeys, SeventeenthKeyDropsTheOldest) {
    HeldKeys held;
    for (uint8_t k = 0; k < 16; ++k) held.push(40 + k);
    ASSERT_EQ(held.size(), 16u);
    EXPECT_TRUE(held.push(90));
    std::vector<uint8_t> expected;
    for (uint8_t k = 1; k < 16; ++k) expected.push_back(40 + k);
    expected.push_back(90);
    EXPECT_EQ(listed(held), expected);

    // A full list re-pushing a held key moves it instead of dropping anything.
    EXPECT_TRUE(held.push(41));
    EXPECT_EQ(held.size(), 16u);
    EXPECT_EQ(held.keys().front(), 42);
    EXPECT_EQ(held.newest(), 41);
}

TEST(HeldKeys, ClearKeepsTheLastKeyReadable) {
    HeldKeys held;
    held.push(10);
    held.push(20);
    held.clear();
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.newest(), 10);  // the first slot is left as it was
    held.remove(10);               // not held any more
    EXPECT_TRUE(held.empty());
    EXPECT_FALSE(held.push(30));
}
