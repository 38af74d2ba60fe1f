#pragma once
#include <cstdint>

namespace fl {

// The instruction sets inner loops are built for, narrowest first. SSE2 is
// every x86-64 processor's. Every choice gives the same bits; the wider ones
// are faster.
enum class Isa : uint8_t { Sse2, Avx2, Avx512 };

// The widest this processor has, looked up once. AVX-512 counts only with the
// F, VL and DQ parts the loops use.
Isa widest_isa();

// `wanted`, or the widest this processor has when that is narrower: a test
// may force a narrower path, and no path runs where the processor lacks it.
inline Isa usable_isa(Isa wanted) {
    const Isa widest = widest_isa();
    return wanted < widest ? wanted : widest;
}

}  // namespace fl
