#include "frescoline/tooltip.hpp"

#include <gtest/gtest.h>

namespace fl {
namespace {

const TextEngine& engine() {
    return ui_text_engine(TextUser::Widgets);
}

TEST(Tooltip, PlacedBelowOrAboveItsControlAndKept2PxInside) {
    const LineMetrics m = TextEngine::line_metrics(*engine().face(), 11);
    const float h = m.ascent - m.descent + 6;
    const float w = 12 + TextEngine::measure(engine().cache(), *engine().face(), "Cutoff", 11, 1);
    struct Case {
        const char* what;
        Rect control;
        float editor_width, editor_height;
        float x, y;
    } cases[] = {
        {"below", {100, 100, 40, 40}, 1120, 570, 120 - w / 2, 144},
        {"above", {100, 540, 40, 20}, 1120, 570, 120 - w / 2, 536 - h},
        {"pinned at the top", {100, 0, 40, 20}, 1120, 24 + h, 120 - w / 2, 2},
        {"pulled in from the right", {1100, 100, 20, 20}, 1120, 570, 1118 - w, 124},
        {"left edge wins", {0, 100, 20, 20}, w - 1, 570, 2, 124},
    };
    for (const Case& c : cases) {
        const Tooltip t("Cutoff", c.control, c.editor_width, c.editor_height, 1, engine());
        EXPECT_FLOAT_EQ(t.rect().x, c.x) << c.what;
        EXPECT_FLOAT_EQ(t.rect().y, c.y) << c.what;
        EXPECT_FLOAT_EQ(t.rect().width, w) << c.what;
        EXPECT_FLOAT_EQ(t.rect().height, h) << c.what;
        EXPECT_FLOAT_EQ(t.origin_x(), t.rect().x + 6);
        EXPECT_FLOAT_EQ(t.baseline(), t.rect().y + 3 + m.ascent);
    }
    const Tooltip empty("", {100, 100, 40, 40}, 1120, 570, 1, engine());
    EXPECT_FLOAT_EQ(empty.rect().width, 12);
    EXPECT_FALSE(empty.opaque_rect());
}

}  // namespace
}  // namespace fl
