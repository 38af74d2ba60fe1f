#pragma once
// Damage for displays that repaint moving traces in place: the device boxes
// a drawing may touch, gathered into strips so that a repaint covers what
// moved and little more.
#include <cstdint>
#include <span>
#include <vector>

#include "frescoline-core/pixel_rect.hpp"
#include "quillo-ui/trace.hpp"

namespace quillo {

// Device pixels anti-aliasing may add around a box.
inline constexpr double INK_MARGIN = 2.0;

// The pixels of the device-space box (x0, y0)-(x1, y1) grown by `by` and the
// margin; every pixel when a value is not finite.
fl::PixelRect ink_box(double x0, double y0, double x1, double y1, double by);

// One box a segment for each pair of neighbouring finite points, as the
// renderer joins them, grown by `reach`.
void add_trace_ink(std::vector<fl::PixelRect>& ink, std::span<const TracePoint> points,
                   float reach);

// The largest reach of the styles' traces at a scale.
float trace_reach(std::span<const TraceStyle* const> styles, float scale);

// The boxes gathered in strips `strip` pixels wide from `left` across
// `width`, each as tall as what it holds; neighbours covering much the same
// rows come as one rectangle, since each costs a pass over what is drawn in it.
std::vector<fl::PixelRect> ink_strips(std::span<const fl::PixelRect> ink, int64_t left,
                                      int64_t width, int64_t strip);

}  // namespace quillo
