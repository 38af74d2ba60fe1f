#pragma once
// The oscillator's per-sample work, shared by the one-copy loop and the bank's lane kernels.
// Each file that includes this compiles its own copy (everything here has internal
// linkage), so a file built for a wider instruction set keeps its code to itself.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brindlewax-engine/curve_osc.hpp"
#include "frescoline-base/lanes.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

using fl::Float4;
using fl::Float8;

// The pipeline's four entries are updated together. Element-wise IEEE arithmetic; with
// contraction off this gives the same bits as the scalar form.
Float4 splat(float x) {
    return Float4{x, x, x, x};
}

// Correction polynomials of the pipeline entries P0..P3, by ascending power of F. They
// are the residuals of band-limited value, slope and curvature steps, continuous across
// sample boundaries.
constexpr float F24 = 1.0f / 24.0f;
constexpr Float4 VALUE_POLY[5] = {
    {0.0f, F24, -0.5f, -F24},     {0.0f, 1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f},
    {0.0f, 0.25f, 0.0f, -0.25f},  {0.0f, 1.0f / 6.0f, -1.0f / 3.0f, 1.0f / 6.0f},
    {F24, -0.125f, 0.125f, -F24},
};
constexpr Float4 SLOPE_POLY[6] = {
    {0.0f, 1.0f / 120.0f, 7.0f / 30.0f, 1.0f / 120.0f},
    {0.0f, F24, -0.5f, -F24},
    {0.0f, 1.0f / 12.0f, 1.0f / 3.0f, 1.0f / 12.0f},
    {0.0f, 1.0f / 12.0f, 0.0f, -1.0f / 12.0f},
    {0.0f, F24, -1.0f / 12.0f, F24},
    {1.0f / 120.0f, -1.0f / 40.0f, 1.0f / 40.0f, -1.0f / 120.0f},
};
constexpr Float4 CURVATURE_POLY[7] = {
    {0.0f, -1.0f / 180.0f, 0.0f, 1.0f / 180.0f},
    {0.0f, -7.0f / 360.0f, 11.0f / 90.0f, -7.0f / 360.0f},
    {0.0f, -1.0f / 48.0f, -0.25f, 1.0f / 48.0f},
    {0.0f, 0.0f, 1.0f / 6.0f, 0.0f},
    {-1.0f / 144.0f, F24, -1.0f / 48.0f, -1.0f / 72.0f},
    {0.0f, 1.0f / 120.0f, -1.0f / 60.0f, 1.0f / 120.0f},
    {1.0f / 720.0f, -1.0f / 240.0f, 1.0f / 240.0f, -1.0f / 720.0f},
};

template <size_t N>
Float4 horner(const Float4 (&poly)[N], Float4 f) {
    Float4 acc = poly[N - 1];
    for (size_t k = N - 1; k-- > 0;) acc = acc * f + poly[k];
    return acc;
}

// What one boundary adds to each pipeline entry, per jump kind, at crossing time f.
struct Corrections {
    Float4 value, slope, curvature;
};

// sh and chh are the slope and curvature jumps already scaled by the slope step.
[[gnu::always_inline]] inline Corrections corrections(Float4 fv, float dv, float sh, float chh) {
    return {splat(dv) * horner(VALUE_POLY, fv), splat(sh) * horner(SLOPE_POLY, fv),
            splat(chh) * horner(CURVATURE_POLY, fv)};
}

[[gnu::always_inline]] inline Float4 add(Float4 pipe, const Corrections& c) {
    return ((pipe + c.value) + c.slope) + c.curvature;
}

float glide(float from, float to, float t) {
    return (to - from) * t + from;
}

