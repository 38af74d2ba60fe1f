#include "frescoline-core/span_blend.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fl {

namespace {

// a * b / 255, rounded: the renderer's product of two 8-bit values.
inline uint32_t multiply(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return ((t >> 8) + t) >> 8;
}

#if defined(__SSE2__)
// The same for 16-bit lanes holding 8-bit values: no product passes 65535.
inline __m128i multiply(__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(t, 8), t), 8);
}

// Two pixels in 16-bit lanes, their coverages given per channel: each channel
// becomes p + q - p * qa, q the colour by the coverage and qa its alpha,
// wrapped to 8 bits as the renderer's are.
inline __m128i blend_two(__m128i p, __m128i colour, __m128i covers) {
    const __m128i q = multiply(colour, covers);
    const __m128i qa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(q, 0xFF), 0xFF);
    const __m128i sum = _mm_sub_epi16(_mm_add_epi16(p, q), multiply(p, qa));
    return _mm_and_si128(sum, _mm_set1_epi16(0xFF));
}
#endif

}  // namespace

void blend_solid_span(uint8_t* pixels, size_t count, const std::array<uint8_t, 4>& colour,
                      const uint8_t* covers) {
    if (colour[3] == 0) return;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_setr_epi16(colour[0], colour[1], colour[2], colour[3], colour[0],
                                     colour[1], colour[2], colour[3]);
    for (; i + 4 <= count; i += 4) {
        uint8_t* at = pixels + i * 4;
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        int32_t k4;
        std::memcpy(&k4, covers + i, 4);
        const __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(k4), zero);
        const __m128i kk = _mm_unpacklo_epi16(k, k);  // k0 k0 k1 k1 k2 k2 k3 k3
        const __m128i low = blend_two(_mm_unpacklo_epi8(p, zero), c, _mm_unpacklo_epi32(kk, kk));
        const __m128i high = blend_two(_mm_unpackhi_epi8(p, zero), c, _mm_unpackhi_epi32(kk, kk));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint32_t qa = multiply(colour[3], covers[i]);
        for (int ch = 0; ch < 4; ++ch) {
            const uint32_t q = ch == 3 ? qa : multiply(colour[ch], covers[i]);
            p[ch] = uint8_t(p[ch] + q - multiply(p[ch], qa));
        }
    }
}

}  // namespace fl
