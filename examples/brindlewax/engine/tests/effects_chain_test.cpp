/*
 * Checks the Fx effects chain end to end through process(). Output must be unchanged bit for bit
 * by silence skipping and by how the input is split into blocks. Silence with every stage off must
 * stay exact zeros. Dynamics must restart without stale state, nothing may allocate after
 * construction, and the limiter must hold full scale. It also checks the gain and high-pass clamps
 * and the fatal checks on bad setup. Each chain is built in the activated state: reset,
 * set_params, then snap_gain. The input is bursts of tone plus noise with long silences between
 * them.
 */
#include "brindlewax-engine/effects_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-base/denormals.hpp"
#include "frescoline-base/rng.hpp"

namespace bw {
namespace {

constexpr float RATE = 48000.0f;

// Every stage disabled at 0 dB volume, where volume_gain(0) is exactly 1, so silent input stays
// exact zeros.
EngineParams all_off() {
    EngineParams p = EngineParams::defaults();
    p.dyn_on = p.phaser_on = p.delay_on = p.reverb_on = p.limiter = false;
    p.volume = 0.0f;
    return p;
}

// Every stage enabled, with the delay unsynced at a fixed time and ping-pong on.
EngineParams all_on() {
    EngineParams p = EngineParams::defaults();
    p.dyn_on = p.phaser_on = p.delay_on = p.reverb_on = p.limiter = true;
    p.dyn_threshold = -24.0f;
    p.dyn_drive = 12.0f;
    p.delay_sync = false;
    p.delay_time = 120.0f;
    p.delay_ping_pong = true;
    p.delay_colour = -0.4f;
    p.volume = 0.0f;
    return p;
}

// A chain as the engine leaves it after activation: built, reset, configured.
struct Chain {
    Fx fx{RATE, fl::widest_isa()};
    // set_params leaves the current gain where it is (see OutputGainAndHighPassLimits). snap_gain
    // therefore comes after it, so rendering starts at the configured gain.
    explicit Chain(const EngineParams& p) {
        fx.reset();
        fx.set_params(p, 120.0f);
        fx.snap_gain();
    }
};

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
};

// Bursts of noise and tone separated by silences long enough for every
// silence shortcut to engage.
Stereo program(size_t n, uint64_t seed) {
    Stereo s(n);
    uint64_t state = fl::splitmix64_seed(seed);
    for (size_t i = 0; i < n; ++i) {
        // In every 48000-sample second only the first 12000 samples carry signal; the other 36000
        // are silent.
        const size_t t = i % 48000;
        if (t >= 12000) continue;
        // The top 24 bits of the generator output divided by 2^23, minus 1, give noise in [-1, 1).
        const float noise = static_cast<float>(fl::xorshift64star(state) >> 40) / 8388608.0f - 1.0f;
        const auto tone = static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * i / RATE));
        s.l[i] = 0.5f * tone + 0.2f * noise;
        // The noise has opposite sign in the two channels, so left and right differ.
        s.r[i] = 0.5f * tone - 0.2f * noise;
    }
    return s;
}

Stereo render(Fx& fx, const Stereo& in, const std::vector<size_t>& blocks) {
    Stereo out(in.l.size());
    size_t at = 0;
    for (size_t b = 0; at < in.l.size(); ++b) {
        // Block sizes repeat from the list, and the last block is cut to what remains.
        const size_t n = std::min(blocks[b % blocks.size()], in.l.size() - at);
        fx.process(std::span(in.l).subspan(at, n), std::span(in.r).subspan(at, n),
                   std::span(out.l).subspan(at, n), std::span(out.r).subspan(at, n));
        at += n;
    }
    return out;
}

float max_diff(const Stereo& a, const Stereo& b) {
    float d = 0.0f;
    for (size_t i = 0; i < a.l.size(); ++i) {
        d = std::max({d, std::fabs(a.l[i] - b.l[i]), std::fabs(a.r[i] - b.r[i])});
    }
    return d;
}

// Bitwise comparison, so a -0 against 0 or any rounding difference counts.
bool bit_identical(const Stereo& a, const Stereo& b) {
    return std::memcmp(a.l.data(), b.l.data(), a.l.size() * sizeof(float)) == 0 &&
           std::memcmp(a.r.data(), b.r.data(), a.r.size() * sizeof(float)) == 0;
}

