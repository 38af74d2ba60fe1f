#pragma once
#include <xmmintrin.h>

namespace fl {

// The flush-to-zero and denormals-are-zero bits of MXCSR.
inline constexpr unsigned MXCSR_FTZ_DAZ = 0x8040u;

// Flush-to-zero and denormals-are-zero for the guard's lifetime, as the audio
// thread renders; tests, tools and benchmarks render under the same guard. The
// caller's control word comes back on every way out.
class DenormalGuard {
public:
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | MXCSR_FTZ_DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned saved_;
};

}  // namespace fl
