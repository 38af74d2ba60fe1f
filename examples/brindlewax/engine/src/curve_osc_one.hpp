#pragma once
// The one-copy render loop, compiled by each file built for an instruction set with its own
// lane set (everything here has internal linkage, as in curve_osc_lanes.hpp).
#include <span>
#include <utility>

#include "curve_osc_lanes.hpp"

namespace bw {
namespace {

// v with its lanes moved down by two, zeros coming in at the top.
template <class V, size_t... I>
V down_two(V v, std::index_sequence<I...>) {
    constexpr size_t L = sizeof...(I);
    return __builtin_shufflevector(v, V{}, (I + 2 < L ? I + 2 : L)...);
}

// The first two lanes of a, then b's lanes from the first on.
template <class V, size_t... I>
V two_then(V a, V b, std::index_sequence<I...>) {
    constexpr size_t L = sizeof...(I);
    return __builtin_shufflevector(a, b, (I < 2 ? I : L + I - 2)...);
}

// The top two lanes of v at the bottom, zeros above.
template <class V, size_t... I>
V top_two(V v, std::index_sequence<I...>) {
    constexpr size_t L = sizeof...(I);
    return __builtin_shufflevector(v, V{}, (I < 2 ? L - 2 + I : L)...);
}

// The four lanes of v at the bottom, zeros above. Through memory, the wider load would wait
// for the narrower store.
template <class V, size_t... I>
V widen(Float4 v, std::index_sequence<I...>) {
    return __builtin_shufflevector(v, Float4{}, (I < 4 ? I : 4)...);
}

// x in every lane, -0 too; as one shuffle, as element-wise stores are not merged into one.
template <class V, size_t... I>
V broadcast(float x, std::index_sequence<I...>) {
    const Float4 v = {x};
    return __builtin_shufflevector(v, v, (I * 0)...);
}

// CurveOsc::render on the lane set One: One::L samples at once wherever none of them
// crosses a boundary, so that the positions are consecutive and one segment holds. A
// crossing is taken at its own sample, which then leads the next step. Besides a bank lane
// set's types and conversions, One gives splat() and ramp(a), the lanes 0, a, 2a, ...
template <class One>
[[gnu::always_inline]] inline void render_one(CurveOsc& o, uint32_t inc, std::span<float> out) {
    using Ints = typename One::Ints;
    using Vec = typename One::Vec;
    constexpr size_t L = One::L;
    constexpr int ALL = (1 << L) - 1;
    constexpr auto LANES = std::make_index_sequence<L>();
    // Comparing float lanes gives as many 32-bit integer lanes.
    using Index = fl::IntLanes<L>;
    const Rate rate(inc);
    const uint64_t nseg = segment_count(o);
    const uint64_t block_len = o.block_len;
    const float inv_len = 1.0f / static_cast<float>(block_len);
    const float mean_from = o.current.mean;
    const float mean_delta = o.target.mean - o.current.mean;
    const Vec inv_len_v = broadcast<Vec>(inv_len, LANES);
    const Vec mean_from_v = broadcast<Vec>(mean_from, LANES);
    const Vec mean_delta_v = broadcast<Vec>(mean_delta, LANES);
    const Ints phase_ramp = One::ramp(rate.step);
    // Whole steps only where the positions fit 32-bit lanes, which convert to float as the
    // 64-bit positions do.
    const bool wide = block_len < (uint64_t{1} << 31);

    SegmentView v{};
    Ints start_ramp, end_ramp;
    Vec cf[4], cd[4];
    auto look_ahead = [&] {
        start_ramp = One::ramp(v.start_step);
        end_ramp = One::ramp(v.end_step);
        for (size_t i = 0; i < 4; ++i) {
            cf[i] = broadcast<Vec>(v.coef_from[i], LANES);
            cd[i] = broadcast<Vec>(v.coef_delta[i], LANES);
        }
    };
    v.enter(o, o.segment, nseg);
    look_ahead();

    // The pipeline in the bottom four lanes, zeros above.
    Float4 pipe_start;
    std::memcpy(&pipe_start, o.pipe.data(), sizeof pipe_start);
    Vec pipe_w = widen<Vec>(pipe_start, LANES);
    uint64_t pos = o.pos;
    int64_t phase = o.phase;
    // The sample at pos has been stepped to and has crossed, but is not heard yet.
    bool crossed_here = false;
    Index lane;
    for (size_t i = 0; i < L; ++i) lane[i] = static_cast<int32_t>(i);
    const size_t n = out.size();
    for (size_t k = 0; k < n;) {
        const uint64_t lead = crossed_here ? 0 : 1;
        if (wide && k + L <= n && pos + lead + (L - 1) <= block_len) {
            const auto p = static_cast<int64_t>(pos + lead);
            const Ints phases =
                One::splat(phase + static_cast<int64_t>(lead) * rate.step) + phase_ramp;
            const Ints sacc = One::splat(v.start_acc(p)) + start_ramp;
            const Ints eacc = One::splat(v.end_acc(p)) + end_ramp;
            const Index ps = lane + static_cast<int32_t>(p);
            const Ints s = sacc.shifted_16();
            const Ints e = eacc.shifted_16();
            // A sample that has crossed already plays on where its crossings left it.
            const int crossed = phases.at_least(e, crossed_here ? ALL & ~1 : ALL);
            const Vec t = __builtin_convertvector(ps, Vec) * inv_len_v;
            const Vec ratio = One::to_float(phases - s) / One::width_to_float(e - s);
            const Vec x = One::unit_clamp(ratio);
            const Vec c0 = cd[0] * t + cf[0];
            const Vec c1 = cd[1] * t + cf[1];
            const Vec c2 = cd[2] * t + cf[2];
            const Vec c3 = cd[3] * t + cf[3];
            const Vec mean = mean_delta_v * t + mean_from_v;
            const Vec plain = ((c3 * x + c2) * x + c1) * x + c0 - mean;
            // Sample by sample the pipeline would give P0, P1, P2 + plain 0, P3 + plain 1,
            // 0 + plain 2 and so on, and keep the last two sums.
            const Vec late = down_two(pipe_w, LANES) + plain;
            const Vec heard = two_then(pipe_w, late, LANES);
            crossed_here = false;
            const Vec was = One::load(&out[k]);
            if (crossed == 0) {
                One::store(&out[k], was + heard);
                pipe_w = top_two(late, LANES);
                pos += lead + (L - 1);
                phase += static_cast<int64_t>(lead + (L - 1)) * rate.step;
                k += L;
                continue;
            }
            // The samples before the first crossing are heard from those computed here;
            // the others are written back as they were.
            const int before = std::countr_zero(static_cast<unsigned>(crossed));
            One::store(&out[k], lane < before ? was + heard : was);
            // The pipeline as it stands after them: heard runs on into the kept sums, and
            // the entries not reached yet are the old ones or the zeros behind them.
            alignas(64) float sums[L + 2];
            One::store(sums, heard);
            sums[L] = late[L - 2];
            sums[L + 1] = late[L - 1];
            float rest[L + 4] = {pipe_w[0], pipe_w[1], pipe_w[2], pipe_w[3]};
            Float4 pv = {sums[before], sums[before + 1], rest[before + 2], rest[before + 3]};
            // Then the crossing sample is stepped to and crosses.
            pos += lead + static_cast<uint64_t>(before);
            phase += (static_cast<int64_t>(lead) + before) * rate.step;
            o.phase = phase;
            cross_boundaries(o, v, rate, nseg, static_cast<int64_t>(pos),
                             static_cast<float>(pos) * inv_len, v.end(static_cast<int64_t>(pos)),
                             pv);
            phase = o.phase;
            look_ahead();
            pipe_w = widen<Vec>(pv, LANES);
            k += static_cast<size_t>(before);
            crossed_here = true;
            continue;
        }
        // One sample alone where a whole step cannot go on.
        Float4 pv = __builtin_shufflevector(pipe_w, pipe_w, 0, 1, 2, 3);
        float& sample = out[k++];
        if (!crossed_here) {
            pos = std::min(pos + 1, block_len);
            phase += rate.step;
        }
        const auto p = static_cast<int64_t>(pos);
        const float t = static_cast<float>(pos) * inv_len;

        int64_t e = v.end(p);
        if (!crossed_here && phase - e >= 0) {
            o.phase = phase;
            cross_boundaries(o, v, rate, nseg, p, t, e, pv);
            phase = o.phase;
            look_ahead();
            e = v.end(p);
        }
        crossed_here = false;

        const int64_t s = v.start(p);
        const int64_t width = e - s < 2 ? 1 : e - s;
        const float x = fl::clamp_keep_nan(
            static_cast<float>(phase - s) / static_cast<float>(width), 0.0f, 1.0f);
        const Float4 c = v.coef_delta * splat(t) + v.coef_from;
        const float mean = mean_delta * t + mean_from;
        const float plain = ((c[3] * x + c[2]) * x + c[1]) * x + c[0] - mean;

        sample += pv[0];
        pv = Float4{pv[1], pv[2] + plain, pv[3], 0.0f};
        pipe_w = widen<Vec>(pv, LANES);
    }
    o.pos = pos;
    o.phase = phase;
    std::memcpy(o.pipe.data(), &pipe_w, sizeof o.pipe);
}

}  // namespace

// One copy eight samples at a time; each built for its instruction set, so only called where
// the processor has it.
void render_one_avx2(CurveOsc& osc, uint32_t inc, std::span<float> out);
void render_one_avx512(CurveOsc& osc, uint32_t inc, std::span<float> out);

}  // namespace bw
