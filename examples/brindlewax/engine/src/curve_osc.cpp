#include "brindlewax-engine/curve_osc.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

// Four pipeline lanes updated together. Element-wise IEEE arithmetic; with contraction
// off this gives the same bits as the scalar form.
typedef float Vec4 __attribute__((vector_size(16)));

Vec4 splat(float x) {
    return Vec4{x, x, x, x};
}

// Correction polynomials of the pipeline entries P0..P3, by ascending power of F. They
// are the residuals of band-limited value, slope and curvature steps, continuous across
// sample boundaries.
constexpr float F24 = 1.0f / 24.0f;
const Vec4 VALUE_POLY[5] = {
    {0.0f, F24, -0.5f, -F24},     {0.0f, 1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f},
    {0.0f, 0.25f, 0.0f, -0.25f},  {0.0f, 1.0f / 6.0f, -1.0f / 3.0f, 1.0f / 6.0f},
    {F24, -0.125f, 0.125f, -F24},
};
const Vec4 SLOPE_POLY[6] = {
    {0.0f, 1.0f / 120.0f, 7.0f / 30.0f, 1.0f / 120.0f},
    {0.0f, F24, -0.5f, -F24},
    {0.0f, 1.0f / 12.0f, 1.0f / 3.0f, 1.0f / 12.0f},
    {0.0f, 1.0f / 12.0f, 0.0f, -1.0f / 12.0f},
    {0.0f, F24, -1.0f / 12.0f, F24},
    {1.0f / 120.0f, -1.0f / 40.0f, 1.0f / 40.0f, -1.0f / 120.0f},
};
const Vec4 CURVATURE_POLY[7] = {
    {0.0f, -1.0f / 180.0f, 0.0f, 1.0f / 180.0f},
    {0.0f, -7.0f / 360.0f, 11.0f / 90.0f, -7.0f / 360.0f},
    {0.0f, -1.0f / 48.0f, -0.25f, 1.0f / 48.0f},
    {0.0f, 0.0f, 1.0f / 6.0f, 0.0f},
    {-1.0f / 144.0f, F24, -1.0f / 48.0f, -1.0f / 72.0f},
    {0.0f, 1.0f / 120.0f, -1.0f / 60.0f, 1.0f / 120.0f},
    {1.0f / 720.0f, -1.0f / 240.0f, 1.0f / 240.0f, -1.0f / 720.0f},
};

template <size_t N>
Vec4 horner(const Vec4 (&poly)[N], Vec4 f) {
    Vec4 acc = poly[N - 1];
    for (size_t k = N - 1; k-- > 0;) acc = acc * f + poly[k];
    return acc;
}

float glide(float from, float to, float t) {
    return (to - from) * t + from;
}

}  // namespace

CurveOsc CurveOsc::start(const Curve& curve, uint32_t start_phase) {
    CurveOsc osc;
    osc.segment = curve.segment_at(start_phase);
    osc.current = curve;
    osc.target = curve;
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        osc.bases[j] = static_cast<int64_t>(curve.starts[j]) * 65536;
    }
    osc.phase = start_phase;
    const float v = curve.value_at(start_phase) - curve.mean;
    osc.pipe = {v, v, 0.0f, 0.0f};
    return osc;
}

void CurveOsc::next_block(const Curve& curve, uint64_t len) {
    current = target;
    target = curve;
    if (target.count != current.count) {
        current = curve;
        segment = curve.count == 0
                      ? 0
                      : std::min<uint64_t>({segment, curve.count - 1, Curve::MAX_SEGMENTS - 1});
    }
    block_len = std::max<uint64_t>(len, 1);
    pos = 0;
    const auto divisor = static_cast<int64_t>(std::min<uint64_t>(block_len, INT64_MAX));
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        const auto from = static_cast<int64_t>(current.starts[j]);
        const auto to = static_cast<int64_t>(target.starts[j]);
        bases[j] = from * 65536;
        steps[j] = (to - from) * 65536 / divisor;
    }
}

