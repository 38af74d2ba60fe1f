/*
 * Asks the processor at run time whether it supports AVX2.
 */
#include "quillo-dsp/isa.hpp"

namespace quillo {

Isa best_isa() {
    return __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Baseline;
}

}  // namespace quillo
