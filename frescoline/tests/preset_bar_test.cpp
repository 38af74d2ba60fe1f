/*
 * Tests what PresetBar shows for an editor state, and the width of its end zones.
 */
#include "frescoline/preset_bar.hpp"

#include <gtest/gtest.h>

#include "editor_fixture.hpp"

namespace fl {
namespace {

TEST(PresetBar, ShowsInitTheNameWithItsAsteriskOrTheNotice) {
    testing::Editor ed;
    PresetBar bar(ui_text_engine(TextUser::Widgets));
    // update reports whether the display changed; the default state already shows Init, so there
    // is nothing new.
    EXPECT_FALSE(bar.update(ed.state));
    EXPECT_EQ(bar.label(), "Init");
    EXPECT_FALSE(bar.shows_asterisk());

    ed.state.preset_name = "Warm Pad";
    ed.state.modified = true;
    EXPECT_TRUE(bar.update(ed.state));
    EXPECT_FALSE(bar.update(ed.state));
    EXPECT_EQ(bar.label(), "Warm Pad");
    EXPECT_TRUE(bar.shows_asterisk());

    ed.state.set_notice("Saved \u201cWarm Pad\u201d");
    // A notice replaces the name and hides the asterisk.
    EXPECT_TRUE(bar.update(ed.state));
    EXPECT_EQ(bar.label(), "Saved \u201cWarm Pad\u201d");
    EXPECT_FALSE(bar.shows_asterisk());

    ed.state.notice.reset();
    EXPECT_TRUE(bar.update(ed.state));
    EXPECT_EQ(bar.label(), "Warm Pad");
}

TEST(PresetBar, EndZonesAreAQuarterOfTheWidthUpTo16Px) {
    const std::pair<float, float> cases[] = {{40, 10}, {63, 15.75f}, {64, 16}, {246, 16}};
    // A quarter of the width capped at 16: 40 gives 10, 63 gives 15.75, and from 64 on it stays
    // 16.
    for (const auto& [width, zone] : cases) EXPECT_FLOAT_EQ(preset_bar_end_zone(width), zone);
}

}  // namespace
}  // namespace fl
