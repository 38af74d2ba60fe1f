/*
 * Draws an oscillator's curve editor: a static layer, live traces, edit handles, a header and a
 * status line. The static layer holds the grid, the selected segment's band, the morph ghosts
 * between shapes A and B, the nodes' morph trajectories and both shapes; it is cached as device
 * pixels under a key and redrawn only on a whole paint. On top come the engine's live curve, the
 * edit handles and walk boxes, a header with the morph ranges, and the status line. update()
 * decodes the parameter values and the telemetry frame and notes what the shared curve edit state
 * shows. When only the live curve changed, it gathers the changed device pixels from the old and
 * new curves' ink, which needs the place that paint_within last recorded.
 */
#include "brindlewax/curve_display.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ranges>
#include <utility>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/engine_snapshot.hpp"
#include "brindlewax/curve_editor_binding.hpp"
#include "brindlewax/displays.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "quillo-ui/trace_damage.hpp"

namespace bw {

namespace {

constexpr DisplayColour LIVE = LIVE_COLOUR;
constexpr DisplayColour GRID{42, 48, 56};
constexpr DisplayColour BAND{36, 44, 54};
constexpr DisplayColour TRAJECTORY{201, 206, 214};
constexpr DisplayColour ENV_RANGE = ACCENT_COLOUR;
constexpr DisplayColour LFO_1_RANGE{76, 200, 224};
constexpr DisplayColour LFO_2_RANGE{224, 108, 154};

// Ghost curves are drawn at morph 1/8 .. 7/8, between shape A at 0 and shape B at 1.
constexpr size_t MORPH_GHOSTS = 7;
// A curve may overshoot the plot by a fifth before it is cut.
constexpr float OVERSHOOT = 1.2f;

// The spread, voice and idle styles all feed trace_reach in find_changed_pixels, so the damage
// found covers whichever style a live trace was drawn in.
const quillo::TraceStyle SPREAD_STYLE{.dashed = true,
                                      .dash_on = 4.0f,
                                      .dash_off = 3.0f,
                                      .opacity = 0.6f,
                                      .width = 1.2f,
                                      .colour = {LIVE.r, LIVE.g, LIVE.b}};
const quillo::TraceStyle VOICE_STYLE{
    .glow = quillo::GlowStyle{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f},
    .opacity = 0.95f,
    .width = 1.3f,
    .colour = {LIVE.r, LIVE.g, LIVE.b}};
const quillo::TraceStyle IDLE_STYLE{
    .opacity = 0.55f, .width = 1.3f, .colour = {LIVE.r, LIVE.g, LIVE.b}};

using Samples = std::array<float, CURVE_SAMPLES>;

// Value i of 256 at i / 256 of the plot's width.
CurvePoint map_value(const fl::Rect& plot, size_t i, float v) {
    // With plot y 10 and height 100, v = 1 maps to y 10 and v = -1 to y 110. v = 2 is clamped to
    // 1.2 and maps to y 0, a tenth of the height above the plot. Sample 128 maps to the plot's
    // horizontal middle.
    return {plot.x + plot.width * static_cast<float>(i) / static_cast<float>(CURVE_SAMPLES),
            plot.y + plot.height * (1.0f - std::clamp(v, -OVERSHOOT, OVERSHOOT)) / 2.0f};
}

// The curve is built at morph t from shapes A and B. With 256 samples, j << 24 puts sample j at j
// / 256 of the 32-bit phase, so sample 128 reads phase 0x80000000.
Samples sample_curve(const CurveParams& a, const CurveParams& b, uint64_t points, float t) {
    Curve curve;
    Curve::build(curve, a, b, points, t, EDITOR_MIN_WIDTH);
    Samples out;
    for (size_t j = 0; j < CURVE_SAMPLES; ++j)
        out[j] = curve.value_at(static_cast<uint32_t>(j << 24));
    return out;
}

fl::Stroke line_stroke(float width) {
    return fl::Stroke{
        .width = width, .miter_limit = 4.0f, .cap = fl::LineCap::butt, .join = fl::LineJoin::miter};
}

void stroke_polyline(fl::Pixmap& target, std::span<const CurvePoint> points, fl::ColorF colour,
                     const fl::Stroke& stroke, const fl::Transform& transform) {
    // An empty list draws nothing; if finish() yields no path, nothing is stroked either.
    if (points.empty()) return;
    fl::PathBuilder b;
    b.move_to(points[0].x, points[0].y);
    for (const CurvePoint& p : points.subspan(1)) b.line_to(p.x, p.y);
    if (const auto path = b.finish())
        fl::stroke_path(target, *path, fl::Paint::solid(colour), stroke, transform);
}

void stroke_line(fl::Pixmap& target, DisplayColour colour, const fl::Stroke& stroke,
                 const fl::Transform& transform, float x0, float y0, float x1, float y1) {
    const CurvePoint ends[2] = {{x0, y0}, {x1, y1}};
    stroke_polyline(target, ends, colour.colour(), stroke, transform);
}

// A walk box with a faint fill and an outline, kept inside the canvas: a box
// reaching past an edge is cut there, and its outline goes along the sides
// that are inside.
void draw_walk_box(fl::Pixmap& target, const fl::Rect& box, const fl::Rect& canvas,
                   DisplayColour fill, DisplayColour line, const fl::Transform& T) {
    const float right = box.x + box.width, bottom = box.y + box.height;
    const float c_right = canvas.x + canvas.width, c_bottom = canvas.y + canvas.height;
    // Dividing by the scale gives a one-device-pixel outline: at sx = 2 the logical width is 0.5.
    const fl::Stroke stroke = line_stroke(1.0f / T.sx);
    if (box.x >= canvas.x && box.y >= canvas.y && right <= c_right && bottom <= c_bottom) {
        fl::fill_rect(target, box, fill.paint(), T);
        // The first corner is repeated so that the outline closes.
        const CurvePoint corners[5] = {
            {box.x, box.y}, {right, box.y}, {right, bottom}, {box.x, bottom}, {box.x, box.y}};
        stroke_polyline(target, corners, line.colour(), stroke, T);
        return;
    }
    // The part of the box inside the canvas; nothing is drawn when it is empty or NaN.
    const float x0 = std::fmax(box.x, canvas.x), x1 = std::fmin(right, c_right);
    const float y0 = std::fmax(box.y, canvas.y), y1 = std::fmin(bottom, c_bottom);
    if (!(x1 > x0 && y1 > y0)) return;
    fl::fill_rect(target, {x0, y0, x1 - x0, y1 - y0}, fill.paint(), T);
    // Each side is outlined only when it lies inside the canvas, so cut sides get no line.
    if (box.y >= canvas.y) stroke_line(target, line, stroke, T, x0, box.y, x1, box.y);
    if (bottom <= c_bottom) stroke_line(target, line, stroke, T, x0, bottom, x1, bottom);
    if (box.x >= canvas.x) stroke_line(target, line, stroke, T, box.x, y0, box.x, y1);
    if (right <= c_right) stroke_line(target, line, stroke, T, right, y0, right, y1);
}

void stroke_values(fl::Pixmap& target, fl::ColorF colour, float width,
                   const fl::Transform& transform, const fl::Rect& plot, const Samples& values) {
    std::array<CurvePoint, CURVE_SAMPLES> points;
    for (size_t i = 0; i < CURVE_SAMPLES; ++i) points[i] = map_value(plot, i, values[i]);
    stroke_polyline(target, points, colour, line_stroke(width), transform);
}

void fill_disc(fl::Pixmap& target, CurvePoint c, float radius, DisplayColour colour,
               const fl::Transform& transform) {
    if (const auto disc = fl::Path::circle(c.x, c.y, radius))
        fl::fill_path(target, *disc, colour.paint(), transform);
}

// Shape A's colour moved by t towards shape B's, channel by channel.
fl::ColorF ghost_colour(float t) {
    const fl::ColorF a = SHAPE_COLOURS[0].colour(), b = SHAPE_COLOURS[1].colour();
    // At t = 0.5 each channel is the midpoint of the two shape colours. The opacity is a fixed
    // 0.14, whatever the shape colours' own opacity.
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), 0.14f};
}

