// The oscillator against a plain, unoptimised reading of its algorithm: one sample at a
// time, every boundary and glide value recomputed from the state, each correction
// polynomial evaluated on its own. Output and state must agree bit for bit on random
// curves, glides, segment-count changes, increments from 0 to half a cycle per sample and
// blocks rendered in random pieces, so the optimised loop cannot drift from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "brindlewax-engine/curve_osc.hpp"

using namespace bw;

namespace {

// One full phase cycle. Boundaries and phases are compared in 64-bit integers so that the last
// segment can end at exactly this value.
constexpr int64_t CYCLE = int64_t{1} << 32;

// Coefficients by ascending power of F, one list per pipeline entry.
constexpr float V[4][5] = {
    {0, 0, 0, 0, 1.0f / 24},
    {1.0f / 24, 1.0f / 6, 1.0f / 4, 1.0f / 6, -1.0f / 8},
    {-1.0f / 2, 2.0f / 3, 0, -1.0f / 3, 1.0f / 8},
    {-1.0f / 24, 1.0f / 6, -1.0f / 4, 1.0f / 6, -1.0f / 24},
};
// Weights for a slope jump, which ref_render scales once by the step h.
constexpr float S[4][6] = {
    {0, 0, 0, 0, 0, 1.0f / 120},
    {1.0f / 120, 1.0f / 24, 1.0f / 12, 1.0f / 12, 1.0f / 24, -1.0f / 40},
    {7.0f / 30, -1.0f / 2, 1.0f / 3, 0, -1.0f / 12, 1.0f / 40},
    {1.0f / 120, -1.0f / 24, 1.0f / 12, -1.0f / 12, 1.0f / 24, -1.0f / 120},
};
// Weights for a curvature jump, which ref_render scales by h twice.
constexpr float C[4][7] = {
    {0, 0, 0, 0, -1.0f / 144, 0, 1.0f / 720},
    {-1.0f / 180, -7.0f / 360, -1.0f / 48, 0, 1.0f / 24, 1.0f / 120, -1.0f / 240},
    {0, 11.0f / 90, -1.0f / 4, 1.0f / 6, -1.0f / 48, -1.0f / 60, 1.0f / 240},
    {1.0f / 180, -7.0f / 360, 1.0f / 48, 0, -1.0f / 72, 1.0f / 120, -1.0f / 720},
};

template <size_t N>
float horner(const float (&c)[N], float f) {
    float acc = c[N - 1];
    // Evaluates the sum of c[k] f^k from the top down. For c = {1, 2, 3} and f = 2: 3, then 3·2 +
    // 2 = 8, then 8·2 + 1 = 17.
    for (size_t k = N - 1; k-- > 0;) acc = acc * f + c[k];
    return acc;
}

// Computed as (to - from) * t + from, in this order, to match the oscillator's rounding.
float fade(float from, float to, float t) {
    return (to - from) * t + from;
}

float unit(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Current and target are the same curve, there are no steps and the block length is 1, so t stays
// 1. Boundaries are held with 16 fractional bits. The pipeline starts from the curve's value minus
// its mean.
CurveOsc ref_start(const Curve& curve, uint32_t phase) {
    CurveOsc o;
    o.segment = curve.segment_at(phase);
    o.current = o.target = curve;
    for (size_t j = 0; j < 7; ++j) o.bases[j] = int64_t{curve.starts[j]} * 65536;
    o.steps = {};
    o.block_len = 1;
    o.pos = 0;
    o.phase = phase;
    const float v = curve.value_at(phase) - curve.mean;
    o.pipe = {v, v, 0.0f, 0.0f};
    return o;
}

// The old target becomes the current curve. When the segment count changes, the oscillator
// switches to the new curve at once and clamps the segment into range, capping it at 6.
void ref_next_block(CurveOsc& o, const Curve& curve, uint64_t len) {
    o.current = o.target;
    o.target = curve;
    if (o.target.count != o.current.count) {
        o.current = curve;
        o.segment = curve.count == 0 ? 0 : std::min({o.segment, curve.count - 1, uint64_t{6}});
    }
    // A length of 0 acts as 1.
    o.block_len = std::max<uint64_t>(len, 1);
    o.pos = 0;
    for (size_t j = 0; j < 7; ++j) {
        const int64_t from = o.current.starts[j];
        const int64_t to = o.target.starts[j];
        o.bases[j] = from * 65536;
        // The per-sample step of each boundary, truncated. For a boundary moving from 1000 to 1640
        // over 64 samples, the step is 640·65536/64 = 655360, and at pos 64 the boundary is
        // (655360·64 + 1000·65536) >> 16 = 1640.
        o.steps[j] = (to - from) * 65536 / static_cast<int64_t>(o.block_len);
    }
}

void ref_render(CurveOsc& o, uint32_t inc, float* out, size_t count) {
    // An increment of 0 acts as 1. r turns a phase overshoot into a fraction of the step, and h is
    // the step as a fraction of a cycle.
    const uint32_t i = std::max<uint32_t>(inc, 1);
    const float r = 1.0f / static_cast<float>(i);
    const float h = static_cast<float>(i) * 0x1p-32f;
    const uint64_t nseg = std::clamp<uint64_t>(o.target.count, 1, 7);
    const Curve& cur = o.current;
    const Curve& tgt = o.target;
    for (size_t n = 0; n < count; ++n) {
        // pos stops at block_len, so samples past the block's end play the target curve.
        o.pos = std::min(o.pos + 1, o.block_len);
        const auto p = static_cast<int64_t>(o.pos);
        const float t = static_cast<float>(o.pos) * (1.0f / static_cast<float>(o.block_len));
        o.phase += i;
        // A segment ends where the next one starts, and the last segment ends at a full cycle.
        auto end_of = [&](uint64_t seg) {
            return seg + 1 < nseg ? (o.steps[seg + 1] * p + o.bases[seg + 1]) >> 16 : CYCLE;
        };
        // At most 15 crossings are taken per sample.
        for (int crossing = 0; crossing < 15; ++crossing) {
            const int64_t b = end_of(o.segment);
            if (o.phase - b < 0) break;
            // f is how far into the step the crossing lies, measured from the step's end.
            const float f = unit(static_cast<float>(o.phase - b) * r);
            o.segment = o.segment + 1 >= nseg ? 0 : o.segment + 1;
            const size_t s = o.segment;
            const float dv = fade(cur.value_jumps[s], tgt.value_jumps[s], t);
            const float ds = fade(cur.slope_jumps[s], tgt.slope_jumps[s], t);
            const float dc = fade(cur.curve_jumps[s], tgt.curve_jumps[s], t);
            for (size_t k = 0; k < 4; ++k) {
                o.pipe[k] = o.pipe[k] + dv * horner(V[k], f) + (ds * h) * horner(S[k], f) +
                            (dc * h * h) * horner(C[k], f);
            }
            // Wrapping back to segment 0 takes one cycle off the phase.
            if (o.segment == 0) o.phase -= CYCLE;
        }
        const size_t g = o.segment;
        const int64_t s = (o.steps[g] * p + o.bases[g]) >> 16;
        const int64_t e = end_of(g);
        // A boundary gap under 2 is widened to 1.
        const int64_t width = e - s < 2 ? 1 : e - s;
        const float x = unit(static_cast<float>(o.phase - s) / static_cast<float>(width));
        std::array<float, 4> c;
        for (size_t k = 0; k < 4; ++k) c[k] = fade(cur.coefs[g][k], tgt.coefs[g][k], t);
        const float mean = fade(cur.mean, tgt.mean, t);
        const float plain = ((c[3] * x + c[2]) * x + c[1]) * x + c[0] - mean;
        // The output is added onto what out holds. The sample's plain value joins entry 1 after
        // the shift and reaches the output one sample later.
        out[n] = out[n] + o.pipe[0];
        o.pipe = {o.pipe[1], o.pipe[2] + plain, o.pipe[3], 0.0f};
    }
}

template <typename T>
bool bits(const T& x, const T& y) {
    // A byte comparison, so signed zeros and NaN payloads must match too.
    return std::memcmp(&x, &y, sizeof x) == 0;
}

bool same_bits(const Curve& a, const Curve& b) {
    return bits(a.coefs, b.coefs) && a.count == b.count && a.starts == b.starts &&
           bits(a.value_jumps, b.value_jumps) && bits(a.slope_jumps, b.slope_jumps) &&
           bits(a.curve_jumps, b.curve_jumps) && bits(a.mean, b.mean);
}

bool same_bits(const CurveOsc& a, const CurveOsc& b) {
    return same_bits(a.current, b.current) && same_bits(a.target, b.target) && a.bases == b.bases &&
           a.steps == b.steps && a.block_len == b.block_len && a.pos == b.pos &&
           a.phase == b.phase && a.segment == b.segment && bits(a.pipe, b.pipe);
}

// All draws come from one generator, so the order of calls fixes every case.
struct Scene {
    std::mt19937_64 rng;

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // n must be at least 1, and the result lies in 0 .. n - 1.
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }

    CurveParams shape() {
        CurveParams p;
        // About one weight in five is zero.
        for (float& w : p.weights) w = below(5) == 0 ? 0.0f : uniform(0.0f, 1.0f);
        for (float& y : p.y) y = uniform(-1.0f, 1.0f);
        for (SegmentShape& s : p.shapes) s = static_cast<SegmentShape>(below(5));
        return p;
    }

    uint32_t increment() {
        // The chances are one in six for 0..2, one in six for exactly half a cycle, one in six for
        // any value up to 2^31, and three in six for the audio range.
        switch (below(6)) {
            case 0:
                return static_cast<uint32_t>(below(3));  // 0 acts as 1
            case 1:
                return 1u << 31;  // half a cycle per sample
            case 2:
                return static_cast<uint32_t>(below(uint64_t{1} << 31) + 1);
            default:  // 20 Hz to 20 kHz at 48 kHz
                return static_cast<uint32_t>(below(1789569706 - 1789569) + 1789569);
        }
    }
};

}  // namespace

