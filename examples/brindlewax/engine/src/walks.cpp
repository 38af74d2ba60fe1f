/*
 * Random-walk modulation of curve shapes. A WalkBank turns a rate, a seed and a control period
 * into per-walker rates. WalkerSet and DriftBank step their walkers with those rates. apply_walks
 * scales a shape's segment weights by exp of the walker value and moves its point heights by it,
 * clamped to [-1, 1].
 */
#include "brindlewax-engine/walks.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "frescoline-base/numeric.hpp"
#include "frescoline-base/rng.hpp"

namespace bw {

// Starting with NaN means the first configure can never take the early return, and it builds the
// ratios.
WalkBank::WalkBank()
    : rate(std::numeric_limits<float>::quiet_NaN()),
      period(std::numeric_limits<float>::quiet_NaN()) {
    ratios.fill(1.0f);
}

void WalkBank::configure(float walk_rate, uint64_t walk_seed, float control_period) {
    if (walk_rate == rate && walk_seed == seed && control_period == period) return;
    if (walk_seed != seed || std::isnan(rate)) {
        for (size_t i = 0; i < WALKERS; ++i) {
            // The exponents are evenly spaced around zero, from 0.5/30 - 0.5 upwards in steps of
            // 1/30, and are scaled by spread.
            const double k = (static_cast<double>(i) + 0.5) / 30.0 - 0.5;
            ratios[i] = static_cast<float>(std::exp2(k * static_cast<double>(spread)));
        }
        uint64_t w = fl::splitmix64_seed(walk_seed ^ 0xD80DCD7831849571ULL);
        // A Fisher-Yates shuffle, so the order of the ratios depends only on the seed.
        for (size_t i = WALKERS - 1; i >= 1; --i) {
            const uint64_t j = fl::xorshift64star(w) % (i + 1);
            std::swap(ratios[i], ratios[j]);
        }
    }
    seed = walk_seed;
    rate = walk_rate;
    period = control_period;
    // A negative rate acts as zero.
    const float e = fl::fmax(walk_rate, 0.0f) * control_period;
    for (size_t i = 0; i < WALKERS; ++i) rates[i] = ratios[i] * e;
    base_rate = e;
}

WalkerSet::WalkerSet(uint64_t seed, uint64_t slot)
    : state(fl::splitmix64_seed(seed ^ (slot * 0x9E3779B97F4A7C15ULL - 0x61C8864680B583EBULL))) {}

void WalkerSet::restart() {
    walkers.restart(state, values.data());
}

void WalkerSet::step(const WalkBank& bank, fl::Isa isa) {
    walkers.step(bank.rates.data(), state, values.data(), isa);
}

void DriftBank::reseed() {
    walkers.restart(state, values.data());
}

void DriftBank::step(const WalkBank& bank, fl::Isa isa) {
    std::array<float, decltype(walkers)::PAD> rates;
    // Every drift lane moves at the base rate, without the per-walker ratios.
    rates.fill(bank.base_rate);
    walkers.step(rates.data(), state, values.data(), isa);
}

CurveParams apply_walks(const WalkerSet& set, const CurveParams& params, const CurveWalks& walks,
                        uint8_t shape) {
    const size_t o = shape == 0 ? 0 : WalkerSet::PER_SHAPE;
    CurveParams out = params;
    for (size_t i = 0; i < CURVE_SEGMENTS; ++i) {
        const float amount = walks.segment_walks[i];
        // A zero amount leaves the weight as it is, so unwalked segments cost no exp.
        if (amount != 0.0f)
            out.weights[i] = params.weights[i] * std::exp(amount * set.values[o + i]);
    }
    for (size_t k = 0; k < CURVE_POINTS; ++k) {
        const float amount = walks.point_walks[k];
        if (amount != 0.0f) {
            const float walked = params.y[k] + amount * set.values[o + CURVE_SEGMENTS + k];
            out.y[k] = fl::clamp_keep_nan(walked, -1.0f, 1.0f);
        }
    }
    return out;
}

}  // namespace bw