namespace {

// What rendering needs of the segment the phase is in; reloaded only when it changes.
// The differences are those the glide would form each sample, so the bits are the same.
struct SegmentView {
    int64_t start_base = 0, start_step = 0, end_base = 0, end_step = 0;
    bool ends_cycle = true;
    Vec4 coef_from{}, coef_delta{};

    void enter_end(const CurveOsc& o, uint64_t seg, uint64_t nseg) {
        ends_cycle = seg + 1 >= nseg;
        if (!ends_cycle) {
            end_base = o.bases[seg + 1];
            end_step = o.steps[seg + 1];
        }
    }

    void enter(const CurveOsc& o, uint64_t seg, uint64_t nseg) {
        start_base = o.bases[seg];
        start_step = o.steps[seg];
        enter_end(o, seg, nseg);
        std::memcpy(&coef_from, o.current.coefs[seg].data(), sizeof coef_from);
        Vec4 to;
        std::memcpy(&to, o.target.coefs[seg].data(), sizeof to);
        coef_delta = to - coef_from;
    }

    int64_t start(int64_t p) const { return (start_step * p + start_base) >> 16; }
    int64_t end(int64_t p) const {
        return ends_cycle ? CurveOsc::CYCLE : (end_step * p + end_base) >> 16;
    }
};

// Per increment: the crossing time scale r and the slope step h.
struct Rate {
    int64_t step;
    float r;
    float h;
    explicit Rate(uint32_t inc)
        : step(std::max<uint32_t>(inc, 1)),
          r(1.0f / static_cast<float>(step)),
          h(static_cast<float>(step) * 0x1p-32f) {}
};

// The boundaries the phase has passed at position p: their corrections go into the
// pipeline, the segment advances and the view follows it. e is the current segment's end.
[[gnu::always_inline]] inline void cross_boundaries(CurveOsc& o, SegmentView& v, const Rate& rate,
                                                    uint64_t nseg, int64_t p, float t, int64_t e,
                                                    Vec4& pipe_v) {
    const Curve& cur = o.current;
    const Curve& tgt = o.target;
    // Below one cycle per sample a sample crosses at most 14 boundaries.
    for (int crossing = 0; crossing < 15 && o.phase - e >= 0; ++crossing) {
        const float f = fl::clamp_keep_nan(static_cast<float>(o.phase - e) * rate.r, 0.0f, 1.0f);
        o.segment = o.segment + 1 < nseg ? o.segment + 1 : 0;
        const uint64_t seg = o.segment;
        const float dv = glide(cur.value_jumps[seg], tgt.value_jumps[seg], t);
        const float ds = glide(cur.slope_jumps[seg], tgt.slope_jumps[seg], t);
        const float dc = glide(cur.curve_jumps[seg], tgt.curve_jumps[seg], t);
        const Vec4 fv = splat(f);
        pipe_v = pipe_v + splat(dv) * horner(VALUE_POLY, fv);
        pipe_v = pipe_v + splat(ds * rate.h) * horner(SLOPE_POLY, fv);
        pipe_v = pipe_v + splat(dc * rate.h * rate.h) * horner(CURVATURE_POLY, fv);
        if (seg == 0) o.phase -= CurveOsc::CYCLE;
        v.enter_end(o, seg, nseg);
        e = v.end(p);
    }
    v.enter(o, o.segment, nseg);
}

uint64_t segment_count(const CurveOsc& o) {
    return std::clamp<uint64_t>(o.target.count, 1, Curve::MAX_SEGMENTS);
}

}  // namespace

