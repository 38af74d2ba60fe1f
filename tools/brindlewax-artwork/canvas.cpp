/*
 * Draws shapes into a pixmap whose size depends on the device scale, while every shape method
 * except fill takes coordinates in logical pixels. It does this by passing one scale transform,
 * built in the constructor, to each fl drawing call. Rounded rectangles and rounded corner
 * outlines are built here as cubic paths. The frame variants pull the shape in by half a device
 * pixel and stroke it one device pixel wide, so the line sits inside the filled shape's edge. When
 * a path comes back empty, nothing is drawn.
 */
#include "canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "frescoline-core/assets.hpp"

namespace bw::art {

namespace {

fl::OwnedPixmap make(float width, float height, float scale) {
    return *fl::OwnedPixmap::create(fl::scaled_side(width, scale), fl::scaled_side(height, scale));
}

// The radius is clamped to between 0 and half the shorter side: for w=10, h=4, r=5 it becomes 2,
// so each short side becomes a semicircle. A negative w or h clamps it to 0.
std::optional<fl::Path> rounded(float x, float y, float w, float h, float r) {
    r = std::max(0.0f, std::min({r, w / 2, h / 2}));
    const float k = r * 0.4477f;  // cubic handle for a quarter circle, from the corner
    fl::PathBuilder b;
    b.move_to(x + r, y);
    b.line_to(x + w - r, y);
    b.cubic_to(x + w - k, y, x + w, y + k, x + w, y + r);
    b.line_to(x + w, y + h - r);
    b.cubic_to(x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
    b.line_to(x + r, y + h);
    b.cubic_to(x + k, y + h, x, y + h - k, x, y + h - r);
    b.line_to(x, y + r);
    b.cubic_to(x, y + k, x + k, y, x + r, y);
    b.close();
    return b.finish();
}

// Corners clockwise on screen, each moved by inset towards the inside and
// rounded by radius: less at a corner that turns right (outward), more at one
// that turns left (inward), as an inset outline needs.
std::optional<fl::Path> rounded_outline(std::span<const Corner> corners, float radius,
                                        float inset) {
    // Fewer than three corners enclose no area, so the result is nullopt and callers draw nothing.
    const size_t n = corners.size();
    if (n < 3) return std::nullopt;
    struct Turn {
        Corner at, in, out;  // the corner, and unit steps back along and on from it
        float r;
    };
    std::vector<Turn> turns;
    const auto unit = [](Corner a, Corner b) {
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        return len > 0 ? Corner{dx / len, dy / len} : Corner{};
    };
    // Example: square corners (0,0),(10,0),(10,10),(0,10). At (10,0), a=(1,0) and b=(0,1), so the
    // corner moves to (10-inset, inset). The cross product 1 marks it as outward, and its radius
    // becomes radius-inset.
    for (size_t i = 0; i < n; ++i) {
        const Corner p = corners[(i + n - 1) % n], v = corners[i], q = corners[(i + 1) % n];
        const Corner a = unit(p, v), b = unit(v, q);
        // Inward normals of the two edges, (-dy, dx) for a clockwise outline.
        const Corner moved{v.x + inset * (-a.y - b.y), v.y + inset * (a.x + b.x)};
        const bool outward = a.x * b.y - a.y * b.x > 0;
        // in points back along the incoming edge and out points on along the outgoing one. Each
        // corner's arc runs from r along in to r along out.
        turns.push_back({moved, {-a.x, -a.y}, b, outward ? radius - inset : radius + inset});
    }
    const float k = 0.4477f;  // cubic handle of a quarter circle from the corner, per r
    fl::PathBuilder b;
    for (size_t i = 0; i < n; ++i) {
        const Turn& t = turns[i];
        // An inward corner with a large inset, or an outward one with inset above radius, would go
        // negative; clamping to 0 leaves a sharp corner.
        const float r = std::max(0.0f, t.r);
        const Corner from{t.at.x + t.in.x * r, t.at.y + t.in.y * r};
        const Corner to{t.at.x + t.out.x * r, t.at.y + t.out.y * r};
        // The first arc start opens the path. Every later corner joins the previous arc's end with
        // a straight edge, and close() draws the last edge back to the start.
        if (i == 0)
            b.move_to(from.x, from.y);
        else
            b.line_to(from.x, from.y);
        b.cubic_to(t.at.x + t.in.x * r * k, t.at.y + t.in.y * r * k, t.at.x + t.out.x * r * k,
                   t.at.y + t.out.y * r * k, to.x, to.y);
    }
    b.close();
    return b.finish();
}

fl::Paint paint_of(ColorF colour) {
    return fl::Paint::solid(colour);
}

}  // namespace

// view_ is built from pixmap_, which works because pixmap_ is declared first. transform_ scales
// logical coordinates by scale, so scale 1.5 draws a 10-wide rectangle 15 device pixels wide.
Canvas::Canvas(float width, float height, float scale)
    : pixmap_(make(width, height, scale)),
      view_(pixmap_.view()),
      scale_(scale),
      transform_(fl::Transform::from_scale(scale)) {}

// The whole pixmap is filled, with no transform involved.
void Canvas::fill(ColorF colour) {
    fl::fill(view_, colour);
}

void Canvas::fill_path(const std::optional<fl::Path>& path, ColorF colour) {
    if (path) fl::fill_path(view_, *path, paint_of(colour), transform_);
}

void Canvas::rect(float x, float y, float w, float h, ColorF colour) {
    fl::fill_rect(view_, {x, y, w, h}, paint_of(colour), transform_);
}

void Canvas::round_rect(float x, float y, float w, float h, float radius, ColorF colour) {
    fill_path(rounded(x, y, w, h, radius), colour);
}

void Canvas::round_frame(float x, float y, float w, float h, float radius, ColorF colour) {
    // d is half a device pixel in logical units; at scale 2, d=0.25 and the stroke is 0.5 logical,
    // which is one device pixel. The path is pulled in by d and its radius cut by d, so the stroke
    // stays concentric and inside the edge.
    const float d = 0.5f / scale_;
    const auto path = rounded(x + d, y + d, w - 2 * d, h - 2 * d, std::max(0.0f, radius - d));
    if (!path) return;
    fl::Stroke stroke;
    stroke.width = 1.0f / scale_;
    fl::stroke_path(view_, *path, paint_of(colour), stroke, transform_);
}

void Canvas::round_outline(std::span<const Corner> corners, float radius, ColorF colour) {
    fill_path(rounded_outline(corners, radius, 0), colour);
}

void Canvas::round_outline_frame(std::span<const Corner> corners, float radius, ColorF colour) {
    // The inset of half a device pixel moves each corner inward, so the one-device-pixel stroke
    // lies inside the filled outline.
    const auto path = rounded_outline(corners, radius, 0.5f / scale_);
    if (!path) return;
    fl::Stroke stroke;
    stroke.width = 1.0f / scale_;
    fl::stroke_path(view_, *path, paint_of(colour), stroke, transform_);
}

void Canvas::circle(float cx, float cy, float r, ColorF colour) {
    fill_path(fl::Path::circle(cx, cy, r), colour);
}

// Unlike the frames, width is in logical pixels and grows with the scale.
void Canvas::ring(float cx, float cy, float r, float width, ColorF colour) {
    const auto path = fl::Path::circle(cx, cy, r);
    if (!path) return;
    fl::Stroke stroke;
    stroke.width = width;
    fl::stroke_path(view_, *path, paint_of(colour), stroke, transform_);
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, ColorF colour,
                  bool round_caps) {
    fl::PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    fl::Stroke stroke;
    stroke.width = width;
    stroke.cap = round_caps ? fl::LineCap::round : fl::LineCap::butt;
    if (auto path = b.finish()) fl::stroke_path(view_, *path, paint_of(colour), stroke, transform_);
}

void Canvas::arc(float cx, float cy, float r, float from, float to, float width, ColorF colour) {
    // There is one segment per 3 degrees, with at least 8: a 270-degree sweep gives 90 segments,
    // and a 12-degree sweep gives 8.
    const int n = std::max(8, int(std::abs(to - from) / 3));
    fl::PathBuilder b;
    for (int i = 0; i <= n; ++i) {
        const double a = (from + (to - from) * i / n) * std::numbers::pi / 180.0;
        // Angle 0 gives (cx, cy-r), the top. At 90 degrees sin is 1 and cos is 0, giving (cx+r,
        // cy), so angles grow clockwise on a screen whose y runs down.
        const float px = cx + r * float(std::sin(a)), py = cy - r * float(std::cos(a));
        if (i == 0)
            b.move_to(px, py);
        else
            b.line_to(px, py);
    }
    fl::Stroke stroke;
    stroke.width = width;
    stroke.cap = fl::LineCap::round;
    stroke.join = fl::LineJoin::round;
    if (auto path = b.finish()) fl::stroke_path(view_, *path, paint_of(colour), stroke, transform_);
}

}  // namespace bw::art
