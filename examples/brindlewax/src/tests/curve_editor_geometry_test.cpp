#include "brindlewax/curve_editor_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/param_key.hpp"

namespace bw {
namespace {

std::vector<float> xs_of(const NodePositions& xs) {
    return {xs.begin(), xs.end()};
}

std::array<float, 7> weights(std::initializer_list<float> w) {
    std::array<float, 7> out{};
    std::copy(w.begin(), w.end(), out.begin());
    return out;
}

TEST(CurveGeometry, NodePositions) {
    struct Case {
        std::array<float, 7> w;
        uint64_t points;
        std::vector<float> xs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {weights({1, 1, 1}), 2, {0, 1.0f / 3, 2.0f / 3, 1}},
        {weights({0, 0, 0}), 2, {0, 1.0f / 3, 2.0f / 3, 1}},  // no weight spreads evenly
        {weights({1, -3, 1}), 2, {0, 0.5f, 0.5f, 1}},         // negative counts as 0
        {weights({0.5f, 1, 0.5f}), 2, {0, 0.25f, 0.75f, 1}},
        {weights({nan, 1}), 1, {0, 0, 1}},
        {weights({1, 1, 1, 1, 1, 1, 1}), 0, {0, 1}},
        // Points above 6 act as 6.
        {weights({1, 1, 1, 1, 1, 1, 2}), 9, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 1}},
        {weights({1, 1, 5}), 1, {0, 0.5f, 1}},  // weights past the last segment are not read
    };
    for (const Case& c : cases) {
        const std::vector<float> xs = xs_of(node_positions(c.w, c.points));
        ASSERT_EQ(xs.size(), c.xs.size());
        for (size_t i = 0; i < xs.size(); ++i) EXPECT_FLOAT_EQ(xs[i], c.xs[i]) << i;
    }
}

TEST(CurveGeometry, CurvePointsTakeTheEndFromSlotSeven) {
    CurveParams shape = default_curve_params();
    const NodeList nodes = curve_points(shape, 2);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0], (CurvePoint{0, -1}));
    EXPECT_FLOAT_EQ(nodes[1].x, 1.0f / 3);
    EXPECT_EQ(nodes[1].y, shape.y[1]);
    EXPECT_EQ(nodes[2].y, shape.y[2]);
    EXPECT_EQ(nodes[3], (CurvePoint{1, 1}));  // Y[7], not Y[3]
    EXPECT_EQ(curve_points(shape, 9).size(), 8u);
}

TEST(CurveGeometry, MorphBetweenShapes) {
    CurveParams a = default_curve_params();
    CurveParams b = a;
    a.weights = weights({1, -1, 0, 0, 0, 0, 0});
    b.weights = weights({0, 1, 0, 0, 0, 0, 0});
    b.y[0] = 1;
    b.y[7] = -1;
    b.shapes[0] = SegmentShape::Smooth;
    const CurveParams half = morph_shape(a, b, 0.5f);
    EXPECT_EQ(half.weights[0], 0.5f);
    EXPECT_EQ(half.weights[1], 0.5f);  // a's -1 counts as 0
    EXPECT_EQ(half.y[0], 0.0f);
    EXPECT_EQ(half.y[7], 0.0f);
    EXPECT_EQ(half.shapes[0], a.shapes[0]);

    OscParams osc;
    osc.points = 1;
    osc.shapes = {a, b};
    const auto frames = morph_frames(osc);
    ASSERT_EQ(frames.size(), 25u);
    for (const NodeList& f : frames) EXPECT_EQ(f.size(), 3u);
    EXPECT_EQ(frames[0][1], (CurvePoint{1, a.y[1]}));  // all of a's weight is segment 0
    EXPECT_EQ(frames[24][1], (CurvePoint{0, b.y[1]}));
    EXPECT_EQ(frames[12][1].x, 0.5f);
    EXPECT_EQ(frames[12][0].y, 0.0f);
}

// A plot of 400 x 160 px over four equal segments: nodes at X 0, 100, 200, 300, 400.
struct HitFixture : ::testing::Test {
    fl::Rect plot{0, 0, 400, 160};
    OscParams osc;