// Per increment: the crossing time scale r and the slope step h.
struct Rate {
    int64_t step;
    float r;
    float h;
    Rate() = default;
    explicit Rate(uint32_t inc)
        : step(std::max<uint32_t>(inc, 1)),
          r(1.0f / static_cast<float>(step)),
          h(static_cast<float>(step) * 0x1p-32f) {}
    // With r and h already worked out as above.
    Rate(uint32_t inc, float r_, float h_) : step(std::max<uint32_t>(inc, 1)), r(r_), h(h_) {}
};

// Where segment seg ends, 16.16, and its change per sample: the next segment's start, or
// after the last segment the end of the cycle, which does not move.
struct SegmentEnd {
    int64_t base, step;
};
SegmentEnd segment_end(const CurveOsc& o, uint64_t seg, uint64_t nseg) {
    if (seg + 1 >= nseg) return {CurveOsc::CYCLE * 65536, 0};
    return {o.bases[seg + 1], o.steps[seg + 1]};
}

// Segment seg's coefficients at the block's start, and their change over it as the glide
// forms it each sample, so the bits are the same.
void segment_coefs(const CurveOsc& o, uint64_t seg, Float4& from, Float4& delta) {
    std::memcpy(&from, o.current.coefs[seg].data(), sizeof from);
    Float4 to;
    std::memcpy(&to, o.target.coefs[seg].data(), sizeof to);
    delta = to - from;
}

// The jumps into segment seg at t: the value's as it is, the slope's and the curvature's
// scaled by the slope step once and twice.
struct ScaledJumps {
    float value, slope, curvature;
};
ScaledJumps jumps_into(const CurveOsc& o, uint64_t seg, float t, const Rate& rate) {
    const Curve& cur = o.current;
    const Curve& tgt = o.target;
    const float ds = glide(cur.slope_jumps[seg], tgt.slope_jumps[seg], t);
    const float dc = glide(cur.curve_jumps[seg], tgt.curve_jumps[seg], t);
    return {glide(cur.value_jumps[seg], tgt.value_jumps[seg], t), ds * rate.h,
            dc * rate.h * rate.h};
}

// What rendering needs of the segment the phase is in; reloaded only when it changes.
// Left unset until enter(): the bank builds one per lane on every call.
struct SegmentView {
    int64_t start_base, start_step, end_base, end_step;
    Float4 coef_from, coef_delta;

    void enter_end(const CurveOsc& o, uint64_t seg, uint64_t nseg) {
        const SegmentEnd e = segment_end(o, seg, nseg);
        end_base = e.base;
        end_step = e.step;
    }

    void enter(const CurveOsc& o, uint64_t seg, uint64_t nseg) {
        start_base = o.bases[seg];
        start_step = o.steps[seg];
        enter_end(o, seg, nseg);
        segment_coefs(o, seg, coef_from, coef_delta);
    }

    // The start and end at position p, 16.16, and as phases.
    int64_t start_acc(int64_t p) const { return start_step * p + start_base; }
    int64_t end_acc(int64_t p) const { return end_step * p + end_base; }
    int64_t start(int64_t p) const { return start_acc(p) >> 16; }
    int64_t end(int64_t p) const { return end_acc(p) >> 16; }
};

// The boundaries the phase has passed at position p: their corrections go into the
// pipeline, the segment advances and the view follows it. e is the current segment's end.
[[gnu::always_inline]] inline void cross_boundaries(CurveOsc& o, SegmentView& v, const Rate& rate,
                                                    uint64_t nseg, int64_t p, float t, int64_t e,
                                                    Float4& pipe_v) {
    // Below one cycle per sample a sample crosses at most 14 boundaries.
    for (int crossing = 0; crossing < 15 && o.phase - e >= 0; ++crossing) {
        const float f = fl::clamp_keep_nan(static_cast<float>(o.phase - e) * rate.r, 0.0f, 1.0f);
        o.segment = o.segment + 1 < nseg ? o.segment + 1 : 0;
        const uint64_t seg = o.segment;
        const ScaledJumps d = jumps_into(o, seg, t, rate);
        pipe_v = add(pipe_v, corrections(splat(f), d.value, d.slope, d.curvature));
        if (seg == 0) o.phase -= CurveOsc::CYCLE;
        v.enter_end(o, seg, nseg);
        e = v.end(p);
    }
    v.enter(o, o.segment, nseg);
}

