#pragma once
// What every piece of the curve editor shares: the editing state, the hit
// record and the pure geometry that turns one shape's parameters into plot
// positions and back. [main-thread]
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brindlewax-engine/engine_params.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-model/binding_records.hpp"

namespace bw {

// A short list with its room inside: a node list never has more than 8 entries.
template <typename T, size_t N>
struct FixedList {
    std::array<T, N> items{};
    size_t count = 0;

    void push_back(const T& v) {
        fl::check_index(count, N);
        items[count++] = v;
    }
    size_t size() const { return count; }
    const T& operator[](size_t i) const {
        fl::check_index(i, count);
        return items[i];
    }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + count; }
    const T& back() const { return (*this)[count - 1]; }
};

inline constexpr size_t MAX_NODES = CURVE_POINTS;  // start, 6 points, end

struct CurvePoint {
    float x = 0;
    float y = 0;
    bool operator==(const CurvePoint&) const = default;
};

using NodePositions = FixedList<float, MAX_NODES>;
using NodeList = FixedList<CurvePoint, MAX_NODES>;

enum class CurveHitKind : uint8_t { Point = 0, Walk = 1, Segment = 2, None = 3 };

// What lies under a point of the plot.
struct CurveHit {
    CurveHitKind kind = CurveHitKind::None;
    bool x_axis = false;    // walk handle: moves the segment walk
    bool y_axis = false;    // walk handle: moves the point walk
    bool diagonal = false;  // walk handle: pointer offsets from the node had opposite signs
    size_t index = 0;       // node (point, walk) or segment

    static CurveHit none() { return {}; }
    static CurveHit point(size_t node) { return {CurveHitKind::Point, false, false, false, node}; }
    static CurveHit segment(size_t k) { return {CurveHitKind::Segment, false, false, false, k}; }
    static CurveHit walk(size_t node, bool x_axis, bool y_axis, bool diagonal) {
        return {CurveHitKind::Walk, x_axis, y_axis, diagonal, node};
    }

    bool is_none() const { return kind == CurveHitKind::None; }
    // Every miss equals every other; walk handles also compare their flags.
    friend bool operator==(const CurveHit& a, const CurveHit& b);
};

// The editing state the curve editor's binding, displays and buttons share.
struct CurveEditState {
    std::optional<size_t> selected;  // segment of the shown oscillator
    CurveHit hover;
    CurveHit drag;
    size_t page = 0;        // shown oscillator: 0 or 1
    uint8_t edit_slot = 2;  // only the lowest bit counts: 0 A, 1 B

    uint8_t slot() const { return edit_slot & 1u; }
    // Follows the osc group's shown page; a change of oscillator drops the selection.
    void follow_page(uint16_t shown);
};

using CurveEditCell = fl::SharedCell<CurveEditState>;

// ---- Geometry ----

// min(points, 6): the interior points a shape has; nodes 1..n are interior.
inline size_t interior_count(uint64_t points) {
    return static_cast<size_t>(points < 6 ? points : 6);
}
inline bool is_interior(size_t node, size_t n) {
    return node >= 1 && node <= n;
}

// The plot inside the editor canvas: 14 px in at the sides, 42 px from the top,
// 12 px from the bottom.
fl::Rect plot_rect(const fl::Rect& control);

// Unit position (x 0..1, y -1..1, +1 at the top) to plot pixels and back.
CurvePoint to_plot(const fl::Rect& plot, CurvePoint unit);
CurvePoint from_plot(const fl::Rect& plot, CurvePoint pixel);

// min(points, 6) + 2 node x positions from 0 to 1.
NodePositions node_positions(const std::array<float, CURVE_SEGMENTS>& weights, uint64_t points);
NodeList curve_points(const CurveParams& shape, uint64_t points);
CurveParams morph_shape(const CurveParams& a, const CurveParams& b, float t);
// 25 node lists for morph 0, 1/24, ... 1.
std::array<NodeList, 25> morph_frames(const OscParams& params);

// Pixel width of the segment left of an interior node; 0 for the start and end.
float left_segment_width(float width, const OscParams& params, uint8_t slot, size_t node);

struct WalkBox {
    float half_width = 0;
    float half_height = 0;
    float segment_walk = 0;
    float point_walk = 0;
};
WalkBox walk_box(const fl::Rect& plot, const OscParams& params, uint8_t slot, size_t node);

// Node handle within 5 px first, then walk boxes (with a 3 px margin), then segments.
CurveHit hit_test_curve(const fl::Rect& plot, float px, float py, const OscParams& params,
                        uint8_t slot);

// What the editor shows and edits: a closed oscillator's end mirrors its start.
OscParams shown_osc_params(const OscParams& params);

// "Step", "Linear", "Sine", "Cosine" or "Smooth": the segment shape parameters' labels.
std::string_view segment_shape_name(size_t shape);

// ---- Which parameter a node or segment edits ----

// The Y slot of node k of a shape with `points` interior points: k itself up to
// the last point, then the end (7), or the start (0) when the oscillator is closed.
size_t node_slot(uint64_t points, bool closed, size_t node);

fl::ParamIndex point_y_param(size_t osc, uint8_t slot, uint64_t points, bool closed, size_t node);
fl::ParamIndex point_walk_param(size_t osc, uint8_t slot, uint64_t points, bool closed,
                                size_t node);
// The segment walk moved by interior node k (segment k - 1).
fl::ParamIndex seg_walk_param(size_t osc, uint8_t slot, size_t node);
fl::ParamIndex seg_weight_param(size_t osc, uint8_t slot, size_t segment);
fl::ParamIndex seg_shape_param(size_t osc, uint8_t slot, size_t segment);

}  // namespace bw
