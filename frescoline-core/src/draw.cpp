#include "frescoline-core/draw.hpp"

#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>

#include "frescoline-base/lasting.hpp"
#include "frescoline-core/span_blend.hpp"

namespace fl {

namespace {

// Source-over with the solid spans, most of what is drawn, blended several
// pixels a step; the bytes are the base format's.
class PixSourceOver : public agg::pixfmt_rgba32_pre {
public:
    using agg::pixfmt_rgba32_pre::pixfmt_rgba32_pre;

    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        blend_solid_span(pix_ptr(x, y), len, {c.r, c.g, c.b, c.a}, covers);
    }
};
using PixSource =
    agg::pixfmt_custom_blend_rgba<agg::comp_op_adaptor_rgba_pre<agg::rgba8, agg::order_rgba>,
                                  agg::rendering_buffer>;

// Lines are clipped to the target in double precision before they become
// integer cells, so huge coordinates cannot overflow.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// A thread's rasterizer and whether its gamma is the threshold.
struct RasterState {
    Rasterizer ras;
    bool thresholded = false;
};

thread_local std::optional<PixelRect> draw_clip;

// A pixel format over a target that is a window of a larger picture: shapes
// are rasterised in the picture's pixels, as over the whole picture, and only
// the spans are moved into the window. The renderer must clip to the window.
template <class PixFmt>
class Placed {
public:
    using color_type = typename PixFmt::color_type;
    using row_data = typename PixFmt::row_data;

    Placed(PixFmt& pixf, const Pixmap& target)
        : pixf_(pixf), left_(int(target.left())), top_(int(target.top())) {}
    unsigned width() const { return unsigned(left_) + pixf_.width(); }
    unsigned height() const { return unsigned(top_) + pixf_.height(); }
    void blend_hline(int x, int y, unsigned len, const color_type& c, agg::int8u cover) {
        pixf_.blend_hline(x - left_, y - top_, len, c, cover);
    }
    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        pixf_.blend_solid_hspan(x - left_, y - top_, len, c, covers);
    }
    void blend_color_hspan(int x, int y, unsigned len, const color_type* colors,
                           const agg::int8u* covers, agg::int8u cover) {
        pixf_.blend_color_hspan(x - left_, y - top_, len, colors, covers, cover);
    }

private:
    PixFmt& pixf_;
    int left_, top_;
};

// What both rectangles hold; empty, at `a`'s corner, when they are apart.
PixelRect meet(const PixelRect& a, const PixelRect& b) {
    if (const auto both = intersect(a, b)) return *both;
    return {a.x, a.y, 0, 0};
}

// The target's pixels a draw may change: its window, less what the draw clip leaves out.
PixelRect writable(const Pixmap& target) {
    const PixelRect window = window_of(target);
    return draw_clip ? meet(window, *draw_clip) : window;
}

// Curves are split until a chord strays at most this far from the curve, in
// device pixels; the cap keeps absurd sizes from costing unbounded time.
constexpr double FLATNESS = 0.1;
constexpr int MAX_CURVE_SEGMENTS = 512;
// Wider device strokes approximate their round parts more coarsely.
constexpr double MAX_ROUND_DETAIL = 1e5;

uint8_t unit_byte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return uint8_t(std::round(v * 255.0));
}

agg::rgba8 premultiplied(const ColorF& c) {
    const auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0); };
    const double a = unit(c.a);
    return agg::rgba8(unit_byte(unit(c.r) * a), unit_byte(unit(c.g) * a), unit_byte(unit(c.b) * a),
                      unit_byte(a));
}