void CurveOsc::render(uint32_t inc, std::span<float> out) {
    const Rate rate(inc);
    const uint64_t nseg = segment_count(*this);
    const float inv_len = 1.0f / static_cast<float>(block_len);
    const float mean_from = current.mean;
    const float mean_delta = target.mean - current.mean;

    SegmentView v;
    v.enter(*this, segment, nseg);
    Vec4 pipe_v;
    std::memcpy(&pipe_v, pipe.data(), sizeof pipe_v);
    for (float& sample : out) {
        pos = std::min(pos + 1, block_len);
        const auto p = static_cast<int64_t>(pos);
        const float t = static_cast<float>(pos) * inv_len;
        phase += rate.step;

        int64_t e = v.end(p);
        if (phase - e >= 0) {
            cross_boundaries(*this, v, rate, nseg, p, t, e, pipe_v);
            e = v.end(p);
        }

        const int64_t s = v.start(p);
        const int64_t width = e - s < 2 ? 1 : e - s;
        const float x = fl::clamp_keep_nan(
            static_cast<float>(phase - s) / static_cast<float>(width), 0.0f, 1.0f);
        const Vec4 c = v.coef_delta * splat(t) + v.coef_from;
        const float mean = mean_delta * t + mean_from;
        const float plain = ((c[3] * x + c[2]) * x + c[1]) * x + c[0] - mean;

        sample += pipe_v[0];
        pipe_v = Vec4{pipe_v[1], pipe_v[2] + plain, pipe_v[3], 0.0f};
    }
    std::memcpy(pipe.data(), &pipe_v, sizeof pipe_v);
}

namespace {

// Four copies side by side, as two pairs of 64-bit integers.
constexpr size_t LANES = 4;

struct Lanes {
    __m128i lo, hi;

    Lanes operator+(const Lanes& o) const {
        return {_mm_add_epi64(lo, o.lo), _mm_add_epi64(hi, o.hi)};
    }
    Lanes operator-(const Lanes& o) const {
        return {_mm_sub_epi64(lo, o.lo), _mm_sub_epi64(hi, o.hi)};
    }
    // The segment positions are never negative, so the logical shift is the arithmetic one.
    Lanes shifted_16() const { return {_mm_srli_epi64(lo, 16), _mm_srli_epi64(hi, 16)}; }
    // Bit j set where lane j is at least 0.
    int not_negative() const {
        const int negative =
            _mm_movemask_pd(_mm_castsi128_pd(lo)) | _mm_movemask_pd(_mm_castsi128_pd(hi)) << 2;
        return ~negative & 0xF;
    }
};

// Exactly, for magnitudes below 2^51: the integer goes into the mantissa of 1.5 * 2^52.
__m128d to_double(__m128i x) {
    const __m128i magic_bits = _mm_set1_epi64x(0x4338000000000000LL);
    return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(x, magic_bits)), _mm_set1_pd(0x1.8p52));
}

// As static_cast<float> of each lane's integer (one rounding, as the double is exact).
Vec4 to_float(const Lanes& l) {
    const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(to_double(l.lo)), _mm_cvtpd_ps(to_double(l.hi)));
    Vec4 v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// As static_cast<float>(d < 2 ? 1 : d) of each lane.
Vec4 width_to_float(const Lanes& l) {
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d one = _mm_set1_pd(1.0);
    auto f = [&](__m128i x) {
        const __m128d d = to_double(x);
        const __m128d small = _mm_cmplt_pd(d, two);
        return _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(small, one), _mm_andnot_pd(small, d)));
    };
    const __m128 w = _mm_movelh_ps(f(l.lo), f(l.hi));
    Vec4 v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

// Lane j, read and written without a round trip through memory.
int64_t lane(const Lanes& l, size_t j) {
    const __m128i h = j < 2 ? l.lo : l.hi;
    return _mm_cvtsi128_si64(j & 1 ? _mm_unpackhi_epi64(h, h) : h);
}

void set_lane(Lanes& l, size_t j, int64_t v) {
    __m128i& h = j < 2 ? l.lo : l.hi;
    const __m128i x = _mm_cvtsi64_si128(v);
    h = j & 1 ? _mm_unpacklo_epi64(h, x)
              : _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(h), _mm_castsi128_pd(x)));
}

