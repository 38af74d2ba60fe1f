/*
 * Turns an oscillator's curve parameters into editor geometry. Segment weights give node x
 * positions, curve_points pairs those positions with y values, and to_plot and from_plot map
 * between unit space and pixels inside plot_rect. hit_test_curve builds on these to find a node, a
 * walk box or a segment under the pointer, and walk_box sizes each box from its walk amounts.
 * Shape A or B is chosen everywhere by the low bit of the slot. The parameter helpers map a node
 * or segment to the index it edits, sending a closed curve's end node to its start.
 */
#include "brindlewax/curve_editor_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/param_key.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

namespace {

// Half-size in pixels of the square around each node where hit_test_curve reports a point hit
// before it looks at any walk box.
constexpr float POINT_REACH = 5.0f;  // px around a node handle
// Added to a walk box's half extents only for the inside test, not for scoring.
constexpr float WALK_MARGIN = 3.0f;  // px around a walk box
// Floor for both half extents, so a zero walk still gives a box to grab and the ratios in
// hit_test_curve never divide by zero.
constexpr float MIN_WALK_HALF = 8.0f;

}  // namespace

// Two empty hits match whatever their other fields hold; otherwise kind and index must match, and
// the axis and diagonal flags count only for walk hits.
bool operator==(const CurveHit& a, const CurveHit& b) {
    if (a.is_none() && b.is_none()) return true;
    if (a.kind != b.kind || a.index != b.index) return false;
    if (a.kind != CurveHitKind::Walk) return true;
    return a.x_axis == b.x_axis && a.y_axis == b.y_axis && a.diagonal == b.diagonal;
}

// Any nonzero page shows oscillator 1; the selection is dropped only when the shown oscillator
// actually changes, so repeated calls keep it.
void CurveEditState::follow_page(uint16_t shown) {
    const size_t osc = shown != 0 ? 1 : 0;
    if (osc == page) return;
    page = osc;
    selected.reset();
}

// Insets 14 px left and right, 42 px at the top and 12 px at the bottom: a 200 by 100 control
// gives a 172 by 46 plot at (14, 42).
fl::Rect plot_rect(const fl::Rect& control) {
    return {control.x + 14.0f, control.y + 42.0f, control.width - 28.0f, control.height - 54.0f};
}

// Unit y runs from -1 to 1 with +1 at the top edge, so y = 1 lands on plot.y, y = 0 on the middle
// and y = -1 on the bottom edge.
CurvePoint to_plot(const fl::Rect& plot, CurvePoint unit) {
    return {plot.x + unit.x * plot.width, plot.y + (1.0f - unit.y) / 2.0f * plot.height};
}

CurvePoint from_plot(const fl::Rect& plot, CurvePoint pixel) {
    return {(pixel.x - plot.x) / plot.width, 1.0f - 2.0f * (pixel.y - plot.y) / plot.height};
}

// n interior points make n + 1 segments, and each node's x is the share of clamped weight before
// it, ending with 1, for n + 2 positions. For example, n = 1 with weights 1 and 3 gives 0, 0.25,
// 1. With no positive weight the nodes are spread evenly, which avoids dividing by zero.
NodePositions node_positions(const std::array<float, CURVE_SEGMENTS>& weights, uint64_t points) {
    const size_t n = interior_count(points);
    std::array<float, CURVE_SEGMENTS> share{};
    float total = 0.0f;
    for (size_t i = 0; i <= n; ++i) {
        share[i] = fl::fmax(weights[i], 0.0f);
        total += share[i];
    }
    NodePositions out;
    float before = 0.0f;
    for (size_t i = 0; i <= n; ++i) {
        out.push_back(total > 0.0f ? before / total
                                   : static_cast<float>(i) / static_cast<float>(n + 1));
        before += share[i];
    }
    out.push_back(1.0f);
    return out;
}

// The end node always reads the last y slot, whatever the point count.
NodeList curve_points(const CurveParams& shape, uint64_t points) {
    const NodePositions xs = node_positions(shape.weights, points);
    NodeList out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) out.push_back({xs[i], shape.y[i]});
    out.push_back({1.0f, shape.y[CURVE_POINTS - 1]});
    return out;
}

// Weights are clamped before blending, as in node_positions; t = 0 gives a, t = 1 gives b, and
// fields that are not blended come from a.
CurveParams morph_shape(const CurveParams& a, const CurveParams& b, float t) {
    CurveParams out = a;
    for (size_t i = 0; i < CURVE_SEGMENTS; ++i)
        out.weights[i] =
            (1.0f - t) * fl::fmax(a.weights[i], 0.0f) + t * fl::fmax(b.weights[i], 0.0f);
    for (size_t i = 0; i < CURVE_POINTS; ++i) out.y[i] = (1.0f - t) * a.y[i] + t * b.y[i];
    return out;
}

// Frame i uses t = i / 24, so both pure shapes are included at the ends.
std::array<NodeList, 25> morph_frames(const OscParams& params) {
    std::array<NodeList, 25> frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        const float t = static_cast<float>(i) / 24.0f;
        frames[i] = curve_points(morph_shape(params.shapes[0], params.shapes[1], t), params.points);
    }
    return frames;
}

float left_segment_width(float width, const OscParams& params, uint8_t slot, size_t node) {
    const size_t n = interior_count(params.points);
    if (!is_interior(node, n)) return 0.0f;
    const NodePositions xs = node_positions(params.shapes[slot & 1u].weights, params.points);
    return width * (xs[node] - xs[node - 1]);
}