agg::trans_affine to_agg(const Transform& t) {
    return agg::trans_affine(t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
}

// The larger of the two axis scales: how long a unit becomes on screen.
double device_scale(const agg::trans_affine& m) {
    return std::max(std::hypot(m.sx, m.shy), std::hypot(m.shx, m.sy));
}

int curve_segments(double deviation) {
    if (!(deviation > 0)) return 1;
    const double n = std::ceil(std::sqrt(deviation / FLATNESS));
    return int(std::clamp(n, 1.0, double(MAX_CURVE_SEGMENTS)));
}

// The path as lines in its own coordinates, curves split finely enough for
// the device transform `m`.
agg::path_storage flatten(const Path& path, const agg::trans_affine& m) {
    agg::path_storage out;
    const auto& pts = path.points();
    size_t i = 0;
    double cx = 0, cy = 0;
    const auto device = [&](double x, double y) {
        m.transform(&x, &y);
        return std::pair{x, y};
    };
    for (PathVerb verb : path.verbs()) {
        switch (verb) {
            case PathVerb::move:
                cx = pts[i].x, cy = pts[i].y;
                out.move_to(cx, cy);
                i += 1;
                break;
            case PathVerb::line:
                cx = pts[i].x, cy = pts[i].y;
                out.line_to(cx, cy);
                i += 1;
                break;
            case PathVerb::quad: {
                const double x1 = pts[i].x, y1 = pts[i].y, x2 = pts[i + 1].x, y2 = pts[i + 1].y;
                const auto [d0x, d0y] = device(cx, cy);
                const auto [d1x, d1y] = device(x1, y1);
                const auto [d2x, d2y] = device(x2, y2);
                // A quadratic's chords stray by |p0 - 2 p1 + p2| / (4 n^2).
                const int n =
                    curve_segments(std::hypot(d0x - 2 * d1x + d2x, d0y - 2 * d1y + d2y) / 4);
                for (int k = 1; k <= n; ++k) {
                    const double t = double(k) / n, u = 1 - t;
                    out.line_to(u * u * cx + 2 * u * t * x1 + t * t * x2,
                                u * u * cy + 2 * u * t * y1 + t * t * y2);
                }
                cx = x2, cy = y2;
                i += 2;
                break;
            }
            case PathVerb::cubic: {
                const double x1 = pts[i].x, y1 = pts[i].y, x2 = pts[i + 1].x, y2 = pts[i + 1].y;
                const double x3 = pts[i + 2].x, y3 = pts[i + 2].y;
                const auto [d0x, d0y] = device(cx, cy);
                const auto [d1x, d1y] = device(x1, y1);
                const auto [d2x, d2y] = device(x2, y2);
                const auto [d3x, d3y] = device(x3, y3);
                // A cubic's chords stray by at most 3 max|second difference| / (4 n^2).
                const double dd = std::max(std::hypot(d0x - 2 * d1x + d2x, d0y - 2 * d1y + d2y),
                                           std::hypot(d1x - 2 * d2x + d3x, d1y - 2 * d2y + d3y));
                const int n = curve_segments(dd * 0.75);
                for (int k = 1; k <= n; ++k) {
                    const double t = double(k) / n, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    out.line_to(a * cx + b * x1 + c * x2 + d * x3,
                                a * cy + b * y1 + c * y2 + d * y3);
                }
                cx = x3, cy = y3;
                i += 3;
                break;
            }
            case PathVerb::close:
                out.close_polygon();
                break;
        }
    }
    return out;
}

// Scales every channel of premultiplied spans by the paint's opacity.
struct SpanOpacity {
    agg::int8u alpha;
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned len) const {
        if (alpha == 255) return;
        for (unsigned i = 0; i < len; ++i) {
            span[i].r = agg::rgba8::multiply(span[i].r, alpha);
            span[i].g = agg::rgba8::multiply(span[i].g, alpha);
            span[i].b = agg::rgba8::multiply(span[i].b, alpha);
            span[i].a = agg::rgba8::multiply(span[i].a, alpha);
        }
    }
};

