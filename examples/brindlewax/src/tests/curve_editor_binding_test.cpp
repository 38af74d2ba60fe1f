/*
 * Checks that the curve editor binding turns pointer events on the editor canvas into parameter
 * edits, undo groups, cursors and status text, using a real parameter model. The fixture attaches
 * the binding to the EDITOR control and resets oscillator 1 to a plain ramp: Points 2, open, with
 * every walk 0 in both shapes. Helpers send press, drag-start, drag and drag-end events in canvas
 * pixels, starting from positions taken from node_px and then moving by deltas. The binding and
 * the tests share one CurveEditCell, which the tests read to see selection, hover and the current
 * drag.
 */
#include "brindlewax/curve_editor_binding.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/editor_layout.hpp"
#include "brindlewax/instrument_bindings.hpp"

namespace bw {
namespace {

namespace ev = fl::control_event;

// The arguments are in a different order from ParamKey::osc_param's (osc, param, shape, element).
// The defaults address oscillator 1, shape A and element 0.
fl::ParamIndex key(OscParam p, uint64_t element = 0, uint8_t shape = 0, uint64_t osc = 0) {
    return ParamKey::osc_param(osc, p, shape, element).index();
}

// Oscillator 1's point count and Closed flag, which the tests change between drags.
const fl::ParamIndex POINTS_1 = key(OscParam::Points);
const fl::ParamIndex CLOSED_1 = key(OscParam::Closed);

// The curve editor's binding on a real model of the instrument's parameters.
struct CurveEditing : ::testing::Test {
    // The model is built on the whole instrument table; the death test at the end shows that
    // shown_params aborts on a model without the instrument's 238 params.
    fl::ParamModel model{param_table()};
    CurveEditCell state = CurveEditCell::make();
    CurveEditorBinding binding{state};
    fl::Rect plot;

    // attach must return a false value here, or the setup stops. plot is read only after attach,
    // because attach is what sets it.
    void SetUp() override {
        const fl::ControlSpec& canvas = editor_layout().controls[EDITOR];
        ASSERT_FALSE(binding.attach(canvas, param_table(), editor_layout()));
        plot = binding.plot;
        // Oscillator 1 as a plain ramp over three open segments, without walks.
        set(POINTS_1, 2);
        set(CLOSED_1, 0);
        // Both shapes (A and B) get the default ramp, so whichever slot is shown starts from the
        // same nodes. Points 2 gives three segments and nodes 0 to 3.
        const CurveParams ramp = default_curve_params();
        for (uint8_t shape = 0; shape < 2; ++shape) {
            for (size_t i = 0; i < CURVE_SEGMENTS; ++i) {
                set(key(OscParam::SegWeight, i, shape), ramp.weights[i]);
                set(key(OscParam::SegShape, i, shape), static_cast<float>(ramp.shapes[i]));
                set(key(OscParam::SegWalk, i, shape), 0);
            }
            for (size_t i = 0; i < CURVE_POINTS; ++i) {
                set(key(OscParam::PointY, i, shape), ramp.y[i]);
                set(key(OscParam::PointWalk, i, shape), 0);
            }
        }
    }

    // Each event gets its own user edit. A drag spans many of these edits, so its gestures are
    // held open in the model between events, not in the edit.
    void send(fl::ControlPayload payload, fl::EditSource source = fl::EditSource::user) {
        fl::ParamEdit edit(model, source);
        binding.handle(fl::ControlEvent{EDITOR, std::move(payload)}, edit);
    }
    // A value set from elsewhere (a preset, the host) between events.
    void set(fl::ParamIndex p, float v, fl::EditSource source = fl::EditSource::host) {
        fl::ParamEdit edit(model, source);
        edit.set_plain(p, v);
    }
    float value(fl::ParamIndex p) const { return model.value(p); }

    // Reads the oscillator on the page the editor shows, which is also where node_px takes the
    // nodes of the current slot's shape and maps them to plot pixels.
    OscParams shown() const { return shown_params(model, state.borrow()->page); }
    CurvePoint node_px(size_t k) const {
        const OscParams s = shown();
        return to_plot(plot, curve_points(s.shapes[state.borrow()->slot()], s.points)[k]);
    }