// A device edge: whole when within 0.001 of a whole number, else rounded outwards.
double device_edge(double v, bool upper) {
    // 10.0004 gives 10. 10.3 gives 10 as a lower edge and 11 as an upper edge, so float noise
    // cannot add a device row or column.
    const double whole = std::round(v);
    if (std::fabs(v - whole) <= 0.001) return whole;
    return upper ? std::ceil(v) : std::floor(v);
}

// Width of the strips the live drawing's damage is gathered in, device pixels.
constexpr int64_t STRIP = 64;
// The header and status line lie in the canvas's top band, above the plot.
constexpr float HEADER_BAND = 42.0f;
// The live curve's nodes are discs of this radius.
constexpr float LIVE_NODE_RADIUS = 2.5f;
// The header's marker of the live morph: a triangle pointing up, its tip and
// its base these far below the canvas's top.
constexpr float MARKER_TIP = 31.0f;
constexpr float MARKER_BASE = 36.0f;
constexpr float MARKER_HALF_WIDTH = 3.5f;

// Where the header marks a morph position.
float morph_x(const fl::Rect& plot, float morph) {
    // Clamped so the marker stays within the plot even when the morph runs past 0..1.
    return plot.x + plot.width * std::clamp(morph, 0.0f, 1.0f);
}