uint64_t segment_count(const CurveOsc& o) {
    return std::clamp<uint64_t>(o.target.count, 1, Curve::MAX_SEGMENTS);
}

// v with lane j replaced by x.
template <class V>
[[gnu::always_inline]] inline V insert_lane(V v, size_t j, float x) {
    constexpr size_t L = fl::LANE_COUNT<V>;
    float ids[L];
    for (size_t i = 0; i < L; ++i) ids[i] = static_cast<float>(i);
    V index;
    std::memcpy(&index, ids, sizeof index);
    return index == static_cast<float>(j) ? V{} + x : v;
}

// The float side of a lane set, the same for every width; a set adds its integer lanes.
template <class V>
struct FloatSide {
    using Vec = V;
    static Vec load(const float* p) {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, const Vec& v) { std::memcpy(p, &v, sizeof v); }
    // x < 0 ? 0 : (x > 1 ? 1 : x) for an x that is neither NaN nor -0, as a ratio is: one
    // max and one min.
    static Vec unit_clamp(Vec x) {
        if constexpr (sizeof(V) == 16) {
            __m128 v;
            std::memcpy(&v, &x, sizeof v);
            v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            std::memcpy(&x, &v, sizeof x);
        } else {
            __m256 v;
            std::memcpy(&v, &x, sizeof v);
            v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
            std::memcpy(&x, &v, sizeof x);
        }
        return x;
    }
    static Vec insert(Vec v, size_t j, float x) { return insert_lane(v, j, x); }
    // The corrections of lane j, crossing at f[j].
    static Corrections corrections(Vec f, size_t j, float dv, float sh, float chh) {
        return bw::corrections(splat(f[j]), dv, sh, chh);
    }
    // Lane j's pipeline, P0 first.
    static Float4 pipe_lane(Vec p0, Vec p1, Vec p2, Vec p3, size_t j) {
        return Float4{p0[j], p1[j], p2[j], p3[j]};
    }
    // Lane j of v0..v3 becomes x[0]..x[3].
    static void set_lanes(Vec& v0, Vec& v1, Vec& v2, Vec& v3, size_t j, Float4 x) {
        v0 = insert_lane(v0, j, x[0]);
        v1 = insert_lane(v1, j, x[1]);
        v2 = insert_lane(v2, j, x[2]);
        v3 = insert_lane(v3, j, x[3]);
    }
};

// What a lane that crossed reloads: its phase, segment positions, coefficients and
// pipeline.
struct LaneReload {
    int64_t phase, sacc, sstep, eacc, estep;
    Float4 cf, cd, pipe;
};

// A bank lane's crossings, for lane sets that do not cross together, kept out of line:
// inlined, the scalar work would push the lane kernel's state out of its registers on every
// sample, not only on those that cross.
[[gnu::noinline, maybe_unused]] LaneReload cross_lane(CurveOsc& o, SegmentView& v, const Rate& rate,
                                                      uint64_t nseg, int64_t p, float t, int64_t e,
                                                      Float4 pv) {
    cross_boundaries(o, v, rate, nseg, p, t, e, pv);
    return {o.phase,    v.start_acc(p), v.start_step, v.end_acc(p),
            v.end_step, v.coef_from,    v.coef_delta, pv};
}