// Rows become columns: entry i of lane j <-> lane j of entry i.
void transpose(Vec4 (&m)[4]) {
    __m128 r[4];
    std::memcpy(r, m, sizeof r);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    std::memcpy(m, r, sizeof r);
}

// What the kernel keeps of one lane's segment, as vectors over the lanes.
struct LaneSegments {
    Vec4 cf[4]{}, cd[4]{};
    Lanes sacc{}, sstep{}, eacc{}, estep{};

    void load(size_t j, const SegmentView& v, int64_t p) {
        set_lane(sacc, j, v.start_step * p + v.start_base);
        set_lane(sstep, j, v.start_step);
        set_lane(eacc, j, v.ends_cycle ? CurveOsc::CYCLE * 65536 : v.end_step * p + v.end_base);
        set_lane(estep, j, v.ends_cycle ? 0 : v.end_step);
    }
    void load_coefs(const std::array<SegmentView, LANES>& views) {
        for (size_t j = 0; j < LANES; ++j) {
            cf[j] = views[j].coef_from;
            cd[j] = views[j].coef_delta;
        }
        transpose(cf);
        transpose(cd);
    }
};

// Up to four copies on one block position, count samples each (at most 64): copy j's
// sample k is written to heard[k][j].
void render_group(CurveOsc* oscs, const uint32_t* incs, uint32_t active,
                  std::array<Vec4, 64>& heard, size_t count) {
    const CurveOsc& lead = oscs[std::countr_zero(active)];
    uint64_t pos = lead.pos;
    const uint64_t block_len = lead.block_len;
    const float inv_len = 1.0f / static_cast<float>(block_len);

    std::array<SegmentView, LANES> views{};
    std::array<Rate, LANES> rates{Rate(0), Rate(0), Rate(0), Rate(0)};
    std::array<uint64_t, LANES> nsegs{};
    LaneSegments g;
    Lanes phase{_mm_setzero_si128(), _mm_setzero_si128()}, step = phase;
    Vec4 mean_from{}, mean_delta{}, pipe[4]{};
    for (size_t j = 0; j < LANES; ++j) {
        if (!(active >> j & 1)) {
            views[j].ends_cycle = true;
            g.load(j, views[j], 0);
            continue;
        }
        const CurveOsc& o = oscs[j];
        rates[j] = Rate(incs[j]);
        nsegs[j] = segment_count(o);
        views[j].enter(o, o.segment, nsegs[j]);
        set_lane(phase, j, o.phase);
        set_lane(step, j, rates[j].step);
        g.load(j, views[j], static_cast<int64_t>(pos));
        mean_from[j] = o.current.mean;
        mean_delta[j] = o.target.mean - o.current.mean;
        std::memcpy(&pipe[j], o.pipe.data(), sizeof pipe[j]);
    }
    g.load_coefs(views);
    transpose(pipe);

    // The loop's state in locals, so that it can stay in registers.
    Lanes sacc = g.sacc, sstep = g.sstep, eacc = g.eacc, estep = g.estep;
    Vec4 cf0 = g.cf[0], cf1 = g.cf[1], cf2 = g.cf[2], cf3 = g.cf[3];
    Vec4 cd0 = g.cd[0], cd1 = g.cd[1], cd2 = g.cd[2], cd3 = g.cd[3];
    Vec4 p0 = pipe[0], p1 = pipe[1], p2 = pipe[2], p3 = pipe[3];
    for (size_t k = 0; k < count; ++k) {
        if (pos < block_len) {
            ++pos;
            sacc = sacc + sstep;
            eacc = eacc + estep;
        }
        const auto p = static_cast<int64_t>(pos);
        const float t = static_cast<float>(pos) * inv_len;
        phase = phase + step;

        Lanes e = eacc.shifted_16();
        if (const int crossed = (phase - e).not_negative() & static_cast<int>(active)) {
            Vec4 m[4] = {p0, p1, p2, p3};
            transpose(m);
            g.sacc = sacc;
            g.eacc = eacc;
            g.sstep = sstep;
            g.estep = estep;
            for (size_t j = 0; j < LANES; ++j) {
                if (!(crossed >> j & 1)) continue;
                CurveOsc& o = oscs[j];
                o.phase = lane(phase, j);
                cross_boundaries(o, views[j], rates[j], nsegs[j], p, t, lane(e, j), m[j]);
                set_lane(phase, j, o.phase);
                g.load(j, views[j], p);
            }
            transpose(m);
            p0 = m[0];
            p1 = m[1];
            p2 = m[2];
            p3 = m[3];
            g.load_coefs(views);
            sacc = g.sacc;
            eacc = g.eacc;
            sstep = g.sstep;
            estep = g.estep;
            cf0 = g.cf[0];
            cf1 = g.cf[1];
            cf2 = g.cf[2];
            cf3 = g.cf[3];
            cd0 = g.cd[0];
            cd1 = g.cd[1];
            cd2 = g.cd[2];
            cd3 = g.cd[3];
            e = eacc.shifted_16();
        }

        const Lanes s = sacc.shifted_16();
        const Vec4 ratio = to_float(phase - s) / width_to_float(e - s);
        const Vec4 x = ratio < 0.0f ? Vec4{} : (ratio > 1.0f ? Vec4{} + 1.0f : ratio);
        const Vec4 tv = splat(t);
        const Vec4 c0 = cd0 * tv + cf0;
        const Vec4 c1 = cd1 * tv + cf1;
        const Vec4 c2 = cd2 * tv + cf2;
        const Vec4 c3 = cd3 * tv + cf3;
        const Vec4 mean = mean_delta * tv + mean_from;
        const Vec4 plain = ((c3 * x + c2) * x + c1) * x + c0 - mean;

        heard[k] = p0;
        p0 = p1;
        p1 = p2 + plain;
        p2 = p3;
        p3 = Vec4{};
    }

    pipe[0] = p0;
    pipe[1] = p1;
    pipe[2] = p2;
    pipe[3] = p3;
    transpose(pipe);
    for (size_t j = 0; j < LANES; ++j) {
        if (!(active >> j & 1)) continue;
        CurveOsc& o = oscs[j];
        o.pos = pos;
        o.phase = lane(phase, j);
        std::memcpy(o.pipe.data(), &pipe[j], sizeof pipe[j]);
    }
}

}  // namespace