    void press(float x, float y, fl::MouseButton button = fl::MouseButton::left) {
        send(ev::Press{{}, x, y, button, 0});
    }
    // The binding picks what was hit on the press; DragStart then starts a drag on that hit.
    void start(CurvePoint at) {
        press(at.x, at.y);
        send(ev::DragStart{{}, at.x, at.y});
    }
    // Drag events carry deltas, not positions. With shift held the edit is finer: the same move
    // gives a tenth of the rise.
    void move(float dx, float dy, bool shift = false) {
        fl::Modifiers m;
        m.shift = shift ? 1 : 0;
        send(ev::Drag{m, dx, dy, 0, 0});
    }
    void end() { send(ev::DragEnd{EDITOR, {}}); }
    void hover(CurvePoint at) { send(ev::HoverMove{at.x, at.y}); }
    // A press followed by Click with no drag in between, which is how the binding sees a click.
    void click_at(CurvePoint at) {
        press(at.x, at.y);
        send(ev::Click{});
    }
};

// The plot is inset inside the canvas control, and the binding lists 148 curve params.
TEST_F(CurveEditing, PlotIsTheCanvasInset) {
    EXPECT_EQ(plot, (fl::Rect{36, 142, 700, 176}));
    EXPECT_EQ(binding.params(), curve_param_indexes(0, 238));
    EXPECT_EQ(binding.params().size(), 148u);
}

// The plot's height spans y from -1 to 1, so each pixel is worth 2 / height. Two moves of height /
// 8 add up to height / 4, a rise of 0.5, or 0.05 with shift. The last drag moves up a whole height
// (+2) and ends at the limit of 1.
TEST_F(CurveEditing, DraggingANodeUpRaisesItsY) {
    const fl::ParamIndex y1 = key(OscParam::PointY, 1);
    struct Case {
        bool shift;
        float rise;
    };
    for (const Case c : {Case{false, 0.5f}, Case{true, 0.05f}}) {
        set(y1, 0.0f);
        start(node_px(1));
        move(0, -plot.height / 8, c.shift);
        move(0, -plot.height / 8, c.shift);
        end();
        EXPECT_NEAR(value(y1), c.rise, 1e-5f);
    }
    start(node_px(1));
    move(0, -plot.height);
    end();
    EXPECT_EQ(value(y1), 1.0f);  // limited to the top
}

// Ten diagonal moves change both node 1's y and the segment weights. All of this lands in one undo
// group, and one undo restores every value exactly.
TEST_F(CurveEditing, OneUndoRestoresAWholeDrag) {
    const fl::ParamIndex y1 = key(OscParam::PointY, 1);
    const std::vector<float> before(model.values().begin(), model.values().end());
    const size_t groups = model.history().undo_count();
    start(node_px(1));
    for (int i = 0; i < 10; ++i) move(7, -5);
    end();
    EXPECT_NE(value(y1), before[y1]);
    EXPECT_NE(value(key(OscParam::SegWeight, 1)), before[key(OscParam::SegWeight, 1)]);
    EXPECT_EQ(model.history().undo_count(), groups + 1);
    EXPECT_FALSE(model.any_gesture_open());
    EXPECT_TRUE(model.undo());
    EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()), before);
}

// When the oscillator is closed, node 3 is drawn at the start's y (-1) and edits PointY 0. A rise
// of a quarter height (+0.5) gives -0.5, and the stored end y (slot 7) keeps its 1. Once the
// oscillator is open again, node 3 edits slot 7: 1 - 0.5 = 0.5.
TEST_F(CurveEditing, TheClosedEndNodeEditsTheStart) {
    const fl::ParamIndex start_y = key(OscParam::PointY, 0);
    const fl::ParamIndex end_y = key(OscParam::PointY, 7);
    set(CLOSED_1, 1);
    const CurvePoint end_node = node_px(3);
    EXPECT_EQ(end_node.y, plot.y + plot.height);  // shown at the start's -1
    start(end_node);
    move(0, -plot.height / 4);
    end();
    EXPECT_NEAR(value(start_y), -0.5f, 1e-6f);
    EXPECT_EQ(value(end_y), 1.0f);
    EXPECT_EQ(node_px(3).y, node_px(0).y);  // both ends follow

    set(CLOSED_1, 0);
    start(node_px(3));
    move(0, plot.height / 4);
    end();
    EXPECT_NEAR(value(end_y), 0.5f, 1e-6f);
}

