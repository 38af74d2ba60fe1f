/*
 * Drives the instrument's editor through the testing::Instrument harness and checks the bindings
 * of its curve-edit, closed, points, seed and readout controls. Each test clicks controls or sends
 * them control events, then reads back the bridge traffic with sent(), which also clears the log.
 * It also reads parameter values, tooltips and the undo history's group count. The fixture zeroes
 * both oscillators' points and closed flags as host values, so each test starts from open
 * oscillators with no interior points and no undo step. Free tests cover next_seed, the division
 * orders of synced knobs and the curve parameter list.
 */
#include <gtest/gtest.h>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax/instrument_bindings.hpp"
#include "editor_test_support.hpp"

namespace bw {
namespace {

using Strings = std::vector<std::string>;

// Parameter indexes the tests address directly; each _1 and _2 pair is the same setting on
// oscillator 1 and oscillator 2.
constexpr fl::ParamIndex SEED_P = 63;
constexpr fl::ParamIndex POINTS_1 = 75;
constexpr fl::ParamIndex POINTS_2 = 162;
constexpr fl::ParamIndex CLOSED_1 = 76;
constexpr fl::ParamIndex CLOSED_2 = 163;

struct InstrumentBindings : ::testing::Test {
    testing::Instrument in;

    // Both oscillators open and without interior points (the table's are not).
    void SetUp() override {
        // host_set adds no undo group, so undo_groups() starts at zero in every test, and sent()
        // then drops whatever the flush logged so each test sees only its own traffic.
        for (fl::ParamIndex p : {POINTS_1, POINTS_2, CLOSED_1, CLOSED_2}) in.host_set(p, 0);
        in.sent();
    }
    // Each user gesture made through set() or a value-changing click adds one group here.
    size_t undo_groups() { return in.editor().model.history().undo_count(); }
};

TEST_F(InstrumentBindings, EditSlotButtonsChooseTheEditedShape) {
    // CurveEditCell is a shared handle, so writes through state are seen by the bindings and the
    // bindings' changes are seen here.
    CurveEditCell state = in.curve_state();
    in.set(POINTS_1, 3);
    state.borrow_mut()->selected = 1;
    // Clears the traffic of set() so the next check sees only the click.
    in.sent();
    // Before any edit slot press the shape buttons edit A.
    in.click(SHAPE_3);
    // A shape click is one begin/value/end triple on the selected segment's shape parameter of the
    // edited slot.
    EXPECT_EQ(in.sent(), (Strings{"b93", "v93=3", "e93"}));  // Osc 1 A Seg 2 Shape

    // Unlike a shape click, choosing the slot changes only the shared state and sends nothing.
    in.click(EDIT_B);
    EXPECT_EQ(state.borrow()->edit_slot, 1);
    EXPECT_EQ(state.borrow()->selected, 1u);  // the selection stays
    EXPECT_TRUE(in.sent().empty());           // no parameter is touched
    in.click(SHAPE_0);
    EXPECT_EQ(in.sent(), (Strings{"b130", "v130=0", "e130"}));  // Osc 1 B Seg 2 Shape
    in.click(EDIT_A);
    EXPECT_EQ(state.borrow()->slot(), 0);
    // Only a click acts.
    in.send(EDIT_B, fl::control_event::Press{});
    EXPECT_EQ(state.borrow()->slot(), 0);
}

TEST_F(InstrumentBindings, ShapeButtonsNeedAValidSelectedSegment) {
    CurveEditCell state = in.curve_state();
    // With no selection the tooltip names the shape and asks for a segment, and a click sends
    // nothing.
    EXPECT_EQ(in.tooltip(SHAPE_2), "Sine: click a segment first");
    in.click(SHAPE_2);
    EXPECT_TRUE(in.sent().empty());

    // Segment 2 of oscillator 2, shape B.
    in.show_osc(1);
    // With two points, selected = 2 is a valid segment; after points drop to 1 below, the same
    // index is out of range.
    in.set(POINTS_2, 2);
    in.click(EDIT_B);
    state.borrow_mut()->selected = 2;
    in.sent();
    EXPECT_EQ(in.tooltip(SHAPE_4), "Selected segment: Smooth");
    // Taken before the click, so the check below proves one click is exactly one undo group.
    const size_t before = undo_groups();
    in.click(SHAPE_4);
    EXPECT_EQ(in.sent(), (Strings{"b218", "v218=4", "e218"}));
    EXPECT_EQ(in.value(218), 4.0f);
    EXPECT_EQ(undo_groups(), before + 1);

    // Fewer points leave the selection beyond the last segment.
    in.set(POINTS_2, 1);
    in.sent();
    EXPECT_EQ(in.tooltip(SHAPE_1), "Linear: click a segment first");
    in.click(SHAPE_1);
    EXPECT_TRUE(in.sent().empty());

    // Showing the other oscillator drops the selection.
    in.set(POINTS_2, 6);
    // Even though six points would make segment 2 valid again, the page change clears selected
    // through follow_page.
    in.show_osc(0);
    EXPECT_FALSE(state.borrow()->selected);
}

TEST_F(InstrumentBindings, ClosedFlipsTheShownOscillator) {
    EXPECT_EQ(in.tooltip(CLOSED), "Osc 1 Closed  Off");
    // CLOSED is a toggle bound to the shown oscillator: this click flips CLOSED_1 from 0 to 1.
    in.click(CLOSED);
    EXPECT_EQ(in.sent(), (Strings{"b76", "v76=1", "e76"}));
    EXPECT_EQ(in.tooltip(CLOSED), "Osc 1 Closed  On");

    in.show_osc(1);
    // Clears the slot traffic of the page change.
    in.sent();
    EXPECT_EQ(in.tooltip(CLOSED), "Osc 2 Closed  Off");
    in.click(CLOSED);
    EXPECT_EQ(in.sent(), (Strings{"b163", "v163=1", "e163"}));
    EXPECT_EQ(in.tooltip(CLOSED), "Osc 2 Closed  On");
    in.click(CLOSED);
    // The second click flips oscillator 2 back to 0, while oscillator 1 keeps the 1 it was given
    // above.
    EXPECT_EQ(in.value(CLOSED_2), 0.0f);
    EXPECT_EQ(in.value(CLOSED_1), 1.0f);
    // Each click is one undo step.
    EXPECT_TRUE(in.editor().undo());
    // Undo reverts only the last click, back to 1.
    EXPECT_EQ(in.value(CLOSED_2), 1.0f);
}

TEST_F(InstrumentBindings, PointsSteppersStopAtTheirLimitsWithoutAnUndoStep) {
    EXPECT_EQ(in.tooltip(POINTS_UP), "Osc 1 Points  0  (add one)");
    EXPECT_EQ(in.tooltip(POINTS_DOWN), "Osc 1 Points  0  (remove one)");
    // At 0 the down stepper does nothing: no traffic and no undo group.
    in.click(POINTS_DOWN);
    EXPECT_TRUE(in.sent().empty());
    EXPECT_EQ(undo_groups(), 0u);

    // Eight clicks stop at 6; only the six that change the value add undo groups.
    for (int i = 0; i < 8; ++i) in.click(POINTS_UP);
    EXPECT_EQ(in.value(POINTS_1), 6.0f);
    EXPECT_EQ(undo_groups(), 6u);
    EXPECT_EQ(in.tooltip(POINTS_UP), "Osc 1 Points  6  (add one)");

    in.show_osc(1);
    in.sent();
    // After the page change the steppers act on POINTS_2, and oscillator 1's count stays 6.
    in.click(POINTS_UP);
    EXPECT_EQ(in.sent(), (Strings{"b162", "v162=1", "e162"}));
    in.click(POINTS_DOWN);
    in.click(POINTS_DOWN);
    EXPECT_EQ(in.value(POINTS_2), 0.0f);
    EXPECT_EQ(in.value(POINTS_1), 6.0f);
    // 6 from oscillator 1 plus two changing clicks (up to 1, then down to 0); the second down
    // click is at the limit and adds nothing.
    EXPECT_EQ(undo_groups(), 8u);
}

TEST_F(InstrumentBindings, ReadoutsFollowTheShownOscillatorAndTakeNoInput) {
    fl::EditorState& e = in.editor();
    in.set(POINTS_1, 2);
    in.set(POINTS_2, 5);
    // The POINTS readout's params() follows the shown oscillator, while SEED stays on SEED_P for
    // either page.
    EXPECT_EQ(e.bindings[POINTS]->params(), (std::vector<fl::ParamIndex>{POINTS_1}));
    EXPECT_EQ(e.bindings[SEED]->params(), (std::vector<fl::ParamIndex>{SEED_P}));
    EXPECT_EQ(in.tooltip(POINTS), "Osc 1 Points  2");
    in.show_osc(1);
    EXPECT_EQ(e.bindings[POINTS]->params(), (std::vector<fl::ParamIndex>{POINTS_2}));
    EXPECT_EQ(e.bindings[SEED]->params(), (std::vector<fl::ParamIndex>{SEED_P}));
    EXPECT_EQ(in.tooltip(POINTS), "Osc 2 Points  5");
    // The seed still shows its default of 1.
    EXPECT_EQ(in.tooltip(SEED), "Seed  1");
    in.sent();
    namespace ev = fl::control_event;
    // Every kind of input on either readout must send nothing.
    for (fl::ControlId c : {SEED, POINTS}) {
        in.send(c, ev::Press{});
        in.click(c);
        in.send(c, ev::DragStart{});
        in.send(c, ev::Drag{{}, 0, -50, 0, 0});
        in.send(c, ev::DragEnd{c, {}});
        in.send(c, ev::Wheel{{}, 0, 3});
    }
    EXPECT_TRUE(in.sent().empty());
}

TEST_F(InstrumentBindings, NewSeedWalksAFixedChain) {
    struct Vector {
        uint32_t from, to;
    };
    // Known pairs of next_seed, including the largest value below 2^24.
    for (const Vector v : {Vector{0, 16573778}, {1, 5264948}, {16777215, 6883600}})
        EXPECT_EQ(next_seed(v.from), v.to) << v.from;

    // Starting from 0 makes the first NEW_SEED click give next_seed(0), taken from the table
    // above.
    in.set(SEED_P, 0);
    in.sent();
    in.click(NEW_SEED);
    EXPECT_EQ(in.sent(), (Strings{"b63", "v63=16573778", "e63"}));
    in.click(NEW_SEED);
    // Each press steps the chain from the current value.
    EXPECT_EQ(in.value(SEED_P), static_cast<float>(next_seed(16573778)));
    // Undo reverts only the last press.
    EXPECT_TRUE(in.editor().undo());
    EXPECT_EQ(in.value(SEED_P), 16573778.0f);
}

TEST(NewSeed, NeverRepeatsAndStaysBelowTwoToThe24) {
    // Steps through seeds below 2^24 in strides of 97. next_seed must move and stay under 2^24,
    // where a float parameter holds every integer exactly.
    for (uint32_t seed = 0; seed < (1u << 24); seed += 97) {
        const uint32_t next = next_seed(seed);
        EXPECT_NE(next, seed);
        EXPECT_LT(next, 1u << 24);
    }
}

TEST(SyncedKnobs, DivisionsRunByRateOrByLength) {
    // Index order of the divisions: 1/1, 1/1., 1/1T, 1/2, 1/2., 1/2T, ... 1/32T.
    const std::vector<uint32_t> slowest_first = {1, 0, 4,  2,  3,  7,  5,  6,  10,
                                                 8, 9, 13, 11, 12, 16, 14, 15, 17};
    const std::vector<uint32_t> shortest_first(slowest_first.rbegin(), slowest_first.rend());
    // The three indexes are the rate knob's parameters, as in the builder test's LFO and delay
    // cases.
    EXPECT_EQ(synced_knob_binding(14, 16, 15)->order, slowest_first);   // LFO 1 Rate, Hz
    EXPECT_EQ(synced_knob_binding(23, 25, 24)->order, slowest_first);   // LFO 2 Rate, Hz
    // Delay time runs by length, so it uses the reversed list.
    EXPECT_EQ(synced_knob_binding(49, 51, 50)->order, shortest_first);  // Delay Time, ms
    const auto lfo = synced_knob_binding(14, 16, 15);
    // division_at maps 0..1 onto order: 0 gives its first entry, 1, and 1 gives its last entry,
    // 17.
    EXPECT_EQ(lfo->division_at(0.0f), 1.0f);   // 1/1.
    EXPECT_EQ(lfo->division_at(1.0f), 17.0f);  // 1/32T
}

TEST(CurveParamList, TheCurveEditorDrivesTheCurveParameters) {
    // The half-open range [0, 238) covers the whole table: two blocks of 74 indexes, 77..150 and
    // 164..237, for 148 in all.
    const std::vector<fl::ParamIndex> all = curve_param_indexes(0, 238);
    ASSERT_EQ(all.size(), 148u);
    std::vector<fl::ParamIndex> expected;
    for (fl::ParamIndex i = 77; i <= 150; ++i) expected.push_back(i);
    for (fl::ParamIndex i = 164; i <= 237; ++i) expected.push_back(i);
    EXPECT_EQ(all, expected);
    // Ranges are clipped: [60, 80) yields only 77..79, and a range past the table yields nothing.
    EXPECT_EQ(curve_param_indexes(60, 80), (std::vector<fl::ParamIndex>{77, 78, 79}));
    EXPECT_TRUE(curve_param_indexes(238, 300).empty());
}

}  // namespace
}  // namespace bw
