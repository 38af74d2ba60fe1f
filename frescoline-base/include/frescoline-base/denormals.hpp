#pragma once
#include <xmmintrin.h>

namespace fl {

// Flush-to-zero and denormals-are-zero (MXCSR 0x8040) for the guard's lifetime,
// as the audio thread renders; tests, tools and benchmarks render under it too.
class DenormalGuard {
public:
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned saved_;
};

}  // namespace fl
