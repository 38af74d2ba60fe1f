/*
 * Checks the editor state that build_instrument_editor produces: its identity, the shared layout
 * and parameter table, the binding count, starting pages and defaults, the random-patch hooks, and
 * the curve edit state its bindings share. Each test builds a fresh Instrument, whose recording
 * port logs the traffic of the build itself. The random patch test recomputes the expected patch
 * from the same seed with splitmix64 and random_patch. It therefore fails if apply_random_seed
 * seeds or generates any other way.
 */
#include <gtest/gtest.h>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/instrument_bindings.hpp"
#include "brindlewax/random_patch.hpp"
#include "editor_test_support.hpp"

namespace bw {
namespace {

using testing::Instrument;

TEST(EditorBuilder, BuildsTheInstrumentsEditorState) {
    Instrument in;
    fl::EditorState& e = in.editor();
    // The only traffic of the build: page 0 of each page group.
    EXPECT_EQ(in.sent(), (std::vector<std::string>{"slot0=0", "slot1=0"}));
    ASSERT_TRUE(e.identity);
    EXPECT_EQ(e.identity->product, "Brindlewax");
    EXPECT_EQ(e.identity->version, "0.1.7");
    // Pointer comparisons: the editor uses the same layout object and the same table storage as
    // the instrument's accessors.
    EXPECT_EQ(&e.layout(), &editor_layout());
    EXPECT_EQ(e.params().data(), param_table().data());
    EXPECT_EQ(e.params().size(), 238u);
    // One binding per layout control; the layout test also counts 115 controls.
    EXPECT_EQ(e.bindings.size(), 115u);
    EXPECT_EQ(e.pages, (std::vector<uint16_t>{0, 0}));
    // Parameter 63 is the seed, whose default is 1.
    EXPECT_EQ(e.model.values()[63], 1.0f);  // defaults
}

TEST(EditorBuilder, RandomPatchesComeFromTheInstrumentsGenerator) {
    Instrument in;
    fl::EditorState& e = in.editor();
    ASSERT_TRUE(e.flavour_hook);
    ASSERT_TRUE(e.patch_generator);
    // One seed is wider than 24 bits, so the hook must agree with flavour_of_seed beyond the range
    // of next_seed.
    for (uint32_t seed : {0u, 1u, 77u, 0x1FFFFFFu})
        EXPECT_EQ(e.flavour_hook(seed), static_cast<uint64_t>(flavour_of_seed(seed)));

    const uint32_t seed = 1234;
    e.apply_random_seed(seed);
    // Repeats the generator's steps: splitmix64 of the seed as state, an empty second argument and
    // the table's defaults.
    uint64_t state = fl::splitmix64(seed);
    const fl::RandomPatch patch = random_patch(state, {}, fl::param_defaults(e.params()));
    EXPECT_EQ(std::vector<float>(e.model.values().begin(), e.model.values().end()), patch.values);
    // Flavour and preset names derive from the same seed as the values.
    EXPECT_EQ(e.flavour_name, std::string(flavour_name(flavour_of_seed(seed))));
    EXPECT_EQ(e.preset_name, patch.name);
}

TEST(EditorBuilder, CurveEditStateStartsAsSlotAAndIsSharedByItsBindings) {
    Instrument in;
    const CurveEditCell state = in.curve_state();
    {
        auto s = state.borrow();
        EXPECT_FALSE(s->selected);
        EXPECT_TRUE(s->hover.is_none());
        EXPECT_TRUE(s->drag.is_none());
        EXPECT_EQ(s->page, 0u);
        // edit_slot starts at 2, yet slot() reads 0, so that starting value edits A.
        EXPECT_EQ(s->edit_slot, 2);
        EXPECT_EQ(s->slot(), 0);
    }
    // The bindings of controls 5 and 9-20 and the display factories of 5, 9,
    // 10, 12, 14-21 hold it; the builder kept none (plus the one above).
    EXPECT_EQ(state.use_count(), 13 + 12 + 1);
    EXPECT_EQ(in.tooltip(EDIT_A), "Edit curve A");
    EXPECT_EQ(in.tooltip(EDIT_B), "Edit curve B");
}

TEST(EditorBuilder, InstancesHaveTheirOwnCurveEditState) {
    Instrument one;
    Instrument two;
    // Each build has its own cell, so the slot and selection set on one never show in the other.
    EXPECT_FALSE(one.curve_state().same_as(two.curve_state()));
    one.click(EDIT_B);
    one.curve_state().borrow_mut()->selected = 1;
    EXPECT_EQ(one.curve_state().borrow()->slot(), 1);
    EXPECT_EQ(two.curve_state().borrow()->slot(), 0);
    EXPECT_FALSE(two.curve_state().borrow()->selected);
}

TEST(EditorBuilder, EveryControlIsBoundToItsOwnParameters) {
    Instrument in;
    fl::EditorState& e = in.editor();
    struct Case {
        fl::ControlId control;
        std::vector<fl::ParamIndex> params;
    };
    // Synced knobs report three parameters, CLOSED and POINTS_UP report both oscillators', and the
    // SEED and POINTS readouts report only the shown oscillator's. Tabs, the scope and NEW_SEED
    // report none.
    const Case cases[] = {
        {AMP_ATTACK, {0}},
        {AMP_SHAPE_1, {4}},
        {MOD_ENV_PITCH, {12}},
        {LFO_1_RATE, {14, 16, 15}},
        {LFO_2_RATE, {23, 25, 24}},
        {DELAY_TIME, {49, 51, 50}},
        {LFO_1_FREE, {19}},
        {WIDTH, {26}},
        {FX_0, {34}},
        {FX_3, {56}},
        {OSC_TAB_0, {}},
        {HP_CUTOFF, {33}},
        {DYN_DRIVE, {40}},
        {DELAY_COLOUR, {55}},
        {REVERB_MIX, {60}},
        {OSC_1_OCTAVE, {71}},
        {OSC_1_LEVEL, {64}},
        {OSC_1_WALK_RATE, {65}},
        {OSC_2_OCTAVE, {158}},
        {OSC_2_MORPH, {153}},
        {OSC_2_MORPH_SPREAD, {157}},
        {SEED, {63}},
        {POINTS, {75}},
        {CLOSED, {76, 163}},
        {POINTS_UP, {75, 162}},
        {SCOPE, {}},
        {NEW_SEED, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.bindings[c.control]->params(), c.params) << e.layout().controls[c.control].id;
    // The curve canvas drives all 148 parameters that curve_param_indexes lists.
    EXPECT_EQ(e.bindings[EDITOR]->params().size(), 148u);
    EXPECT_EQ(in.tooltip(RANDOM), "Random: a new sound from one of nine flavours");
    EXPECT_EQ(in.tooltip(NEW_SEED), "A new seed: the walks' and lanes' randomness");
}

}  // namespace
}  // namespace bw