    void SetUp() override {
        osc.points = 3;
        CurveParams& a = osc.shapes[0];
        a.weights = weights({1, 1, 1, 1});
        a.y = {0, 0.5f, -0.5f, 0, 0.9f, 0.9f, 0.9f, 0.25f};  // Y px 80, 40, 120, 80; end 60
        osc.walks[0].segment_walks[0] = 0.2f;                // node 1: half width 20 px
        osc.walks[0].point_walks[1] = 0.25f;                 // node 1: half height 20 px
        osc.shapes[1] = a;                                   // B stays out of the way
        osc.shapes[1].y = {-1, -1, -1, -1, -1, -1, -1, -1};
    }
    CurveHit at(float x, float y, uint8_t slot = 0) {
        return hit_test_curve(plot, x, y, osc, slot);
    }
};

TEST_F(HitFixture, WalkBoxesScaleWithTheWalks) {
    const WalkBox box = walk_box(plot, osc, 0, 1);
    EXPECT_EQ(box.half_width, 20.0f);
    EXPECT_EQ(box.half_height, 20.0f);
    EXPECT_EQ(box.segment_walk, 0.2f);
    EXPECT_EQ(box.point_walk, 0.25f);
    EXPECT_EQ(left_segment_width(400, osc, 0, 2), 100.0f);
    EXPECT_EQ(left_segment_width(400, osc, 0, 0), 0.0f);
    EXPECT_EQ(left_segment_width(400, osc, 0, 4), 0.0f);

    // The last segment's walk has no handle: the end carries no segment walk.
    osc.walks[0].segment_walks[3] = 1.0f;
    EXPECT_EQ(walk_box(plot, osc, 0, 4).segment_walk, 0.0f);
    EXPECT_EQ(walk_box(plot, osc, 0, 4).half_width, 8.0f);
    osc.walks[0].point_walks[7] = 0.5f;
    EXPECT_EQ(walk_box(plot, osc, 0, 4).half_height, 40.0f);  // the end uses walk 7

    osc.walks[0].segment_walks[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(walk_box(plot, osc, 0, 2).half_width, 8.0f);
    osc.walks[0].segment_walks[1] = 1.0f;
    EXPECT_EQ(walk_box(plot, osc, 0, 2).half_width, 100.0f);  // one whole left segment
}

TEST_F(HitFixture, HitTestAroundNodes) {
    using H = CurveHit;
    struct Case {
        float x, y;
        CurveHit hit;
    };
    const Case cases[] = {
        // Node handles reach 5 px in both directions.
        {100, 40, H::point(1)},
        {105, 45, H::point(1)},
        {105.1f, 40, H::walk(1, true, false, false)},
        {100, 34.9f, H::walk(1, false, true, true)},
        // The 20 x 20 box of node 1: corners move both walks.
        {112, 52, H::walk(1, true, true, false)},
        {112, 28, H::walk(1, true, true, true)},
        {88, 52, H::walk(1, true, true, true)},
        {88, 28, H::walk(1, true, true, false)},
        {118, 44, H::walk(1, true, false, false)},
        {104, 58, H::walk(1, false, true, false)},
        {123, 40, H::walk(1, true, false, false)},  // inside the 3 px margin
        {123.5f, 40, H::segment(1)},
        // Start and end move only their point walk.
        {7, 80, H::walk(0, false, true, false)},
        {395, 66, H::walk(4, false, true, true)},
        // No walks still give an 8 px box, 11 px with the margin.
        {307, 80, H::walk(3, true, false, false)},
        {310.9f, 80, H::walk(3, true, false, false)},
        {311.5f, 80, H::segment(3)},
        // Segments: half-open cells of the plot.
        {0, 150, H::segment(0)},
        {200, 150, H::segment(2)},  // on a node's x: the segment that starts there
        {399.9f, 150, H::segment(3)},
        {400, 150, H::none()},
        {-0.1f, 150, H::none()},
    };
    for (const Case& c : cases) {
        const CurveHit h = at(c.x, c.y);
        EXPECT_EQ(h, c.hit) << c.x << "," << c.y << " gave kind " << int(h.kind) << " index "
                            << h.index << " x " << h.x_axis << " y " << h.y_axis << " diagonal "
                            << h.diagonal;
    }
    // Shape B is tested with its own nodes.
    EXPECT_EQ(at(100, 40, 1), H::segment(1));
    EXPECT_EQ(at(100, 160, 1), H::point(1));
}

TEST_F(HitFixture, TiesGoToTheLowerNode) {
    osc.shapes[0].weights = weights({1, 0, 1, 1});  // nodes 1 and 2 share x = 1/3
    osc.shapes[0].y[2] = 0.375f;                    // 10 px below node 1
    osc.walks[0] = {};
    const float x = 400.0f / 3;
    EXPECT_EQ(at(x, 45), CurveHit::point(1));  // 5 px from each
    EXPECT_EQ(at(x, 48), CurveHit::point(2));
    osc.shapes[0].y[2] = 0.5f;
    EXPECT_EQ(at(x, 40), CurveHit::point(1));
}

TEST(CurveGeometry, ClosedOscillatorsMirrorTheStart) {
    OscParams osc;
    osc.points = 2;
    for (auto& s : osc.shapes) s = default_curve_params();
    osc.walks[1].point_walks[0] = 0.3f;
    osc.walks[1].point_walks[7] = 0.1f;
    EXPECT_EQ(shown_osc_params(osc), osc);
    osc.closed = true;
    const OscParams shown = shown_osc_params(osc);
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(shown.shapes[s].y[7], -1.0f);
        EXPECT_EQ(shown.walks[s].point_walks[7], shown.walks[s].point_walks[0]);
    }
    // The end node is found at the start's height, with the start's walk box.
    const fl::Rect plot{0, 0, 400, 160};
    EXPECT_EQ(hit_test_curve(plot, 400, 160, shown, 0), CurveHit::point(3));
    EXPECT_FLOAT_EQ(walk_box(plot, shown, 1, 3).half_height, 24.0f);
}

