/*
 * Turns the telemetry's scope ring into a still, triggered window and paints it.
 * ScopeWindow::update takes every stride-th sample ending at the newest, searches the first
 * trigger_window fraction of them for a rising crossing and keeps a fixed-length window from
 * there. TriggeredScope::paint then draws the guides, the centre line and that window through its
 * TraceRenderer, only reading shown(). A new window reaches the screen only when update has
 * accepted it before paint.
 */
#include "quillo-ui/scope.hpp"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace quillo {

std::optional<size_t> find_rising_crossing(std::span<const float> v, size_t limit) {
    // The empty check keeps size - 1 from wrapping; a one-sample span gives last 0, so nothing is
    // searched. Example: {-1, 0.5} with limit 5 gives last 1 and returns 1.
    const size_t last = v.empty() ? 0 : std::min(limit, v.size() - 1);
    for (size_t i = 1; i <= last; ++i) {
        if (v[i - 1] <= 0.0f && v[i] > 0.0f) return i;
    }
    return std::nullopt;
}

bool ScopeWindow::update(std::span<const float> ring, uint64_t reads, double now) {
    // last_frame_ starts empty, so the first call never returns here.
    if (last_frame_ == reads) return false;
    // Not recorded: the same buffer is looked at again once the hold is over.
    if (hold_ms > 0.0 && has_shown_ && now - shown_at_ < hold_ms) return false;
    last_frame_ = reads;

    gathered_.clear();
    // The check guarantees stride * (samples - 1) < ring.size(), so first cannot wrap. Example: a
    // ring of 2048, 384 samples, stride 4: 2048 / 384 is 5, and first is 2047 - 1532 = 515.
    if (samples != 0 && !ring.empty() && stride <= ring.size() / samples) {
        // The last gathered value is the newest sample.
        const size_t first = ring.size() - 1 - stride * (samples - 1);
        for (size_t k = 0; k < samples; ++k) gathered_.push_back(ring[first + k * stride]);
    }

    const size_t count = gathered_.size();
    // Example: 384 gathered at 0.25 gives 96 searched and a 288-sample window; with no crossing
    // the window starts at 96.
    const size_t searched =
        std::min(count, fl::sat_cast<size_t>(static_cast<float>(count) * trigger_window));
    const size_t start =
        searched == 0 ? 0 : find_rising_crossing(gathered_, searched).value_or(searched);
    // A crossing found early still gives a window of the fixed length.
    const auto window = std::span<const float>(gathered_).subspan(start, count - searched);

    // An unchanged window keeps the old hold start, so the next change is not delayed; an empty
    // gathered list matching an empty shown_ also lands here.
    if (std::equal(window.begin(), window.end(), shown_.begin(), shown_.end())) return false;
    shown_.assign(window.begin(), window.end());
    has_shown_ = true;
    shown_at_ = now;
    return true;
}

namespace {

fl::Paint paint_of(const std::array<uint8_t, 4>& c) {
    return fl::Paint::solid(fl::rgba_bytes(c[0], c[1], c[2], c[3]));
}

// A line one logical pixel high across the control, centred on y.
void fill_row(fl::Pixmap& target, const fl::Rect& rect, float y, const std::array<uint8_t, 4>& c,
              const fl::Transform& transform) {
    fl::fill_rect(target, {rect.x, y - 0.5f, rect.width, 1.0f}, paint_of(c), transform);
}

}  // namespace

bool TriggeredScope::update(const fl::EditorState& editor) {
    return update(editor.telemetry.scope_ring, editor.telemetry.scope_reads, editor.now);
}

void TriggeredScope::paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                           const fl::ControlState&) {
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    for (const ScopeGuide& g : guides) {
        // Level equal to range maps to the top edge and 0 to the centre; range 1, h 100, level 0.5
        // gives rows y + 25 and y + 75.
        fill_row(target, rect, y + (1.0f - g.level / range) * h / 2.0f, g.colour, transform);
        fill_row(target, rect, y + (1.0f + g.level / range) * h / 2.0f, g.colour, transform);
    }
    if (centre_line) fill_row(target, rect, y + h / 2.0f, centre_colour, transform);

    const std::vector<float>& shown = window.shown();
    if (shown.size() < 2) return;
    // Points stay one pixel inside every edge.
    const float lo = y + 1.0f, hi = y + h - 1.0f;
    // A negative or NaN range, or a height below 2, stops here.
    if (!(-range <= range) || !(lo <= hi)) fl::fatal("min > max, or either was NaN");
    // The first point sits at x + 1 and the last at x + w - 1.
    const float step = (w - 2.0f) / static_cast<float>(shown.size() - 1);
    const float scale = transform.sx;
    // The view is lazy and only evaluated inside draw; y is scaled by sx as well, so the transform
    // is treated as uniform.
    auto points = std::views::iota(size_t{0}, shown.size()) | std::views::transform([&](size_t i) {
                      const float v = std::clamp(shown[i], -range, range);
                      const float px = x + 1.0f + static_cast<float>(i) * step;
                      const float py = std::clamp(y + h * (1.0f - v / range) / 2.0f, lo, hi);
                      return TracePoint{scale * px + transform.tx, scale * py + transform.ty};
                  });
    renderer_.draw(target, points, style, device_clip(rect, transform), scale);
}

}  // namespace quillo
