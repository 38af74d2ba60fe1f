/*
 * Checks the static layout returned by editor_layout(): canvas size, control count and kinds, page
 * groups, which controls are paged, group keys of tabs and radios, sprite assets and hit testing.
 * L is bound once to that layout, and every test reads it. control_at is a local hit test that
 * scans controls from last to first, skipping scopes, meters and controls not on their shown page.
 * Its results therefore depend on control order and on the pages vector passed in, which holds one
 * shown page per group.
 */
#include "brindlewax/editor_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace bw {
namespace {

using fl::ControlKind;
using fl::ControlSpec;

// A const reference, so tests read the layout without copying it.
const fl::EditorLayout& L = editor_layout();

// The framework's rule for what lies under a point: last control first,
// scopes and meters never, paged controls only on their shown page.
std::optional<fl::ControlId> control_at(float x, float y, const std::vector<uint16_t>& pages) {
    // Counting down from size lets the unsigned index stop after 0 without wrapping, and makes the
    // later control win where rects overlap.
    for (size_t i = L.controls.size(); i-- > 0;) {
        const ControlSpec& c = L.controls[i];
        if (c.kind == ControlKind::scope || c.kind == ControlKind::meter) continue;
        if (c.paged) {
            // A group missing from pages is treated as showing page 0.
            const uint16_t shown = c.page_group < pages.size() ? pages[c.page_group] : 0;
            if (shown != c.page) continue;
        }
        if (c.rect().contains(x, y)) return c.index;
    }
    return std::nullopt;
}

TEST(EditorLayout, CanvasControlsAndCountsByKind) {
    EXPECT_EQ(L.width, 1120.0f);
    EXPECT_EQ(L.height, 570.0f);
    ASSERT_EQ(L.controls.size(), 115u);
    std::map<ControlKind, int> counts;
    std::set<std::string_view> ids;
    for (size_t i = 0; i < L.controls.size(); ++i) {
        const ControlSpec& c = L.controls[i];
        // Each control's index equals its position, which lookups such as L.controls[EDITOR]
        // depend on.
        EXPECT_EQ(c.index, i);
        ++counts[c.kind];
        // insert returns false for a repeated id, so duplicates fail here.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // Controls must fit within the canvas, though they may touch its edge.
        EXPECT_LE(c.x + c.width, L.width) << c.id;
        EXPECT_LE(c.y + c.height, L.height) << c.id;
    }
    const std::map<ControlKind, int> expected = {
        {ControlKind::knob, 59},  {ControlKind::button, 19}, {ControlKind::fader, 8},
        {ControlKind::radio, 8},  {ControlKind::action, 7},  {ControlKind::tab, 6},
        {ControlKind::canvas, 4}, {ControlKind::meter, 2},   {ControlKind::preset, 1},
        {ControlKind::scope, 1},
    };
    // The counts total 115, which matches the size check above.
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(L.controls[EDITOR].rect(), (fl::Rect{22, 100, 728, 230}));
    EXPECT_EQ(L.controls[OSC_2_MORPH_SPREAD].id, "osc_2_morph_spread");
}

TEST(EditorLayout, PageGroupsAndWhichControlsArePaged) {
    // Group 0 is fx with four pages; group 1 is osc with two.
    ASSERT_EQ(L.page_groups.size(), 2u);
    EXPECT_EQ(L.page_groups[0].name, "fx");
    EXPECT_EQ(L.page_groups[0].pages.size(), 4u);
    EXPECT_EQ(L.page_groups[0].region, (fl::Rect{448, 460, 456, 104}));
    EXPECT_EQ(L.page_groups[1].name, "osc");
    EXPECT_EQ(L.page_groups[1].pages.size(), 2u);
    EXPECT_EQ(L.page_groups[1].region, (fl::Rect{772, 54, 342, 290}));
    for (const auto& group : L.page_groups)
        for (const fl::AssetLayer& page : group.pages) {
            // Each page layer covers the whole canvas.
            EXPECT_EQ(page.width, 1120.0f);
            EXPECT_EQ(page.height, 570.0f);
        }
    EXPECT_EQ(fl::find_page_group(L, "fx"), PAGE_GROUP_FX);
    EXPECT_EQ(fl::find_page_group(L, "osc"), PAGE_GROUP_OSC);

    struct Range {
        fl::ControlId first, last;
        uint16_t group, page;
    };
    const Range pages[] = {
        {DYN_THRESHOLD, DYN_MIX, 0, 0},
        {PHASER_RATE, PHASER_MIX, 0, 1},
        {DELAY_TIME, DELAY_MIX, 0, 2},
        {REVERB_SIZE, REVERB_MIX, 0, 3},
        {OSC_1_OCTAVE, OSC_1_MORPH_SPREAD, 1, 0},
        {OSC_2_OCTAVE, OSC_2_MORPH_SPREAD, 1, 1},
    };
    // Controls before DYN_THRESHOLD must have paged, page_group and page all zero, checked through
    // their sum.
    for (fl::ControlId i = 0; i < DYN_THRESHOLD; ++i) {
        const ControlSpec& c = L.controls[i];
        EXPECT_EQ(c.paged + c.page_group + c.page, 0) << c.id;
    }
    // Paged controls sit in contiguous index ranges, one per page, with first and last both
    // inclusive.
    for (const Range& r : pages)
        for (fl::ControlId i = r.first; i <= r.last; ++i) {
            const ControlSpec& c = L.controls[i];
            EXPECT_EQ(c.paged, 1) << c.id;
            EXPECT_EQ(c.page_group, r.group) << c.id;
            EXPECT_EQ(c.page, r.page) << c.id;
            // Every paged control lies inside its group's region.
            const fl::Rect region = L.page_groups[r.group].region;
            // Checks the top-left pixel and the last pixel of the bottom-right corner, because
            // contains excludes the far edges.
            EXPECT_TRUE(region.contains(c.x, c.y) &&
                        region.contains(c.x + c.width - 1, c.y + c.height - 1))
                << c.id;
        }
}

TEST(EditorLayout, TabsAndRadiosCarryTheirGroups) {
    struct Case {
        fl::ControlId control;
        std::string key;
        std::string_view group;
        uint16_t position;
    };
    const Case cases[] = {
        {AMP_SHAPE_0, "radio.amp_shape.0", "amp_shape", 0},
        {AMP_SHAPE_1, "radio.amp_shape.1", "amp_shape", 1},
        {VELOCITY_CURVE_1, "radio.velocity_curve.1", "velocity_curve", 1},
        {MOD_ENV_SHAPE_0, "radio.mod_env_shape.0", "mod_env_shape", 0},
        {MODE_1, "radio.mode.1", "mode", 1},
        {OSC_TAB_1, "tab.osc_1", "osc", 1},
        {FX_3, "tab.fx_3", "fx", 3},
        {OSC_1_MORPH, "knob.osc_1_morph", {}, 0},
        {EDITOR, "canvas.editor", {}, 0},
        {LIMITER, "button.limiter", {}, 0},
    };
    for (const Case& c : cases) {
        const ControlSpec& spec = L.controls[c.control];
        EXPECT_EQ(spec.key(), c.key);
        // Cases outside any group use a value-initialised group, recognised by its null data().
        EXPECT_EQ(spec.group_name().has_value(), c.group.data() != nullptr) << c.key;
        if (c.group.data()) {
            EXPECT_EQ(*spec.group_name(), c.group);
        }
        EXPECT_EQ(spec.position, c.position) << c.key;
    }
    // Every tab names an existing page of its group.
    for (const ControlSpec& c : L.controls) {
        if (c.kind != ControlKind::tab) continue;
        const auto group = fl::find_page_group(L, *c.group_name());
        ASSERT_TRUE(group) << c.id;
        // A tab's position must be a valid page index in its group.
        EXPECT_LT(c.position, L.page_groups[*group].pages.size()) << c.id;
    }
}

TEST(EditorLayout, SpritesMatchTheControlsThatUseThem) {
    const auto& sprites = sprite_descs();
    std::set<std::string_view> names;
    for (const fl::AssetDesc* s : sprites) {
        names.insert(s->name);
        // Every sprite sweeps 270 degrees, and only knob_ sprites have a 360-degree rotation
        // period.
        EXPECT_EQ(s->sweep_degrees, 270.0f) << s->name;
        const bool knob = s->name.starts_with("knob_");
        EXPECT_EQ(s->rotation_period_degrees, knob ? 360.0f : 0.0f) << s->name;
        // Faders have three layers; all other sprites have two.
        EXPECT_EQ(s->layers.size(), s->name.starts_with("fader_") ? 3u : 2u) << s->name;
        for (const fl::AssetLayer& layer : s->layers) EXPECT_EQ(layer.source_kind, 0u);
    }
    EXPECT_EQ(names.size(), 14u);
    // Only a three-layer sprite has layers[2], so sprites[3] must be a fader.
    EXPECT_EQ(sprites[3]->layers[2].height, 10.8f);  // the fader cap

    std::map<std::string_view, int> users;
    for (const ControlSpec& c : L.controls) {
        // Only controls other than knobs may lack an asset.
        if (!c.asset) {
            EXPECT_NE(c.kind, ControlKind::knob) << c.id;
            continue;
        }
        ++users[c.asset->name];
        EXPECT_TRUE(names.count(c.asset->name)) << c.id;
        // The first layer gives the control's size.
        EXPECT_EQ(c.asset->layers[0].width, c.width) << c.id;
        EXPECT_EQ(c.asset->layers[0].height, c.height) << c.id;
    }
    const std::map<std::string_view, int> expected = {
        {"knob_24", 20},  {"knob_32", 37},  {"knob_52", 2},   {"fader_18x62", 8}, {"key_30x15", 2},
        {"key_44x17", 4}, {"key_50x17", 2}, {"key_52x17", 1}, {"key_54x19", 4},   {"key_56x17", 4},
        {"key_62x17", 2}, {"key_64x15", 3}, {"key_68x22", 2}, {"key_98x17", 1},
    };
    // The knob sprites' users sum to 59, which is every knob, as required by the asset check
    // above.
    EXPECT_EQ(users, expected);
}

TEST(EditorLayout, HitTestFindsOnlyTheShownPage) {
    struct Case {
        float x, y;
        uint16_t fx_page;
        std::optional<fl::ControlId> hit;
    };
    const Case cases[] = {
        {526, 487, 0, DYN_THRESHOLD},
        {526, 487, 1, PHASER_RATE},
        {526, 487, 2, DELAY_TIME},
        {526, 487, 3, REVERB_SIZE},
        {549.9f, 510.9f, 3, REVERB_SIZE},  // the last pixel of the shared rect
        {550, 510.9f, 3, std::nullopt},    // half-open on the right
        {718, 527, 0, DYN_MAKEUP},
        {718, 527, 1, std::nullopt},  // no control there on the phaser page
        {764, 531, 2, DELAY_PING_PONG},
        {764, 531, 0, std::nullopt},
        {838, 484, 1, PHASER_ON},
        {460, 470, 2, FX_0},           // tabs sit in the region but are not paged
        {930, 380, 0, std::nullopt},   // the scope takes no input
        {1050, 470, 0, std::nullopt},  // nor does the output meter
        {700, 20, 3, SAVE_AS},
    };
    // Only the fx page varies between cases; the osc group stays on page 0.
    for (const Case& c : cases) {
        EXPECT_EQ(control_at(c.x, c.y, {c.fx_page, 0}), c.hit)
            << c.x << "," << c.y << " on fx page " << c.fx_page;
    }
    // The same point hits oscillator 1's or oscillator 2's octave knob, depending on the osc page.
    EXPECT_EQ(control_at(800, 110, {0, 0}), OSC_1_OCTAVE);
    EXPECT_EQ(control_at(800, 110, {0, 1}), OSC_2_OCTAVE);
}

}  // namespace
}  // namespace bw