// Sideways drags of the start and end nodes leave every value unchanged, weights included, because
// only interior nodes share weight.
TEST_F(CurveEditing, StartAndEndNeverMoveWeights) {
    for (size_t node : {0u, 3u}) {
        const std::vector<float> before(model.values().begin(), model.values().end());
        start(node_px(node));
        move(120, 0);
        move(-300, 0);
        end();
        EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()), before);
    }
}

// The weights become (1, 1/3, 2/3), which total 2. Node 1 is then at 1 / 2, and node 2 stays at (1
// + 1/3) / 2 = 2/3.
TEST_F(CurveEditing, SidewaysDragSharesWeightBetweenNeighbours) {
    // Weights (1, 1, 1); the anchor lands at half the plot.
    const CurvePoint n1 = node_px(1);
    start(n1);
    move(plot.x + 0.5f * plot.width - n1.x, 0);
    end();
    EXPECT_NEAR(value(key(OscParam::SegWeight, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(value(key(OscParam::SegWeight, 1)), 1.0f / 3, 1e-6f);
    EXPECT_NEAR(value(key(OscParam::SegWeight, 2)), 2.0f / 3, 1e-6f);
    EXPECT_NEAR(node_px(1).x, plot.x + 0.5f * plot.width, 1e-3f);

    // Past a neighbour the node stops on it.
    start(node_px(1));
    // Dragging 600 px right goes past node 2. Node 1 stops on node 2 and its right segment's
    // weight becomes exactly 0. Dragging left past the start empties segment 0 in the same way.
    move(600, 0);
    end();
    EXPECT_NEAR(node_px(1).x, node_px(2).x, 1e-3f);
    EXPECT_EQ(value(key(OscParam::SegWeight, 1)), 0.0f);
    start(node_px(1));
    move(-900, 0);
    end();
    EXPECT_NEAR(node_px(1).x, plot.x, 1e-3f);
    EXPECT_EQ(value(key(OscParam::SegWeight, 0)), 0.0f);

    // A shape with no weight at all moves only vertically.
    for (size_t i = 0; i < 3; ++i) set(key(OscParam::SegWeight, i), 0);
    start(node_px(1));
    move(100, -20);
    end();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(value(key(OscParam::SegWeight, i)), 0.0f);
}

// The walk handle's x reach scales with the left segment's width. A walk of w puts the handle's
// edge w × left px from the node.
TEST_F(CurveEditing, WalkHandlesSetWalkAmounts) {
    const fl::ParamIndex seg_walk = key(OscParam::SegWalk, 0);
    const fl::ParamIndex point_walk = key(OscParam::PointWalk, 1);
    set(seg_walk, 0.5f);
    set(point_walk, 0.25f);
    const CurvePoint n1 = node_px(1);
    const float left = plot.width / 3;  // the left segment's width
    // Left of the node, on its horizontal axis.
    press(n1.x - 60, n1.y);
    EXPECT_EQ(binding.pressed, CurveHit::walk(1, true, false, true));
    send(ev::DragStart{{}, n1.x - 60, n1.y});
    move(-20, 0);
    // The pointer is now 0.5 × left + 20 px from the node, and the walk is that distance divided
    // by left. Crossing back over the node brings the walk to 0, and going further to the other
    // side raises it again, since only the distance counts.
    EXPECT_NEAR(value(seg_walk), (0.5f * left + 20) / left, 1e-5f);
    move(20 + 0.5f * left, 0);  // back across the node: down to 0
    EXPECT_NEAR(value(seg_walk), 0.0f, 1e-5f);
    move(30, 0);  // and up again
    EXPECT_NEAR(value(seg_walk), 30 / left, 1e-5f);
    EXPECT_EQ(value(point_walk), 0.25f);  // the x axis leaves the point walk
    end();

    // A corner moves both; the point walk is limited to 0.5.
    set(seg_walk, 0.5f);
    // The top-right corner hits both axes. The point walk starts from its stored 0.25 (0.25 × 88 =
    // 22 px), not from the 18 px offset of the press, so rising 11 px gives (22 + 11) / 88. A
    // large rise stops at 0.5.
    press(n1.x + 80, n1.y - 18);
    EXPECT_EQ(binding.pressed, CurveHit::walk(1, true, true, true));
    send(ev::DragStart{{}, n1.x + 80, n1.y - 18});
    move(0, -11);
    EXPECT_NEAR(value(point_walk), (22.0f + 11) / 88, 1e-5f);
    move(0, -200);
    EXPECT_EQ(value(point_walk), 0.5f);
    end();
    EXPECT_FALSE(model.any_gesture_open());
}

// When the oscillator is closed, the end node's walk box writes PointWalk 0: a rise of 22 px gives
// 22 / 88 = 0.25, and slot 7's walk stays 0.
TEST_F(CurveEditing, TheClosedEndsWalkIsTheStartsWalk) {
    set(CLOSED_1, 1);
    const fl::ParamIndex start_walk = key(OscParam::PointWalk, 0);
    const fl::ParamIndex end_walk = key(OscParam::PointWalk, 7);
    const CurvePoint end_node = node_px(3);
    press(end_node.x - 2, end_node.y - 7);
    ASSERT_EQ(binding.pressed, CurveHit::walk(3, false, true, false));
    send(ev::DragStart{{}, end_node.x - 2, end_node.y - 7});
    move(0, -22);
    end();
    EXPECT_NEAR(value(start_walk), 0.25f, 1e-6f);
    EXPECT_EQ(value(end_walk), 0.0f);
}

// The first click on a segment only selects it. Each later click on the selected segment steps its
// shape from 0 through 4 and back to 0, with one undo group per step.
TEST_F(CurveEditing, ClicksSelectThenStepTheShape) {
    const fl::ParamIndex shape = key(OscParam::SegShape, 1);
    set(shape, 0);  // Step
    const CurvePoint in_segment{plot.x + 0.5f * plot.width, plot.y + 5};
    click_at(in_segment);
    EXPECT_EQ(state.borrow()->selected, 1u);
    EXPECT_EQ(value(shape), 0.0f);
    const size_t groups = model.history().undo_count();
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i) {
        click_at(in_segment);
        seen.push_back(value(shape));
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 0}));
    EXPECT_EQ(model.history().undo_count(), groups + 5);

    // Another segment is selected first; a node click selects nothing.
    click_at({plot.x + 10, plot.y + 5});
    EXPECT_EQ(state.borrow()->selected, 0u);
    click_at(node_px(1));
    EXPECT_EQ(state.borrow()->selected, 0u);
    // Only the primary button presses.
    press(node_px(1).x, node_px(1).y, fl::MouseButton::right);
    send(ev::Click{});
    EXPECT_EQ(state.borrow()->selected, 0u);
    EXPECT_EQ(value(key(OscParam::SegShape, 0)), 1.0f);  // still the default Linear
}

