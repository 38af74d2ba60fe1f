#pragma once
// Eight floats side by side, moved in and out of memory at any alignment. Everything here has
// internal linkage and is always inlined, so each clone of a caller gets its own code.
#include <cstddef>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace bw {
namespace {

typedef float Float8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Float8 load8(const float* p) {
    Float8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store8(float* p, Float8 v) {
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace
}  // namespace bw