// One bank group: up to Isa::L copies on one block position, count samples each (at most
// 64). Isa gives the lane types: Ints (64-bit integers), Vec (floats), their loads and
// stores, lane inserts, and the integer-to-float conversions. Copy j's sample k is written to
// heard[k][j]. A copy that crosses a boundary is handled on its own through memory while
// the lanes' state waits there; the others only reload.
template <class Isa>
[[gnu::noinline]] void render_group(CurveOsc* oscs, const uint32_t* incs, uint32_t active,
                                    typename Isa::Vec* heard, size_t count) {
    using Ints = typename Isa::Ints;
    using Vec = typename Isa::Vec;
    constexpr size_t L = Isa::L;
    const CurveOsc& lead = oscs[std::countr_zero(active)];
    uint64_t pos = lead.pos;
    const uint64_t block_len = lead.block_len;
    const float inv_len = 1.0f / static_cast<float>(block_len);

    // Only the active lanes' views, rates and segment counts are ever read; every lane of
    // the memory is written below, so none of it is cleared first.
    SegmentView views[L];
    Rate rates[L];
    uint64_t nsegs[L];
    struct alignas(32) Memory {
        int64_t phase[L], step[L], sacc[L], sstep[L], eacc[L], estep[L];
        float cf[4][L], cd[4][L], pipe[4][L], mean_from[L], mean_delta[L], r[L];
    } m;
    uint64_t segs[L];
    auto load_segment = [&](size_t j, int64_t p) {
        const SegmentView& v = views[j];
        m.sacc[j] = v.start_acc(p);
        m.sstep[j] = v.start_step;
        m.eacc[j] = v.end_acc(p);
        m.estep[j] = v.end_step;
        for (size_t i = 0; i < 4; ++i) {
            m.cf[i][j] = v.coef_from[i];
            m.cd[i][j] = v.coef_delta[i];
        }
    };
    // Every lane's rate at once: one vector division instead of one per lane.
    {
        Vec steps;
        for (size_t j = 0; j < L; ++j)
            steps[j] = static_cast<float>(std::max<uint32_t>(incs[j], 1));
        const Vec r = 1.0f / steps, h = steps * 0x1p-32f;
        for (size_t j = 0; j < L; ++j) rates[j] = Rate(incs[j], r[j], h[j]);
    }
    for (size_t j = 0; j < L; ++j) {
        if (!(active >> j & 1)) {
            // An idle lane sits still at the start of a whole-cycle segment and plays zeros.
            m.phase[j] = m.step[j] = m.sacc[j] = m.sstep[j] = m.estep[j] = 0;
            m.eacc[j] = CurveOsc::CYCLE * 65536;
            for (size_t i = 0; i < 4; ++i) m.cf[i][j] = m.cd[i][j] = m.pipe[i][j] = 0.0f;
            m.mean_from[j] = m.mean_delta[j] = m.r[j] = 0.0f;
            continue;
        }
        const CurveOsc& o = oscs[j];
        nsegs[j] = segment_count(o);
        views[j].enter(o, o.segment, nsegs[j]);
        m.phase[j] = o.phase;
        m.step[j] = rates[j].step;
        load_segment(j, static_cast<int64_t>(pos));
        m.mean_from[j] = o.current.mean;
        m.mean_delta[j] = o.target.mean - o.current.mean;
        m.r[j] = rates[j].r;
        segs[j] = o.segment;
        for (size_t i = 0; i < 4; ++i) m.pipe[i][j] = o.pipe[i];
    }

    // The loop's state in locals, so that it can stay in registers.
    Ints phase = Isa::load(m.phase), sacc = Isa::load(m.sacc), sstep = Isa::load(m.sstep);
    Ints eacc = Isa::load(m.eacc), estep = Isa::load(m.estep);
    const Ints step = Isa::load(m.step);
    Vec cf0 = Isa::load(m.cf[0]), cf1 = Isa::load(m.cf[1]), cf2 = Isa::load(m.cf[2]),
        cf3 = Isa::load(m.cf[3]);
    Vec cd0 = Isa::load(m.cd[0]), cd1 = Isa::load(m.cd[1]), cd2 = Isa::load(m.cd[2]),
        cd3 = Isa::load(m.cd[3]);
    Vec p0 = Isa::load(m.pipe[0]), p1 = Isa::load(m.pipe[1]), p2 = Isa::load(m.pipe[2]),
        p3 = Isa::load(m.pipe[3]);
    const Vec mean_from = Isa::load(m.mean_from), mean_delta = Isa::load(m.mean_delta);
    const Vec rv = Isa::load(m.r);
    for (size_t k = 0; k < count; ++k) {
        if (pos < block_len) {
            ++pos;
            sacc = sacc + sstep;
            eacc = eacc + estep;
        }
        const auto p = static_cast<int64_t>(pos);
        const float t = static_cast<float>(pos) * inv_len;
        phase = phase + step;

        Ints e = eacc.shifted_16();
        int crossed = phase.at_least(e, static_cast<int>(active));
        if constexpr (Isa::CROSS_TOGETHER) {
            // The lanes that cross go through their boundaries together, one boundary per
            // round, each lane's corrections straight into its pipeline lane: the lanes'
            // state never leaves the registers. The code is laid out apart, so that a sample
            // without crossings runs straight through.
            if (crossed != 0) [[unlikely]] {
                for (int round = 0; round < 15 && crossed != 0; ++round) {
                    const Vec d = Isa::to_float(phase - e) * rv;
                    const Vec f = d < 0.0f ? Vec{} : (d > 1.0f ? Vec{} + 1.0f : d);
                    int wraps = 0;
                    for (int left = crossed; left != 0; left &= left - 1) {
                        const auto j =
                            static_cast<size_t>(std::countr_zero(static_cast<unsigned>(left)));
                        const CurveOsc& o = oscs[j];
                        const uint64_t seg = segs[j] + 1 < nsegs[j] ? segs[j] + 1 : 0;
                        segs[j] = seg;
                        if (seg == 0) wraps |= 1 << j;
                        const ScaledJumps d = jumps_into(o, seg, t, rates[j]);
                        const Corrections c = Isa::corrections(f, j, d.value, d.slope, d.curvature);
                        Isa::set_lanes(p0, p1, p2, p3, j,
                                       add(Isa::pipe_lane(p0, p1, p2, p3, j), c));
                        const int64_t start_step = o.steps[seg];
                        sacc = sacc.insert(j, start_step * p + o.bases[seg]);
                        sstep = sstep.insert(j, start_step);
                        const SegmentEnd end = segment_end(o, seg, nsegs[j]);
                        eacc = eacc.insert(j, end.step * p + end.base);
                        estep = estep.insert(j, end.step);
                        Float4 from, delta;
                        segment_coefs(o, seg, from, delta);
                        Isa::set_lanes(cf0, cf1, cf2, cf3, j, from);
                        Isa::set_lanes(cd0, cd1, cd2, cd3, j, delta);
                    }
                    phase = phase.minus_where(wraps, CurveOsc::CYCLE);
                    e = eacc.shifted_16();
                    crossed = phase.at_least(e, crossed);
                }
            }
        } else if (crossed != 0) {
            Isa::store(m.phase, phase);
            Isa::store(m.eacc, eacc);
            Isa::store(m.pipe[0], p0);
            Isa::store(m.pipe[1], p1);
            Isa::store(m.pipe[2], p2);
            Isa::store(m.pipe[3], p3);
            for (int left = crossed; left != 0; left &= left - 1) {
                const auto j = static_cast<size_t>(std::countr_zero(static_cast<unsigned>(left)));
                CurveOsc& o = oscs[j];
                o.phase = m.phase[j];
                const Float4 pv{m.pipe[0][j], m.pipe[1][j], m.pipe[2][j], m.pipe[3][j]};
                // The lanes' end positions are never negative: the logical shift is exact.
                const LaneReload r =
                    cross_lane(o, views[j], rates[j], nsegs[j], p, t, m.eacc[j] >> 16, pv);
                // The new values go straight into the lanes: a load over the bytes just
                // stored would wait for them.
                phase = phase.insert(j, r.phase);
                sacc = sacc.insert(j, r.sacc);
                sstep = sstep.insert(j, r.sstep);
                eacc = eacc.insert(j, r.eacc);
                estep = estep.insert(j, r.estep);
                Isa::set_lanes(cf0, cf1, cf2, cf3, j, r.cf);
                Isa::set_lanes(cd0, cd1, cd2, cd3, j, r.cd);
                Isa::set_lanes(p0, p1, p2, p3, j, r.pipe);
            }
            e = eacc.shifted_16();
        }

        const Ints s = sacc.shifted_16();
        const Vec ratio = Isa::to_float(phase - s) / Isa::width_to_float(e - s);
        const Vec x = Isa::unit_clamp(ratio);
        // t is never -0, so its plain broadcast is 0 + t.
        Vec tv;
        for (size_t i = 0; i < L; ++i) tv[i] = t;
        const Vec c0 = cd0 * tv + cf0;
        const Vec c1 = cd1 * tv + cf1;
        const Vec c2 = cd2 * tv + cf2;
        const Vec c3 = cd3 * tv + cf3;
        const Vec mean = mean_delta * tv + mean_from;
        const Vec plain = ((c3 * x + c2) * x + c1) * x + c0 - mean;

        heard[k] = p0;
        p0 = p1;
        p1 = p2 + plain;
        p2 = p3;
        p3 = Vec{};
    }

    Isa::store(m.phase, phase);
    Isa::store(m.pipe[0], p0);
    Isa::store(m.pipe[1], p1);
    Isa::store(m.pipe[2], p2);
    Isa::store(m.pipe[3], p3);
    for (size_t j = 0; j < L; ++j) {
        if (!(active >> j & 1)) continue;
        CurveOsc& o = oscs[j];
        o.pos = pos;
        o.phase = m.phase[j];
        if constexpr (Isa::CROSS_TOGETHER) o.segment = segs[j];
        for (size_t i = 0; i < 4; ++i) o.pipe[i] = m.pipe[i][j];
    }
}