TEST(CurveGeometry, NodesAddressTheirParameters) {
    using K = ParamKey;
    // Osc 2, shape B: the end is End Y unless closed, then Start Y.
    EXPECT_EQ(point_y_param(1, 1, 2, false, 3), K::osc_param(1, OscParam::PointY, 1, 7).index());
    EXPECT_EQ(point_y_param(1, 1, 2, true, 3), K::osc_param(1, OscParam::PointY, 1, 0).index());
    EXPECT_EQ(point_y_param(1, 1, 2, true, 2), K::osc_param(1, OscParam::PointY, 1, 2).index());
    EXPECT_EQ(point_walk_param(0, 0, 9, false, 7),
              K::osc_param(0, OscParam::PointWalk, 0, 7).index());
    EXPECT_EQ(seg_walk_param(0, 1, 3), K::osc_param(0, OscParam::SegWalk, 1, 2).index());
    EXPECT_EQ(seg_shape_param(1, 1, 2), 218u);  // Osc 2 B Seg 3 Shape
    EXPECT_EQ(seg_weight_param(0, 0, 0), 77u);
    EXPECT_EQ(segment_shape_name(0), "Step");
    EXPECT_EQ(segment_shape_name(4), "Smooth");
}

TEST(CurveGeometry, EditStateAndHitEquality) {
    CurveEditState s;
    EXPECT_EQ(s.slot(), 0);  // the initial 2 acts as A
    EXPECT_TRUE(s.hover.is_none() && s.drag.is_none());
    s.selected = 2;
    s.follow_page(0);
    EXPECT_EQ(s.selected, 2u);
    s.follow_page(1);
    EXPECT_EQ(s.page, 1u);
    EXPECT_FALSE(s.selected);

    CurveHit miss = CurveHit::none();
    miss.index = 9;
    EXPECT_EQ(miss, CurveHit::none());
    EXPECT_NE(CurveHit::point(1), CurveHit::point(2));
    EXPECT_NE(CurveHit::point(1), CurveHit::segment(1));
    EXPECT_NE(CurveHit::walk(1, true, true, false), CurveHit::walk(1, true, true, true));
    EXPECT_EQ(CurveHit::walk(1, true, false, false), CurveHit::walk(1, true, false, false));
}

}  // namespace
}  // namespace bw
