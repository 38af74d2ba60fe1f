/*
 * Checks how WidgetResponse::merge combines two responses and how boxed_opaque_rect insets a
 * rectangle. A do-nothing Blank widget supplies the widgets carried by open and replace responses.
 * make builds one response of each kind for the table.
 */
#include <gtest/gtest.h>

#include "frescoline/widget.hpp"

namespace fl {
namespace {

using K = WidgetResponse::Kind;

class Blank final : public Widget {
public:
    Rect rect() const override { return {}; }
    void paint(Pixmap&, const Transform&) const override {}
    uint8_t cursor(float, float) const override { return CURSOR_ARROW; }
    WidgetResponse event(const InputEvent&, EditorState&) override { return {}; }
};

WidgetResponse make(K kind) {
    switch (kind) {
        case K::nothing:
            return WidgetResponse::nothing();
        case K::redraw:
            return WidgetResponse::redraw();
        case K::damage:
            return WidgetResponse::damage({Rect{1, 2, 3, 4}});
        case K::close:
            return WidgetResponse::close();
        case K::open:
            return WidgetResponse::open(std::make_unique<Blank>());
        case K::replace:
            return WidgetResponse::replace(std::make_unique<Blank>());
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

TEST(WidgetResponse, MergeTable) {
    struct Case {
        K a, b, want;
    };
    // The table's ranking: close beats anything it meets, the first of open and replace wins,
    // replace beats redraw, redraw beats damage in either order, and damage beats nothing.
    const Case cases[] = {
        {K::nothing, K::close, K::close},     {K::close, K::open, K::close},
        {K::open, K::replace, K::open},       {K::redraw, K::damage, K::redraw},
        {K::damage, K::redraw, K::redraw},    {K::damage, K::nothing, K::damage},
        {K::nothing, K::nothing, K::nothing}, {K::redraw, K::replace, K::replace},
        {K::redraw, K::redraw, K::redraw},
    };
    for (const Case& c : cases) {
        const WidgetResponse r = WidgetResponse::merge(make(c.a), make(c.b));
        EXPECT_EQ(r.kind, c.want) << int(c.a) << " + " << int(c.b);
        // Only open and replace results carry a widget.
        EXPECT_EQ(r.widget != nullptr, c.want == K::open || c.want == K::replace);
    }
    // The stack change that wins keeps its own widget.
    auto first = std::make_unique<Blank>();
    // The raw pointer is taken before the move so the test can check which widget survived.
    const Widget* kept = first.get();
    const WidgetResponse r =
        WidgetResponse::merge(WidgetResponse::open(std::move(first)), make(K::replace));
    EXPECT_EQ(r.widget.get(), kept);
}

TEST(WidgetResponse, DamageListsJoinInOrder) {
    const WidgetResponse r = WidgetResponse::merge(WidgetResponse::damage({Rect{0, 0, 1, 1}}),
                                                   WidgetResponse::damage({Rect{5, 5, 2, 2}}));
    ASSERT_EQ(r.kind, K::damage);
    // Damage lists join end to end, with the first response's rects first.
    EXPECT_EQ(r.rects, (std::vector<Rect>{{0, 0, 1, 1}, {5, 5, 2, 2}}));
}

TEST(WidgetResponse, OpaqueRectOfBoxedWidgets) {
    // Each side loses 3: 10+3 = 13 and 100-6 = 94. A side of 6 leaves nothing, and a side of 7
    // leaves a 1-by-1 rect.
    EXPECT_EQ(boxed_opaque_rect({10, 20, 100, 50}), (Rect{13, 23, 94, 44}));
    EXPECT_EQ(boxed_opaque_rect({0, 0, 6, 20}), std::nullopt);
    EXPECT_EQ(boxed_opaque_rect({0, 0, 20, 6}), std::nullopt);
    EXPECT_EQ(boxed_opaque_rect({0, 0, 7, 7}), (Rect{3, 3, 1, 1}));
}

}  // namespace
}  // namespace fl