TEST(CurveOsc, MatchesThePlainAlgorithmBitForBit) {
    Scene scene{std::mt19937_64(0x5EEDC0DE)};
    size_t samples = 0;
    for (int voice = 0; voice < 400; ++voice) {
        SCOPED_TRACE(voice);
        const CurveParams a = scene.shape();
        const CurveParams b = scene.shape();
        uint64_t points = scene.below(7);
        uint32_t inc = scene.increment();
        Curve curve;
        // The morph is drawn from -0.2 to 1.2, so values outside [0, 1] are tested as well.
        Curve::build(curve, a, b, points, scene.uniform(-0.2f, 1.2f), inc);
        const auto start_phase = static_cast<uint32_t>(scene.below(uint64_t{1} << 32));
        CurveOsc osc = CurveOsc::start(curve, start_phase);
        CurveOsc ref = ref_start(curve, start_phase);
        ASSERT_TRUE(same_bits(osc, ref));

        for (int block = 0; block < 24; ++block) {
            if (scene.below(4) == 0) points = scene.below(7);  // no glide: switch at once
            if (scene.below(3) == 0) inc = scene.increment();
            Curve::build(curve, a, b, points, scene.uniform(-0.2f, 1.2f), inc);
            // One block in eight has a random length from 0 to 79, and the others have 64.
            const uint64_t len = scene.below(8) == 0 ? scene.below(80) : 64;
            osc.next_block(curve, len);
            ref_next_block(ref, curve, len);
            ASSERT_TRUE(same_bits(osc, ref)) << "block " << block;

            // Up to the block length in random pieces, sometimes a little past it.
            size_t left = std::max<uint64_t>(len, 1) + (scene.below(8) == 0 ? 3 : 0);
            while (left > 0) {
                // Pieces are 1 to 40 samples long.
                const size_t piece = std::min<size_t>(left, scene.below(40) + 1);
                std::vector<float> got(piece), want(piece);
                // Both buffers start from the same random values, because render adds into them.
                for (size_t k = 0; k < piece; ++k) got[k] = want[k] = scene.uniform(-1.0f, 1.0f);
                osc.render(inc, got, fl::widest_isa());
                ref_render(ref, inc, want.data(), piece);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), piece * sizeof(float)), 0)
                    << "block " << block << " inc " << inc;
                ASSERT_TRUE(same_bits(osc, ref)) << "block " << block;
                left -= piece;
                samples += piece;
            }
        }
    }
    // Checks that the random blocks added up to a substantial run.
    EXPECT_GT(samples, 500000u);
}

