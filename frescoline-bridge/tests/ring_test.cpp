/*
 * Checks the event ring from ParamEventRing::create. A ring of capacity c holds exactly c events,
 * refuses a push when full and pops nothing when empty, and its read and write positions run
 * modulo twice the capacity. Push and pop allocate nothing, either end may be destroyed first, and
 * a producer thread and a consumer thread keep order across many wraps.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-bridge/param_event_ring.hpp"

using namespace fl;

namespace {

// Puts n in both the index and the value, so each popped event can be checked against the push
// order on two fields.
BridgeEvent numbered(uint32_t n) {
    return BridgeEvent::param_value(n, static_cast<float>(n));
}

}  // namespace

TEST(ParamEventRing, AllSlotsUsableThenFull) {
    auto [p, c] = ParamEventRing::create(1024);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_TRUE(p.push(numbered(i)));
    // With all 1024 slots filled the 1025th push fails, and a single pop frees exactly one slot,
    // which the next push takes.
    EXPECT_FALSE(p.push(numbered(1024)));
    EXPECT_EQ(c.pop()->index, 0u);
    EXPECT_TRUE(p.push(numbered(1024)));
    EXPECT_FALSE(p.push(numbered(1025)));
    for (uint32_t i = 1; i <= 1024; ++i) ASSERT_EQ(c.pop()->index, i);
    EXPECT_FALSE(c.pop());
}

TEST(ParamEventRing, PositionsWrapAfterTwiceTheCapacity) {
    auto [p, c] = ParamEventRing::create(1024);
    for (uint32_t i = 0; i < 2048; ++i) {
        ASSERT_TRUE(p.push(numbered(i)));
        auto e = c.pop();
        ASSERT_TRUE(e);
        ASSERT_EQ(e->index, i);
        ASSERT_EQ(e->value, static_cast<float>(i));
    }
    // After 2048 pushes and pops, twice the capacity, both positions are back at 0, and the ring
    // still works after the wrap.
    EXPECT_EQ(p.write_position(), 0u);
    EXPECT_EQ(c.read_position(), 0u);
    EXPECT_TRUE(p.push(numbered(7)));
    EXPECT_EQ(c.pop()->index, 7u);
}

TEST(ParamEventRing, ZeroCapacityIsAlwaysFullAndEmpty) {
    auto [p, c] = ParamEventRing::create(0);
    EXPECT_FALSE(p.push(numbered(1)));
    EXPECT_FALSE(c.pop());
}

TEST(ParamEventRing, PushAndPopAllocateNothing) {
    auto [p, c] = ParamEventRing::create(16);
    fl::testing::AllocationScope scope;
    for (uint32_t i = 0; i < 100; ++i) {
        p.push(numbered(i));
        c.pop();
    }
    EXPECT_EQ(scope.count(), 0u);
}

TEST(ParamEventRing, EitherEndMayGoFirst) {
    // Run under the address sanitizer, these show the ring is freed once, by the
    // end released last, and stays usable for the other end until then.
    {
        auto [p, c] = ParamEventRing::create(8);
        p.push(numbered(3));
        { auto gone = std::move(p); }
        EXPECT_EQ(c.pop()->index, 3u);
        EXPECT_FALSE(c.pop());
    }
    {
        auto [p, c] = ParamEventRing::create(8);
        { auto gone = std::move(c); }
        EXPECT_TRUE(p.push(numbered(1)));
    }
}

// Producer and consumer on two threads through thousands of wraps: every event
// arrives once, in order.
TEST(ParamEventRingConcurrency, KeepsOrderAcrossThousandsOfWraps) {
    constexpr uint32_t CAP = 16;
    constexpr uint32_t COUNT = CAP * 2 * 2000;  // positions wrap every 2c events
    auto [p, c] = ParamEventRing::create(CAP);
    std::thread producer([&, prod = &p] {
        for (uint32_t i = 0; i < COUNT;) {
            if (prod->push(numbered(i)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint32_t next = 0, wrong = 0;
    while (next < COUNT) {
        auto e = c.pop();
        // An empty pop just spins until the producer pushes again.
        if (!e) continue;
        // Mismatches are counted rather than asserted, so the loop still consumes all COUNT events
        // and the producer can finish and be joined.
        wrong += e->index != next || e->value != static_cast<float>(next);
        ++next;
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(c.pop());
}
