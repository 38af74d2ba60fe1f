/*
 * Checks where a tooltip box lands around its control inside the editor, and how its outline is
 * painted. The first test takes the box size from the text engine's metrics and checks placement
 * against a table. The second paints the box at three scales and probes the pixels across its left
 * edge.
 */
#include "frescoline/tooltip.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "frescoline-core/palette.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {
namespace {

const TextEngine& engine() {
    return ui_text_engine(TextUser::Widgets);
}

TEST(Tooltip, PlacedBelowOrAboveItsControlAndKept2PxInside) {
    const LineMetrics m = TextEngine::line_metrics(*engine().face(), 11);
    // Height is the ascent minus the descent plus 6, and the baseline check below puts 3 of those
    // 6 above the text.
    const float h = m.ascent - m.descent + 6;
    // Width is the text width plus 12, with 6 on each side, as origin_x shows.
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
    // Boxes centre on the control and sit 4 below it (100+40+4 = 144) or 4 above it; when neither
    // fits, the box is pinned 2 inside the editor, and with a width under w the left clamp at 2
    // wins.
    for (const Case& c : cases) {
        const Tooltip t("Cutoff", c.control, c.editor_width, c.editor_height, 1, engine());
        EXPECT_FLOAT_EQ(t.rect().x, c.x) << c.what;
        EXPECT_FLOAT_EQ(t.rect().y, c.y) << c.what;
        EXPECT_FLOAT_EQ(t.rect().width, w) << c.what;
        EXPECT_FLOAT_EQ(t.rect().height, h) << c.what;
        EXPECT_FLOAT_EQ(t.origin_x(), t.rect().x + 6);
        EXPECT_FLOAT_EQ(t.baseline(), t.rect().y + 3 + m.ascent);
    }
    // Empty text still gets the 12 of padding, and the test expects no opaque rect.
    const Tooltip empty("", {100, 100, 40, 40}, 1120, 570, 1, engine());
    EXPECT_FLOAT_EQ(empty.rect().width, 12);
    EXPECT_FALSE(empty.opaque_rect());
}

TEST(Tooltip, ItsOutlineIsOneWholeDevicePixelInsideTheBox) {
    std::optional<uint8_t> outline_alpha;
    for (const float s : {1.0f, 1.5f, 2.0f}) {
        // Pinned to the left edge, the box starts at x = 2 on a whole device pixel.
        Tooltip t("Cutoff", {0, 100, 20, 20}, 1120, 570, s, engine());
        auto frame = *OwnedPixmap::create(200, 300);
        Pixmap view = frame.view();
        t.paint(view, Transform::from_scale(s));
        const auto y = static_cast<uint32_t>((t.rect().y + t.rect().height / 2) * s);
        // The left edge at 2 logical px falls on device column 2, 3 or 4.
        const uint32_t edge = static_cast<uint32_t>(2 * s);
        EXPECT_EQ(view.pixel(edge - 1, y)[3], 0) << s;
        const uint8_t* outline = view.pixel(edge, y);
        const uint8_t* inside = view.pixel(edge + 1, y);
        const Rgba8 bg = current_palette().background;
        // The same edge pixel at every scale: nothing spills into the next one.
        if (!outline_alpha) outline_alpha = outline[3];
        EXPECT_EQ(outline[3], *outline_alpha) << s;
        EXPECT_GT(outline[0], bg.r) << s;
        EXPECT_EQ(inside[0], bg.r) << s;
        EXPECT_EQ(inside[3], 255) << s;
    }
}

}  // namespace
}  // namespace fl
