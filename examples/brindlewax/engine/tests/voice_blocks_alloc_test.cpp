/*
 * Builds each voice block once (walk bank and walkers, drift, oscillator bank, envelope, both LFO
 * kinds and a curve) and only then opens an AllocationScope. Fifty control ticks of 64 samples at
 * 48 kHz step the modulation, apply walks to two curve shapes, rebuild the curve and render every
 * oscillator copy, so any allocation on the tick path makes the count nonzero.
 */
#include <gtest/gtest.h>

#include <array>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/curve_osc.hpp"
#include "brindlewax-engine/envelope.hpp"
#include "brindlewax-engine/lfo.hpp"
#include "brindlewax-engine/walks.hpp"
#include "frescoline-base/alloc_counter.hpp"

using namespace bw;

// One control tick's worth of every voice building block, as the synth runs them,
// with nothing allocated once the objects exist.
TEST(VoiceBlocks, ControlTickAndRenderAllocateNothing) {
    const CurveParams a = default_curve_params();
    CurveParams b = a;
    b.shapes.fill(SegmentShape::Sine);
    CurveWalks walks;
    walks.point_walks.fill(0.2f);
    walks.segment_walks.fill(0.5f);
    WalkBank bank;
    WalkerSet set(1, 0);
    DriftBank drift(77);
    OscBank oscs;
    Envelope env;
    const EnvelopeSettings settings{0.01f, 0.2f, 0.5f, 0.3f, EnvShape::Exp};
    StackLfo lfo(0, 750.0f);
    LfoState lfo2(LFO2_GENERATOR, 750.0f);
    std::array<float, 64> buffer{};
    Curve curve;

    fl::testing::AllocationScope scope;
    set.restart();
    drift.reseed();
    env.trigger();
    lfo.restart(LfoShape::Sine, false);
    for (int tick = 0; tick < 50; ++tick) {
        bank.configure(0.7f, 1, 64.0f / 48000.0f);
        set.step(bank, fl::widest_isa());
        drift.step(bank, fl::widest_isa());
        env.step(settings, 64.0f / 48000.0f);
        lfo.tick(lfo_rate(5.0f, false, 0, 120.0f), LfoShape::Sine, 0.1f, 0.2f, 64.0f / 48000.0f);
        lfo2.step(2.0f, LfoShape::SampleHold);
        const CurveParams wa = apply_walks(set, a, walks, 0);
        const CurveParams wb = apply_walks(set, b, walks, 1);
        const uint32_t inc = 39370533;
        Curve::build(curve, wa, wb, 6, 0.5f, inc);
        for (size_t j = 0; j < OscBank::COPIES; ++j) {
            // Copies start once, on tick 0, spaced j << 29 apart, an eighth of the 32-bit phase
            // cycle.
            if (tick == 0) oscs.oscs[j] = CurveOsc::start(curve, static_cast<uint32_t>(j) << 29);
            oscs.oscs[j].next_block(curve, 64);
            // Each 64-sample block is rendered as 20 then 44 samples, covering a render that ends
            // partway through a block.
            oscs.oscs[j].render(inc, std::span(buffer).subspan(0, 20), fl::widest_isa());
            oscs.oscs[j].render(inc, std::span(buffer).subspan(20), fl::widest_isa());
        }
        (void)curve.value_at(static_cast<uint32_t>(tick) << 24);
    }
    EXPECT_EQ(scope.count(), 0u);
}
