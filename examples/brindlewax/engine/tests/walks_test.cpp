/*
 * Checks the random walks that modulate curve parameters. A seed, slot and oscillator mask must
 * reproduce one walk exactly, and changing any of them must change the walk. Walks must stay
 * smooth and bounded, each segment must cost a fixed number of draws, and WalkBank must derive
 * per-walker rates from a seeded ratio order. apply_walks must move weights and Ys, and batched
 * WalkerSet and DriftBank steps must equal stepping each Walker alone. Comparisons use bit
 * patterns or exact equality, so any rounding difference fails.
 */
#include "brindlewax-engine/walks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "frescoline-base/isa.hpp"
#include "frescoline-base/rng.hpp"

using namespace bw;

namespace {

// The period handed to configure; each rate is ratio × rate_hz × PERIOD, so at 1 Hz base_rate
// equals PERIOD.
constexpr float PERIOD = 64.0f / 48000.0f;
// XORed into a seed to give the other oscillator's walk.
constexpr uint64_t OSC2 = 0xA0761D6478BD642FULL;

// The output is the WALKERS restart values followed by WALKERS values per tick, so index i and
// index i − WALKERS are the same walker one tick apart.
std::vector<float> walk(uint64_t seed, uint64_t slot, float rate_hz, int ticks) {
    WalkBank bank;
    bank.configure(rate_hz, seed, PERIOD);
    WalkerSet set(seed, slot);
    set.restart();
    std::vector<float> out(set.values.begin(), set.values.end());
    for (int t = 0; t < ticks; ++t) {
        set.step(bank, fl::widest_isa());
        out.insert(out.end(), set.values.begin(), set.values.end());
    }
    return out;
}

// Bit patterns tell -0 from 0 and compare NaN with itself exactly, which float equality does not.
std::vector<uint32_t> bits(const std::vector<float>& v) {
    std::vector<uint32_t> b;
    for (float x : v) b.push_back(std::bit_cast<uint32_t>(x));
    return b;
}

}  // namespace

TEST(Walks, SameSeedSlotAndOscillatorReproduceExactly) {
    const auto a = walk(42, 3, 2.0f, 500);
    EXPECT_EQ(bits(a), bits(walk(42, 3, 2.0f, 500)));
    EXPECT_NE(bits(a), bits(walk(42, 4, 2.0f, 500)));         // another slot
    EXPECT_NE(bits(a), bits(walk(42 ^ OSC2, 3, 2.0f, 500)));  // the other oscillator
    EXPECT_NE(bits(a), bits(walk(43, 3, 2.0f, 500)));         // another seed
    // The 20 slots all differ.
    std::vector<std::vector<uint32_t>> slots;
    for (uint64_t s = 0; s < 20; ++s) slots.push_back(bits(walk(7, s, 1.0f, 10)));
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());

    // DriftBank gets the same check: two banks built from one seed stay equal tick by tick.
    DriftBank d1(fl::splitmix64_seed(99)), d2(fl::splitmix64_seed(99));
    d1.reseed();
    d2.reseed();
    WalkBank bank;
    bank.configure(3.0f, 99, PERIOD);
    for (int t = 0; t < 300; ++t) {
        d1.step(bank, fl::widest_isa());
        d2.step(bank, fl::widest_isa());
        ASSERT_EQ(d1.values, d2.values);
    }
}

TEST(Walks, GeneratorSeedOfASet) {
    // Both forms of the slot mix are the same number.
    for (uint64_t slot : {0ull, 1ull, 19ull}) {
        const WalkerSet set(1234, slot);
        // The slot is mixed in as slot + 1, so slot 0 still changes the seed. A fresh walker sits
        // at 0 with all three durations at 1.
        EXPECT_EQ(set.state, fl::splitmix64_seed(1234 ^ ((slot + 1) * 0x9E3779B97F4A7C15ULL)));
        for (const Walker& w : set.walkers) {
            EXPECT_EQ(w.value(), 0.0f);
            EXPECT_EQ(w.d0, 1.0f);
            EXPECT_EQ(w.d1, 1.0f);
            EXPECT_EQ(w.d2, 1.0f);
        }
    }
}