// The copies of a bank rendered side by side against each rendered alone: same output, same
// state, for any set of copies, their own curves and increments, and blocks in pieces, at
// every lane width this processor has; copies on different block positions play one by one
// in the path asked for.
TEST(CurveOsc, BankMatchesEachCopyAloneBitForBit) {
    struct Case {
        uint32_t active;
        bool misaligned;  // one copy on another block length plays on its own
        fl::Isa path = fl::Isa::Sse2;
    };
    std::vector<Case> cases = {{0xFF, false}, {0x01, false}, {0x0F, false}, {0xF0, false},
                               {0xA5, false}, {0x7E, false}, {0xFF, true}};
    // Wider paths are added only while the processor supports them. The loop stops at the first
    // one that is not supported.
    for (const fl::Isa path : {fl::Isa::Avx2, fl::Isa::Avx512}) {
        if (path > fl::widest_isa()) break;
        // Only the seven base cases are copied, not the ones appended in an earlier pass.
        for (size_t i = 0, n = 7; i < n; ++i) {
            cases.push_back({cases[i].active, cases[i].misaligned, path});
        }
    }
    Scene scene{std::mt19937_64(0xBA4C0DE)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "active " << c.active << (c.misaligned ? " misaligned" : "") << " path "
                     << static_cast<int>(c.path));
        for (int voice = 0; voice < 30; ++voice) {
            OscBank bank, alone;
            std::array<uint32_t, OscBank::COPIES> incs{};
            std::array<CurveParams, OscBank::COPIES> as, bs;
            uint64_t points = scene.below(7);
            for (size_t j = 0; j < OscBank::COPIES; ++j) {
                as[j] = scene.shape();
                bs[j] = scene.shape();
                incs[j] = scene.increment();
                Curve curve;
                Curve::build(curve, as[j], bs[j], points, scene.uniform(-0.2f, 1.2f), incs[j]);
                const auto phase = static_cast<uint32_t>(scene.below(uint64_t{1} << 32));
                // Both the bank and its single-copy twin start from identical states.
                bank.oscs[j] = alone.oscs[j] = CurveOsc::start(curve, phase);
            }
            for (int block = 0; block < 12; ++block) {
                if (scene.below(4) == 0) points = scene.below(7);
                const uint64_t len = scene.below(8) == 0 ? scene.below(80) : 64;
                for (size_t j = 0; j < OscBank::COPIES; ++j) {
                    if (scene.below(3) == 0) incs[j] = scene.increment();
                    Curve curve;
                    Curve::build(curve, as[j], bs[j], points, scene.uniform(-0.2f, 1.2f), incs[j]);
                    // Copy 3 gets a block one sample longer, so it no longer lines up with the
                    // others.
                    const uint64_t l = c.misaligned && j == 3 ? len + 1 : len;
                    bank.oscs[j].next_block(curve, l);
                    alone.oscs[j].next_block(curve, l);
                }
                size_t left = std::max<uint64_t>(len, 1) + (scene.below(8) == 0 ? 3 : 0);
                while (left > 0) {
                    const size_t piece = std::min<size_t>(left, scene.below(40) + 1);
                    // Whatever the rows held before is overwritten.
                    std::vector<float> got(piece * OscBank::COPIES, -0.0f);
                    // One marker value among rows of -0.0 makes any unwritten sample show up.
                    got[scene.below(got.size())] = 1.0f;
                    const std::vector<float> before = got;
                    bank.render(incs, c.active, got, piece, c.path);
                    for (size_t j = 0; j < OscBank::COPIES; ++j) {
                        // An inactive copy's row must be left exactly as it was.
                        if (!(c.active >> j & 1)) {
                            ASSERT_EQ(std::memcmp(&got[j * piece], &before[j * piece],
                                                  piece * sizeof(float)),
                                      0);
                            continue;
                        }
                        // Each copy played alone adds onto zeros through the widest path.
                        std::vector<float> want(piece, 0.0f);
                        alone.oscs[j].render(incs[j], want, fl::widest_isa());
                        for (size_t k = 0; k < piece; ++k) {
                            ASSERT_TRUE(bits(got[j * piece + k], want[k]))
                                << "copy " << j << " block " << block << " sample " << k;
                        }
                        ASSERT_TRUE(same_bits(bank.oscs[j], alone.oscs[j])) << "copy " << j;
                    }
                    left -= piece;
                }
            }
        }
    }
}