// Catmull-Rom bicubic sampling with the source's edges continued. It passes
// through the samples, so an exact placement copies exactly, and its weights
// are summed in floating point, so an opaque image stays exactly opaque.
template <class Interpolator>
class SpanBicubic {
public:
    using color_type = agg::rgba8;
    SpanBicubic(PixmapRef image, Interpolator& interpolator)
        : image_(image), interpolator_(interpolator) {}
    void prepare() {}
    void generate(agg::rgba8* span, int x, int y, unsigned len) {
        interpolator_.begin(x + 0.5, y + 0.5, len);
        const int max_x = int(image_.width) - 1, max_y = int(image_.height) - 1;
        for (unsigned i = 0; i < len; ++i, ++span, ++interpolator_) {
            int hx = 0, hy = 0;
            interpolator_.coordinates(&hx, &hy);
            const double fx = double(hx) / int(agg::image_subpixel_scale) - 0.5;
            const double fy = double(hy) / int(agg::image_subpixel_scale) - 0.5;
            const double x0 = std::floor(fx), y0 = std::floor(fy);
            double wx[4], wy[4];
            weights(fx - x0, wx);
            weights(fy - y0, wy);
            double acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                const int sy = std::clamp(int(y0) - 1 + j, 0, max_y);
                const uint8_t* row = image_.data + size_t(sy) * image_.width * 4;
                double line[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const int sx = std::clamp(int(x0) - 1 + k, 0, max_x);
                    const uint8_t* p = row + size_t(sx) * 4;
                    for (int c = 0; c < 4; ++c) line[c] += wx[k] * p[c];
                }
                for (int c = 0; c < 4; ++c) acc[c] += wy[j] * line[c];
            }
            const auto byte = [](double v) {
                return uint8_t(std::clamp(std::round(v), 0.0, 255.0));
            };
            span->a = byte(acc[3]);
            // Premultiplied: no channel may exceed alpha.
            span->r = std::min(byte(acc[0]), span->a);
            span->g = std::min(byte(acc[1]), span->a);
            span->b = std::min(byte(acc[2]), span->a);
        }
    }

private:
    static void weights(double t, double w[4]) {
        const double t2 = t * t, t3 = t2 * t;
        w[0] = 0.5 * (-t3 + 2 * t2 - t);
        w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
        w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
        w[3] = 0.5 * (t3 - t2);
    }
    PixmapRef image_;
    Interpolator& interpolator_;
};

// Sweeps only the shape's rows inside `area`: a row's coverage comes from its
// own cells alone, so the rows drawn come out as in a sweep of all of them.
template <class RenderRow>
void sweep_rows(Rasterizer& ras, agg::scanline_u8& sl, const PixelRect& area, RenderRow&& row) {
    if (!ras.rewind_scanlines()) return;
    if (area.y > ras.min_y() && !ras.navigate_scanline(area.y)) return;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl) && sl.y() < area.bottom()) row(sl);
}