TEST(EffectsChain, SilentInputWithEverythingOffGivesExactZeros) {
    fl::DenormalGuard ftz;
    Chain c(all_off());
    const Stereo in(48000);
    const Stereo out = render(c.fx, in, {1024});
    // The input is all zeros, so the output must be exact zeros.
    EXPECT_TRUE(bit_identical(in, out));
}

TEST(EffectsChain, SkippingSilentStagesChangesNothing) {
    fl::DenormalGuard ftz;
    const Stereo in = program(4 * 48000, 1);
    struct Case {
        const char* name;
        bool phaser;
        float drive;
    };
    for (const Case k : {Case{"dynamics", false, 0.0f}, Case{"dynamics 2x", false, 12.0f},
                         Case{"dynamics and phaser", true, 12.0f}}) {
        EngineParams p = all_on();
        p.phaser_on = k.phaser;
        p.dyn_drive = k.drive;
        Chain skipping(p), full(p);
        // The same chain with skipping disabled is the reference the skipping chain must match
        // exactly.
        full.fx.set_silence_skip(false);
        const Stereo a = render(skipping.fx, in, {1024});
        const Stereo b = render(full.fx, in, {1024});
        EXPECT_TRUE(bit_identical(a, b)) << k.name << ": max difference " << max_diff(a, b);
        EXPECT_GT(skipping.fx.skip_counts().dynamics, 300u) << k.name;
        if (k.phaser) {
            EXPECT_GT(skipping.fx.skip_counts().phaser, 300u) << k.name;
        }
        // With skipping off the skip counter never advances.
        EXPECT_EQ(full.fx.skip_counts().dynamics, 0u);
    }
}

TEST(EffectsChain, RandomBlockSplitGivesBitIdenticalOutput) {
    fl::DenormalGuard ftz;
    const Stereo in = program(4 * 48000, 2);
    Chain whole(all_on()), split(all_on());
    uint64_t state = fl::splitmix64_seed(99);
    std::vector<size_t> blocks;
    // 997 block sizes from 1 to 1500, cycled. The other chain processes the whole input in one
    // call.
    for (int i = 0; i < 997; ++i) blocks.push_back(1 + fl::xorshift64star(state) % 1500);
    const Stereo a = render(whole.fx, in, {in.l.size()});
    const Stereo b = render(split.fx, in, blocks);
    EXPECT_TRUE(bit_identical(a, b)) << "max difference " << max_diff(a, b);
}

TEST(EffectsChain, DynamicsSwitchedOffThenOnRestartsCleanly) {
    // Off, wait, on: the unit must come back with an empty envelope. A stale
    // envelope from the loud passage would squash the quiet one while the mix
    // fades in (a pump).
    fl::DenormalGuard ftz;
    EngineParams on = all_off();
    on.dyn_on = true;
    on.dyn_threshold = -30.0f;
    on.dyn_ratio = 20.0f;
    EngineParams off = on;
    off.dyn_on = false;
    Chain chain(on);
    // The reference has dynamics off, so it shows what untouched output looks like.
    Chain reference(all_off());  // never compresses
    const auto loud = [](size_t i) { return static_cast<float>(0.9 * std::sin(0.05 * i)); };
    const auto quiet = [](size_t i) { return static_cast<float>(0.01 * std::sin(0.05 * i)); };
    // One sample through a chain; the reference gets the same input throughout.
    const auto step = [](Fx& fx, float x) {
        float l = 0.0f, r = 0.0f;
        fx.process(std::span(&x, 1), std::span(&x, 1), std::span(&l, 1), std::span(&r, 1));
        return l;
    };
    for (size_t i = 0; i < 24000; ++i) step(chain.fx, loud(i)), step(reference.fx, loud(i));
    // Confirms the envelope is high before the unit is switched off.
    ASSERT_GT(chain.fx.dynamics().one.env, 0.5f);
    chain.fx.set_params(off, 120.0f);
    // The loud input keeps flowing while the unit is off, so a kept envelope would still be high
    // when it returns.
    for (size_t i = 0; i < 48000; ++i) step(chain.fx, loud(i)), step(reference.fx, loud(i));
    ASSERT_TRUE(chain.fx.dynamics().bypassed());  // faded out and passed untouched
    chain.fx.set_params(on, 120.0f);
    float worst = 0.0f;
    for (size_t i = 0; i < 24000; ++i) {
        worst = std::max(worst, std::fabs(step(chain.fx, quiet(i)) - step(reference.fx, quiet(i))));
    }
    // -40 dBFS sits below the knee: a clean restart leaves it untouched.
    EXPECT_LT(worst, 1e-6f);
}