bool meets(const fl::PixelRect& area, const fl::Transform& T, float x, float y, float w, float h) {
    // Lets drawing skip pieces that cannot reach the area being painted.
    return fl::may_touch(area, {x, y, w, h}, T);
}

bool meets_disc(const fl::PixelRect& area, const fl::Transform& T, CurvePoint c, float radius) {
    return meets(area, T, c.x - radius, c.y - radius, 2 * radius, 2 * radius);
}

// Where the live nodes are drawn: the voice's own, else the shapes' at its morph.
NodeList live_nodes(const LiveCurve& live, const OscParams& o) {
    // An active voice gives its own nodes. Otherwise the nodes come from the two shapes morphed at
    // the live morph clamped to 0..1.
    if (live.active) return live.nodes;
    return curve_points(morph_shape(o.shapes[0], o.shapes[1], std::clamp(live.morph, 0.0f, 1.0f)),
                        o.points);
}

}  // namespace

// The segment count is saturated and clamped to 1..MAX_SEGMENTS, so a bad frame word cannot read
// past the node words. Each segment start pairs with its node Y, then a closing node at x 1 takes
// the next node word. A count of 3 gives four nodes, the last reading NODES + 3. The spread is
// filled only when its shown flag is over 0.5. ACTIVE is one word of the whole frame, not of the
// oscillator.
LiveCurve LiveCurve::from_frame(std::span<const float> frame, size_t osc) {
    using S = EngineSnapshot;
    const auto word = [&](size_t offset) { return frame[S::osc_word(osc, offset)]; };
    LiveCurve live;
    const size_t count =
        std::clamp<size_t>(fl::sat_cast<size_t>(word(S::SEGMENT_COUNT)), 1, Curve::MAX_SEGMENTS);
    for (size_t i = 0; i < count; ++i)
        live.nodes.push_back({word(S::SEGMENT_STARTS + i), word(S::NODES + i)});
    live.nodes.push_back({1.0f, word(S::NODES + count)});
    for (size_t i = 0; i < CURVE_SAMPLES; ++i) live.curve[i] = word(S::CURVE + i);
    if (word(S::SPREAD_SHOWN) > 0.5f) {
        auto& spread = live.spread.emplace();
        for (size_t i = 0; i < CURVE_SAMPLES; ++i) {
            spread[0][i] = word(S::SPREAD_LOW + i);
            spread[1][i] = word(S::SPREAD_HIGH + i);
        }
    }
    live.morph = word(S::MORPH);
    live.active = frame[S::ACTIVE] > 0.5f;
    return live;
}

std::string curve_display_status(const CurveHit& hit, size_t page, uint8_t slot,
                                 const OscParams& shown, std::optional<size_t> selected) {
    if (!hit.is_none()) return curve_status_text(hit, slot, shown, selected);
    // With no hover or drag, page 0 and slot 1 give a line beginning "OSC 1   EDIT B".
    return fmt::format("OSC {}   EDIT {}   {} POINT{}", page + 1, slot == 0 ? "A" : "B",
                       interior_count(shown.points), shown.points == 1 ? "" : "S");
}

// Renderers 0 and 1 draw the two spread traces and renderer 2 draws the live curve, as
// draw_live_layer indexes them.
CurveDisplay::CurveDisplay(CurveEditCell state, fl::Isa isa)
    : state_(std::move(state)),
      renderers_{quillo::TraceRenderer(isa), quillo::TraceRenderer(isa),
                 quillo::TraceRenderer(isa)} {}

// Returns whether the display needs painting. follow_osc_page runs first, so the page read from
// the edit state below is the one the editor shows.
bool CurveDisplay::update(const fl::EditorState& editor) {
    follow_osc_page(state_, editor);
    bool changed = false;

    const auto values = editor.model.values();
    // Requires at least PARAM_COUNT values.
    fl::check_index(PARAM_COUNT - 1, values.size());
    // The same bits decode to the same shapes, once those compared equal.
    const bool same_values =
        shown_settled_ && decoded_values_.size() == PARAM_COUNT &&
        std::memcmp(decoded_values_.data(), values.data(), PARAM_COUNT * sizeof(float)) == 0;
    // Decoding is skipped only when the values match bit for bit and the last decode settled. A
    // bitwise match also holds for NaNs, which the field comparison below never counts as equal.
    if (!same_values) {
        decoded_values_.assign(values.begin(), values.begin() + PARAM_COUNT);
        const EngineParams decoded = EngineParams::from_values(
            std::span<const float, PARAM_COUNT>(values.data(), PARAM_COUNT));
        const std::array<OscParams, 2> shown = {shown_osc_params(decoded.oscs[0]),
                                                shown_osc_params(decoded.oscs[1])};
        // Compared field by field: a NaN is never equal, so it always repaints.
        shown_settled_ = shown_ && *shown_ == shown;
        if (!shown_settled_) {
            shown_ = shown;
            changed = true;
        }
    }

    {
        const auto s = state_.borrow();
        // Any change of selection, hover, page, slot or drag repaints the whole display.
        const SeenCurveState now{s->selected, s->hover, s->page, s->slot(), s->drag};
        if (!(now == seen_)) {
            seen_ = now;
            changed = true;
        }
    }

    // Taken before the telemetry check: a change of values or of edit state makes the whole
    // display repaint, while a live-only change may repaint just strips.
    const bool whole = changed;
    // The curve shown until now, kept only when a new frame replaces it.
    std::optional<LiveCurve> before;
    const fl::TelemetryView& t = editor.telemetry;
    if (t.frame_generation != frame_counter_) {
        frame_counter_ = t.frame_generation;
        const size_t words = EngineSnapshot::WORDS;
        // A frame shorter than WORDS, or one equal to the last, is ignored.
        if (t.frame.size() >= words && !std::equal(t.frame.begin(), t.frame.begin() + words,
                                                   last_frame_.begin(), last_frame_.end())) {
            last_frame_.assign(t.frame.begin(), t.frame.begin() + words);
            // The shown page's previous live curve is moved out for the damage search before both
            // oscillators are refilled from the frame.
            before = std::move(live_[seen_.page != 0 ? 1 : 0]);
            for (size_t osc = 0; osc < 2; ++osc)
                live_[osc] = LiveCurve::from_frame(last_frame_, osc);
            changed = true;
        }
    }
    // changed_ holds strips only after a live-only change. A whole change resets last_ink_at_, so
    // ink found for an older state is never reused.
    changed_.clear();
    if (changed && !whole)
        find_changed_pixels(before, seen_.page != 0 ? 1 : 0);
    else if (changed)
        last_ink_at_.reset();
    return changed;
}

// Appends device-pixel boxes for what drawing the live curve inks: the spread and curve traces
// widened by trace_reach_, each node disc and the header's morph marker. shown_ must hold a value.
void CurveDisplay::add_live_ink(std::vector<fl::PixelRect>& ink, const LiveCurve& live, size_t page,
                                const Painted& at) {
    const fl::Transform& T = at.transform;
    const fl::Rect& r = at.rect;
    const fl::Rect plot = plot_rect(r);
    // Scale and translation only; callers have ruled out skewed transforms.
    const auto device = [&](CurvePoint p) {
        return CurvePoint{p.x * T.sx + T.tx, p.y * T.sy + T.ty};
    };
    const auto trace = [&](const Samples& values) {
        std::array<quillo::TracePoint, CURVE_SAMPLES> points;
        for (size_t i = 0; i < CURVE_SAMPLES; ++i) {
            const CurvePoint p = device(map_value(plot, i, values[i]));
            points[i] = {p.x, p.y};
        }
        quillo::add_trace_ink(ink, points, trace_reach_);
    };
    if (live.spread) {
        trace((*live.spread)[0]);
        trace((*live.spread)[1]);
    }
    trace(live.curve);
    const auto logical = [&](float x, float y, float w, float h) {
        const CurvePoint a = device({x, y}), b = device({x + w, y + h});
        ink.push_back(quillo::ink_box(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                      std::max(a.y, b.y), 0.0));
    };
    const OscParams& o = (*shown_)[page];
    const NodeList nodes = live_nodes(live, o);
    for (const CurvePoint& node : nodes) {
        const CurvePoint c = to_plot(plot, node);
        logical(c.x - LIVE_NODE_RADIUS, c.y - LIVE_NODE_RADIUS, 2 * LIVE_NODE_RADIUS,
                2 * LIVE_NODE_RADIUS);
    }
    const float xl = morph_x(plot, live.morph);
    logical(xl - MARKER_HALF_WIDTH, r.y + MARKER_TIP, 2 * MARKER_HALF_WIDTH,
            MARKER_BASE - MARKER_TIP);
}

// The cached key is taken and cleared first, so an early return leaves no ink to reuse. With no
// painted place, nothing shown, or a skewed, flipped or non-finite transform, changed_ stays
// empty.
void CurveDisplay::find_changed_pixels(const std::optional<LiveCurve>& before, size_t page) {
    const std::optional<InkKey> cached = std::exchange(last_ink_at_, std::nullopt);
    if (!painted_ || !shown_) return;
    const fl::Transform& T = painted_->transform;
    if (!(T.kx == 0 && T.ky == 0 && T.sx > 0 && T.sy > 0 && T.is_finite())) return;
    // The reach is recomputed only when the device scale changes.
    if (reach_scale_ != T.sx) {
        const quillo::TraceStyle* styles[] = {&SPREAD_STYLE, &VOICE_STYLE, &IDLE_STYLE};
        trace_reach_ = quillo::trace_reach(styles, T.sx);
        reach_scale_ = T.sx;
    }
    ink_.clear();
    // The curve shown before is the one whose ink the last update found, when
    // it was found for the same place.
    const InkKey key{painted_->rect, T, page};
    // The curve shown before is the one whose ink the last call found, so that ink is reused when
    // it was found for the same rect, transform and page.
    if (before && cached == key)
        ink_ = last_ink_;
    else if (before)
        add_live_ink(ink_, *before, page, *painted_);
    // Only the new curve's ink is kept, since it becomes the 'before' of the next update.
    const size_t mark = ink_.size();
    if (live_[page]) add_live_ink(ink_, *live_[page], page, *painted_);
    last_ink_.assign(ink_.begin() + std::ptrdiff_t(mark), ink_.end());
    last_ink_at_ = key;
    if (ink_.empty()) return;

    // Gathered in strips across the canvas, each as tall as what it holds.
    const fl::PixelRect canvas = fl::to_pixel_rect(painted_->rect, T.sx);
    // Two device pixels of margin on each side of the canvas. The strips are 64 pixels wide and
    // each is as tall as the ink it holds.
    const int64_t left = int64_t(canvas.x) + int64_t(std::floor(T.tx)) - 2;
    changed_ = quillo::ink_strips(ink_, left, int64_t(canvas.width) + 4, STRIP);
}

void CurveDisplay::paint(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& T,
                         const fl::ControlState&) {
    // A whole paint over everything the target holds.
    paint_within(target, r, T, fl::window_of(target), true);
}

bool CurveDisplay::paint_part(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& T,
                              const fl::ControlState&, const fl::PixelRect& area) {
    // Returns false when the cached layer cannot supply the static pixels, since a partial paint
    // never redraws them.
    return paint_within(target, r, T, area, false);
}

