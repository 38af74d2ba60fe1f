/*
 * Turns pointer events on a curve editor control into edits of one oscillator's curve parameters,
 * and reports the hovered or dragged part as tooltip text and a cursor. handle sends each event to
 * a step: press hit-tests and stores the hit, click selects a segment or cycles its shape, and
 * start_drag opens gestures that move writes into and end_drag closes. The shared CurveEditCell
 * holds the page, slot, hover hit, drag hit and selected segment, which tooltip and cursor read. A
 * drag acts on the hit stored by the last left press, and attach sets the plot rectangle that hit
 * tests and conversions use.
 */
#include "brindlewax/curve_editor_binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/instrument_bindings.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

namespace ev = fl::control_event;

namespace {

// Drag deltas are multiplied by this while shift is held, so a 10 px pointer move counts as 1 px.
constexpr float FINE = 0.1f;

// Only the low bit counts: odd slots are shape B and even slots are shape A, matching the
// shapes[slot & 1u] lookups below.
const char* slot_letter(uint8_t slot) {
    return (slot & 1u) ? "B" : "A";
}

// The shown oscillator and the edited shape, read without holding the cell.
std::pair<size_t, uint8_t> edited(const CurveEditCell& state) {
    auto s = state.borrow();
    return {s->page, s->slot()};
}

// Writes only into a gesture this drag opened.
void write(fl::ParamEdit& edit, const std::vector<fl::ParamIndex>& opened, fl::ParamIndex p,
           float v) {
    // A linear search is enough because a drag opens at most n + 2 params: one y param plus n + 1
    // segment weights.
    if (std::find(opened.begin(), opened.end(), p) == opened.end()) return;
    edit.set_plain(p, v);
}

}  // namespace

// Decodes the whole model into engine params and keeps only the view of oscillator osc. It stops
// fatally when the model's value count is not PARAM_COUNT, and check_index rejects an osc outside
// OSC_COUNT.
OscParams shown_params(const fl::ParamModel& model, size_t osc) {
    const auto values = model.values();
    if (values.size() != PARAM_COUNT)
        fl::fatalf("the curve editor needs the instrument's {} params, the model has {}",
                   PARAM_COUNT, values.size());
    fl::check_index(osc, OSC_COUNT);
    const EngineParams decoded =
        EngineParams::from_values(std::span<const float, PARAM_COUNT>(values.data(), PARAM_COUNT));
    return shown_osc_params(decoded.oscs[osc]);
}

// Lists every param a drag of this hit may write, so they can be opened as gestures up front. With
// 2 interior points, pressing point 1 yields its y param plus all 3 segment weights, because
// moving an interior point rescales every weight. Segment and None hits yield nothing, since a
// click handles segments with its own gesture.
std::vector<fl::ParamIndex> gesture_params(const CurveHit& hit, size_t osc, uint8_t slot,
                                           uint64_t points, bool closed) {
    const size_t n = interior_count(points);
    const size_t k = hit.index;
    std::vector<fl::ParamIndex> out;
    switch (hit.kind) {
        case CurveHitKind::Point:
            out.push_back(point_y_param(osc, slot, points, closed, k));
            // n interior points split the curve into n + 1 segments, hence i <= n.
            if (is_interior(k, n))
                for (size_t i = 0; i <= n; ++i) out.push_back(seg_weight_param(osc, slot, i));
            break;
        case CurveHitKind::Walk:
            if (hit.x_axis && is_interior(k, n)) out.push_back(seg_walk_param(osc, slot, k));
            if (hit.y_axis) out.push_back(point_walk_param(osc, slot, points, closed, k));
            break;
        case CurveHitKind::Segment:
        case CurveHitKind::None:
            break;
    }
    return out;
}

// Node 0 is the start, nodes 1..n are interior, and anything past n is the end: with 3 interior
// points node 4 is "end".
std::string point_label(uint64_t points, size_t node) {
    if (node == 0) return "start";
    if (node > interior_count(points)) return "end";
    return fmt::format("point {}", node);
}

