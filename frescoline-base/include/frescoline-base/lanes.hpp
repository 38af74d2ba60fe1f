#pragma once
// Floats side by side in a vector register, four, eight or sixteen of them, and 32-bit integers
// in as many lanes, which is what comparing the floats gives (-1 where true, 0 where false).
// Arithmetic on them is the scalar IEEE arithmetic lane by lane (nothing is contracted), so code
// written on them gives the same bits at every width.
//
// Only types, and helpers that are always inlined and have internal linkage: a file built for a
// wider instruction set, or a function with a target attribute of its own, gets its own code for
// them, and code built for SSE2 never meets a wider instruction through this header. A type
// wider than the instruction set it is compiled for becomes several narrower operations.
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Passing a wide vector by value would change the calling convention, but these never cross a
// call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fl {

// Two neighbouring samples of a line, read at once.
typedef float Float2 __attribute__((vector_size(8)));
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef int32_t Int16 __attribute__((vector_size(64)));
static_assert(std::is_same_v<decltype(Float4{} < Float4{}), Int4> &&
              std::is_same_v<decltype(Float8{} < Float8{}), Int8> &&
              std::is_same_v<decltype(Float16{} < Float16{}), Int16>);

namespace lanes_detail {
template <size_t N>
struct Of;
template <>
struct Of<4> {
    using Float = Float4;
    using Int = Int4;
};
template <>
struct Of<8> {
    using Float = Float8;
    using Int = Int8;
};
template <>
struct Of<16> {
    using Float = Float16;
    using Int = Int16;
};
}  // namespace lanes_detail

// N lanes, for code written once for several widths: FloatLanes<8> is Float8.
template <size_t N>
using FloatLanes = typename lanes_detail::Of<N>::Float;
template <size_t N>
using IntLanes = typename lanes_detail::Of<N>::Int;

// The lanes of V; a plain float or int32_t is one.
template <class V>
inline constexpr size_t LANE_COUNT = sizeof(V) / sizeof(float);

namespace {

// V's lanes from memory at any alignment.
template <class V, class T>
[[gnu::always_inline]] inline V load_lanes(const T* p) {
    static_assert(sizeof(T) == sizeof(float));
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T>
[[gnu::always_inline]] inline void store_lanes(T* p, V v) {
    static_assert(sizeof(T) == sizeof(float));
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace
}  // namespace fl

#pragma GCC diagnostic pop
