#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "frescoline-core/png.hpp"
#include "quillo-ui/scope.hpp"

namespace quillo {
namespace {

constexpr size_t RING = 4096;
// The instrument's scope is 176 x 70; it sits 10 px inside a grey faceplate.
constexpr fl::Rect SCOPE_RECT{10, 10, 176, 70};
constexpr uint32_t FRAME_W = 196, FRAME_H = 90;
constexpr uint8_t FACEPLATE = 40;

struct Frame {
    explicit Frame(float zoom = 1.0f)
        : owned(*fl::OwnedPixmap::create(static_cast<uint32_t>(FRAME_W * zoom),
                                         static_cast<uint32_t>(FRAME_H * zoom))),
          px(owned.view()),
          transform(fl::Transform::from_scale(zoom)) {
        for (size_t i = 0; i < owned.bytes().size(); ++i)
            owned.bytes()[i] = i % 4 == 3 ? 255 : FACEPLATE;
    }
    void paint(TriggeredScope& scope) { scope.paint(px, SCOPE_RECT, transform, {}); }
    std::vector<uint8_t> bytes() const { return {owned.bytes().begin(), owned.bytes().end()}; }
    uint8_t green(uint32_t x, uint32_t y) const { return px.pixel(x, y)[1]; }

    fl::OwnedPixmap owned;
    fl::Pixmap px;
    fl::Transform transform;
};

// The ring after `newest` + 1 samples of a sine with the given period in
// samples; a whole period repeats its samples exactly.
std::vector<float> wave_ring(double period, uint64_t newest, double amp = 0.8) {
    std::vector<float> ring(RING);
    const double whole = std::floor(period) == period ? period : 1e12;
    for (size_t i = 0; i < RING; ++i) {
        const double n = std::fmod(static_cast<double>(newest + 1 - RING + i), whole);
        ring[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * n / period));
    }
    return ring;
}

// The row of the brightest trace pixel in each column of the scope.
std::vector<uint32_t> trace_rows(const Frame& f) {
    std::vector<uint32_t> rows;
    for (uint32_t x = 12; x < 184; ++x) {
        uint32_t best = 0;
        for (uint32_t y = 10; y < 80; ++y)
            if (f.green(x, y) > f.green(x, best)) best = y;
        rows.push_back(best);
    }
    return rows;
}

TEST(ScopeDisplay, SilenceIsAFlatLineThatIsNeverRepainted) {
    TriggeredScope scope(fl::widest_isa());
    const std::vector<float> silence(RING, 0.0f);
    ASSERT_TRUE(scope.update(silence, 1, 0.0));
    Frame f;
    f.paint(scope);
    // The trace of zeros lies on the middle row boundary, over the centre line
    // (rows 44 and 45, 34.5 below the top); across the whole width and nowhere else.
    for (uint32_t x = 12; x < 184; ++x) {
        ASSERT_GT(f.green(x, 44), 150) << x;
        ASSERT_EQ(f.green(x, 44), f.green(x, 45)) << x;
        ASSERT_EQ(f.green(x, 30), FACEPLATE) << x;
        ASSERT_EQ(f.green(x, 60), FACEPLATE) << x;
    }
    for (uint64_t reads = 2; reads < 100; ++reads)
        ASSERT_FALSE(scope.update(silence, reads, 31.0 * static_cast<double>(reads)));
}

TEST(ScopeDisplay, CentreLineAloneBeforeAnyBuffer) {
    TriggeredScope scope(fl::widest_isa());
    Frame f;
    f.paint(scope);
    const Frame blank;
    for (uint32_t y = 0; y < FRAME_H; ++y) {
        const bool centre = y == 44 || y == 45;
        EXPECT_EQ(f.green(100, y) != FACEPLATE, centre) << y;
    }
    // Half a pixel of (58, 64, 62) over the faceplate.
    EXPECT_EQ(f.green(100, 44), 52);
    EXPECT_EQ(f.green(9, 44), FACEPLATE);
    EXPECT_EQ(f.green(186, 44), FACEPLATE);
}

TEST(ScopeDisplay, ASteadyToneGivesTheSamePictureBufferAfterBuffer) {
    // A period of 108 samples is 27 gathered ones: with 256-sample blocks every
    // buffer decimates the tone at the same phases, so pictures are identical.
    TriggeredScope scope(fl::widest_isa());
    std::vector<uint8_t> first;
    for (uint64_t k = 0; k < 40; ++k) {
        scope.update(wave_ring(108.0, 20000 + 256 * 7 * k), k + 1, 31.0 * static_cast<double>(k));
        Frame f;
        f.paint(scope);
        if (k == 0) first = f.bytes();
        ASSERT_EQ(f.bytes(), first) << "buffer " << k;
    }

    // 440 Hz is not a whole number of gathered samples: the window may start one
    // gathered sample later, so the trace moves by at most one pixel.
    TriggeredScope a440(fl::widest_isa());
    std::vector<uint32_t> rows0;
    for (uint64_t k = 0; k < 40; ++k) {
        a440.update(wave_ring(48000.0 / 440.0, 20000 + 256 * 7 * k), k + 1,
                    31.0 * static_cast<double>(k));
        Frame f;
        f.paint(a440);
        const std::vector<uint32_t> rows = trace_rows(f);
        if (k == 0) rows0 = rows;
        for (size_t x = 0; x < rows.size(); ++x) {
            const int32_t off = static_cast<int32_t>(rows[x]) - static_cast<int32_t>(rows0[x]);
            // Steep columns move by the slope of one gathered step.
            ASSERT_LE(std::abs(off), 4) << "buffer " << k << " column " << x;
        }
    }
}

TEST(ScopeDisplay, FullScaleIsDrawnOnePixelInsideTheEdges) {
    // A square wave at +-v: its flat runs lie 1 px inside the top and bottom
    // (the boundaries of rows 10/11 and 78/79), and beyond +-1 it is clipped.
    std::vector<uint8_t> at_one;
    for (const float v : {1.0f, 1.5f, 40.0f}) {
        std::vector<float> ring(RING);
        for (size_t i = 0; i < RING; ++i) ring[i] = (i / 200) % 2 == 0 ? v : -v;
        TriggeredScope scope(fl::widest_isa());
        scope.update(ring, 1, 0.0);
        Frame f;
        f.paint(scope);
        bool top = false, bottom = false;
        for (uint32_t x = 12; x < 184; ++x) {
            // Columns well away from the vertical edges, whose glow reaches the middle.
            const bool flat = f.green(x, 30) == FACEPLATE;
            if (flat && f.green(x, 10) > 150) {
                top = true;
                EXPECT_EQ(f.green(x, 10), f.green(x, 11)) << x;
            }
            if (flat && f.green(x, 79) > 150) {
                bottom = true;
                EXPECT_EQ(f.green(x, 78), f.green(x, 79)) << x;
            }
            // Nothing above or below the control.
            ASSERT_EQ(f.green(x, 9), FACEPLATE);
            ASSERT_EQ(f.green(x, 80), FACEPLATE);
        }
        EXPECT_TRUE(top && bottom) << v;
        if (at_one.empty()) at_one = f.bytes();
        EXPECT_EQ(f.bytes(), at_one) << v;
    }
}

TEST(ScopeDisplay, GuidesAndTheirMirrors) {
    TriggeredScope scope(fl::widest_isa());
    scope.centre_line = false;
    scope.guides = {{0.5f, {255, 255, 255, 255}}};
    Frame f;
    f.paint(scope);
    // +-0.5 of a 70 px scope: 17.5 px from the top and from the bottom.
    for (uint32_t y = 10; y < 80; ++y) {
        const bool guide = y == 27 || y == 62;
        EXPECT_EQ(f.green(100, y) == 255, guide) << y;
    }
}

TEST(ScopeDisplay, PictureAtZoomTwo) {
    TriggeredScope scope(fl::widest_isa());
    std::vector<float> ring(RING);
    for (size_t i = 0; i < RING; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / 160.0;
        ring[i] = static_cast<float>(0.7 * std::sin(t) + 0.2 * std::sin(3.0 * t));
    }
    scope.update(ring, 1, 0.0);
    Frame f(2.0f);
    f.paint(scope);
    const auto png = fl::encode_png(f.px);
    ASSERT_TRUE(png);
    std::filesystem::create_directories(QUILLO_UI_OUT_DIR "/displays");
    std::ofstream(QUILLO_UI_OUT_DIR "/displays/scope.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

}  // namespace
}  // namespace quillo
