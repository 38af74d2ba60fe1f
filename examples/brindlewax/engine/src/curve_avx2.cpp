// Built with -mavx2: nothing here may run unless the processor has AVX2.
#include "curve_lanes.hpp"

namespace bw {

void build8_avx2(Curve* const* out, const CurveParams& a, const CurveParams& b, uint64_t points,
                 const float* morph, const uint32_t* min_width) {
    build_lanes<Float8>(out, a, b, points, morph, min_width);
}

}  // namespace bw