// Every wider path of one copy against SSE2: same output and state on gliding curves, with
// the first crossing put on each sample of the first steps in turn, odd block lengths and
// pieces, and increments from 0 to half a cycle per sample.
TEST(CurveOsc, EveryPathMatchesSse2BitForBit) {
    struct Case {
        uint64_t points;
        uint32_t inc;
        uint64_t len;
        size_t piece;
    };
    // Each case sets the point count, the increment, the block length and the piece size. They
    // cover zero points, zero and one increments, half a cycle, a zero-length block and a block
    // longer than 64.
    const Case cases[] = {
        {6, 39370533, 64, 64}, {2, 39370533, 37, 11},
        {0, 39370533, 64, 64}, {6, 0, 64, 64},
        {6, 1, 13, 5},         {6, 1u << 31, 64, 64},
        {3, 900000000, 45, 9}, {6, 20000000, 1000, 1000},
        {6, 39370533, 0, 3},
    };
    Scene scene{std::mt19937_64(0x0BE5EED)};
    const CurveParams a = scene.shape();
    const CurveParams b = scene.shape();
    for (const fl::Isa path : {fl::Isa::Avx2, fl::Isa::Avx512}) {
        if (path > fl::widest_isa()) break;
        for (const Case& c : cases) {
            // The start is placed ahead steps before the first boundary, so the first crossing
            // lands on sample ahead. For example, with inc = 39370533 and ahead = 3, start =
            // starts[1] - 3·39370533.
            for (uint32_t ahead = 1; ahead <= 17; ++ahead) {
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " inc "
                                                << c.inc << " len " << c.len << " ahead " << ahead);
                Curve curve;
                Curve::build(curve, a, b, c.points, 0.0f, c.inc);
                // With no inner points, the only boundary is the cycle wrap at 0.
                const uint32_t boundary = c.points == 0 ? 0 : curve.starts[1];
                const uint32_t start = boundary - ahead * std::max<uint32_t>(c.inc, 1);
                CurveOsc wide = CurveOsc::start(curve, start);
                CurveOsc narrow = wide;
                for (int block = 0; block < 6; ++block) {
                    // The last block changes the segment count, which cannot glide.
                    Curve::build(curve, a, b, block == 5 ? c.points / 2 : c.points,
                                 static_cast<float>(block % 2), c.inc);
                    wide.next_block(curve, c.len);
                    narrow.next_block(curve, c.len);
                    // A little past the block end too.
                    const size_t total = std::max<uint64_t>(c.len, 1) + 5;
                    for (size_t done = 0; done < total; done += c.piece) {
                        std::vector<float> got(std::min(c.piece, total - done));
                        // Half the samples start at -0.0, so signed-zero results are compared too.
                        for (float& x : got) x = scene.below(2) == 0 ? -0.0f : scene.uniform(-1, 1);
                        std::vector<float> want = got;
                        wide.render(c.inc, got, path);
                        narrow.render(c.inc, want, fl::Isa::Sse2);
                        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)),
                                  0)
                            << "block " << block << " from " << done;
                        ASSERT_TRUE(same_bits(wide, narrow)) << "block " << block;
                    }
                }
            }
        }
    }
}