// A drag that starts on a segment or outside the plot starts no drag. It leaves the values, the
// undo history and the open gestures untouched.
TEST_F(CurveEditing, DraggingASegmentOrNothingEditsNothing) {
    const std::vector<float> before(model.values().begin(), model.values().end());
    for (CurvePoint at : {CurvePoint{plot.x + 0.5f * plot.width, plot.y + 5},
                          CurvePoint{plot.x - 10, plot.y + 5}}) {
        start(at);
        EXPECT_FALSE(binding.drag);
        EXPECT_TRUE(state.borrow()->drag.is_none());
        move(50, 50);
        end();
    }
    EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()), before);
    EXPECT_EQ(model.history().undo_count(), 0u);
    EXPECT_FALSE(model.any_gesture_open());
}

// Walk 0.5 gives a half width of about 117 px and point walk 0.25 a half height of 22 px, so the
// offsets of 80 and 18 px fall inside node 1's box.
TEST_F(CurveEditing, CursorsFollowHoverAndDrag) {
    set(key(OscParam::SegWalk, 0), 0.5f);
    set(key(OscParam::PointWalk, 1), 0.25f);
    const CurvePoint n1 = node_px(1);
    struct Case {
        CurvePoint at;
        uint8_t cursor;
    };
    const Case cases[] = {
        {n1, fl::CURSOR_POINTING_HAND},
        {{n1.x + 60, n1.y}, fl::CURSOR_RESIZE_HORIZONTAL},
        {{n1.x, n1.y + 15}, fl::CURSOR_RESIZE_VERTICAL},
        // Top-right and bottom-left corners lie on the north-east diagonal.
        {{n1.x + 80, n1.y - 18}, fl::CURSOR_RESIZE_NESW},
        {{n1.x - 80, n1.y + 18}, fl::CURSOR_RESIZE_NESW},
        {{n1.x + 80, n1.y + 18}, fl::CURSOR_RESIZE_NWSE},
        {{n1.x - 80, n1.y - 18}, fl::CURSOR_RESIZE_NWSE},
        {{plot.x + 0.9f * plot.width, plot.y + 5}, fl::CURSOR_ARROW},
        {{plot.x - 5, plot.y + 5}, fl::CURSOR_ARROW},
    };
    for (const Case& c : cases) {
        hover(c.at);
        EXPECT_EQ(binding.cursor(), c.cursor) << c.at.x - n1.x << "," << c.at.y - n1.y;
    }
    // During a drag the cursor follows the drag's hit, not the hover. After the drag ends and the
    // pointer leaves, the hover is cleared and the cursor is the arrow again.
    start(n1);
    hover({plot.x - 5, plot.y + 5});  // the drag's hit wins over the hover
    EXPECT_EQ(binding.cursor(), fl::CURSOR_GRABBING);
    EXPECT_EQ(state.borrow()->drag, CurveHit::point(1));
    end();
    EXPECT_TRUE(state.borrow()->drag.is_none());
    EXPECT_EQ(binding.cursor(), fl::CURSOR_ARROW);
    hover(n1);
    send(ev::HoverLeave{});
    EXPECT_TRUE(state.borrow()->hover.is_none());
    EXPECT_EQ(binding.cursor(), fl::CURSOR_ARROW);
}

