/*
 * Tests ScopeWindow and find_rising_crossing. Each update is given a ring of RING samples, a count
 * of reads and a time in milliseconds. It returns whether the shown window changed and must be
 * repainted. tone_ring fills the ring as if `newest` + 1 samples of a tone had been produced, so
 * successive updates see one continuing signal. The tests pin the crossing search, a fixed window
 * length, phase stability, a 30 ms hold between taken buffers, and how many samples are gathered
 * for a given samples and stride.
 */
#include "quillo-ui/scope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"

namespace quillo {
namespace {

// Length of every ring passed to update, matching the telemetry ring the window reads from.
constexpr size_t RING = 4096;
// Sample rate in Hz, used to turn a tone's frequency into phase per sample.
constexpr double RATE = 48000.0;

// The ring as the telemetry holds it after `newest` + 1 samples of a tone.
std::vector<float> tone_ring(double hz, uint64_t newest, double amp = 0.8) {
    std::vector<float> ring(RING);
    for (size_t i = 0; i < RING; ++i) {
        // Slot i holds absolute sample newest + 1 - RING + i, so the last slot is sample `newest`;
        // with newest 5000, slot 0 is sample 905.
        const double n = static_cast<double>(newest + 1 - RING + i);
        ring[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * n / RATE));
    }
    return ring;
}

TEST(ScopeTrigger, FindsTheFirstRisingCrossingWithinTheLimit) {
    struct Case {
        std::vector<float> v;
        size_t limit;
        std::optional<size_t> want;
    };
    // A crossing is a sample above zero whose predecessor is at or below zero, at an index no
    // greater than limit. {0, 1} counts at index 1, but limit 0 finds nothing. In the fifth case,
    // index 3 is 0 after -1 and does not count, while index 4 (0.5 after 0) does. The same data
    // with limit 3 stops before index 4. Zeros and -0.0 never count as a rise.
    const Case cases[] = {
        {{}, 5, std::nullopt},
        {{-1, 1}, 1, 1},
        {{0, 1}, 1, 1},
        {{-1, 1}, 0, std::nullopt},
        {{1, 2, -1, 0, 0.5f, -1, 1}, 10, 4},
        {{1, 2, -1, 0, 0.5f}, 3, std::nullopt},
        {{-1, 0, 0, -0.0f}, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_rising_crossing(c.v, c.limit), c.want) << c.v.size() << " " << c.limit;
    }
}

TEST(ScopeTrigger, SilenceShowsAFlatWindowOnceAndNeverRepaints) {
    const std::vector<float> silence(RING, 0.0f);
    ScopeWindow scope;
    // The first update always repaints; silence gives a window of 288 zeros.
    EXPECT_TRUE(scope.update(silence, 1, 0.0));
    EXPECT_EQ(scope.shown(), std::vector<float>(288, 0.0f));
    // The times are 40 ms apart, well past the hold, so returning false here comes from the window
    // being unchanged, not from the hold.
    for (uint64_t reads = 2; reads < 50; ++reads) {
        ASSERT_FALSE(scope.update(silence, reads, 40.0 * static_cast<double>(reads)));
    }
}

TEST(ScopeTrigger, EveryWindowHasTheSameLengthAndStartsOnARise) {
    // Tones whose rise falls early or late in the searched part, or outside it.
    for (const double hz : {440.0, 1000.0, 3000.0, 57.0}) {
        ScopeWindow scope;
        for (uint64_t k = 1; k <= 40; ++k) {
            // `newest` moves 1037 samples per buffer, so the tone's phase in the ring differs
            // every time and the trigger must realign.
            scope.update(tone_ring(hz, 5000 + 1037 * k), k, 40.0 * static_cast<double>(k));
            ASSERT_EQ(scope.shown().size(), 288u) << hz << " Hz, buffer " << k;
            if (hz != 57.0) {
                ASSERT_GT(scope.shown()[0], 0.0f) << hz << " Hz, buffer " << k;
            }
        }
    }
}

// step is the most an amplitude-0.8 440 Hz tone changes over 4 raw samples, about 0.184, the bound
// for one gathered step.
TEST(ScopeTrigger, ASteadyToneStandsStill) {
    // 440 Hz: each window starts within one gathered step of the same phase.
    const double step = 2.0 * std::numbers::pi * 440.0 * 4.0 / RATE * 0.8;
    ScopeWindow scope;
    scope.update(tone_ring(440.0, 9999), 1, 0.0);
    const std::vector<float> first = scope.shown();
    for (uint64_t k = 2; k <= 30; ++k) {
        // 1024 samples is about 9.39 cycles of 440 Hz, so each ring starts at a new phase.
        scope.update(tone_ring(440.0, 9999 + 1024 * k), k, 40.0 * static_cast<double>(k));
        ASSERT_EQ(scope.shown().size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            ASSERT_NEAR(scope.shown()[i], first[i], step) << "buffer " << k << " sample " << i;
        }
    }

    // 375 Hz repeats every 32 gathered samples: every buffer gives the same
    // window, so nothing is repainted and nothing is allocated.
    std::vector<float> ring(RING);
    const auto periodic = [&](uint64_t newest) {
        for (size_t i = 0; i < RING; ++i) {
            // Taking n modulo 128 makes every value exactly repeat every 128 raw samples (375 Hz
            // at RATE), so successive windows match bit for bit.
            const uint64_t n = (newest + 1 - RING + i) % 128;
            ring[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * n / 128.0));
        }
    };
    ScopeWindow still;
    periodic(7777);
    EXPECT_TRUE(still.update(ring, 1, 0.0));
    // Counts allocations from here on: updates that show the same window must reuse their storage.
    fl::testing::AllocationScope allocations;
    for (uint64_t k = 2; k <= 30; ++k) {
        periodic(7777 + 1000 * k);
        ASSERT_FALSE(still.update(ring, k, 40.0 * static_cast<double>(k))) << k;
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST(ScopeTrigger, HoldsEachWindowForThirtyMilliseconds) {
    struct Step {
        uint64_t reads;
        double now;
        bool repaint;
    };
    // A buffer within the hold is not taken and stays unseen, so the same
    // buffer is looked at again once the hold is over.
    const Step steps[] = {{1, 0, true},   {2, 10, false}, {2, 29.9, false}, {2, 30, true},
                          {3, 45, false}, {4, 61, true},  {4, 200, false}};
    ScopeWindow scope;
    // Reads 2 is refused at 10 and 29.9 ms and taken at exactly 30 ms, so the hold ends
    // inclusively. Reads 3 at 45 ms is only 15 ms after that and is refused. Reads 4 at 61 ms is
    // taken. At 200 ms, reads 4 has already been taken, so there is nothing new.
    for (const Step& s : steps) {
        const auto ring = tone_ring(440.0, 3000 + 777 * s.reads);
        EXPECT_EQ(scope.update(ring, s.reads, s.now), s.repaint) << s.reads << " at " << s.now;
    }
}

TEST(ScopeTrigger, GathersOnlyWhatTheRingHolds) {
    struct Case {
        size_t samples, stride, shown;
    };
    for (const Case c :
         {Case{1024, 4, 768}, Case{1025, 4, 0}, Case{0, 4, 0}, Case{4096, 1, 3072}}) {
        ScopeWindow scope;
        scope.samples = c.samples;
        scope.stride = c.stride;
        scope.update(tone_ring(440.0, 12345), 1, 0.0);
        EXPECT_EQ(scope.shown().size(), c.shown) << c.samples << " x " << c.stride;
    }
}

}  // namespace
}  // namespace quillo