template <class PixFmt>
void render(PixFmt& pixf, Rasterizer& ras, const Paint& paint, const agg::trans_affine& to_device,
            const PixelRect& area) {
    agg::renderer_base<PixFmt> base(pixf);
    // The renderer cuts spans, not geometry: coverage inside stays the same.
    if (!base.clip_box(area.x, area.y, int(area.right()) - 1, int(area.bottom()) - 1)) return;
    // Kept between draws, as the rasterizer is: its arrays keep their storage.
    agg::scanline_u8& sl = thread_own<agg::scanline_u8, PixFmt>();
    if (!paint.pattern) {
        const agg::rgba8 colour = premultiplied(paint.colour);
        sweep_rows(ras, sl, area, [&](const agg::scanline_u8& row) {
            agg::render_scanline_aa_solid(row, base, colour);
        });
        return;
    }
    const Pattern& pat = *paint.pattern;
    if (pat.image.data == nullptr || pat.image.width == 0 || pat.image.height == 0) return;
    agg::trans_affine image_to_device = to_agg(pat.transform) * to_device;
    if (!image_to_device.is_valid()) return;
    agg::trans_affine device_to_image = image_to_device;
    device_to_image.invert();

    // The filters only read the source; AGG's buffer type wants it writable.
    agg::rendering_buffer src_buf(const_cast<agg::int8u*>(pat.image.data), pat.image.width,
                                  pat.image.height, int(pat.image.width * 4));
    agg::pixfmt_rgba32_pre src_pixf(src_buf);
    // Clamping at the edges keeps resampled borders as opaque as the image.
    using Accessor = agg::image_accessor_clone<agg::pixfmt_rgba32_pre>;
    Accessor source(src_pixf);
    using Interpolator = agg::span_interpolator_linear<>;
    Interpolator interpolator(device_to_image);
    agg::span_allocator<agg::rgba8> alloc;
    SpanOpacity opacity{unit_byte(std::isnan(pat.opacity) ? 0.0 : double(pat.opacity))};
    if (opacity.alpha == 0) return;
    if (pat.filter == FilterQuality::bilinear) {
        using Gen = agg::span_image_filter_rgba_bilinear<Accessor, Interpolator>;
        Gen gen(source, interpolator);
        agg::span_converter<Gen, SpanOpacity> conv(gen, opacity);
        conv.prepare();
        sweep_rows(ras, sl, area, [&](const agg::scanline_u8& row) {
            agg::render_scanline_aa(row, base, alloc, conv);
        });
    } else {
        using Gen = SpanBicubic<Interpolator>;
        Gen gen(pat.image, interpolator);
        agg::span_converter<Gen, SpanOpacity> conv(gen, opacity);
        conv.prepare();
        sweep_rows(ras, sl, area, [&](const agg::scanline_u8& row) {
            agg::render_scanline_aa(row, base, alloc, conv);
        });
    }
}

template <class VertexSource>
void rasterize_and_render(Pixmap& target, VertexSource& shape, const Paint& paint,
                          const agg::trans_affine& to_device) {
    // One rasterizer a thread, reset for each shape: its cell blocks are
    // allocated once rather than for every fill and stroke.
    RasterState& state = thread_own<RasterState, VertexSource>();
    Rasterizer& ras = state.ras;
    bool& thresholded = state.thresholded;
    // A draw clipped to nothing is not rasterised at all.
    const PixelRect area = writable(target);
    if (area.empty()) return;
    // Clipping at the target's edge moves a cut edge by a rounding step, and
    // the compositor's targets are the repainted areas: a shape would then
    // cover pixels differently when a control is repainted alone than in a
    // whole frame. Only geometry far outside is cut; the renderer keeps
    // every pixel inside the target.
    constexpr double MARGIN = 16384;
    ras.clip_box(target.left() - MARGIN, target.top() - MARGIN, target.right() + MARGIN,
                 target.bottom() + MARGIN);
    if (thresholded != !paint.anti_alias) {
        thresholded = !paint.anti_alias;
        if (thresholded)
            ras.gamma(agg::gamma_threshold(0.5));
        else
            ras.gamma(agg::gamma_none());
    }
    ras.filling_rule(agg::fill_non_zero);
    ras.add_path(shape);
    // An open figure's closing edge is added now, as the sweep would add it,
    // so the bounds below hold every cell.
    ras.close_polygon();
    // Cells wholly outside what may be written render nothing: their sort and sweep are skipped.
    if (ras.min_x() <= ras.max_x() &&
        !overlaps(area, PixelRect::from_edges(ras.min_x(), ras.min_y(), int64_t{ras.max_x()} + 1,
                                              int64_t{ras.max_y()} + 1)))
        return;
    agg::rendering_buffer buf(target.data(), target.width(), target.height(), int(target.stride()));
    if (paint.blend == BlendMode::source) {
        PixSource pixf(buf, agg::comp_op_src);
        Placed placed(pixf, target);
        render(placed, ras, paint, to_device, area);
    } else {
        PixSourceOver pixf(buf);
        Placed placed(pixf, target);
        render(placed, ras, paint, to_device, area);
    }
}

void fill_flattened(Pixmap& target, agg::path_storage& lines, const Paint& paint,
                    agg::trans_affine m) {
    agg::conv_transform<agg::path_storage> device(lines, m);
    rasterize_and_render(target, device, paint, m);
}

}  // namespace

