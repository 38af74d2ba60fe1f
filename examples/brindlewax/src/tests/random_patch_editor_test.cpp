// The generator installed in the instrument's editor: the random command applies
// exactly the patch of its seed, and the flavour hook names the flavour it got.
#include <gtest/gtest.h>

#include "editor_test_support.hpp"
#include "frescoline/random_names.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

TEST(RandomPatchInTheEditor, ASeedAppliesItsPatchNameAndLabel) {
    for (uint32_t seed : {0u, 1234u, 0x1FFFFFFu}) {
        testing::Instrument inst;
        fl::EditorState& editor = inst.editor();
        editor.apply_random_seed(seed);
        const fl::RandomPatch patch = testing::patch_for_seed(seed).patch;
        const std::span<const float> applied = editor.model.values();
        EXPECT_EQ(std::vector<float>(applied.begin(), applied.end()), patch.values) << seed;
        EXPECT_EQ(editor.preset_name, patch.name);
        EXPECT_EQ(editor.comment, *patch.label + ", seed " + fl::seed_code(seed));
        EXPECT_EQ(editor.flavour_name, patch.flavour);
    }
}

TEST(RandomPatchInTheEditor, TheFlavourHookNamesTheFlavourEachRandomPresetGets) {
    testing::Instrument inst;
    fl::EditorState& editor = inst.editor();
    editor.rng = 99;
    for (int i = 0; i < 200; ++i) {
        editor.random_preset();
        ASSERT_TRUE(editor.last_flavour.has_value());
        ASSERT_LT(*editor.last_flavour, FLAVOUR_COUNT);
        EXPECT_EQ(editor.flavour_name, std::string(flavour_name(Flavour(*editor.last_flavour))));
    }
}

}  // namespace
}  // namespace bw