// The segment walk of node k is stored at k - 1, and a node past the interior points reads the end
// slot. Point walk 0.1 on a 200 px plot gives a 10 px half height, because y spans two units.
WalkBox walk_box(const fl::Rect& plot, const OscParams& params, uint8_t slot, size_t node) {
    const size_t n = interior_count(params.points);
    const CurveWalks& walks = params.walks[slot & 1u];
    WalkBox box;
    box.segment_walk = is_interior(node, n) ? walks.segment_walks[node - 1] : 0.0f;
    box.point_walk = walks.point_walks[node <= n ? node : CURVE_POINTS - 1];
    box.half_width = fl::fmax(
        MIN_WALK_HALF, box.segment_walk * left_segment_width(plot.width, params, slot, node));
    box.half_height = fl::fmax(MIN_WALK_HALF, box.point_walk * plot.height / 2.0f);
    return box;
}

// Checks in order for the nearest node within POINT_REACH, then the walk box with the lowest
// normalised distance, then the segment under x, and otherwise returns no hit.
CurveHit hit_test_curve(const fl::Rect& plot, float px, float py, const OscParams& params,
                        uint8_t slot) {
    const CurveParams& shape = params.shapes[slot & 1u];
    const NodeList units = curve_points(shape, params.points);
    NodeList nodes;
    for (const CurvePoint& u : units) nodes.push_back(to_plot(plot, u));

    std::optional<size_t> nearest;
    float nearest_d = 0.0f;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The larger axis distance is used, so the reach is a square; on a tie the earlier node is
        // kept.
        const float d = fl::fmax(std::fabs(nodes[i].x - px), std::fabs(nodes[i].y - py));
        if (!nearest || d < nearest_d) {
            nearest = i;
            nearest_d = d;
        }
    }
    if (nearest && nearest_d <= POINT_REACH) return CurveHit::point(*nearest);

    const size_t n = interior_count(params.points);
    std::optional<CurveHit> best;
    float best_score = 0.0f;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const WalkBox box = walk_box(plot, params, slot, k);
        const float dx = px - nodes[k].x;
        const float dy = py - nodes[k].y;
        if (std::fabs(dx) > box.half_width + WALK_MARGIN ||
            std::fabs(dy) > box.half_height + WALK_MARGIN)
            continue;
        // The margin is left out here, so a pointer inside the margin scores above 1.
        const float rx = std::fabs(dx) / box.half_width;
        const float ry = std::fabs(dy) / box.half_height;
        bool x_axis = false;
        bool y_axis = true;
        // End nodes have no segment walk and get only the y axis. On an interior node, both ratios
        // above 0.5 select both axes; otherwise the larger ratio picks one.
        if (is_interior(k, n)) {
            const bool corner = rx > 0.5f && ry > 0.5f;
            x_axis = corner || rx >= ry;
            y_axis = corner || !(rx >= ry);
        }
        const float score = fl::fmax(rx, ry);
        if (!best || score < best_score) {
            // diagonal is set when dx and dy differ in sign, that is above-right or below-left of
            // the node on screen.
            best = CurveHit::walk(k, x_axis, y_axis, (dy >= 0.0f) != (dx >= 0.0f));
            best_score = score;
        }
    }
    if (best) return *best;

    const float u = (px - plot.x) / plot.width;
    // A NaN u also fails this test and gives no hit.
    if (!(u >= 0.0f && u < 1.0f)) return CurveHit::none();
    const NodePositions xs = node_positions(shape.weights, params.points);
    size_t segment = 0;
    // Positions 0, 0.25, 1 with u = 0.5 give segment 1.
    for (size_t k = 0; k <= n; ++k)
        if (xs[k] <= u) segment = k;
    return CurveHit::segment(segment);
}

// A closed curve copies the start value and start point walk to the end of both shapes so the
// drawn curve meets itself.
OscParams shown_osc_params(const OscParams& params) {
    OscParams shown = params;
    if (!shown.closed) return shown;
    for (size_t s = 0; s < 2; ++s) {
        shown.shapes[s].y[CURVE_POINTS - 1] = shown.shapes[s].y[0];
        shown.walks[s].point_walks[CURVE_POINTS - 1] = shown.walks[s].point_walks[0];
    }
    return shown;
}

std::string_view segment_shape_name(size_t shape) {
    const fl::ParamSpec& spec = param_table()[seg_shape_param(0, 0, 0)];
    return spec.kind.label(shape);
}

// The end node edits the start slot when the curve is closed and the last slot when it is open.
size_t node_slot(uint64_t points, bool closed, size_t node) {
    if (node <= interior_count(points)) return node;
    return closed ? 0 : CURVE_POINTS - 1;
}

namespace {

fl::ParamIndex curve_param(size_t osc, OscParam p, uint8_t slot, size_t element) {
    return ParamKey::osc_param(osc, p, slot & 1u, element).index();
}

}  // namespace

fl::ParamIndex point_y_param(size_t osc, uint8_t slot, uint64_t points, bool closed, size_t node) {
    return curve_param(osc, OscParam::PointY, slot, node_slot(points, closed, node));
}

fl::ParamIndex point_walk_param(size_t osc, uint8_t slot, uint64_t points, bool closed,
                                size_t node) {
    return curve_param(osc, OscParam::PointWalk, slot, node_slot(points, closed, node));
}

// A segment walk belongs to the segment left of an interior node, so node must be at least 1.
fl::ParamIndex seg_walk_param(size_t osc, uint8_t slot, size_t node) {
    return curve_param(osc, OscParam::SegWalk, slot, node - 1);
}

fl::ParamIndex seg_weight_param(size_t osc, uint8_t slot, size_t segment) {
    return curve_param(osc, OscParam::SegWeight, slot, segment);
}

fl::ParamIndex seg_shape_param(size_t osc, uint8_t slot, size_t segment) {
    return curve_param(osc, OscParam::SegShape, slot, segment);
}

}  // namespace bw
