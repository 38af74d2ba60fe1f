/*
 * Computes meter colours and paints two kinds of meter: an LED bar meter and a scrolling trace of
 * samples. meter_zone_colour blends between a style's dB colour stops. LedMeter works in two
 * steps: lit decides which segments are on from the shared levels, and segment_rect places each
 * segment, with index k in column k / n and row k % n counted upward from the floor. HistoryTrace
 * strokes the shared samples across the rect, with an optional baseline drawn afterwards.
 */
#include "frescoline-core/meter_painters.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"

namespace fl {

namespace {

// False if any component is outside 0..1, and also for NaN, because each comparison is then false.
bool unit_colour(const ColorF& c) {
    for (float v : {c.r, c.g, c.b, c.a})
        if (!(v >= 0 && v <= 1)) return false;
    return true;
}

// a + (b - a) x t per component; `fallback` when that leaves 0..1.
ColorF mix(const ColorF& a, const ColorF& b, float t, const ColorF& fallback) {
    const ColorF m{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                   a.a + (b.a - a.a) * t};
    return unit_colour(m) ? m : fallback;
}

}  // namespace

// Needs at least one stop, since front() is read first. Example: stops at -20 and 0 with db -10
// give t = 0.5, halfway between their colours. A db past the last stop takes that stop's colour.
ColorF meter_zone_colour(const MeterStyle& style, float db) {
    const auto& stops = style.stops;
    if (db <= stops.front().db) return stops.front().colour;
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
        if (!(db <= stops[k + 1].db)) continue;
        const float t =
            std::clamp((db - stops[k].db) / (stops[k + 1].db - stops[k].db), 0.0f, 1.0f);
        // If the blend leaves 0..1, for example with a NaN t, the lower stop's colour is used.
        return mix(stops[k].colour, stops[k + 1].colour, t, stops[k].colour);
    }
    return stops.back().colour;
}

LedMeter::LedMeter(const MeterStyle& style, SharedCell<MeterLevels> levels)
    : levels_(std::move(levels)), style_(style) {}

// Returns 2 x n flags, channel 0 first and then channel 1, each running from the floor segment
// upward. A segment is on when the level is above its low edge, or when the peak lies in (lo, hi].
// Example: floor -60, top 0 and 12 segments give 5 dB each, so a level of -22 lights segments 0 to
// 7 and a peak of -3 lights segment 11.
std::vector<bool> LedMeter::lit(const MeterLevels& m) const {
    const MeterStyle& st = style_;
    // A segment count of zero is treated as one, which avoids dividing by zero here and in the
    // other methods.
    const uint32_t n = st.segments == 0 ? 1 : st.segments;
    const float ds = (st.top_db - st.floor_db) / float(n);
    std::vector<bool> out;
    out.reserve(size_t{n} * 2);
    for (uint64_t c = 0; c < 2; ++c) {
        // A mono meter shows channel 0 in both columns. A column with no channel behind it, for
        // example both columns when channels is 0, stays dark.
        const uint64_t ch = m.channels == 1 ? 0 : c;
        const bool live = ch < m.channels;
        for (uint32_t i = 0; i < n; ++i) {
            const float lo = st.floor_db + float(i) * ds, hi = lo + ds;
            out.push_back(live && (m.level[ch] > lo || (m.peak[ch] > lo && m.peak[ch] <= hi)));
        }
    }
    return out;
}

// Example: height 100, 10 segments and gap 2 give segments 8.2 high, and row 0 starts at y + 91.8.
std::optional<Rect> LedMeter::segment_rect(const Rect& rect, size_t k) const {
    const MeterStyle& st = style_;
    const uint32_t n = st.segments == 0 ? 1 : st.segments;
    const float gap = st.gap;
    const float cw = (rect.width - gap) / 2;
    const float sh = (rect.height - float(n - 1) * gap) / float(n);
    const size_t c = k / n, i = k % n;
    const float cx = rect.x + float(c) * (cw + gap);
    const float sy = rect.y + rect.height - float(i + 1) * sh - float(i) * gap;
    // Returns nothing when the rect is too small for the gaps, or when a size is NaN.
    if (!(cw > 0) || !(sh > 0)) return std::nullopt;
    return make_rect(cx, sy, cw, sh);
}

