// Whole-frame drawing at the editor's largest zoom (2240 x 1140 pixels): the
// cost of clearing a frame, of covering it with a translucent shape, and of
// laying a full-frame image on it.
#include <benchmark/benchmark.h>

#include "frescoline-core/draw.hpp"

namespace {

// 2240 × 1140 is 2,553,600 pixels, about 10.2 MB at 4 bytes each.
constexpr uint32_t W = 2240, H = 1140;

void BM_FillPixmap(benchmark::State& state) {
    fl::OwnedPixmap p = *fl::OwnedPixmap::create(W, H);
    fl::Pixmap v = p.view();
    for (auto _ : state) {
        fl::fill(v, fl::rgba_bytes(24, 24, 27, 255));
        benchmark::DoNotOptimize(p.bytes().data());
    }
    // Counts the whole frame's bytes each iteration, so the rates of the three cases compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_FillPixmap);

void BM_FillRectSourceOver(benchmark::State& state) {
    fl::OwnedPixmap p = *fl::OwnedPixmap::create(W, H);
    fl::Pixmap v = p.view();
    const fl::Paint paint = fl::Paint::solid(fl::rgba_bytes(255, 107, 96, 128));
    for (auto _ : state) {
        // 1120 × 570 scaled by 2 covers the whole 2240 × 1140 frame. Alpha 128 makes every pixel a
        // source-over blend.
        fl::fill_rect(v, {0, 0, 1120, 570}, paint, fl::Transform::from_scale(2));
        benchmark::DoNotOptimize(p.bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_FillRectSourceOver);

void BM_DrawFullFrameImage(benchmark::State& state) {
    fl::OwnedPixmap src = *fl::OwnedPixmap::create(W, H);
    fl::Pixmap s = src.view();
    // The source is filled once, outside the timing. With the source blend mode and the identity
    // transform, each draw replaces the destination pixel for pixel.
    fl::fill(s, fl::rgba_bytes(32, 32, 36, 255));
    fl::OwnedPixmap p = *fl::OwnedPixmap::create(W, H);
    fl::Pixmap v = p.view();
    for (auto _ : state) {
        fl::draw_pixmap(v, 0, 0, src, 1.0f, fl::BlendMode::source, fl::FilterQuality::bilinear,
                        fl::Transform::identity());
        benchmark::DoNotOptimize(p.bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_DrawFullFrameImage);

}  // namespace

BENCHMARK_MAIN();