TEST(Walks, WalksAreSmoothAndBounded) {
    // A slow walk moves a little each tick, and the Hermite segments join without steps.
    const auto v = walk(5, 0, 1.0f, 30000);
    float lo = 0.0f, hi = 0.0f, max_step = 0.0f;
    for (size_t i = WalkBank::WALKERS; i < v.size(); ++i) {
        max_step = std::max(max_step, std::fabs(v[i] - v[i - WalkBank::WALKERS]));
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    EXPECT_LT(max_step, 0.03f);
    EXPECT_GT(hi - lo, 2.0f);  // it does wander
    EXPECT_LT(hi, 4.5f);
    EXPECT_GT(lo, -4.5f);
}

TEST(Walks, EachCrossedSegmentUsesFourDraws) {
    uint64_t state = fl::splitmix64_seed(8);
    Walker w;
    w.restart(state);
    const uint64_t before = state;
    w.step(3.7f, state);  // several segments in one tick
    uint64_t probe = before;
    int draws = 0;
    // Replays draws on a copy of the starting state until it reaches the walker's state, with 100
    // as a stop if it never does. Rate 3.7 must cross at least two segments at four draws each,
    // and x must end back in 0..1.
    while (probe != state && draws < 100) {
        walk_draw(probe);
        ++draws;
    }
    EXPECT_EQ(probe, state);
    EXPECT_EQ(draws % 4, 0);
    EXPECT_GE(draws / 4, 2);
    EXPECT_GE(w.x, 0.0f);
    EXPECT_LT(w.x, 1.0f);
}

TEST(Walks, FreshAndBrokenStatesEndTheLoop) {
    // A fresh walker (durations 1) steps safely; a NaN rate ends the loop at once.
    Walker fresh;
    // State 1 is a nonzero start for the draws. An unchanged state after the NaN-rate step shows
    // that no draw was taken.
    uint64_t state = 1;
    EXPECT_TRUE(std::isfinite(fresh.step(2.5f, state)));
    EXPECT_NE(state, 1u);
    Walker w;
    const uint64_t kept = state;
    w.step(std::numeric_limits<float>::quiet_NaN(), state);
    EXPECT_EQ(state, kept);
}

TEST(Walks, RateZeroOrBelowFreezes) {
    // Zero, negative and NaN rates all configure to zero rates, and zero-rate steps leave every
    // value as it was.
    for (const float rate : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        WalkBank bank;
        bank.configure(rate, 17, PERIOD);
        for (float r : bank.rates) EXPECT_EQ(r, 0.0f);
        EXPECT_EQ(bank.base_rate, 0.0f);
        WalkerSet set(17, 2);
        set.restart();
        const auto frozen = set.values;
        for (int t = 0; t < 100; ++t) set.step(bank, fl::widest_isa());
        EXPECT_EQ(set.values, frozen);
    }
}

TEST(Walks, BankRatiosSpanAnOctaveInSeedOrder) {
    WalkBank a, b, c;
    a.configure(1.0f, 5, PERIOD);
    b.configure(1.0f, 5, PERIOD);
    c.configure(1.0f, 6, PERIOD);
    EXPECT_EQ(a.ratios, b.ratios);
    EXPECT_NE(a.ratios, c.ratios);
    auto sorted = a.ratios;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < WalkBank::WALKERS; ++i) {
        // Sorted ratios sit 2/60 octave apart and are symmetric about 1: the first is 2^(-29/60) ≈
        // 0.715 and the next 2^(-27/60). The seed decides only which walker gets which ratio.
        EXPECT_FLOAT_EQ(sorted[i], std::exp2((2.0f * i - 29.0f) / 60.0f));
        EXPECT_EQ(a.rates[i], a.ratios[i] * (1.0f * PERIOD));
    }
    EXPECT_EQ(a.base_rate, PERIOD);

    // A new rate or period rescales without reshuffling.
    const auto order = a.ratios;
    a.configure(2.5f, 5, PERIOD * 2.0f);
    EXPECT_EQ(a.ratios, order);
    EXPECT_EQ(a.rates[3], order[3] * (2.5f * (PERIOD * 2.0f)));

    // Unchanged arguments change nothing, not even the rates.
    a.rates[0] = 123.0f;
    a.configure(2.5f, 5, PERIOD * 2.0f);
    EXPECT_EQ(a.rates[0], 123.0f);
}