std::optional<PixelRect> device_reach(const Rect& rect, const Transform& t) {
    // Anti-aliasing and a resampled edge reach into the next pixel; one more spares rounding.
    constexpr double ROOM = 2.0;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const float right = rect.x + rect.width, bottom = rect.y + rect.height;
    if (t.kx == 0 && t.ky == 0 && std::isfinite(right) && std::isfinite(bottom) &&
        std::isfinite(rect.x) && std::isfinite(rect.y)) {
        // Unsheared, two corners give the same box as four: the shear terms are zeros.
        const double a = double(t.sx) * rect.x + t.tx, b = double(t.sx) * right + t.tx;
        const double c = double(t.sy) * rect.y + t.ty, d = double(t.sy) * bottom + t.ty;
        x0 = std::min(a, b), x1 = std::max(a, b), y0 = std::min(c, d), y1 = std::max(c, d);
    } else {
        for (const auto& [x, y] : {std::pair{rect.x, rect.y}, std::pair{right, rect.y},
                                   std::pair{rect.x, bottom}, std::pair{right, bottom}}) {
            const double dx = double(t.sx) * x + double(t.kx) * y + t.tx;
            const double dy = double(t.ky) * x + double(t.sy) * y + t.ty;
            x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx),
            y1 = std::max(y1, dy);
        }
    }
    constexpr double LIMIT = 1e9;
    if (!(std::fabs(x0) < LIMIT && std::fabs(y0) < LIMIT && std::fabs(x1) < LIMIT &&
          std::fabs(y1) < LIMIT))
        return std::nullopt;
    const double l = std::floor(x0 - ROOM), t0 = std::floor(y0 - ROOM);
    const double r = std::ceil(x1 + ROOM), b = std::ceil(y1 + ROOM);
    return PixelRect{int32_t(l), int32_t(t0), int32_t(r - l), int32_t(b - t0)};
}

bool may_touch(const PixelRect& area, const Rect& rect, const Transform& t) {
    const auto reach = device_reach(rect, t);
    return !reach || overlaps(area, *reach);
}

DrawClip::DrawClip(const PixelRect& area) : outer_(draw_clip) {
    draw_clip = draw_clip ? meet(area, *draw_clip) : area;
}

DrawClip::~DrawClip() {
    draw_clip = outer_;
}

std::optional<Rect> make_rect(float x, float y, float width, float height) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    if (width < 0 || height < 0) return std::nullopt;
    return Rect{x, y, width, height};
}

void fill(Pixmap& target, ColorF colour) {
    const agg::rgba8 c = premultiplied(colour);
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    std::span<uint8_t> bytes = target.bytes();
    for (size_t i = 0; i < bytes.size(); i += 4) std::copy_n(px, 4, bytes.data() + i);
}

void fill_rect(Pixmap& target, const Rect& rect, const Paint& paint, const Transform& transform) {
    const auto r = make_rect(rect.x, rect.y, rect.width, rect.height);
    if (!r || !transform.is_finite()) return;
    agg::path_storage lines;
    lines.move_to(r->x, r->y);
    lines.line_to(double(r->x) + r->width, r->y);
    lines.line_to(double(r->x) + r->width, double(r->y) + r->height);
    lines.line_to(r->x, double(r->y) + r->height);
    lines.close_polygon();
    fill_flattened(target, lines, paint, to_agg(transform));
}

void fill_path(Pixmap& target, const Path& path, const Paint& paint, const Transform& transform) {
    if (!transform.is_finite()) return;
    const agg::trans_affine m = to_agg(transform);
    agg::path_storage lines = flatten(path, m);
    fill_flattened(target, lines, paint, m);
}