// The copies of a bank on one block position, Isa::L at a time: out[j * count + k] becomes
// copy j's sample k.
template <class Isa>
[[gnu::always_inline]] inline void render_bank(OscBank& bank,
                                               const std::array<uint32_t, OscBank::COPIES>& incs,
                                               uint32_t active, float* out, size_t count) {
    constexpr size_t L = Isa::L;
    typename Isa::Vec heard[64];
    for (size_t k0 = 0; k0 < count; k0 += 64) {
        const size_t n = std::min<size_t>(64, count - k0);
        for (size_t g = 0; g < OscBank::COPIES; g += L) {
            const uint32_t lanes = active >> g & ((1u << L) - 1);
            if (lanes == 0) continue;
            render_group<Isa>(&bank.oscs[g], &incs[g], lanes, heard, n);
            // Whole squares of samples turn into rows by transposing; the rest one by one.
            const size_t whole = n - n % L;
            for (size_t k = 0; k < whole; k += L) {
                typename Isa::Vec square[L];
                for (size_t i = 0; i < L; ++i) square[i] = 0.0f + heard[k + i];
                Isa::transpose(square);
                for (size_t j = 0; j < L; ++j) {
                    if (lanes >> j & 1) Isa::store(out + (g + j) * count + k0 + k, square[j]);
                }
            }
            for (size_t j = 0; j < L; ++j) {
                if (!(lanes >> j & 1)) continue;
                float* row = out + (g + j) * count + k0;
                for (size_t k = whole; k < n; ++k) row[k] = 0.0f + heard[k][j];
            }
        }
    }
}

}  // namespace

// The bank eight copies at a time; each built for its instruction set, so only called where
// the processor has it.
void render_bank_avx2(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                      uint32_t active, float* out, size_t count);
void render_bank_avx512(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                        uint32_t active, float* out, size_t count);

}  // namespace bw