TEST(EffectsChain, NothingAllocatesAfterConstruction) {
    fl::DenormalGuard ftz;
    EngineParams p = all_on();
    Chain chain(p);
    const Stereo in = program(3 * 48000, 3);
    Stereo out(in.l.size());
    fl::testing::AllocationScope scope;
    size_t at = 0;
    for (int b = 0; at < in.l.size(); ++b) {
        // Block sizes from 1 to 1024, stepped by 389 modulo 1024, so sizes vary with no fixed
        // pattern.
        const size_t n = std::min<size_t>(1 + (b * 389) % 1024, in.l.size() - at);
        // Every 40 blocks, starting at block 10, several settings and the tempo change while
        // processing continues.
        if (b % 40 == 10) {
            p.delay_on = !p.delay_on;  // switching the delay on clears its lines
            p.limiter = !p.limiter;
            p.dyn_drive = p.dyn_drive > 0.0f ? 0.0f : 9.0f;
            chain.fx.set_params(p, 100.0f + b);
        }
        chain.fx.process(std::span(in.l).subspan(at, n), std::span(in.r).subspan(at, n),
                         std::span(out.l).subspan(at, n), std::span(out.r).subspan(at, n));
        chain.fx.take_limiter_min_gain();
        at += n;
    }
    // reset and set_params also run inside the allocation scope.
    chain.fx.reset();
    chain.fx.set_params(p, 120.0f);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(EffectsChain, LimiterKeepsAHotMixWithinFullScale) {
    fl::DenormalGuard ftz;
    EngineParams p = all_on();
    p.volume = 6.0f;
    p.dyn_makeup = 24.0f;
    Chain chain(p);
    Stereo in = program(2 * 48000, 4);
    // Only the left channel is boosted fourfold on top of +6 dB volume and 24 dB makeup.
    for (float& x : in.l) x *= 4.0f;
    const Stereo out = render(chain.fx, in, {512});
    for (size_t i = 0; i < out.l.size(); ++i) {
        ASSERT_LE(std::fabs(out.l[i]), 1.0f) << i;
        ASSERT_LE(std::fabs(out.r[i]), 1.0f) << i;
    }
    // The limiter must have pulled its gain below 0.5 at some point.
    EXPECT_LT(chain.fx.take_limiter_min_gain(), 0.5f);
}

TEST(EffectsChain, OutputGainAndHighPassLimits) {
    // 10^(6/20) is the +6 dB ceiling; requests above it give the same value, and values below -60
    // dB give the -60 dB value.
    EXPECT_EQ(volume_gain(6.0f), 1.9952624f);
    EXPECT_EQ(volume_gain(30.0f), 1.9952624f);
    EXPECT_FLOAT_EQ(volume_gain(-60.0f), 0.001f);
    EXPECT_EQ(volume_gain(-200.0f), volume_gain(-60.0f));
    EXPECT_EQ(volume_gain(0.0f), 1.0f);

    Fx fx(32000.0f, fl::widest_isa());
    EngineParams p = all_off();
    p.hp_cutoff = 18000.0f;  // limited to 0.45 x 32000 = 14400 Hz
    fx.set_params(p, 120.0f);
    // Recomputes the expected coefficient in float, g = tan(pi*fc/fs) with fc clamped to 14400 Hz,
    // then g/(g+1). EXPECT_EQ can then compare exactly.
    const float g = std::tan(14400.0f * 3.1415927f / 32000.0f);
    EXPECT_EQ(fx.hp_coef(), g / (g + 1.0f));
    // Volume 0 dB gives a target gain of exactly 1.
    EXPECT_FLOAT_EQ(fx.gain().target, 1.0f);
    EXPECT_EQ(fx.gain().current, 0.1f);  // set_params never moves the current gain
}

TEST(EffectsChainDeathTest, RefusesTooLowRatesAndMismatchedInputs) {
    // Construction dies below the minimum sample rate.
    EXPECT_DEATH(Fx(80.0f, fl::widest_isa()), "sample rate of at least");
    const auto mismatched = [] {
        Fx fx(48000.0f, fl::widest_isa());
        std::vector<float> l(10), r(9), o(10);
        // The right input is shorter than the others.
        fx.process(l, r, o, o);
    };
    EXPECT_DEATH(mismatched(), "length mismatch");
}

}  // namespace
}  // namespace bw