// Segment numbers in the text count from 1, while hits count from 0. Points outside the plot give
// no tooltip.
TEST_F(CurveEditing, StatusTexts) {
    set(key(OscParam::SegWalk, 0), 0.5f);
    set(key(OscParam::PointWalk, 1), 0.25f);
    const CurvePoint n1 = node_px(1);
    struct Case {
        CurvePoint at;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {n1, "A point 1   x 0.333   y -0.71"},
        {node_px(0), "A start   x 0.000   y -1.00"},
        {node_px(3), "A end   x 1.000   y +1.00"},
        {{n1.x + 60, n1.y}, "A point 1 walks   weight 0.50   y 0.250"},
        {{node_px(3).x - 2, node_px(3).y + 7}, "A end walk   y 0.000"},
        {{plot.x + 0.9f * plot.width, plot.y + 5},
         "A segment 3   Linear   weight 1.00   click to select"},
        {{plot.x - 5, plot.y + 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        hover(c.at);
        EXPECT_EQ(binding.tooltip(model), c.text);
    }

    // Shape B, segment 2 selected, Sine with weight 0.5.
    state.borrow_mut()->edit_slot = 1;
    set(key(OscParam::SegShape, 2, 1), 2);
    set(key(OscParam::SegWeight, 2, 1), 0.5f);
    state.borrow_mut()->selected = 2;
    hover({plot.x + 0.95f * plot.width, plot.y + 5});
    EXPECT_EQ(binding.tooltip(model),
              "B segment 3   Sine   weight 0.50   click for the next shape");

    // A node past the list is the end, at x 1.
    EXPECT_EQ(curve_status_text(CurveHit::point(7), 0, shown(), std::nullopt),
              "A end   x 1.000   y +1.00");
    EXPECT_EQ(point_label(2, 0), "start");
    EXPECT_EQ(point_label(2, 2), "point 2");
    EXPECT_EQ(point_label(2, 3), "end");
    EXPECT_EQ(point_label(9, 6), "point 6");
    EXPECT_EQ(point_label(9, 7), "end");
}

// The arguments are hit, oscillator, shape, points and closed. An interior point opens its y and
// all of the segment weights. A closed end opens only the start's y. A walk opens its left segment
// walk and its point walk, except that the end's walk uses point walk 7 and has no segment walk.
// An x-only hit on the start opens nothing.
TEST_F(CurveEditing, GestureParamsOfEachHit) {
    using V = std::vector<fl::ParamIndex>;
    EXPECT_EQ(gesture_params(CurveHit::point(1), 0, 0, 2, false),
              (V{key(OscParam::PointY, 1), key(OscParam::SegWeight, 0), key(OscParam::SegWeight, 1),
                 key(OscParam::SegWeight, 2)}));
    EXPECT_EQ(gesture_params(CurveHit::point(3), 1, 1, 2, true),
              (V{key(OscParam::PointY, 0, 1, 1)}));
    EXPECT_EQ(gesture_params(CurveHit::walk(2, true, true, false), 0, 1, 2, false),
              (V{key(OscParam::SegWalk, 1, 1), key(OscParam::PointWalk, 2, 1)}));
    EXPECT_EQ(gesture_params(CurveHit::walk(3, true, true, false), 0, 0, 2, false),
              (V{key(OscParam::PointWalk, 7)}));
    EXPECT_EQ(gesture_params(CurveHit::walk(0, true, false, false), 0, 0, 2, false), V{});
    EXPECT_TRUE(gesture_params(CurveHit::segment(1), 0, 0, 2, false).empty());
    EXPECT_TRUE(gesture_params(CurveHit::none(), 0, 0, 2, false).empty());
}

// A change of Closed or Points during a drag must not strand a gesture: the
// drag writes to and ends exactly the gestures it opened.
TEST_F(CurveEditing, ADragEndsTheGesturesItOpenedWhateverChangedMeanwhile) {
    const fl::ParamIndex start_y = key(OscParam::PointY, 0);
    const fl::ParamIndex end_y = key(OscParam::PointY, 7);
    // The drag on the open end opens only end_y. After the host closes the oscillator, the second
    // move still writes end_y and never touches start_y.
    start(node_px(3));
    move(0, 20);
    set(CLOSED_1, 1);  // the host closes the oscillator mid-drag
    move(0, 20);
    end();
    EXPECT_FALSE(model.any_gesture_open());
    EXPECT_EQ(value(start_y), -1.0f);  // never opened, never written
    EXPECT_LT(value(end_y), 1.0f);
    EXPECT_TRUE(model.undo());
    EXPECT_EQ(value(end_y), 1.0f);

    set(CLOSED_1, 0);
    const fl::ParamIndex y2 = key(OscParam::PointY, 2);
    const float y2_before = value(y2);
    // Node 2's gesture was opened with Points 2, so SegWeight 3 is not in it. It keeps its 1 even
    // after Points goes to 4 and the pointer moves sideways.
    start(node_px(2));
    move(0, -10);
    set(POINTS_1, 1);  // node 2 becomes the end
    move(0, -10);
    set(POINTS_1, 4);
    move(30, -10);
    end();
    EXPECT_FALSE(model.any_gesture_open());
    EXPECT_NE(value(y2), y2_before);
    EXPECT_EQ(value(key(OscParam::SegWeight, 3)), 1.0f);  // not part of the drag
    EXPECT_TRUE(model.undo());
    EXPECT_EQ(value(y2), y2_before);
}

// A model that holds only a single param makes shown_params abort with the message checked here.
TEST(CurveEditorDeathTest, NeedsTheInstrumentsParameters) {
    const fl::ParamSpec few[] = {fl::ParamSpec::continuous("Level", 0, 1, 0).with_id(0)};
    const fl::ParamModel model{few};
    EXPECT_DEATH(shown_params(model, 0), "the curve editor needs the instrument's 238 params");
}

}  // namespace
}  // namespace bw
