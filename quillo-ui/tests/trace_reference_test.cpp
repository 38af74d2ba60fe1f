// The column kernel against a plain per-pixel renderer written from the
// trace's rules: every pixel of the clip looks at every segment, with none of
// the kernel's windows, culling, row groups or lanes. The two must agree byte
// for byte on random traces, on every instruction set the processor has.
//
// The reference takes the style's tables (glow profile, end-fade kernel,
// reach, half width) from the renderer: they are checked on their own in
// trace_test.cpp, and what is compared here is how a draw uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-base/rng.hpp"
#include "quillo-ui/trace.hpp"

namespace quillo {
namespace {

// NaN gives 0.
float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A blended channel to a byte: rounded half away from zero, limited to
// 0..255, NaN giving 0.
uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(std::round(v));
}

// Draws `pts` (finite, x not decreasing) as the trace's rules say, with the
// tables `tables` built for the style and scale.
void reference_draw(fl::Pixmap& f, const std::vector<TracePoint>& pts, const TraceStyle& style,
                    fl::PixelRect clip, float scale, const TraceRenderer& tables) {
    if (pts.size() < 2) return;
    const float reach = tables.reach();
    const std::vector<float>& profile = tables.glow_profile();
    const std::vector<float>& kernel = tables.edge_kernel();
    const auto fade = [&](float d) {
        const auto i = static_cast<size_t>(std::trunc(std::max(d, 0.0f) * 16.0f));
        return i < kernel.size() ? kernel[i] : 1.0f;
    };
    const float dash_len = style.dash_on * scale;
    const float period = (style.dash_on + style.dash_off) * scale;
    const bool dashed = style.dashed && period > 0.0f;
    // Where each segment starts along the trace.
    std::vector<float> starts;
    float arc = 0.0f;
    for (size_t s = 0; s + 1 < pts.size(); ++s) {
        starts.push_back(arc);
        const float dx = pts[s + 1].x - pts[s].x, dy = pts[s + 1].y - pts[s].y;
        arc += std::sqrt(dx * dx + dy * dy);
    }
    const float x_first = pts.front().x, x_last = pts.back().x;
    const int64_t x_end = std::min<int64_t>(clip.right(), f.width());
    const int64_t y_end = std::min<int64_t>(clip.bottom(), f.height());
    for (int64_t y = std::max(clip.y, 0); y < y_end; ++y) {
        for (int64_t x = std::max(clip.x, 0); x < x_end; ++x) {
            const float xc = static_cast<float>(x) + 0.5f, yc = static_cast<float>(y) + 0.5f;
            float best = std::numeric_limits<float>::infinity(), best_arc = 0.0f;
            for (size_t s = 0; s + 1 < pts.size(); ++s) {
                const TracePoint a = pts[s], b = pts[s + 1];
                // The column's window, and the rows the segment's y extent
                // widened by the reach covers.
                if (b.x < xc - reach || a.x > xc + reach) continue;
                const float y_min = std::min(a.y, b.y) - reach;
                const float y_max = std::max(a.y, b.y) + reach;
                if (yc < y_min || yc > y_max) continue;
                const float dx = b.x - a.x, dy = b.y - a.y;
                const float inv_len2 = 1.0f / std::fmax(dx * dx + dy * dy, 1e-12f);
                const float ox = xc - a.x, oy = yc - a.y;
                const float t = clamp01((ox * dx + oy * dy) * inv_len2);
                const float ex = ox - t * dx, ey = oy - t * dy;
                const float d2 = ex * ex + ey * ey;
                if (d2 < best) {
                    best = d2;
                    best_arc = starts[s] + t * std::sqrt(dx * dx + dy * dy);
                }
            }
            if (!(best < reach * reach)) continue;
            const float d = std::sqrt(best);
            const auto index = static_cast<size_t>(std::trunc(d * 16.0f));
            const float g = index < profile.size() ? profile[index] : 0.0f;
            const float glow = g *
                               (fade(xc - x_first + tables.edge_extent()) *
                                fade(x_last - xc + tables.edge_extent())) *
                               style.opacity;
            const float ends = clamp01(xc - x_first + 0.5f) * clamp01(x_last - xc + 0.5f);
            float core = clamp01(tables.half_width() + 0.5f - d) * ends * style.opacity;
            if (dashed && core != 0.0f) {
                float a = std::fmod(best_arc, period);
                if (a < 0.0f) a += period;
                const float e =
                    a < dash_len ? std::min(a, dash_len - a) : -std::min(period - a, a - dash_len);
                core *= clamp01(e + 0.5f);
            }
            uint8_t* p = f.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            for (int ch = 0; ch < 4; ++ch) {
                const float v = ch < 3 ? static_cast<float>(style.colour[ch]) : 255.0f;
                const float p0 = p[ch];
                const float p1 = (v - p0) * glow + p0;
                p[ch] = to_byte((v - p1) * core + p1);
            }
        }
    }
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(fl::splitmix64_seed(seed)) {}
    float uniform(float lo, float hi) {
        const auto u = static_cast<float>(fl::xorshift64star(state_) >> 40) / 16777216.0f;
        return lo + (hi - lo) * u;
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(fl::xorshift64star(state_) % n); }
    bool chance(float p) { return uniform(0.0f, 1.0f) < p; }

private:
    uint64_t state_;
};

struct Draw {
    uint32_t w, h;
    std::vector<TracePoint> points;  // as given to the renderer
    TraceStyle style;
    fl::PixelRect clip;
    float scale;
};

// A random trace: smooth or jagged, with vertical steps, runs of equal
// points, ends and stretches off the pixmap, an occasional NaN; a random
// core width, glow (some strong enough that alphas pass 1), dashes (some
// with no period), opacity, scale and a clip that may reach past any edge.
Draw random_draw(Random& r) {
    Draw d;
    d.w = static_cast<uint32_t>(8 + r.below(110));
    d.h = static_cast<uint32_t>(8 + r.below(80));
    const auto w = static_cast<float>(d.w), h = static_cast<float>(d.h);
    const int32_t n = 2 + r.below(r.chance(0.2f) ? 4 : 60);
    float x = r.uniform(-0.3f * w, 0.5f * w);
    const float step = r.uniform(0.0f, 1.4f * w / static_cast<float>(n));
    float y = r.uniform(-0.3f * h, 1.3f * h);
    const bool far = r.chance(0.1f);
    for (int32_t i = 0; i < n; ++i) {
        if (r.chance(0.03f)) d.points.push_back({x, std::numeric_limits<float>::quiet_NaN()});
        d.points.push_back({x, y});
        if (!r.chance(0.15f)) x += r.chance(0.2f) ? 0.0f : r.uniform(0.0f, 2.0f * step);
        if (r.chance(0.1f)) continue;  // a run of equal points, or a level stretch
        y = r.chance(0.3f) ? r.uniform(-0.3f * h, 1.3f * h) : y + r.uniform(-6.0f, 6.0f);
        if (far && r.chance(0.2f)) y = r.uniform(-400.0f, 400.0f);
    }
    d.scale = r.uniform(0.75f, 2.0f);
    d.style.width = r.uniform(0.2f, 4.0f);
    d.style.colour = {static_cast<uint8_t>(r.below(256)), static_cast<uint8_t>(r.below(256)),
                      static_cast<uint8_t>(r.below(256))};
    d.style.opacity = r.chance(0.1f) ? r.uniform(1.0f, 1.5f) : r.uniform(0.2f, 1.0f);
    if (r.chance(0.7f)) {
        const bool strong = r.chance(0.15f);
        d.style.glow = GlowStyle{.width = r.uniform(0.5f, 4.0f),
                                 .radius = r.uniform(0.0f, 3.0f),
                                 .gain = strong ? r.uniform(2.0f, 4.0f) : r.uniform(0.3f, 1.5f),
                                 .max_alpha = strong ? 1.5f : r.uniform(0.1f, 1.0f)};
    }
    if (r.chance(0.4f)) {
        d.style.dashed = true;
        d.style.dash_on = r.uniform(0.3f, 6.0f);
        d.style.dash_off = r.chance(0.1f) ? -d.style.dash_on : r.uniform(0.0f, 5.0f);
    }
    if (r.chance(0.25f)) {
        d.clip = {0, 0, static_cast<int32_t>(d.w), static_cast<int32_t>(d.h)};
    } else {
        const auto w32 = static_cast<int32_t>(d.w), h32 = static_cast<int32_t>(d.h);
        const int32_t cx = r.below(w32 + 5) - 10, cy = r.below(h32 + 5) - 10;
        d.clip = {cx, cy, 1 + r.below(w32 + 20 - cx), 1 + r.below(h32 + 20 - cy)};
    }
    return d;
}

TEST(TraceReference, KernelDrawsWhatEveryPixelLookingAtEverySegmentDraws) {
    constexpr int DRAWS = 600;
    for (const fl::Isa isa : {fl::Isa::Sse2, fl::Isa::Avx2}) {
        if (isa == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2) continue;
        Random r(42);
        for (int k = 0; k < DRAWS; ++k) {
            const Draw d = random_draw(r);
            auto want = *fl::OwnedPixmap::create(d.w, d.h);
            for (uint8_t& b : want.bytes()) b = static_cast<uint8_t>(r.below(256));
            auto got = *fl::OwnedPixmap::create(d.w, d.h);
            std::copy(want.bytes().begin(), want.bytes().end(), got.bytes().begin());
            fl::Pixmap got_px = got.view(), want_px = want.view();
            TraceRenderer renderer(isa);
            renderer.draw(got_px, d.points, d.style, d.clip, d.scale);

            std::vector<TracePoint> finite;
            std::copy_if(d.points.begin(), d.points.end(), std::back_inserter(finite),
                         [](TracePoint p) { return std::isfinite(p.y); });
            reference_draw(want_px, finite, d.style, d.clip, d.scale, renderer);
            for (uint32_t y = 0; y < d.h; ++y) {
                for (uint32_t x = 0; x < d.w; ++x) {
                    const uint8_t* a = want_px.pixel(x, y);
                    const uint8_t* b = got_px.pixel(x, y);
                    ASSERT_TRUE(std::equal(a, a + 4, b))
                        << "draw " << k << " (isa " << static_cast<int>(isa) << ", "
                        << d.points.size() << " points, scale " << d.scale << ") at " << x << ","
                        << y << ": want " << int{a[0]} << " " << int{a[1]} << " " << int{a[2]}
                        << " " << int{a[3]} << ", got " << int{b[0]} << " " << int{b[1]} << " "
                        << int{b[2]} << " " << int{b[3]};
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillo
