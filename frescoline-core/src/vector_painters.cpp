/*
 * Paints the vector look of each built-in control kind into a pixmap. make_vector_widget gives
 * scope, meter and canvas their own widgets and turns every other kind into a VectorControl. A
 * VectorControl takes its palette from palette_of when it is built, then on each paint dispatches
 * on its kind to a helper that reads colours by index through pick. The helpers build paths
 * (rounded rectangles, polyline arcs, lines) in logical units and pass the caller's transform to
 * fill_path or stroke_path, so sizes follow the transform; device_scale only sets how finely arcs
 * are divided. Faders and selectors draw their track first and the thumb over it.
 */
#include "frescoline-core/vector_painters.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/meter_painters.hpp"
#include "frescoline-model/binding.hpp"

namespace fl {

namespace {

// Degrees to radians. Angles in this file are degrees measured clockwise from straight up:
// arc_path and paint_knob take sin for x and minus cos for y, with y growing downward.
constexpr float DEG = 3.14159265358979f / 180.0f;

// Indices read by paint_knob: 0 the full track arc, 1 the value arc and the pressed pointer, 2 the
// cap, 3 the cap when hovered or pressed, 4 the pointer at rest.
constexpr std::array KNOB_PALETTE = {rgba_bytes(70, 70, 74, 255), rgba_bytes(255, 154, 46, 255),
                                     rgba_bytes(38, 38, 42, 255), rgba_bytes(52, 52, 58, 255),
                                     rgba_bytes(236, 236, 236, 255)};
// The fader's five colours and the selector's tick colour.
constexpr std::array SLIDER_PALETTE = {
    rgba_bytes(70, 70, 74, 255), rgba_bytes(255, 154, 46, 255),  rgba_bytes(58, 58, 64, 255),
    rgba_bytes(74, 74, 82, 255), rgba_bytes(236, 236, 236, 255), rgba_bytes(150, 150, 158, 255)};
// 0 the base disc, 1 the lever at rest, 2 the lever while pressed.
constexpr std::array TOGGLE_PALETTE = {rgba_bytes(70, 70, 74, 255), rgba_bytes(236, 236, 236, 255),
                                       rgba_bytes(255, 154, 46, 255)};
// 0 idle, 1 hovered or pressed, 2 on (value at least 0.5); on wins over hover.
constexpr std::array BUTTON_PALETTE = {rgba_bytes(70, 70, 76, 255), rgba_bytes(88, 88, 96, 255),
                                       rgba_bytes(255, 154, 46, 255)};
// 0 face, 1 face when lit, 2 outline, 3 chevron. The outline has alpha 90, so it is blended over
// the face.
constexpr std::array FIELD_PALETTE = {rgba_bytes(24, 24, 27, 255), rgba_bytes(36, 36, 40, 255),
                                      rgba_bytes(220, 220, 220, 90),
                                      rgba_bytes(237, 237, 237, 255)};
// Translucent white washes: 0 when hovered, 1 when pressed. With neither flag set, nothing is
// drawn.
constexpr std::array ACTION_PALETTE = {rgba_bytes(255, 255, 255, 22),
                                       rgba_bytes(255, 255, 255, 48)};
// 0 face, 1 face when selected, 2 outline, 3 lamp off, 4 lamp on.
constexpr std::array TAB_PALETTE = {rgba_bytes(24, 24, 27, 255), rgba_bytes(58, 58, 64, 255),
                                    rgba_bytes(220, 220, 220, 90), rgba_bytes(70, 70, 76, 255),
                                    rgba_bytes(255, 154, 46, 255)};

// A fader gets the first five slider colours and a selector all six, because only
// paint_stepped_track reads index 5. Kinds without a vector look get an empty span, so any pick on
// it fails its index check.
std::span<const ColorF> palette_of(ControlKind kind) {
    switch (kind) {
        case ControlKind::knob:
            return KNOB_PALETTE;
        case ControlKind::fader:
            return std::span(SLIDER_PALETTE).first(5);
        case ControlKind::selector:
            return SLIDER_PALETTE;
        case ControlKind::toggle:
            return TOGGLE_PALETTE;
        case ControlKind::button:
        case ControlKind::radio:
            return BUTTON_PALETTE;
        case ControlKind::dropdown:
        case ControlKind::preset:
            return FIELD_PALETTE;
        case ControlKind::action:
            return ACTION_PALETTE;
        case ControlKind::tab:
            return TAB_PALETTE;
        default:
            return {};
    }
}

// The index is checked against the palette's size before it is read.
ColorF pick(std::span<const ColorF> palette, size_t i) {
    check_index(i, palette.size());
    return palette[i];
}

// Flags are bytes, and any non-zero value counts as set.
bool set(uint8_t flag) {
    return flag != 0;
}
// Hover and press both select the lit variant of a colour.
bool lit(const ControlState& s) {
    return set(s.hovered) || set(s.pressed);
}

float unit(float v) {
    return clamp_keep_nan(v, 0.0f, 1.0f);
}

void fill_shape(Pixmap& target, const std::optional<Path>& path, ColorF colour,
                const Transform& transform) {
    if (path) fill_path(target, *path, Paint::solid(colour), transform);
}

void stroke_shape(Pixmap& target, const std::optional<Path>& path, ColorF colour, float width,
                  LineCap cap, const Transform& transform) {
    if (!path) return;
    stroke_path(target, *path, Paint::solid(colour),
                Stroke{.width = width, .miter_limit = 4.0f, .cap = cap, .join = LineJoin::miter},
                transform);
}

std::optional<Path> line_path(float x0, float y0, float x1, float y1) {
    PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    return b.finish();
}

// Pairs the rectangle with a thumb height derived from its size. Track, ticks and thumb all share
// this geometry.
SliderRect slider_of(const Rect& r) {
    return {r.x, r.y, r.width, r.height, slider_thumb_height(r.width, r.height)};
}

// 18% of the control's width, at least one logical unit: a 40-wide fader gets 7.2, a 4-wide one
// gets 1.
float track_width(const Rect& r) {
    return fl::fmax(0.18f * r.width, 1.0f);
}

// Draws a 270-degree track from -135 to 135 degrees, then the value arc between origin and value,
// then the cap disc, then a pointer at the value angle.
void paint_knob(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
                const ControlState& s) {
    const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    const float r = fl::fmin(rect.width, rect.height) / 2;
    const float b = device_scale(t);
    stroke_shape(target, arc_path(cx, cy, 0.88f * r, -135, 135, b), pick(pal, 0), 0.12f * r,
                 LineCap::round, t);
    // Maps 0..1 onto -135..135 degrees: value 0.5 points straight up, value 0 points to -135.
    const float va = unit(s.value) * 270 - 135;
    const float oa = unit(s.origin) * 270 - 135;
    const float lo = std::min(va, oa), hi = std::max(va, oa);
    // When value and origin differ by 0.01 degrees or less, no value arc is drawn.
    if (hi - lo > 0.01f)
        stroke_shape(target, arc_path(cx, cy, 0.88f * r, lo, hi, b), pick(pal, 1), 0.12f * r,
                     LineCap::round, t);
    fill_shape(target, Path::circle(cx, cy, 0.66f * r), pick(pal, lit(s) ? 3 : 2), t);
    // The pointer runs from 18% to 56% of the radius along the value angle, so it stays inside the
    // cap, whose radius is 66%.
    const float sn = std::sin(va * DEG), cs = std::cos(va * DEG);
    stroke_shape(target,
                 line_path(cx + 0.18f * r * sn, cy - 0.18f * r * cs, cx + 0.56f * r * sn,
                           cy - 0.56f * r * cs),
                 pick(pal, set(s.pressed) ? 1 : 4), 0.09f * r, LineCap::round, t);
}

// The thumb is a pill placed by slider_thumb_rect. A grip line crosses its centre over the middle
// 70% of the control's width; the line is 12% of the thumb's height thick, at least one unit.
void paint_thumb(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
                 const ControlState& s) {
    const SliderRect sr = slider_of(rect);
    const Rect thumb = slider_thumb_rect(sr, s.value);
    fill_pill(target, pick(pal, lit(s) ? 3 : 2), thumb, t);
    const float g = fl::fmax(0.12f * sr.thumb, 1.0f);
    fill_pill(target, pick(pal, set(s.pressed) ? 1 : 4),
              {rect.x + 0.15f * rect.width, thumb.y + sr.thumb / 2 - g / 2, 0.7f * rect.width, g},
              t);
}

void paint_toggle(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
                  const ControlState& s) {
    const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    const float r = fl::fmin(rect.width, rect.height) / 2;
    fill_shape(target, Path::circle(cx, cy, 0.45f * r), pick(pal, 0), t);
    const ColorF k = pick(pal, set(s.pressed) ? 2 : 1);
    // A three-step toggle whose value lies strictly between 0.25 and 0.75 shows a centred dot
    // instead of a lever.
    if (s.steps == 3 && std::fabs(s.value - 0.5f) < 0.25f) {
        fill_shape(target, Path::circle(cx, cy, 0.22f * r * 0.8f), k, t);
        return;
    }
    // y grows downward, so a value of 0.5 or more points the lever up (ending at cy - 0.85r) and
    // anything lower points it down.
    const float end = s.value >= 0.5f ? cy - 0.85f * r : cy + 0.85f * r;
    stroke_shape(target, line_path(cx, cy, cx, end), k, 0.22f * r, LineCap::round, t);
}

void paint_button(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
                  const ControlState& s) {
    // Insets each edge by 12% of the shorter side. A 50 x 30 button is inset 3.6, leaving 42.8 x
    // 22.8, with corner radius 0.2 x 22.8 = 4.56.
    const float i = 0.12f * fl::fmin(rect.width, rect.height);
    const Rect in{rect.x + i, rect.y + i, rect.width - 2 * i, rect.height - 2 * i};
    const size_t c = s.value >= 0.5f ? 2 : lit(s) ? 1 : 0;
    fill_shape(target, rounded_rect_path(in, 0.2f * fl::fmin(in.width, in.height)), pick(pal, c),
               t);
}

void paint_action(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
                  const ControlState& s) {
    if (!set(s.pressed) && !set(s.hovered)) return;
    fill_shape(target, rounded_rect_path(rect, 0.2f * fl::fmin(rect.width, rect.height)),
               pick(pal, set(s.pressed) ? 1 : 0), t);
}

void paint_tab(std::span<const ColorF> pal, Pixmap& target, const Rect& rect, const Transform& t,
               const ControlState& s) {
    // The same path is filled for the face and then stroked as a one-unit outline on top of it.
    const auto face = rounded_rect_path(rect, 0.2f * rect.height);
    fill_shape(target, face, pick(pal, set(s.selected) ? 1 : 0), t);
    stroke_shape(target, face, pick(pal, 2), 1.0f, LineCap::butt, t);
    const float l = 0.3f * rect.height;
    // The lamp is a square 30% of the height, vertically centred, with 0.8 of its side between it
    // and the right edge. A radius of half its side makes it round.
    const Rect lamp{rect.x + rect.width - 1.8f * l, rect.y + rect.height / 2 - 0.5f * l, l, l};
    fill_shape(target, rounded_rect_path(lamp, 0.5f * l), pick(pal, s.value >= 0.5f ? 4 : 3), t);
}

// A painter that draws nothing, for controls a display paints.
class BlankControl : public ControlWidget {
public:
    void paint(Pixmap&, const Rect&, const Transform&, const ControlState&) override {}
    // Reports no hover sensitivity, since hovering changes nothing it draws.
    bool hover_sensitive() const override { return false; }
};

}  // namespace

// For a uniform scale k combined with any rotation this gives k. For example, scale 2 rotated 90
// degrees has sx 0 and kx -2, which gives 2.
float device_scale(const Transform& t) {
    return std::sqrt(t.sx * t.sx + t.kx * t.kx);
}

// The radius is clamped to half of each side and to no less than zero, so a 10 x 4 rectangle asked
// for radius 5 gets 2 and becomes a pill. The corners are quadratic curves whose control point is
// the rectangle's corner, so they approximate circular arcs rather than trace them.
std::optional<Path> rounded_rect_path(const Rect& rect, float radius) {
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const float r = fl::fmax(fl::fmin(fl::fmin(radius, w / 2), h / 2), 0.0f);
    PathBuilder b;
    b.move_to(x + r, y);
    b.line_to(x + w - r, y);
    b.quad_to(x + w, y, x + w, y + r);
    b.line_to(x + w, y + h - r);
    b.quad_to(x + w, y + h, x + w - r, y + h);
    b.line_to(x + r, y + h);
    b.quad_to(x, y + h, x, y + h - r);
    b.line_to(x, y + r);
    b.quad_to(x, y, x + r, y);
    b.close();
    return b.finish();
}

// The corner radius is 30% of the shorter side, capped at 4: a 20 x 6 pill gets 1.8, a 40 x 20
// pill gets 4. The !(x > 0) tests also reject NaN sizes.
void fill_pill(Pixmap& target, ColorF colour, const Rect& rect, const Transform& transform) {
    // A reversed outline would still fill under the non-zero rule.
    if (!(rect.width > 0) || !(rect.height > 0)) return;
    const float radius = fl::fmin(0.3f * fl::fmin(rect.width, rect.height), 4.0f);
    fill_shape(target, rounded_rect_path(rect, radius), colour, transform);
}

// Approximates the arc with n straight segments of roughly 3 device pixels each: n = ceil(|delta|
// in radians x scale x r / 3), clamped to 2..512. A 270-degree arc of radius 20 at scale 2 gives
// 4.71 x 40 / 3 = 62.8, so 63 segments. If start exceeds end, the points run anticlockwise.
std::optional<Path> arc_path(float cx, float cy, float r, float start, float end, float scale) {
    const float delta = end - start;
    const float want = std::ceil(std::fabs(delta) * DEG * scale * r / 3);
    const uint32_t n = std::clamp(sat_cast<uint32_t>(want), 2u, 512u);
    const auto at = [&](float deg) {
        return PathPoint{cx + r * std::sin(deg * DEG), cy - r * std::cos(deg * DEG)};
    };
    PathBuilder b;
    const PathPoint p0 = at(start);
    b.move_to(p0.x, p0.y);
    for (uint32_t i = 1; i <= n; ++i) {
        const PathPoint p = at(start + float(i) / float(n) * delta);
        b.line_to(p.x, p.y);
    }
    return b.finish();
}

// The full track spans the thumb centre's travel, inset half a thumb at the top and bottom. The
// filled part runs from the thumb's centre down to the bottom of that travel, so nothing is filled
// once the centre reaches the bottom.
void paint_slider_track(std::span<const ColorF> palette, Pixmap& target, const Rect& rect,
                        const Transform& transform, float value) {
    const SliderRect sr = slider_of(rect);
    const float tw = track_width(rect);
    const float left = rect.x + rect.width / 2 - tw / 2;
    fill_pill(target, pick(palette, 0), {left, rect.y + sr.thumb / 2, tw, rect.height - sr.thumb},
              transform);
    const float c = slider_thumb_rect(sr, value).y + sr.thumb / 2;
    const float bottom = rect.y + rect.height - sr.thumb / 2;
    if (bottom > c) fill_pill(target, pick(palette, 1), {left, c, tw, bottom - c}, transform);
}

// Draws a pair of ticks per step, at least two pairs, spread evenly over the travel. Each tick
// runs from the control's side edge to half a track width short of the track, and is 1.2% of the
// height thick, at least one unit.
void paint_stepped_track(std::span<const ColorF> palette, Pixmap& target, const Rect& rect,
                         const Transform& transform, uint16_t steps) {
    const SliderRect sr = slider_of(rect);
    const float tw = track_width(rect);
    const float travel = slider_travel(sr);
    fill_pill(target, pick(palette, 0),
              {rect.x + rect.width / 2 - tw / 2, rect.y + sr.thumb / 2, tw, travel}, transform);
    const float th = fl::fmax(0.012f * rect.height, 1.0f);
    // Steps of 0, 1 or 2 all give two ticks, top and bottom. Five steps give ticks at t = 0, 0.25,
    // 0.5, 0.75 and 1.
    const uint32_t m = steps >= 3 ? steps : 2;
    const float side = rect.width / 2 - tw;
    for (uint32_t i = 0; i < m; ++i) {
        const float t = std::min(1.0f, float(i) / float(m - 1));
        // t = 0 places a tick at the bottom of the travel and t = 1 at the top; subtracting th / 2
        // centres the tick on its position.
        const float ty = (1 - t) * travel + rect.y + sr.thumb / 2 - th / 2;
        fill_pill(target, pick(palette, 5), {rect.x, ty, side, th}, transform);
        fill_pill(target, pick(palette, 5), {rect.x + rect.width / 2 + tw, ty, side, th},
                  transform);
    }
}

// Insets the box by 0.5 / sx logical units, which is half a device pixel, so the outline stroked 1
// / sx wide (one device pixel) stays inside the rectangle. The chevron is a downward V centred in
// a square of the height (capped at 16) at the right edge; it is 2 x half wide and half tall,
// where half is 18% of that square's side and at least 2.
void paint_field_control(std::span<const ColorF, 4> palette, Pixmap& target, const Rect& rect,
                         const Transform& transform, const ControlState& state) {
    const float s = transform.sx;
    const float d = 0.5f / s;
    const Rect f{rect.x + d, rect.y + d, rect.width - 2 * d, rect.height - 2 * d};
    const auto box = rounded_rect_path(f, 3);
    fill_shape(target, box, palette[lit(state) ? 1 : 0], transform);
    stroke_shape(target, box, palette[2], 1 / s, LineCap::butt, transform);
    const float size = fl::fmin(rect.height, 16.0f);
    const float mx = rect.x + rect.width - size / 2, my = rect.y + rect.height / 2;
    const float half = fl::fmax(0.18f * size, 2.0f);
    PathBuilder b;
    b.move_to(mx - half, my - half / 2);
    b.line_to(mx, my + half / 2);
    b.line_to(mx + half, my - half / 2);
    stroke_shape(target, b.finish(), palette[3], 1.4f, LineCap::round, transform);
}

// The palette span is taken once, here. It views constexpr arrays, so it stays valid for the
// object's whole life.
VectorControl::VectorControl(ControlKind kind) : kind_(kind), palette_(palette_of(kind)) {}

void VectorControl::paint(Pixmap& target, const Rect& rect, const Transform& t,
                          const ControlState& s) {
    switch (kind_) {
        case ControlKind::knob:
            paint_knob(palette_, target, rect, t, s);
            break;
        case ControlKind::fader:
            paint_slider_track(palette_, target, rect, t, s.value);
            paint_thumb(palette_, target, rect, t, s);
            break;
        case ControlKind::selector:
            paint_stepped_track(palette_, target, rect, t, s.steps);
            paint_thumb(palette_, target, rect, t, s);
            break;
        case ControlKind::toggle:
            paint_toggle(palette_, target, rect, t, s);
            break;
        case ControlKind::button:
        case ControlKind::radio:
            paint_button(palette_, target, rect, t, s);
            break;
        case ControlKind::dropdown:
        case ControlKind::preset:
            // first<4> needs at least four colours; FIELD_PALETTE holds exactly four.
            paint_field_control(palette_.first<4>(), target, rect, t, s);
            break;
        case ControlKind::action:
            paint_action(palette_, target, rect, t, s);
            break;
        case ControlKind::tab:
            paint_tab(palette_, target, rect, t, s);
            break;
        default:
            break;
    }
}

// The full six-colour slider palette, tick colour included.
std::span<const ColorF> fader_fallback_palette() {
    return SLIDER_PALETTE;
}

// Scope, meter and canvas get dedicated widgets with default styles. Every other kind becomes a
// VectorControl, including kinds palette_of does not know, and for those its paint draws nothing.
std::unique_ptr<ControlWidget> make_vector_widget(ControlKind kind) {
    switch (kind) {
        case ControlKind::scope:
            return std::make_unique<HistoryTrace>(ScopeStyle{});
        case ControlKind::meter:
            return std::make_unique<LedMeter>(MeterStyle{});
        case ControlKind::canvas:
            return std::make_unique<BlankControl>();
        default:
            return std::make_unique<VectorControl>(kind);
    }
}

}  // namespace fl