void LedMeter::paint_segments(Pixmap& target, const Rect& rect, const Transform& transform,
                              const PixelRect* area) {
    // Levels are borrowed once per paint, so all segments come from the same reading.
    const std::vector<bool> on = lit(*levels_.borrow());
    const MeterStyle& st = style_;
    const uint32_t n = st.segments == 0 ? 1 : st.segments;
    const float ds = (st.top_db - st.floor_db) / float(n);
    const float unlit = clamp_keep_nan(st.unlit, 0.0f, 1.0f);
    for (size_t k = 0; k < on.size(); ++k) {
        const auto r = segment_rect(rect, k);
        // With an area, segments that cannot touch it are skipped; segments whose rect cannot be
        // made are always skipped.
        if (!r || (area && !may_touch(*area, *r, transform))) continue;
        const float lo = st.floor_db + float(k % n) * ds, hi = lo + ds, mid = (lo + hi) / 2;
        const ColorF zone = meter_zone_colour(st, mid);
        // Unlit segments move from the background toward their zone colour by the clamped unlit
        // fraction. A NaN fraction falls back to the plain background.
        const ColorF colour = on[k] ? zone : mix(st.background, zone, unlit, st.background);
        fill_rect(target, *r, Paint::solid(colour), transform);
    }
}

void LedMeter::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                     const ControlState&) {
    paint_segments(target, rect, transform, nullptr);
}

bool LedMeter::paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                          const ControlState&, const PixelRect& area) {
    // The clip applies for the duration of this call only.
    const DrawClip clip(area);
    paint_segments(target, rect, transform, &area);
    return true;
}

HistoryTrace::HistoryTrace(const ScopeStyle& style, SharedCell<std::vector<float>> samples)
    : samples_(std::move(samples)), style_(style) {}

void HistoryTrace::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                         const ControlState&) {
    const auto samples = samples_.borrow();
    const std::vector<float>& v = *samples;
    const ScopeStyle& st = style_;
    const float x = rect.x, w = rect.width;
    const float cy = rect.y + rect.height / 2;
    // Subtracting the stroke width keeps a full-range sample's stroke inside the rect.
    const float scale = fl::fmax(rect.height / 2 - st.width, 0.0f) / st.range;
    PathBuilder b;
    // With no samples, a flat line is drawn at the vertical centre.
    if (v.empty()) {
        b.move_to(x, cy);
        b.line_to(x + w, cy);
    } else {
        if (!(st.range >= 0)) fatalf("scope range must not be negative or NaN: {}", st.range);
        // n samples divide the width into n - 1 steps, so the first sample lands at x and the last
        // at x + w.
        const float span = float(std::max<size_t>(v.size(), 2) - 1);
        for (size_t i = 0; i < v.size(); ++i) {
            const float px = x + float(i) * w / span;
            const float py = cy - clamp_keep_nan(v[i], -st.range, st.range) * scale;
            if (i == 0)
                b.move_to(px, py);
            else
                b.line_to(px, py);
        }
    }
    // A single sample gives no path and draws nothing.
    if (auto path = b.finish())
        stroke_path(target, *path, Paint::solid(st.trace),
                    Stroke{.width = st.width,
                           .miter_limit = 4.0f,
                           .cap = LineCap::round,
                           .join = LineJoin::round},
                    transform);
    // The baseline is drawn after the trace, so it sits on top of it.
    if (!st.baseline) return;
    PathBuilder base;
    base.move_to(x, cy);
    base.line_to(x + w, cy);
    if (auto path = base.finish())
        stroke_path(target, *path, Paint::solid(st.baseline->colour),
                    Stroke{.width = st.baseline->width, .miter_limit = 4.0f}, transform);
}

}  // namespace fl
