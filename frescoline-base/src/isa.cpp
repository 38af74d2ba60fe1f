/*
 * Reports the widest vector instruction set the running CPU supports, probing it only once.
 */
#include "frescoline-base/isa.hpp"

namespace fl {

Isa widest_isa() {
    static const Isa widest = [] {
        __builtin_cpu_init();
        // Avx512 needs all three of these subsets; any one missing falls through to the Avx2
        // check.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512dq"))
            return Isa::Avx512;
        return __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Sse2;
    }();
    return widest;
}

}  // namespace fl
