/*
 * Converts between structured parameter keys and flat indices in the parameter table. The global
 * keys come first. Each oscillator then has a block of OSC_PARAM_COUNT entries: its plain keys
 * below CURVE_FIRST, then shape A's curve keys, then shape B's curve keys at SHAPE_B_OFFSET.
 * from_index takes that layout apart, index builds it up again with fatal errors for out-of-range
 * fields, and range reads the table entry for the key.
 */
#include "brindlewax-engine/param_key.hpp"

#include "brindlewax-engine/param_table.hpp"
#include "frescoline-base/fatal.hpp"

namespace bw {

// An oscillator part holds its plain keys and the curve keys of shapes A and B.
static_assert(OSC_PARAM_COUNT == CURVE_FIRST + 2 * SHAPE_B_OFFSET);

std::optional<ParamKey> ParamKey::from_index(uint32_t index) {
    if (index < GLOBAL_PARAM_COUNT) return global_param(static_cast<uint8_t>(index));
    if (index >= PARAM_COUNT) return std::nullopt;
    const uint32_t k = (index - GLOBAL_PARAM_COUNT) / OSC_PARAM_COUNT;
    // The key's position inside oscillator k's block.
    uint32_t offset = index - osc_param_base(k);
    if (offset < CURVE_FIRST) return osc_param(k, static_cast<OscParam>(offset));
    offset -= CURVE_FIRST;
    // The first SHAPE_B_OFFSET curve entries give 0 (shape A) and the next SHAPE_B_OFFSET give 1
    // (shape B).
    const auto shape = static_cast<uint8_t>(offset / SHAPE_B_OFFSET);
    offset = offset % SHAPE_B_OFFSET + CURVE_FIRST;
    auto p = OscParam::PointWalk;
    while (osc_param_offset(p) > offset) p = static_cast<OscParam>(static_cast<int>(p) - 1);
    return osc_param(k, p, shape, offset - osc_param_offset(p));
}

fl::ParamIndex ParamKey::index() const {
    if (kind == Kind::Global) {
        // An invalid key stops the program here; no fallback index is returned.
        if (global >= GLOBAL_PARAM_COUNT) fl::fatalf("global parameter {} out of range", global);
        return global;
    }
    if (osc >= OSC_COUNT) fl::fatalf("oscillator {} out of range", osc);
    const auto p = static_cast<size_t>(param);
    if (p > static_cast<size_t>(OscParam::PointWalk))
        fl::fatalf("oscillator parameter {} out of range", p);
    fl::ParamIndex offset = osc_param_offset(param);
    if (is_curve_param(param)) {
        const uint64_t count = CURVE_ELEMENTS[p - CURVE_FIRST];
        if (element >= count)
            fl::fatalf("curve element {} out of range (count {})", element, count);
        if (shape > 1) fl::fatalf("curve shape {} out of range", shape);
        // The element is added to the parameter's first slot, and shape B is moved up by
        // SHAPE_B_OFFSET.
        offset += static_cast<fl::ParamIndex>(element) + SHAPE_B_OFFSET * shape;
    }
    return osc_param_base(osc) + offset;
}

ParamRange ParamKey::range() const {
    const fl::ParamSpec& s = param_table()[index()];
    return ParamRange{s.kind, s.taper, s.centre, s.unit, s.min, s.max, s.automatable, s.decimals};
}

}  // namespace bw