// Fills key even when it returns nothing. The key holds the selection, the shown oscillator's
// parameters, page, size, scale and slot.
std::optional<fl::PixelRect> CurveDisplay::layer_place(const fl::Rect& r, const fl::Transform& T,
                                                       CurveLayerKey& key) const {
    const auto s = state_.borrow();
    const size_t page = s->page != 0 ? 1 : 0;
    key = CurveLayerKey{s->selected, (*shown_)[page], page, r.width, r.height, T.sx, T.sy, 0,
                        0,           s->slot()};
    // The static layer is kept as the device pixels it covers, the faceplate
    // under it included; the key holds the control's sub-pixel offset.
    if (!(T.kx == 0 && T.ky == 0 && T.sx > 0 && T.sy > 0 && T.is_finite())) return std::nullopt;
    // A rect starting at device x 10.25 and 100.5 wide gives left 10, right 111 (from 110.75) and
    // offset_x 0.25. The size and position limits keep the int32 conversions in range.
    const double x0 = double(r.x) * T.sx + T.tx, y0 = double(r.y) * T.sy + T.ty;
    const double left = device_edge(x0, false), top = device_edge(y0, false);
    const double right = device_edge(x0 + double(r.width) * T.sx, true);
    const double bottom = device_edge(y0 + double(r.height) * T.sy, true);
    if (!(right - left >= 1 && bottom - top >= 1 && std::fabs(left) < 1e9 && std::fabs(top) < 1e9 &&
          right - left < 1e6 && bottom - top < 1e6))
        return std::nullopt;
    key.offset_x = static_cast<float>(x0 - left);
    key.offset_y = static_cast<float>(y0 - top);
    return fl::PixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

// A hit needs the same key and the same device size.
bool CurveDisplay::holds(const CurveLayerKey& key, const fl::PixelRect& device) const {
    return cache_.key == key && cache_.width == uint32_t(device.width) &&
           cache_.height == uint32_t(device.height);
}

void CurveDisplay::copy_from_cache(fl::Pixmap& target, const fl::PixelRect& device,
                                   const fl::PixelRect& part) const {
    // 4 bytes per pixel. Rows of the cache are the full device width apart; part must lie within
    // both device and target.
    const size_t row_bytes = size_t(part.width) * 4;
    const size_t stride = size_t(device.width) * 4;
    const uint8_t* from =
        cache_.pixels.data() + size_t(part.y - device.y) * stride + size_t(part.x - device.x) * 4;
    for (int32_t row = 0; row < part.height; ++row, from += stride) {
        // The next source row is prefetched while the current one is copied.
        if (row + 1 < part.height) fl::prefetch_row(from + stride, row_bytes, false);
        std::memcpy(target.pixel(uint32_t(part.x), uint32_t(part.y + row)), from, row_bytes);
    }
}

// Copies the device rect's rows from the target; the caller has checked that the target holds the
// whole rect.
void CurveDisplay::keep_in_cache(const fl::Pixmap& target, const CurveLayerKey& key,
                                 const fl::PixelRect& device) {
    cache_.key = key;
    cache_.width = uint32_t(device.width);
    cache_.height = uint32_t(device.height);
    const size_t row_bytes = size_t(device.width) * 4;
    cache_.pixels.resize(row_bytes * size_t(device.height));
    for (int32_t row = 0; row < device.height; ++row)
        std::memcpy(cache_.pixels.data() + size_t(row) * row_bytes,
                    target.pixel(uint32_t(device.x), uint32_t(device.y + row)), row_bytes);
}

// The part of area the cached static layer can supply, or nothing when nothing is shown, the place
// is invalid or the cache is stale.
std::optional<fl::PixelRect> CurveDisplay::covers(const fl::Rect& r, const fl::Transform& T,
                                                  const fl::PixelRect& area) {
    if (!shown_) return std::nullopt;
    CurveLayerKey key;
    const std::optional<fl::PixelRect> device = layer_place(r, T, key);
    if (!device || !holds(key, *device)) return std::nullopt;
    return fl::intersect(*device, area);
}

bool CurveDisplay::paint_within(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& T,
                                const fl::PixelRect& area, bool whole) {
    if (!shown_) return true;
    const auto [page, slot, selected, hit] = [&] {
        const auto s = state_.borrow();
        // A drag outranks a hover for highlighting and for the status line.
        const CurveHit h = s->drag.kind != CurveHitKind::None ? s->drag : s->hover;
        return std::tuple{s->page != 0 ? size_t{1} : size_t{0}, s->slot(), s->selected, h};
    }();
    const fl::Rect plot = plot_rect(r);

    CurveLayerKey key;
    const std::optional<fl::PixelRect> device = layer_place(r, T, key);
    const fl::PixelRect held = fl::window_of(target);
    // A cache hit copies only where device, area and the target's window overlap.
    if (device && holds(key, *device)) {
        const auto wanted = fl::intersect(*device, area);
        if (const auto copied = wanted ? fl::intersect(*wanted, held) : std::nullopt)
            copy_from_cache(target, *device, *copied);
    } else {
        if (!whole) return false;
        // Drawn before any clip is set, so the static layer is whole when cached.
        draw_static_layer(target, r, T);
        ++layer_draws_;
        // Cached only when the target holds the whole device rect; otherwise the cache is emptied,
        // so stale pixels are never copied.
        if (device && fl::contains(held, *device))
            keep_in_cache(target, key, *device);
        else
            cache_ = {};
    }

    // find_changed_pixels maps the live curve's ink through this place.
    painted_ = Painted{r, T};
    std::optional<fl::DrawClip> clip;
    // Partial paints are clipped to the area; whole paints are not.
    if (!whole) clip.emplace(area);

    if (live_[page]) draw_live_layer(target, r, T, *live_[page], area);
    draw_handles(target, r, plot, T, hit, area);
    // The header and status lie in the top band, so painting ends here when the area misses it.
    if (!meets(area, T, r.x, r.y, r.width, HEADER_BAND)) return true;
    draw_header(target, r, T, area);

    // The status line's letters stand on r.y + 12 and stay above r.y + 16.
    if (!meets(area, T, r.x, r.y, r.width, 16.0f)) return true;
    const std::string status = curve_display_status(hit, page, slot, (*shown_)[page], selected);
    draw_text_at(lettering_, target, status, plot.x, r.y + 12.0f, 0.0f, 8.0f, TRAJECTORY, T);
    return true;
}

void CurveDisplay::draw_static_layer(fl::Pixmap& target, const fl::Rect& r,
                                     const fl::Transform& T) {
    const auto s = state_.borrow();
    const size_t page = s->page != 0 ? 1 : 0;
    const uint8_t slot = s->slot();
    const OscParams& o = (*shown_)[page];
    const CurveParams& a = o.shapes[0];
    const CurveParams& b = o.shapes[1];
    const CurveParams& edited = o.shapes[slot];
    const size_t n = interior_count(o.points);
    const fl::Rect plot = plot_rect(r);
    const float px = 1.0f / T.sx;
    const NodePositions xs = node_positions(edited.weights, o.points);
    const auto node_x = [&](size_t k) { return plot.x + plot.width * xs[k]; };

    // Segment k runs from node k to node k + 1 and is drawn at least 0.5 wide. With 2 interior
    // points, segment 2 runs from point 2 to the end node.
    if (s->selected && *s->selected <= n) {
        const size_t k = *s->selected;
        const float x0 = node_x(k);
        const float w = std::fmax(node_x(k + 1) - x0, 0.5f);
        fl::fill_rect(target, {x0, plot.y, w, plot.height}, BAND.paint(), T);
    }

    // Lines at values -1, 0 and 1, then one vertical line at each interior node of the edited
    // shape.
    for (const float y : {plot.y + plot.height, plot.y + plot.height / 2.0f, plot.y})
        stroke_line(target, GRID, line_stroke(px), T, plot.x, y, plot.x + plot.width, y);
    for (size_t k = 1; k <= n; ++k)
        stroke_line(target, GRID, line_stroke(px), T, node_x(k), plot.y, node_x(k),
                    plot.y + plot.height);

    for (size_t i = 1; i <= MORPH_GHOSTS; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(MORPH_GHOSTS + 1);
        stroke_values(target, ghost_colour(t), 1.0f, T, plot, sample_curve(a, b, o.points, t));
    }

    // For each of the n + 2 nodes (start, interior points, end), a dashed path through its place
    // in the 25 morph frames.
    const std::array<NodeList, 25> frames = morph_frames(o);
    fl::Stroke dashed = line_stroke(1.0f);
    dashed.dash = fl::Dash{1.5f, 2.5f, 0.0f};
    for (size_t k = 0; k < n + 2; ++k) {
        std::array<CurvePoint, 25> path;
        for (size_t f = 0; f < frames.size(); ++f) path[f] = to_plot(plot, frames[f][k]);
        stroke_polyline(target, path, TRAJECTORY.with_opacity(0.35f).colour(), dashed, T);
    }

    // The other shape is drawn dimmer first and the edited one thicker on top; t 0 samples shape A
    // and t 1 samples shape B.
    const uint8_t other = slot ^ 1u;
    stroke_values(target, SHAPE_COLOURS[other].with_opacity(0.45f).colour(), 1.0f, T, plot,
                  sample_curve(a, b, o.points, other == 1 ? 1.0f : 0.0f));
    stroke_values(target, SHAPE_COLOURS[slot].colour(), 1.6f, T, plot,
                  sample_curve(a, b, o.points, slot == 1 ? 1.0f : 0.0f));
}

void CurveDisplay::draw_trace(fl::Pixmap& target, const fl::Rect& plot, const fl::Rect& clip,
                              const fl::Transform& T, std::span<const float> values,
                              const quillo::TraceStyle& style, size_t renderer,
                              const fl::PixelRect& area) {
    // The samples are mapped lazily to device points for the renderer.
    auto points = std::views::iota(size_t{0}, values.size()) | std::views::transform([&](size_t i) {
                      const CurvePoint p = map_value(plot, i, values[i]);
                      return quillo::TracePoint{p.x * T.sx + T.tx, p.y * T.sy + T.ty};
                  });
    const auto inside = fl::intersect(quillo::device_clip(clip, T), area);
    // Nothing is drawn when the control's device clip misses the area.
    if (!inside) return;
    renderers_[renderer].draw(target, points, style, *inside, T.sx);
}

void CurveDisplay::draw_live_layer(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& T,
                                   const LiveCurve& live, const fl::PixelRect& area) {
    const fl::Rect plot = plot_rect(r);
    if (live.spread) {
        draw_trace(target, plot, r, T, (*live.spread)[0], SPREAD_STYLE, 0, area);
        draw_trace(target, plot, r, T, (*live.spread)[1], SPREAD_STYLE, 1, area);
    }
    // An active voice gets the glowing style, an idle one the dimmer style.
    draw_trace(target, plot, r, T, live.curve, live.active ? VOICE_STYLE : IDLE_STYLE, 2, area);

    const size_t page = state_.borrow()->page != 0 ? 1 : 0;
    const OscParams& o = (*shown_)[page];
    const NodeList nodes = live_nodes(live, o);
    for (const CurvePoint& node : nodes) {
        const CurvePoint c = to_plot(plot, node);
        if (meets_disc(area, T, c, LIVE_NODE_RADIUS))
            fill_disc(target, c, LIVE_NODE_RADIUS, LIVE.with_opacity(live.active ? 0.95f : 0.55f),
                      T);
    }
}

void CurveDisplay::draw_handles(fl::Pixmap& target, const fl::Rect& canvas, const fl::Rect& plot,
                                const fl::Transform& T, const CurveHit& hit,
                                const fl::PixelRect& area) {
    const auto [page, slot] = [&] {
        const auto s = state_.borrow();
        return std::pair{s->page != 0 ? size_t{1} : size_t{0}, s->slot()};
    }();
    const OscParams& o = (*shown_)[page];
    const uint8_t other = slot ^ 1u;
    // The other shape's nodes are small discs; the edited shape's nodes are squares of side 5, or
    // 7 when they are the hit point.
    for (const CurvePoint& node : curve_points(o.shapes[other], o.points)) {
        const CurvePoint c = to_plot(plot, node);
        if (meets_disc(area, T, c, 2.0f))
            fill_disc(target, c, 2.0f, SHAPE_COLOURS[other].with_opacity(0.6f), T);
    }

    const DisplayColour colour = SHAPE_COLOURS[slot];
    const NodeList nodes = curve_points(o.shapes[slot], o.points);
    for (size_t k = 0; k < nodes.size(); ++k) {
        const CurvePoint p = to_plot(plot, nodes[k]);
        const WalkBox box = walk_box(plot, o, slot, k);
        const bool lit = hit.kind == CurveHitKind::Walk && hit.index == k;
        // A walk box is shown only when the node has a walk amount or is the hovered walk.
        if (box.segment_walk > 0 || box.point_walk > 0 || lit) {
            const fl::Rect outline{p.x - box.half_width, p.y - box.half_height, 2 * box.half_width,
                                   2 * box.half_height};
            if (meets(area, T, outline.x, outline.y, outline.width, outline.height))
                draw_walk_box(target, outline, canvas, colour.with_opacity(lit ? 0.25f : 0.08f),
                              colour.with_opacity(lit ? 0.8f : 0.3f), T);
        }
        const float side = hit.kind == CurveHitKind::Point && hit.index == k ? 7.0f : 5.0f;
        if (meets(area, T, p.x - side / 2, p.y - side / 2, side, side))
            fl::fill_rect(target, {p.x - side / 2, p.y - side / 2, side, side}, colour.paint(), T);
    }
}

void CurveDisplay::draw_header(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& T,
                               const fl::PixelRect& area) {
    const size_t page = state_.borrow()->page != 0 ? 1 : 0;
    const OscParams& o = (*shown_)[page];
    const fl::Rect plot = plot_rect(r);
    // The header rule at r.y + 24, between the A and B labels.
    stroke_line(target, GRID, line_stroke(1.0f / T.sx), T, plot.x, r.y + 24.0f,
                r.x + r.width - 14.0f, r.y + 24.0f);
    // Letters 7 high on r.y + 27, a few wide, with room.
    if (meets(area, T, r.x + 3.0f, r.y + 17.0f, 12.0f, 14.0f))
        draw_text_at(lettering_, target, "A", r.x + 5.0f, r.y + 27.0f, 0.0f, 7.0f, SHAPE_COLOURS[0],
                     T);
    if (meets(area, T, r.x + r.width - 13.0f, r.y + 17.0f, 12.0f, 14.0f))
        draw_text_at(lettering_, target, "B", r.x + r.width - 11.0f, r.y + 27.0f, 0.0f, 7.0f,
                     SHAPE_COLOURS[1], T);

    const float m = o.morph;
    struct Range {
        float lo, hi, y;
        DisplayColour colour;
    };
    // The envelope range is one-sided from the morph, its sign giving the direction: morph 0.5
    // with depth -0.3 spans 0.2..0.5. The LFO ranges span plus and minus their depth's size.
    const Range ranges[3] = {
        {std::fmin(m, m + o.morph_env_depth), std::fmax(m, m + o.morph_env_depth), 20.0f,
         ENV_RANGE},
        {m - std::fabs(o.morph_lfo1_depth), m + std::fabs(o.morph_lfo1_depth), 24.0f, LFO_1_RANGE},
        {m - std::fabs(o.morph_lfo2_depth), m + std::fabs(o.morph_lfo2_depth), 28.0f, LFO_2_RANGE},
    };
    for (const Range& range : ranges) {
        // Ranges narrower than 0.0001, or NaN, are skipped.
        if (!(range.hi - range.lo >= 0.0001f)) continue;
        const float lo = std::clamp(range.lo, 0.0f, 1.0f), hi = std::clamp(range.hi, 0.0f, 1.0f);
        stroke_line(target, range.colour, line_stroke(2.0f), T, plot.x + plot.width * lo,
                    r.y + range.y, plot.x + plot.width * hi, r.y + range.y);
    }
    const float xm = morph_x(plot, m);
    // The parameters' morph gets a tick; the live morph gets a filled triangle below it.
    stroke_line(target, TRAJECTORY, line_stroke(1.5f), T, xm, r.y + 18.0f, xm, r.y + 30.0f);

    if (live_[page]) {
        const float xl = morph_x(plot, live_[page]->morph);
        fl::PathBuilder b;
        b.move_to(xl, r.y + MARKER_TIP);
        b.line_to(xl - MARKER_HALF_WIDTH, r.y + MARKER_BASE);
        b.line_to(xl + MARKER_HALF_WIDTH, r.y + MARKER_BASE);
        b.close();
        if (const auto triangle = b.finish()) fl::fill_path(target, *triangle, LIVE.paint(), T);
    }
}

}  // namespace bw