namespace {

template <typename Source>
void stroke_outline(Pixmap& target, Source& source, const Paint& paint, const Stroke& stroke,
                    agg::trans_affine& m) {
    agg::conv_stroke<Source> outline(source);
    outline.width(stroke.width);
    outline.miter_limit(std::isfinite(stroke.miter_limit) ? std::max(1.0f, stroke.miter_limit)
                                                          : 4.0);
    outline.line_cap(stroke.cap == LineCap::round    ? agg::round_cap
                     : stroke.cap == LineCap::square ? agg::square_cap
                                                     : agg::butt_cap);
    outline.line_join(stroke.join == LineJoin::round   ? agg::round_join
                      : stroke.join == LineJoin::bevel ? agg::bevel_join
                                                       : agg::miter_join);
    const double scale = device_scale(m);
    const double detail = std::min(scale, MAX_ROUND_DETAIL / stroke.width);
    outline.approximation_scale(detail > 0 ? detail : 1.0);
    agg::conv_transform<decltype(outline)> device(outline, m);
    rasterize_and_render(target, device, paint, m);
}

bool usable(const Dash& d) {
    return std::isfinite(d.on) && std::isfinite(d.off) && std::isfinite(d.offset) && d.on > 0 &&
           d.off >= 0;
}

}  // namespace

void stroke_path(Pixmap& target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform) {
    if (!transform.is_finite() || !std::isfinite(stroke.width) || !(stroke.width > 0)) return;
    agg::trans_affine m = to_agg(transform);
    agg::path_storage lines = flatten(path, m);
    if (stroke.dash && usable(*stroke.dash)) {
        agg::conv_dash<agg::path_storage> dashed(lines);
        dashed.add_dash(stroke.dash->on, stroke.dash->off);
        dashed.dash_start(stroke.dash->offset);
        stroke_outline(target, dashed, paint, stroke, m);
    } else {
        stroke_outline(target, lines, paint, stroke, m);
    }
}

namespace {

// An image placed on whole device pixels at its own size needs no sampling
// and no coverage: its rows are copied or blended directly, with the same
// results the general pipeline gives there.
bool blit(Pixmap& target, int32_t x, int32_t y, PixmapRef source, float opacity, BlendMode blend,
          const Transform& t) {
    if (opacity != 1.0f || t.sx != 1 || t.sy != 1 || t.kx != 0 || t.ky != 0) return false;
    const double dx = double(t.tx) + x, dy = double(t.ty) + y;
    if (dx != std::floor(dx) || dy != std::floor(dy) || std::abs(dx) > 1e9 || std::abs(dy) > 1e9)
        return false;
    const int64_t x0 = int64_t(dx), y0 = int64_t(dy);
    const auto part = intersect(
        writable(target), PixelRect::from_edges(x0, y0, x0 + source.width, y0 + source.height));
    if (!part) return true;
    const size_t n = size_t(part->width);
    for (int64_t row = part->y; row < part->bottom(); ++row) {
        const uint8_t* from =
            source.data + (size_t(row - y0) * source.width + size_t(part->x - x0)) * 4;
        uint8_t* to = target.pixel(uint32_t(part->x), uint32_t(row));
        if (blend == BlendMode::source) {
            std::copy_n(from, n * 4, to);
            continue;
        }
        for (size_t i = 0; i < n; ++i, from += 4, to += 4) {
            const agg::int8u a = from[3];
            if (a == 255) {
                std::copy_n(from, 4, to);
            } else if (a != 0) {
                for (int c = 0; c < 4; ++c) to[c] = agg::rgba8::prelerp(to[c], from[c], a);
            }
        }
    }
    return true;
}

}  // namespace

void draw_pixmap(Pixmap& target, int32_t x, int32_t y, PixmapRef source, float opacity,
                 BlendMode blend, FilterQuality filter, const Transform& transform) {
    if (source.data == nullptr || !transform.is_finite()) return;
    if (blit(target, x, y, source, opacity, blend, transform)) return;
    Paint paint;
    paint.blend = blend;
    paint.pattern = Pattern{source, Transform::from_translate(float(x), float(y)), filter, opacity};
    fill_rect(target, {float(x), float(y), float(source.width), float(source.height)}, paint,
              transform);
}

}  // namespace fl
