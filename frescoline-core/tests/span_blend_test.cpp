#include "frescoline-core/span_blend.hpp"

#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every span length up to past a step of four, at every offset, over random
// pixels, colours (premultiplied or not, opaque, clear) and coverages (with
// runs of none and of full): the bytes are the renderer's own.
TEST(SpanBlend, EveryPixelIsWhatTheRenderersFormatGives) {
    std::mt19937 rng(7);
    const auto byte = [&] { return uint8_t(rng() & 0xFF); };
    constexpr unsigned WIDTH = 23;
    for (int round = 0; round < 4000; ++round) {
        std::array<uint8_t, 4> colour{byte(), byte(), byte(), byte()};
        switch (round % 4) {
            case 0:  // premultiplied
                for (int ch = 0; ch < 3; ++ch) colour[ch] = uint8_t(colour[ch] * colour[3] / 255);
                break;
            case 1:
                colour[3] = 255;
                break;
            case 2:
                colour[3] = uint8_t(round % 3 == 0 ? 0 : 1);
                break;
            default:
                break;
        }
        std::vector<uint8_t> want(WIDTH * 4), got;
        for (uint8_t& b : want) b = byte();
        got = want;
        std::vector<uint8_t> covers(WIDTH);
        for (uint8_t& k : covers) {
            const uint32_t pick = rng() % 4;
            k = pick == 0 ? 0 : pick == 1 ? 255 : byte();
        }
        const unsigned x = rng() % WIDTH, len = 1 + rng() % (WIDTH - x);

        agg::rendering_buffer buf(want.data(), WIDTH, 1, int(WIDTH * 4));
        agg::pixfmt_rgba32_pre format(buf);
        format.blend_solid_hspan(int(x), 0, len,
                                 agg::rgba8(colour[0], colour[1], colour[2], colour[3]),
                                 covers.data() + x);
        fl::blend_solid_span(got.data() + x * 4, len, colour, covers.data() + x);
        ASSERT_EQ(got, want) << "round " << round << ", span " << x << "+" << len;
    }
}

}  // namespace