std::string curve_status_text(const CurveHit& hit, uint8_t slot, const OscParams& shown,
                              std::optional<size_t> selected) {
    const CurveParams& shape = shown.shapes[slot & 1u];
    const CurveWalks& walks = shown.walks[slot & 1u];
    const size_t n = interior_count(shown.points);
    const size_t k = hit.index;
    const char* letter = slot_letter(slot);
    // A node past the last point is the end, whose values sit in slot 7.
    const size_t value_slot = k <= n ? k : CURVE_POINTS - 1;
    switch (hit.kind) {
        case CurveHitKind::Point: {
            const NodePositions xs = node_positions(shape.weights, shown.points);
            // When node_positions has no entry for k, the node is the end, drawn at x 1.0.
            const float x = k < xs.size() ? xs[k] : 1.0f;
            return fmt::format("{} {}   x {:.3f}   y {:+.2f}", letter, point_label(shown.points, k),
                               x, shape.y[value_slot]);
        }
        case CurveHitKind::Walk:
            // An interior node shows its segment walk and its point walk; start and end show only
            // the point walk.
            if (is_interior(k, n))
                return fmt::format("{} {} walks   weight {:.2f}   y {:.3f}", letter,
                                   point_label(shown.points, k), walks.segment_walks[k - 1],
                                   walks.point_walks[k]);
            return fmt::format("{} {} walk   y {:.3f}", letter, point_label(shown.points, k),
                               walks.point_walks[value_slot]);
        case CurveHitKind::Segment:
            // A segment index at or past CURVE_SEGMENTS yields empty text rather than reading past
            // the shape arrays.
            if (k >= CURVE_SEGMENTS) return {};
            return fmt::format("{} segment {}   {}   weight {:.2f}   click {}", letter, k + 1,
                               segment_shape_name(static_cast<size_t>(shape.shapes[k])),
                               shape.weights[k],
                               selected == k ? "for the next shape" : "to select");
        case CurveHitKind::None:
            break;
    }
    return {};
}

// ---- CurveEditorBinding ----

CurveEditorBinding::CurveEditorBinding(CurveEditCell state)
    : curve_params(curve_param_indexes(0, PARAM_COUNT)), state(std::move(state)) {}

// Press reads only the model; the drag steps and click also write through edit. HoverLeave clears
// the hover hit, so tooltip and cursor then show only a live drag hit.
void CurveEditorBinding::handle(const fl::ControlEvent& event, fl::ParamEdit& edit) {
    const auto& payload = event.payload;
    if (const auto* press_event = std::get_if<ev::Press>(&payload)) {
        press(*press_event, edit.model());
    } else if (std::holds_alternative<ev::Click>(payload)) {
        click(edit);
    } else if (std::holds_alternative<ev::DragStart>(payload)) {
        start_drag(edit);
    } else if (const auto* drag_event = std::get_if<ev::Drag>(&payload)) {
        move(*drag_event, edit);
    } else if (std::holds_alternative<ev::DragEnd>(payload)) {
        end_drag(edit);
    } else if (const auto* hover_event = std::get_if<ev::HoverMove>(&payload)) {
        hover(hover_event->x, hover_event->y, edit.model());
    } else if (std::holds_alternative<ev::HoverLeave>(payload)) {
        state.borrow_mut()->hover = CurveHit::none();
    }
}

void CurveEditorBinding::press(const ev::Press& e, const fl::ParamModel& model) {
    // Other buttons leave pressed and press_pos as they were.
    if (e.button != fl::MouseButton::left) return;
    const auto [page, slot] = edited(state);
    // The stored hit and position are what click and start_drag act on later.
    pressed = hit_test_curve(plot, e.x, e.y, shown_params(model, page), slot);
    press_pos = {e.x, e.y};
}

void CurveEditorBinding::click(fl::ParamEdit& edit) {
    if (pressed.kind != CurveHitKind::Segment) return;
    const size_t k = pressed.index;
    size_t page = 0;
    uint8_t slot = 0;
    {
        auto s = state.borrow_mut();
        // The first click on a segment only selects it; a click on the already selected segment
        // cycles its shape.
        if (s->selected != k) {
            s->selected = k;
            return;
        }
        page = s->page;
        slot = s->slot();
    }
    const fl::ParamIndex p = seg_shape_param(page, slot, k);
    edit.begin_gesture(p);
    // The shape value steps through 0..4 and wraps: 4 + 1 = 5 becomes 0.
    edit.set_plain(p, std::fmod(edit.model().value(p) + 1.0f, 5.0f));
    edit.end_gesture(p);
}

