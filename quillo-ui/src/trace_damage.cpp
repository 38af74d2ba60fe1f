/*
 * Finds the pixel boxes that drawing a trace may touch. ink_box grows a rectangle by a distance
 * plus INK_MARGIN out to whole pixels. add_trace_ink adds one such box for each pair of
 * consecutive finite points, grown by a reach such as trace_reach's largest over several styles.
 * ink_strips cuts the boxes into vertical strips, unites the parts in each strip and joins
 * neighbouring strips into runs.
 */
#include "quillo-ui/trace_damage.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillo {

fl::PixelRect ink_box(double x0, double y0, double x1, double y1, double by) {
    // A box that cannot be placed may be anywhere.
    static constexpr double FAR = 1 << 28;
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) &&
          std::isfinite(by)))
        return {-int32_t(FAR), -int32_t(FAR), 2 * int32_t(FAR), 2 * int32_t(FAR)};
    // Sides are clamped to plus or minus 2^28 so that floor and ceiling convert to int32 without
    // overflow; a non-finite input gives the whole box of that range instead.
    const auto side = [](double v) { return std::clamp(v, -FAR, FAR); };
    const double grow = by + INK_MARGIN;
    // For x0 = 3.2, x1 = 5.7 and a grow of 1.5: l = floor(1.7) = 1 and r = ceil(7.2) = 8, so the
    // width is 7.
    const double l = std::floor(side(x0 - grow)), t = std::floor(side(y0 - grow));
    const double r = std::ceil(side(x1 + grow)), b = std::ceil(side(y1 + grow));
    return {int32_t(l), int32_t(t), int32_t(std::max(r - l, 0.0)), int32_t(std::max(b - t, 0.0))};
}

void add_trace_ink(std::vector<fl::PixelRect>& ink, std::span<const TracePoint> points,
                   float reach) {
    std::optional<TracePoint> last;
    for (const TracePoint& p : points) {
        // A non-finite point is skipped, so the next box joins the last finite point to the next
        // one across the gap; fewer than two finite points add nothing.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (last) {
            ink.push_back(ink_box(std::min(last->x, p.x), std::min(last->y, p.y),
                                  std::max(last->x, p.x), std::max(last->y, p.y), reach));
        }
        last = p;
    }
}

float trace_reach(std::span<const TraceStyle* const> styles, float scale) {
    float reach = 0;
    for (const TraceStyle* style : styles) {
        TraceRenderer probe(fl::Isa::Sse2);
        probe.set_style(style->width, style->glow, scale);
        reach = std::max(reach, probe.reach());
    }
    return reach;
}

std::vector<fl::PixelRect> ink_strips(std::span<const fl::PixelRect> ink, int64_t left,
                                      int64_t width, int64_t strip) {
    std::vector<fl::PixelRect> out;
    if (width <= 0 || strip <= 0) return out;
    // Rounded up: a width of 100 in strips of 32 gives four strips, the last reaching to left +
    // 128.
    const size_t strips = size_t((width + strip - 1) / strip);
    // Each strip holds the box round the parts of the boxes inside it.
    std::vector<fl::PixelRect> held(strips);
    const int64_t last_strip = int64_t(strips) - 1;
    for (const fl::PixelRect& box : ink) {
        if (box.empty()) continue;
        const int64_t first = std::clamp<int64_t>((box.x - left) / strip, 0, last_strip);
        const int64_t last = std::clamp<int64_t>((box.right() - 1 - left) / strip, 0, last_strip);
        for (int64_t k = first; k <= last; ++k) {
            const int64_t x0 = left + k * strip;
            const auto part =
                fl::intersect(box, fl::PixelRect::from_edges(x0, box.y, x0 + strip, box.bottom()));
            if (part) held[size_t(k)] = fl::unite(held[size_t(k)], *part);
        }
    }
    const auto area = [](const fl::PixelRect& r) { return int64_t{r.width} * r.height; };
    std::optional<fl::PixelRect> run;
    int64_t run_area = 0;
    const auto flush = [&] {
        if (run) out.push_back(*run);
        run.reset();
    };
    for (const fl::PixelRect& e : held) {
        if (e.empty()) {
            flush();
            continue;
        }
        if (run) {
            const fl::PixelRect both = fl::unite(*run, e);
            // Strips are joined while the united box is at most a quarter larger than the strips'
            // own areas summed; strips of 100 and 100 united into 250 join, into 260 they do not.
            // An empty strip always ends a run.
            if (area(both) * 4 <= (run_area + area(e)) * 5) {
                run = both;
                run_area += area(e);
                continue;
            }
            flush();
        }
        run = e;
        run_area = area(e);
    }
    flush();
    return out;
}

}  // namespace quillo