TEST(Walks, ApplyWalks) {
    WalkerSet set(3, 0);
    set.restart();
    for (size_t i = 0; i < WalkBank::WALKERS; ++i) set.values[i] = 0.1f * (i + 1);
    CurveParams p;
    p.weights = {0.5f, 1.0f, 0.0f, 0.25f, 0.75f, 1.0f, 0.5f};
    p.y = {-0.0f, 0.9f, -0.9f, 1.5f, 0.0f, 0.3f, -0.3f, 1.0f};  // includes -0 and out of range
    CurveWalks none;
    // With every walk amount at zero, both shapes return the parameters untouched, so nothing is
    // clamped on that path.
    for (uint8_t shape : {0, 1}) {
        const CurveParams same = apply_walks(set, p, none, shape);
        // Bit-identical: -0 stays -0 and 1.5 is not limited.
        EXPECT_EQ(std::bit_cast<uint32_t>(same.y[0]), std::bit_cast<uint32_t>(-0.0f));
        EXPECT_EQ(same.y[3], 1.5f);
        EXPECT_EQ(same, p);
    }

    CurveWalks walks;
    walks.segment_walks[1] = 0.5f;
    walks.point_walks[1] = 0.4f;
    walks.point_walks[2] = 0.25f;
    const CurveParams a = apply_walks(set, p, walks, 0);
    // A segment walk scales a weight by exp(amount × walker); shape A reads walker 1 for segment 1
    // and walker 9 for node 2's point walk. A Y walk adds amount × walker and clamps to ±1, here
    // 0.9 + 0.4 × 0.9 = 1.26 → 1. Unwalked weights and the shapes pass through unchanged.
    EXPECT_EQ(a.weights[1], 1.0f * std::exp(0.5f * set.values[1]));
    EXPECT_EQ(a.y[1], 1.0f);  // 0.9 + 0.4 x 0.9 limited to 1
    EXPECT_EQ(a.y[2], -0.9f + 0.25f * set.values[9]);
    EXPECT_EQ(a.weights[0], p.weights[0]);
    EXPECT_EQ(a.shapes, p.shapes);
    const CurveParams b = apply_walks(set, p, walks, 1);  // shape B reads walkers 15..29
    EXPECT_EQ(b.weights[1], 1.0f * std::exp(0.5f * set.values[16]));
    EXPECT_EQ(b.y[2], -0.9f + 0.25f * set.values[24]);
}

TEST(Walks, SideBySideStepsMatchOneWalkerAtATime) {
    // Slow, crossing now and then, and several segments per tick; on every path this
    // processor has.
    for (const fl::Isa isa : {fl::Isa::Sse2, fl::Isa::Avx2}) {
        // Paths wider than the processor supports are skipped; this relies on Isa ordering Sse2
        // before Avx2.
        if (isa > fl::widest_isa()) break;
        for (const float rate_hz : {0.5f, 40.0f, 900.0f}) {
            SCOPED_TRACE(testing::Message() << "isa " << static_cast<int>(isa) << ", " << rate_hz);
            WalkBank bank;
            bank.configure(rate_hz, 11, PERIOD);
            WalkerSet set(11, 4);
            set.restart();
            DriftBank drift(fl::splitmix64_seed(5));
            drift.reseed();
            std::vector<Walker> one, copies;
            for (const Walker& w : set.walkers) one.push_back(w);
            for (const Walker& w : drift.walkers) copies.push_back(w);
            // The scalar copies share one state per bank and step in walker order. The batch must
            // therefore consume draws in that same order to match both the values and the end
            // state.
            uint64_t state = set.state, drift_state = drift.state;
            for (int t = 0; t < 200; ++t) {
                set.step(bank, isa);
                drift.step(bank, isa);
                for (size_t i = 0; i < one.size(); ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(set.values[i]),
                              std::bit_cast<uint32_t>(one[i].step(bank.rates[i], state)));
                }
                for (size_t j = 0; j < copies.size(); ++j) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(drift.values[j]),
                              std::bit_cast<uint32_t>(copies[j].step(bank.base_rate, drift_state)));
                }
                ASSERT_EQ(set.state, state);
                ASSERT_EQ(drift.state, drift_state);
            }
        }
    }
}