void CurveEditorBinding::start_drag(fl::ParamEdit& edit) {
    // A second start without an end would strand the first drag's gestures.
    if (drag) end_drag(edit);
    // With no hit from the press there is nothing to drag and no gesture is opened.
    if (pressed.is_none()) return;
    const auto [page, slot] = edited(state);
    const OscParams shown = shown_params(edit.model(), page);
    if (pressed.kind == CurveHitKind::Segment) {
        // Segments are not dragged; clearing the shared drag hit lets the tooltip and cursor fall
        // back to hover.
        state.borrow_mut()->drag = CurveHit::none();
        return;
    }
    // Gestures begin on exactly the params move may write, and end_drag ends the same list.
    CurveDrag d{{}, gesture_params(pressed, page, slot, shown.points, shown.closed)};
    for (fl::ParamIndex p : d.opened) edit.begin_gesture(p);

    const NodeList nodes = curve_points(shown.shapes[slot], shown.points);
    const size_t k = pressed.index;
    // A node past the end of the node list falls back to the last node, the curve's end, converted
    // into plot pixels.
    const CurvePoint node = to_plot(plot, k < nodes.size() ? nodes[k] : nodes.back());
    if (pressed.kind == CurveHitKind::Point) {
        d.what = PointDrag{k, node};
    } else {
        const WalkBox box = walk_box(plot, shown, slot, k);
        // Converts the stored walks back to pixels with the same divisors move uses: with a plot
        // height of 200 and a point walk of 0.5, offset.y is 50.
        CurvePoint offset{left_segment_width(plot.width, shown, slot, k) * box.segment_walk,
                          plot.height * box.point_walk / 2.0f};
        // The sign puts the offset on the pointer's side of the node; move takes fabs, so either
        // side gives the same walk.
        if (press_pos.x < node.x) offset.x = -offset.x;
        if (press_pos.y < node.y) offset.y = -offset.y;
        d.what = WalkDrag{pressed.x_axis, pressed.y_axis, pressed.diagonal, k, offset};
    }
    drag = std::move(d);
    // Publishing the hit as the shared drag makes tooltip and cursor follow it instead of the
    // hover.
    state.borrow_mut()->drag = pressed;
}

void CurveEditorBinding::move(const ev::Drag& e, fl::ParamEdit& edit) {
    if (!drag) return;
    const float f = e.modifiers.shift ? FINE : 1.0f;
    const float dx = f * e.dx;
    const float dy = f * e.dy;
    const auto [page, slot] = edited(state);
    const OscParams shown = shown_params(edit.model(), page);
    const size_t n = interior_count(shown.points);
    const auto& opened = drag->opened;

    if (auto* point = std::get_if<PointDrag>(&drag->what)) {
        const size_t k = point->node;
        point->anchor.x += dx;
        point->anchor.y += dy;
        // The anchor adds up raw pixel deltas and is converted to unit space each time; y is
        // clamped to [-1, 1], with NaN passed through.
        const CurvePoint unit = from_plot(plot, point->anchor);
        write(edit, opened, point_y_param(page, slot, shown.points, shown.closed, k),
              fl::clamp_keep_nan(unit.y, -1.0f, 1.0f));
        // Start and end have no weights to split, so only their y changes.
        if (!is_interior(k, n)) return;
        const auto& weights = shown.shapes[slot].weights;
        std::array<float, CURVE_SEGMENTS> c{};
        float total = 0.0f;
        for (size_t i = 0; i <= n; ++i) {
            c[i] = fl::fmax(weights[i], 0.0f);
            total += c[i];
        }
        // Negative weights count as 0; a zero or NaN total leaves the weights untouched.
        if (!(total > 0.0f)) return;
        const NodePositions xs = node_positions(weights, shown.points);
        // The node's two segments share their weight; the pointer picks the split.
        const float pair = c[k - 1] + c[k];
        // The left segment takes total times the pointer's distance from the left neighbour,
        // clamped to [0, pair], and the right takes the rest. With total 2, a neighbour at 0.25,
        // the pointer at 0.5 and a pair of 1.0, each gets 0.5.
        c[k - 1] = fl::clamp_keep_nan(total * (unit.x - xs[k - 1]), 0.0f, pair);
        c[k] = pair - c[k - 1];
        float largest = 0.0f;
        for (size_t i = 0; i <= n; ++i) largest = fl::fmax(largest, c[i]);
        // When any weight exceeds 1, all are scaled so the largest becomes 1, keeping their
        // ratios: 2, 1, 1 becomes 1, 0.5, 0.5.
        const float scale = largest > 1.0f ? 1.0f / largest : 1.0f;
        for (size_t i = 0; i <= n; ++i)
            write(edit, opened, seg_weight_param(page, slot, i), c[i] * scale);
        return;
    }

    // start_drag builds only PointDrag or WalkDrag, so anything not a point drag is a walk drag.
    auto& walk = std::get<WalkDrag>(drag->what);
    const size_t k = walk.node;
    walk.offset.x += dx;
    walk.offset.y += dy;
    if (walk.x_axis && is_interior(k, n)) {
        const float w = left_segment_width(plot.width, shown, slot, k);
        // A zero-width segment is skipped so the walk is never divided by zero.
        if (w > 0.0f)
            write(edit, opened, seg_walk_param(page, slot, k), std::fabs(walk.offset.x) / w);
    }
    if (walk.y_axis)
        write(edit, opened, point_walk_param(page, slot, shown.points, shown.closed, k),
              std::fabs(walk.offset.y) / (plot.height / 2.0f));
}