void OscBank::render(const std::array<uint32_t, COPIES>& incs, uint32_t active,
                     std::span<float> out, size_t count) {
    active &= (1u << COPIES) - 1;
    if (active == 0) return;
    const CurveOsc& lead = oscs[std::countr_zero(active)];
    bool aligned = true;
    for (size_t j = 0; j < COPIES; ++j) {
        if (active >> j & 1) {
            aligned = aligned && oscs[j].pos == lead.pos && oscs[j].block_len == lead.block_len;
        }
    }
    if (!aligned) {
        // Copies on different block positions play one by one.
        for (size_t j = 0; j < COPIES; ++j) {
            if (!(active >> j & 1)) continue;
            const std::span<float> row = out.subspan(j * count, count);
            std::fill(row.begin(), row.end(), 0.0f);
            oscs[j].render(incs[j], row);
        }
        return;
    }
    std::array<Vec4, 64> heard;
    for (size_t k0 = 0; k0 < count; k0 += heard.size()) {
        const size_t n = std::min(heard.size(), count - k0);
        for (size_t g = 0; g < COPIES; g += LANES) {
            const uint32_t lanes = active >> g & ((1u << LANES) - 1);
            if (lanes == 0) continue;
            render_group(&oscs[g], &incs[g], lanes, heard, n);
            for (size_t j = 0; j < LANES; ++j) {
                if (!(lanes >> j & 1)) continue;
                float* row = out.data() + (g + j) * count + k0;
                for (size_t k = 0; k < n; ++k) row[k] = 0.0f + heard[k][j];
            }
        }
    }
}

}  // namespace bw
