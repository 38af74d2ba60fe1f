// Built with -mavx2: nothing here may run unless the processor has AVX2.
#include "curve_osc_avx2.hpp"

namespace bw {

void render_bank_avx2(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                      uint32_t active, float* out, size_t count) {
    render_bank<Avx2>(bank, incs, active, out, count);
}

}  // namespace bw