void CurveEditorBinding::end_drag(fl::ParamEdit& edit) {
    if (!drag) return;
    // The drag is moved out and reset first, so the binding holds no drag while its gestures are
    // ended.
    const CurveDrag ended = std::move(*drag);
    drag.reset();
    fl::end_gestures(edit, ended.opened);
    state.borrow_mut()->drag = CurveHit::none();
}

void CurveEditorBinding::hover(float x, float y, const fl::ParamModel& model) {
    auto s = state.borrow_mut();
    // Hover uses the same hit test as a press, against the current page and slot.
    s->hover = hit_test_curve(plot, x, y, shown_params(model, s->page), s->slot());
}

std::optional<std::string> CurveEditorBinding::tooltip(const fl::ParamModel& model) const {
    auto s = state.borrow();
    // A live drag hit takes priority over the hover hit.
    const CurveHit& h = s->drag.is_none() ? s->hover : s->drag;
    if (h.is_none()) return std::nullopt;
    return curve_status_text(h, s->slot(), shown_params(model, s->page), s->selected);
}

uint8_t CurveEditorBinding::cursor() const {
    auto s = state.borrow();
    const CurveHit& h = s->drag.is_none() ? s->hover : s->drag;
    switch (h.kind) {
        case CurveHitKind::None:
            return fl::CURSOR_ARROW;
        case CurveHitKind::Walk:
            // A walk hit on the y axis alone resizes vertically, on the x axis alone horizontally,
            // and on both diagonally.
            if (!h.x_axis) return fl::CURSOR_RESIZE_VERTICAL;
            if (!h.y_axis) return fl::CURSOR_RESIZE_HORIZONTAL;
            // Offsets of opposite signs put the pointer at the top-right or
            // bottom-left corner: the north-east to south-west diagonal.
            return h.diagonal ? fl::CURSOR_RESIZE_NESW : fl::CURSOR_RESIZE_NWSE;
        case CurveHitKind::Point:
        case CurveHitKind::Segment:
            // Grabbing is shown while the binding holds a drag, whichever of these two kinds the
            // hit is.
            if (drag) return fl::CURSOR_GRABBING;
            return h.kind == CurveHitKind::Point ? fl::CURSOR_POINTING_HAND : fl::CURSOR_ARROW;
    }
    return fl::CURSOR_ARROW;
}

std::optional<std::string> CurveEditorBinding::attach(const fl::ControlSpec& control,
                                                      std::span<const fl::ParamSpec>,
                                                      const fl::EditorLayout&) {
    // Every hit test and plot conversion uses this rectangle; the param specs and layout go unused
    // and attach never reports an error.
    plot = plot_rect(control.rect());
    return std::nullopt;
}

}  // namespace bw
