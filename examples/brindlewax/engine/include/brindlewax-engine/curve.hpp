#pragma once
#include <array>
#include <cstdint>

#include "brindlewax-engine/engine_params.hpp"
#include "frescoline-base/isa.hpp"

namespace bw {

// One built single-cycle waveform: 1 to 7 cubic segments over a 32-bit phase, with
// what the band-limited oscillator needs at the boundaries. build() and value_at()
// are pure and give bit-identical results on every thread, so the editor draws
// exactly what the engine plays. The default value is the silent curve.
struct Curve {
    static constexpr size_t MAX_SEGMENTS = CURVE_SEGMENTS;
    static constexpr uint32_t NO_START = 0xFFFFFFFFu;

    // Per segment (c0, c1, c2, c3): value = ((c3 x + c2) x + c1) x + c0 for x in [0, 1).
    std::array<std::array<float, 4>, MAX_SEGMENTS> coefs{};
    uint64_t count = 1;
    std::array<uint32_t, MAX_SEGMENTS> starts{};  // NO_START at and beyond count
    // At the start of segment i, minus the end of the segment before it (cyclically).
    std::array<float, MAX_SEGMENTS> value_jumps{};
    std::array<float, MAX_SEGMENTS> slope_jumps{};  // value per cycle
    std::array<float, MAX_SEGMENTS> curve_jumps{};  // value per cycle squared
    float mean = 0.0f;

    // Morphs shape a (morph 0) into b (morph 1) over points + 1 segments (points above
    // 6 act as 6); segments narrower than min_width phase units are held at their mean.
    static void build(Curve& out, const CurveParams& a, const CurveParams& b, uint64_t points,
                      float morph, uint32_t min_width);
    // Four builds of the same shapes side by side, each with its own morph and minimum
    // width; the same bits as build() on each.
    static void build4(const std::array<Curve*, 4>& out, const CurveParams& a, const CurveParams& b,
                       uint64_t points, const std::array<float, 4>& morph,
                       const std::array<uint32_t, 4>& min_width);
    // Eight at once in the instruction set isa (or the widest this processor has, if
    // narrower); the same bits as build() on each. SSE2 builds four at a time, AVX2 and
    // AVX-512 all eight in AVX2.
    static void build8(const std::array<Curve*, 8>& out, const CurveParams& a, const CurveParams& b,
                       uint64_t points, const std::array<float, 8>& morph,
                       const std::array<uint32_t, 8>& min_width, fl::Isa isa);

    // The value at a phase; a start phase belongs to the segment that starts there.
    float value_at(uint32_t phase) const;

    // Index of the segment that contains the phase.
    uint64_t segment_at(uint32_t phase) const;

    friend bool operator==(const Curve&, const Curve&) = default;
};

// The rising ramp -1..1 in seven equal linear segments.
CurveParams default_curve_params();

// Minimum widths of the curves that no oscillator plays: the parameter display and the
// editor's curve view.
inline constexpr uint32_t DISPLAY_MIN_WIDTH = 23409860;
inline constexpr uint32_t EDITOR_MIN_WIDTH = 1u << 20;

}  // namespace bw
