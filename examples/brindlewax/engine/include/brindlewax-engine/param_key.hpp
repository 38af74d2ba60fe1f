#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "frescoline-model/param_spec.hpp"

namespace bw {

// The parameters of one oscillator part. The last five address one element of
// a curve shape and carry the shape and the element index.
enum class OscParam : uint8_t {
    Level,        // offset 0
    WalkRate,     // 1
    Morph,        // 2
    MorphEnv,     // 3
    MorphLfo1,    // 4
    MorphLfo2,    // 5
    MorphSpread,  // 6
    Octave,       // 7
    Semi,         // 8
    Fine,         // 9
    Pan,          // 10
    Points,       // 11
    Closed,       // 12
    SegWeight,    // 13 + i, i 0..6
    PointY,       // 20 + i, i 0..7 (start, points 1..6, end)
    SegShape,     // 28 + i, i 0..6
    SegWalk,      // 35 + i, i 0..6
    PointWalk,    // 42 + i, i 0..7
};

constexpr bool is_curve_param(OscParam p) {
    return p >= OscParam::SegWeight;
}

// Element count of each curve key, by OscParam - SegWeight: one per segment of a
// curve, or one per point with the start and the end.
inline constexpr size_t CURVE_SEGMENTS = 7;
inline constexpr size_t CURVE_POINTS = CURVE_SEGMENTS + 1;  // start, points 1..6, end
inline constexpr uint32_t CURVE_ELEMENTS[] = {CURVE_SEGMENTS, CURVE_POINTS, CURVE_SEGMENTS,
                                              CURVE_SEGMENTS, CURVE_POINTS};
static_assert(std::size(CURVE_ELEMENTS) == static_cast<size_t>(OscParam::PointWalk) -
                                               static_cast<size_t>(OscParam::SegWeight) + 1);

// Offset of the first curve key in an oscillator part: one key per plain parameter.
inline constexpr uint32_t CURVE_FIRST = static_cast<uint32_t>(OscParam::SegWeight);

// Offset of each OscParam within an oscillator part (shape A for curve keys).
constexpr uint32_t osc_param_offset(OscParam p) {
    if (!is_curve_param(p)) return static_cast<uint32_t>(p);
    uint32_t offset = CURVE_FIRST;
    for (size_t i = 0; i < static_cast<size_t>(p) - CURVE_FIRST; ++i) offset += CURVE_ELEMENTS[i];
    return offset;
}

// Curve keys of shape B sit this far after those of shape A: one set of curve keys.
inline constexpr uint32_t SHAPE_B_OFFSET =
    osc_param_offset(OscParam::PointWalk) + static_cast<uint32_t>(CURVE_POINTS) - CURVE_FIRST;
static_assert(SHAPE_B_OFFSET == 37);

// The engine's view of a parameter's values: the record's fields without name,
// default, id and display map.
struct ParamRange {
    fl::ParamKind kind;
    fl::Taper taper = fl::Taper::Linear;
    float centre = 0.0f;
    std::string_view unit;
    float min = 0.0f;
    float max = 0.0f;
    bool automatable = false;
    uint8_t decimals = 0;
};

// The structured address of a parameter: a global, or a parameter of
// oscillator 0 or 1 (with shape 0 = A, 1 = B and an element index for curve keys).
struct ParamKey {
    enum class Kind : uint8_t { Global, Osc };

    Kind kind = Kind::Global;
    uint8_t global = 0;  // Global: 0..63
    uint64_t osc = 0;    // Osc: 0 or 1
    OscParam param = OscParam::Level;
    uint8_t shape = 0;     // curve keys only
    uint64_t element = 0;  // curve keys only

    static constexpr ParamKey global_param(uint8_t g) {
        ParamKey k;
        k.global = g;
        return k;
    }
    static constexpr ParamKey osc_param(uint64_t osc, OscParam p, uint8_t shape = 0,
                                        uint64_t element = 0) {
        ParamKey k;
        k.kind = Kind::Osc;
        k.osc = osc;
        k.param = p;
        k.shape = shape;
        k.element = element;
        return k;
    }

    constexpr bool is_global() const { return kind == Kind::Global; }

    // None for 238 and above. Constant time.
    static std::optional<ParamKey> from_index(uint32_t index);
    // Stops with a bounds message on an oscillator past 1, a global past 63 or an
    // element index past the curve's last. Constant time.
    fl::ParamIndex index() const;
    // The record's range, copied from the table. Constant time, no allocation.
    ParamRange range() const;

    friend constexpr bool operator==(const ParamKey&, const ParamKey&) = default;
};

}  // namespace bw
