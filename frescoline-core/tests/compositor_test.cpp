/*
 * Tests the compositor's damage bookkeeping and layering against fake faceplates, painters and
 * overlays. Most tests build a compositor from the shared `Scene` layout, often through `Drawn`,
 * which has already rendered the initial whole-frame damage. Each test then damages the compositor
 * with `add_damage`, `invalidate_control`, `select_page`, overlays, status text or scale. It
 * checks the damage list, the rectangles `render` returns, frame pixels, and how often painters
 * and overlays ran. `render` consumes the damage, while `prepare_frame` may reshape it by merging
 * boxes under overlays or damaging pages whose asset arrived. The death tests check that misuse of
 * the compositor's preconditions stops the program.
 */
#include "frescoline-core/compositor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "compositor_fakes.hpp"

namespace fl {
namespace {

using testing::at;
using testing::FakeFaceplate;
using testing::FakeOverlay;
using testing::FakePainter;
using testing::OverlaySpec;
using testing::PageArt;
using testing::PaintLog;
using testing::pattern_pixel;
using testing::Px;
using testing::SolidPainter;

// Layout size in layout units; at scale 1 this is also the frame size in pixels.
constexpr float W = 1120;
constexpr float H = 570;
// Index of the layout's only page group, named "fx".
constexpr uint16_t FX = 0;

// Two loose controls (one overlapping the other), a pair sharing one place
// on pages 0 and 1 of "fx", and a pair whose page group does not exist.
struct Scene {
    PageArt art{4, W, H};
    // The fx region spans x 600 to 1000 and y 300 to 500, so controls 2 and 3 at (620, 320) lie
    // inside it.
    std::array<PageGroupSpec, 1> groups{{{"fx", art.layers, {600, 300, 400, 200}}}};
    std::array<ControlSpec, 6> controls{};
    EditorLayout layout;

    Scene() {
        const auto spec = [](float x, float y, float w, float h, uint16_t i) {
            ControlSpec c;
            c.x = x, c.y = y, c.width = w, c.height = h, c.index = i;
            return c;
        };
        controls[0] = spec(100.5f, 100.25f, 32, 32, 0);
        controls[1] = spec(120, 110, 40, 30, 1);
        controls[2] = spec(620, 320, 40, 40, 2);
        controls[3] = spec(620, 320, 40, 40, 3);
        controls[4] = spec(300, 400, 30, 20, 4);
        controls[5] = spec(340, 400, 30, 20, 5);
        // Controls 2 to 5 are paged: page = (i - 2) % 2 gives pages 0, 1, 0, 1. Group 7 for
        // controls 4 and 5 names no existing group.
        for (uint16_t i = 2; i < 6; ++i) {
            controls[i].paged = 1;
            controls[i].page = (i - 2) % 2;
            controls[i].page_group = i < 4 ? FX : 7;
        }
        layout = {controls, groups, W, H};
    }

    // One non-hover-sensitive FakePainter per control, as the compositor requires. All of them
    // share the optional log, so a test can count paint calls across controls.
    std::vector<std::unique_ptr<ControlWidget>> painters(std::shared_ptr<PaintLog> log = {}) {
        std::vector<std::unique_ptr<ControlWidget>> out;
        for (size_t i = 0; i < controls.size(); ++i)
            out.push_back(std::make_unique<FakePainter>(false, log));
        return out;
    }
};

// Built once and shared by every test, so all compositors here see the same layout.
Scene& scene() {
    static Scene s;
    return s;
}

// A compositor whose first whole-frame damage is already drawn.
struct Drawn {
    Compositor comp;
    FakeFaceplate plate{W, H};
    std::vector<ControlState> states = std::vector<ControlState>(6);
    OwnedPixmap frame;

    // The frame starts as a 1x1 placeholder because its real size depends on the scale. It is
    // replaced once `set_scale` has run, and the first render then leaves the damage list empty.
    explicit Drawn(float scale = 1, std::shared_ptr<PaintLog> log = {})
        : comp(scene().layout, scene().painters(log)), frame(*OwnedPixmap::create(1, 1)) {
        comp.set_scale(scale);
        frame = *OwnedPixmap::create(comp.frame_size().width, comp.frame_size().height);
        render();
    }
    // The returned rectangles are copied into a vector so tests can compare and keep them.
    std::vector<PixelRect> render() {
        Pixmap view = frame.view();
        const auto drawn = comp.render(view, plate, states);
        return {drawn.begin(), drawn.end()};
    }
    std::vector<PixelRect> damage() const { return {comp.damage().begin(), comp.damage().end()}; }
};

// A fresh compositor owes exactly one whole-frame rectangle, and rendering it empties the damage
// list.
TEST(CompositorTest, NewCompositorDrawsTheWholeFrameOnce) {
    Compositor comp(scene().layout, scene().painters());
    EXPECT_EQ(comp.frame_size(), (FrameSize{1120, 570}));
    EXPECT_EQ(comp.scale(), 1.0f);
    ASSERT_EQ(comp.damage().size(), 1u);
    EXPECT_EQ(comp.damage()[0], (PixelRect{0, 0, 1120, 570}));

    FakeFaceplate plate(W, H);
    std::vector<ControlState> states(6);
    OwnedPixmap frame = *OwnedPixmap::create(1120, 570);
    Pixmap view = frame.view();
    const auto first = comp.render(view, plate, states);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (PixelRect{0, 0, 1120, 570}));
    EXPECT_TRUE(comp.damage().empty());
    EXPECT_EQ(at(view, 5, 5), pattern_pixel(5, 5, 1));

    // Nothing damaged: nothing drawn, not even a pixel.
    fill(view, rgba_bytes(9, 9, 9, 255));
    // With no damage, render returns nothing and leaves even the grey fill written above
    // untouched.
    EXPECT_TRUE(comp.render(view, plate, states).empty());
    EXPECT_EQ(at(view, 5, 5), (Px{9, 9, 9, 255}));
}

// The frame size rounds each scaled side up, e.g. 570 * 1.25 = 712.5 gives 713 and 570 * 0.75 =
// 427.5 gives 428, with at least one pixel per side. A scale change replaces any pending damage,
// here the 3x3 rectangle, with the whole new frame.
TEST(CompositorTest, ScaleSizesTheFrameAndDamagesAll) {
    struct Case {
        float scale;
        FrameSize want;
    };
    for (const Case& c :
         {Case{2.0f, {2240, 1140}}, Case{1.25f, {1400, 713}}, Case{0.75f, {840, 428}},
          Case{1.5f, {1680, 855}}, Case{0.0001f, {1, 1}}, Case{1.0f, {1120, 570}}}) {
        Drawn d;
        d.comp.add_damage({3, 3, 3, 3});
        d.comp.set_scale(c.scale);
        EXPECT_EQ(d.comp.frame_size(), c.want) << c.scale;
        EXPECT_EQ(d.damage(),
                  (std::vector<PixelRect>{{0, 0, int32_t(c.want.width), int32_t(c.want.height)}}))
            << c.scale;
    }
}

// A page group's region that has no pixels on the frame shows the faceplate there: at a
// scale that shrinks every region to nothing, and for a region of no width or height.
TEST(CompositorTest, RegionOfNoPixelsShowsTheFaceplate) {
    // Scales that shrink the layout to nothing still give a 1x1 frame, and its first render leaves
    // no damage behind.
    for (float scale : {0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f}) {
        Drawn d(scale);
        EXPECT_EQ(d.comp.frame_size(), (FrameSize{1, 1})) << scale;
        EXPECT_TRUE(d.comp.damage().empty()) << scale;
    }
    // Regions with zero width, height or both: the first render still draws the whole frame as one
    // rectangle, and the region's corner shows the faceplate, not the page.
    for (const Rect region : {Rect{600, 300, 0, 200}, Rect{600, 300, 400, 0}, Rect{0, 0, 0, 0}}) {
        const std::array<PageGroupSpec, 1> groups{{{"fx", scene().art.layers, region}}};
        const EditorLayout layout{scene().controls, groups, W, H};
        Compositor comp(layout, scene().painters());
        FakeFaceplate plate(W, H);
        std::vector<ControlState> states(6);
        OwnedPixmap frame = *OwnedPixmap::create(1120, 570);
        Pixmap view = frame.view();
        ASSERT_EQ(comp.render(view, plate, states).size(), 1u);
        EXPECT_EQ(at(view, 600, 300), pattern_pixel(600, 300, 1)) << region.width;
    }
}

// The damage list clips each rectangle to the frame and drops it if empty or already covered. A
// new rectangle removes the existing ones it contains, while overlapping rectangles are both kept.
// For example, {1100, 0, 100, 10} clips to {1100, 0, 20, 10}, and the second rectangle then equals
// it and is dropped.
TEST(CompositorTest, DamageListKeepsNoRectangleInsideAnother) {
    struct Case {
        const char* what;
        std::vector<PixelRect> added;
        std::vector<PixelRect> want;
    };
    const std::vector<Case> cases = {
        {"inside an existing one", {{10, 10, 100, 100}, {20, 20, 10, 10}}, {{10, 10, 100, 100}}},
        {"the same twice", {{10, 10, 5, 5}, {10, 10, 5, 5}}, {{10, 10, 5, 5}}},
        {"containing existing ones",
         {{20, 20, 10, 10}, {0, 0, 10, 10}, {50, 50, 5, 5}, {10, 10, 100, 100}},
         {{0, 0, 10, 10}, {10, 10, 100, 100}}},
        {"overlapping, neither inside",
         {{0, 0, 20, 20}, {10, 10, 20, 20}},
         {{0, 0, 20, 20}, {10, 10, 20, 20}}},
        {"outside the frame", {{1120, 0, 10, 10}, {0, -10, 10, 10}}, {}},
        {"empty", {{10, 10, 0, 10}, {10, 10, 10, 0}}, {}},
        {"half outside",
         {{1110, 560, 40, 40}, {-5, -5, 10, 10}},
         {{1110, 560, 10, 10}, {0, 0, 5, 5}}},
        {"clipped, then inside", {{1100, 0, 100, 10}, {1100, 0, 20, 10}}, {{1100, 0, 20, 10}}},
    };
    for (const Case& c : cases) {
        Drawn d;
        for (const PixelRect& r : c.added) d.comp.add_damage(r);
        EXPECT_EQ(d.damage(), c.want) << c.what;
    }
}

// With an overlay at {100, 100, 200, 100}, `prepare_frame` merges the damage touching it into one
// bounding box. a spans x 90..110 and y 90..110, and b spans x 250..350 and y 150..160, so their
// box is {90, 90, 260, 70}. far stays separate, and a lone rectangle under the overlay stays as it
// was.
TEST(CompositorTest, DamageUnderAnOverlayMergesIntoOneBox) {
    const PixelRect a{90, 90, 20, 20}, far{400, 400, 10, 10}, b{250, 150, 100, 10};
    struct Case {
        const char* what;
        bool overlay;
        std::vector<PixelRect> added;
        std::vector<PixelRect> want;
    };
    const std::vector<Case> cases = {
        {"two of three under it", true, {a, far, b}, {far, {90, 90, 260, 70}}},
        {"one under it", true, {a, far}, {a, far}},
        {"no overlay", false, {a, far, b}, {a, far, b}},
    };
    for (const Case& c : cases) {
        Drawn d;
        if (c.overlay) {
            d.comp.push_overlay(
                std::make_unique<FakeOverlay>(OverlaySpec{{100, 100, 200, 100}, std::nullopt}));
            // Rendering consumes the damage from pushing the overlay, so only the added rectangles
            // remain.
            d.render();
        }
        for (const PixelRect& r : c.added) d.comp.add_damage(r);
        d.comp.prepare_frame();
        EXPECT_EQ(d.damage(), c.want) << c.what;
    }
}

// Because the two rectangles merge into one box, the overlay is painted once rather than once per
// rectangle.
TEST(CompositorTest, MergedBoxPaintsTheOverlayOnce) {
    Drawn d;
    int paints = 0;
    d.comp.push_overlay(
        std::make_unique<FakeOverlay>(OverlaySpec{{100, 100, 200, 100}, std::nullopt}, &paints));
    d.render();
    paints = 0;
    d.comp.add_damage({90, 90, 20, 20});
    d.comp.add_damage({250, 150, 100, 10});
    EXPECT_EQ(d.render(), (std::vector<PixelRect>{{90, 90, 260, 70}}));
    EXPECT_EQ(paints, 1);
}

// Control 0 is widened by one pixel of reach to (99, 99, 35, 35). Invalidating it adds no damage
// only when an opaque part covers all of that, whether the overlay is pushed or set as the hover
// overlay. Missing column 99 by one pixel, having no opaque part, or having only a thin strip all
// leave the control damaged.
TEST(CompositorTest, ControlHiddenByAnOpaqueOverlayAddsNoDamage) {
    // Control 0 snaps to (100, 100, 33, 33).
    struct Case {
        const char* what;
        OverlaySpec overlay;
        bool as_hover;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"inside the ring", {{0, 0, 500, 500}, Rect{99, 99, 35, 35}}, false, false},
        {"as the hover overlay", {{0, 0, 500, 500}, Rect{99, 99, 35, 35}}, true, false},
        {"on the outer ring", {{0, 0, 500, 500}, Rect{100, 99, 34, 35}}, false, true},
        {"no opaque part", {{0, 0, 500, 500}, std::nullopt}, false, true},
        {"opaque part too thin", {{0, 0, 500, 500}, Rect{0, 0, 500, 2}}, false, true},
    };
    for (const Case& c : cases) {
        Drawn d;
        auto overlay = std::make_unique<FakeOverlay>(c.overlay);
        if (c.as_hover)
            d.comp.set_hover_overlay(std::move(overlay));
        else
            d.comp.push_overlay(std::move(overlay));
        d.render();
        d.comp.invalidate_control(0);
        EXPECT_EQ(d.damage().size(), c.damaged ? 1u : 0u) << c.what;
    }
}

// `control_needs_paint` depends on both the shown page and the current damage. After `damage_all`,
// controls 2 and 4 (page 0) need paint and 3 and 5 do not, so 4 paint calls happen.
TEST(CompositorTest, PagedControlsFollowTheirGroupsPage) {
    auto log = std::make_shared<PaintLog>();
    Drawn d(1, log);
    d.comp.damage_all();
    // 2 and 3 share a place on pages 0 and 1; 4 and 5 name a group that does
    // not exist, so only page 0 counts as shown.
    const auto needs = [&] {
        std::vector<bool> out;
        for (ControlId c = 0; c < 6; ++c) out.push_back(d.comp.control_needs_paint(c));
        return out;
    };
    EXPECT_EQ(needs(), (std::vector<bool>{true, true, true, false, true, false}));
    log->calls = 0;
    d.render();
    EXPECT_EQ(log->calls, 4);

    // Selecting the page already shown adds no damage.
    d.comp.select_page(FX, 0);
    EXPECT_TRUE(d.damage().empty());
    d.comp.select_page(FX, 1);
    // The region and the one pixel its controls may reach past it.
    EXPECT_EQ(d.damage(), (std::vector<PixelRect>{{599, 299, 402, 202}}));
    // Now only control 3 needs paint. Controls 0, 1 and 4 lie outside the region's damage, and 2
    // is on the hidden page.
    EXPECT_EQ(needs(), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(d.comp.pages()[0], 1);
}

// Frame pixels stack from the bottom: faceplate, then the group's shown page inside its region,
// then controls, then overlays. Column 599 is just left of the region and shows the faceplate.
TEST(CompositorTest, LayersStackFaceplatePageControlsOverlay) {
    Drawn d;
    // Faceplate outside the region, the shown page inside it.
    EXPECT_EQ(at(d.frame.view(), 10, 10), pattern_pixel(10, 10, 1));
    EXPECT_EQ(at(d.frame.view(), 700, 450), pattern_pixel(700, 450, 40));
    d.comp.select_page(FX, 2);
    d.render();
    EXPECT_EQ(at(d.frame.view(), 700, 450), pattern_pixel(700, 450, 140));
    EXPECT_EQ(at(d.frame.view(), 599, 450), pattern_pixel(599, 450, 1));

    // An opaque overlay hides the control below it.
    d.comp.push_overlay(std::make_unique<FakeOverlay>(
        OverlaySpec{{90, 90, 100, 100}, std::nullopt, rgba_bytes(1, 2, 3, 255)}));
    d.render();
    EXPECT_EQ(at(d.frame.view(), 130, 120), (Px{1, 2, 3, 255}));
    d.comp.pop_overlay();
    // Popping the overlay damages its rectangle widened by one pixel: {90, 90, 100, 100} becomes
    // {89, 89, 102, 102}.
    EXPECT_EQ(d.damage(), (std::vector<PixelRect>{{89, 89, 102, 102}}));
    d.render();
    EXPECT_NE(at(d.frame.view(), 130, 120), (Px{1, 2, 3, 255}));
}

TEST(CompositorTest, PainterDrawsIntoTheWidenedRectangle) {
    auto log = std::make_shared<PaintLog>();
    Drawn d(2, log);
    log->calls = 0;
    d.comp.invalidate_control(0);
    // (100.5, 100.25, 32, 32) at scale 2 and one pixel around it.
    EXPECT_EQ(d.render(), (std::vector<PixelRect>{{200, 199, 66, 67}}));
    EXPECT_EQ(log->calls, 2);  // control 1 overlaps control 0
}

// A rectangle repainted under an overlay is drawn into windows of its own
// widened size, never from the frame's corner: the controls into the
// widened damage, the overlay into that part of it which its reach covers.
// The frame equals a full redraw at every scale.
TEST(CompositorTest, ARepaintUnderAnOverlayUsesWindowsOfTheDamageAndEqualsAFullRedraw) {
    // For each scale, an overlay records each window it is painted into, and the painters' log
    // records the last window they were given.
    for (const float scale : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
        auto log = std::make_shared<PaintLog>();
        Drawn d(scale, log);
        std::vector<PixelRect> windows;
        const Rect menu{95.3f, 90.6f, 180.2f, 120.7f};
        d.comp.push_overlay(std::make_unique<FakeOverlay>(
            OverlaySpec{menu, std::nullopt, rgba_bytes(30, 90, 200, 160)}, nullptr, &windows));
        d.render();
        const PixelRect m = to_pixel_rect(menu, scale);
        // The overlay's reach is its snapped rectangle plus one pixel on every side, clipped to
        // the frame.
        const PixelRect reach =
            *clip_to_frame({m.x - 1, m.y - 1, m.width + 2, m.height + 2}, d.comp.frame_size().width,
                           d.comp.frame_size().height);
        // Converts a layout coordinate to the device pixel containing it at this scale.
        const auto s = [&](float v) { return int32_t(std::floor(v * scale)); };
        // Inside the overlay over control 0, across its left edge, and wholly
        // outside it; each away from other damage.
        for (const PixelRect& damage :
             {PixelRect{s(110), s(104), 7, 5}, PixelRect{s(95) - 3, s(150), 9, 6},
              PixelRect{s(400), s(300), 5, 5}}) {
            windows.clear();
            // A zero width after rendering means no painter was called for this damage.
            log->last_window = {};
            d.comp.add_damage(damage);
            ASSERT_EQ(d.render(), (std::vector<PixelRect>{damage})) << scale;
            // The damage widened by one pixel is the window painters receive. The overlay gets
            // only the part of it inside its reach, or no window when the two do not meet.
            const PixelRect e{damage.x - 1, damage.y - 1, damage.width + 2, damage.height + 2};
            if (const auto common = intersect(reach, e)) {
                EXPECT_EQ(windows, (std::vector<PixelRect>{*common})) << scale;
            } else {
                EXPECT_TRUE(windows.empty()) << scale;
            }
            if (log->last_window.width != 0) {
                EXPECT_EQ(log->last_window, e) << scale;
            }

            // Snapshot of the incrementally drawn frame, compared row by row with a full redraw of
            // the same state.
            const OwnedPixmap part = d.frame;
            d.comp.damage_all();
            d.render();
            for (uint32_t y = 0; y < part.height(); ++y)
                ASSERT_EQ(std::memcmp(d.frame.view().pixel(0, y),
                                      part.bytes().data() + y * part.width() * 4, part.width() * 4),
                          0)
                    << "row " << y << " at scale " << scale;
        }
    }
}

// Fills its rectangle grown by one device pixel, the most a painter may
// reach, in a grey of its value, and notes the transform it was given.
class ReachPainter final : public ControlWidget {
public:
    // Every transform the compositor passes in, checked below to be the frame's transform whatever
    // the damage.
    std::vector<Transform> transforms;
    void paint(Pixmap& target, const Rect& r, const Transform& t, const ControlState& s) override {
        transforms.push_back(t);
        // One device pixel expressed in layout units, so the fill reaches exactly one pixel past
        // the control at any scale.
        const float px = 1 / t.sx;
        // The grey level truncates: a value of 0.5 gives 127.
        const auto grey = uint8_t(255 * s.value);
        fill_rect(target, {r.x - px, r.y - px, r.width + 2 * px, r.height + 2 * px},
                  Paint::solid(rgba_bytes(grey, grey, grey, 255)), t);
    }
    bool hover_sensitive() const override { return false; }
};

TEST(CompositorTest, AControlsDamageCoversItsReachAndItsTransformIsTheFrames) {
    // Only x, y, width and height are given, so the other fields of the control spec take their
    // defaults.
    static const std::array<ControlSpec, 1> control{ControlSpec{100.5f, 100.25f, 32, 32}};
    static const EditorLayout layout{control, {}, 300, 200};
    std::vector<std::unique_ptr<ControlWidget>> painters;
    painters.push_back(std::make_unique<ReachPainter>());
    ReachPainter& painter = static_cast<ReachPainter&>(*painters.back());
    Compositor comp(layout, std::move(painters));
    comp.set_scale(2);
    FakeFaceplate plate(300, 200, rgba_bytes(0, 0, 0, 255));
    ControlState state;
    state.value = 1;
    OwnedPixmap frame = *OwnedPixmap::create(600, 400);
    Pixmap view = frame.view();
    comp.render(view, plate, std::span(&state, 1));

    // Device (201, 200.5) to (265, 264.5) and one pixel more on every side.
    state.value = 0.5f;
    comp.invalidate_control(0);
    ASSERT_EQ(comp.damage().size(), 1u);
    EXPECT_EQ(comp.damage()[0], (PixelRect{200, 199, 66, 67}));
    // The fill spans x 200..266 and y 199.5..265.5. Columns 200 and 265 are covered fully, while
    // rows 199 and 265 are covered by half. Column 199 stays black.
    comp.render(view, plate, std::span(&state, 1));
    // The outermost columns whole, the outermost rows half covered: all of
    // them as a full redraw draws them.
    EXPECT_EQ(at(view, 200, 230), (Px{127, 127, 127, 255}));
    EXPECT_EQ(at(view, 265, 230), (Px{127, 127, 127, 255}));
    EXPECT_EQ(at(view, 199, 230), (Px{0, 0, 0, 255}));
    const Px top = at(view, 230, 199), bottom = at(view, 230, 265);
    EXPECT_NE(top, (Px{0, 0, 0, 255}));

    // Repainted in part or with the whole frame: the same transform.
    comp.add_damage({240, 240, 3, 3});
    comp.render(view, plate, std::span(&state, 1));
    comp.damage_all();
    comp.render(view, plate, std::span(&state, 1));
    EXPECT_EQ(at(view, 230, 199), top);
    EXPECT_EQ(at(view, 230, 265), bottom);
    ASSERT_EQ(painter.transforms.size(), 4u);
    for (const Transform& t : painter.transforms) EXPECT_EQ(t, Transform::from_scale(2));
}

// A dimmed control is blended at two fifths over what lies below it: white over black gives 255 *
// 0.4 = 102. Any nonzero dimmed value dims. A hover-sensitive control is drawn undimmed, and
// pixels outside the control stay the faceplate's black.
TEST(CompositorTest, DimmedControlShowsAtTwoFifthsOverWhatIsBelow) {
    struct Case {
        uint8_t dimmed;
        bool hover_sensitive;
        uint8_t want;
    };
    static const std::array<ControlSpec, 1> control{ControlSpec{10, 10, 20, 20}};
    static const EditorLayout layout{control, {}, 64, 48};
    for (const Case& c :
         {Case{1, false, 102}, Case{2, false, 102}, Case{1, true, 255}, Case{0, false, 255}}) {
        std::vector<std::unique_ptr<ControlWidget>> painters;
        painters.push_back(
            std::make_unique<SolidPainter>(rgba_bytes(255, 255, 255, 255), c.hover_sensitive));
        Compositor comp(layout, std::move(painters));
        FakeFaceplate plate(64, 48, rgba_bytes(0, 0, 0, 255));
        ControlState state;
        state.dimmed = c.dimmed;
        OwnedPixmap frame = *OwnedPixmap::create(64, 48);
        Pixmap view = frame.view();
        comp.render(view, plate, std::span(&state, 1));
        EXPECT_EQ(at(view, 15, 15), (Px{c.want, c.want, c.want, 255}));
        EXPECT_EQ(at(view, 9, 15), (Px{0, 0, 0, 255}));
    }
}

// Changing the status text damages its badge, whose rectangle depends on the text and the scale.
// Setting the same text, or none twice, damages nothing, and clearing the text damages what
// showing it did. Going from "a" to "abc" yields one rectangle.
TEST(CompositorTest, StatusTextDamagesItsBadge) {
    struct Case {
        float scale;
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::vector<PixelRect> want;
    };
    const std::vector<Case> cases = {
        {1, std::nullopt, "v0.1.7", {{3, 551, 43, 16}}},
        {2, std::nullopt, "v0.1.7", {{7, 1104, 83, 29}}},
        {1, "v0.1.7", "v0.1.7", {}},
        {1, std::nullopt, std::nullopt, {}},
        {1, "v0.1.7", std::nullopt, {{3, 551, 43, 16}}},
        {1, "a", "abc", {{3, 551, 25, 16}}},
    };
    for (const Case& c : cases) {
        Drawn d(c.scale);
        d.comp.set_status_text(c.before);
        d.render();
        d.comp.set_status_text(c.after);
        EXPECT_EQ(d.damage(), c.want) << c.after.value_or("none");
    }
}

// A page whose named asset is not yet in the store is drawn in a fixed colour inside its 8x8
// region, and `prepare_frame` then adds no damage. Once the asset is inserted, the next
// `prepare_frame` damages exactly the region, and the render shows the asset's red.
TEST(CompositorTest, PageMadeFromAMissingResourceIsRedrawnWhenItArrives) {
    static constexpr std::string_view NAME = "compositor_test.late_page";
    static const std::array<AssetVariant, 1> variant{
        AssetVariant{1.0f, {reinterpret_cast<const uint8_t*>(NAME.data()), NAME.size()}}};
    static const std::array<AssetLayer, 1> page{AssetLayer{ASSET_NAMED, variant, 16, 16}};
    static const std::array<PageGroupSpec, 1> group{PageGroupSpec{"g", page, {0, 0, 8, 8}}};
    static const EditorLayout layout{{}, group, 16, 16};
    Compositor comp(layout, {});
    FakeFaceplate plate(16, 16, rgba_bytes(0, 0, 0, 255));
    OwnedPixmap frame = *OwnedPixmap::create(16, 16);
    Pixmap view = frame.view();
    comp.render(view, plate, {});
    EXPECT_EQ(at(view, 3, 3), (Px{32, 32, 36, 255}));
    EXPECT_EQ(at(view, 9, 3), (Px{0, 0, 0, 255}));
    comp.prepare_frame();
    EXPECT_TRUE(comp.damage().empty());

    OwnedPixmap red = *OwnedPixmap::create(16, 16);
    Pixmap red_view = red.view();
    fill(red_view, rgba_bytes(255, 0, 0, 255));
    AssetStore::insert(std::string(NAME), encode_png(red).value());
    comp.prepare_frame();
    EXPECT_EQ(std::vector<PixelRect>(comp.damage().begin(), comp.damage().end()),
              (std::vector<PixelRect>{{0, 0, 8, 8}}));
    comp.render(view, plate, {});
    EXPECT_EQ(at(view, 3, 3), (Px{255, 0, 0, 255}));
}

// Records the palette accent current while it paints.
class PaletteProbe final : public ControlWidget {
public:
    explicit PaletteProbe(Rgba8* seen) : seen_(seen) {}
    void paint(Pixmap&, const Rect&, const Transform&, const ControlState&) override {
        *seen_ = current_palette().accent;
    }
    bool hover_sensitive() const override { return false; }

private:
    Rgba8* seen_;
};

// `render_with_theme` makes the theme current for the painters during the render and restores the
// previous palette afterwards.
TEST(CompositorTest, ThemeIsCurrentOnlyWhileRendering) {
    static const std::array<ControlSpec, 1> control{ControlSpec{0, 0, 8, 8}};
    static const EditorLayout layout{control, {}, 16, 16};
    Rgba8 seen{};
    std::vector<std::unique_ptr<ControlWidget>> painters;
    painters.push_back(std::make_unique<PaletteProbe>(&seen));
    Compositor comp(layout, std::move(painters));
    FakeFaceplate plate(16, 16);
    OwnedPixmap frame = *OwnedPixmap::create(16, 16);
    Pixmap view = frame.view();
    Palette theme;
    theme.accent = {1, 2, 3, 4};
    const Rgba8 before = current_palette().accent;
    ControlState state;
    render_with_theme(theme, comp, view, plate, std::span(&state, 1));
    EXPECT_EQ(seen, (Rgba8{1, 2, 3, 4}));
    EXPECT_EQ(current_palette().accent, before);
}

// Broken preconditions end the program with these messages. They cover a widget count that differs
// from the control count, a page or group that does not exist, and a control index past the 6
// controls. They also cover a state list shorter than the control list, a target whose size
// differs from `frame_size()`, and a faceplate smaller than the frame it must cover.
TEST(CompositorDeathTest, ProgramErrorsStop) {
    Scene& s = scene();
    EXPECT_DEATH(Compositor(s.layout, {}), "one widget per control is required: 0 != 6");
    EXPECT_DEATH(Drawn().comp.select_page(FX, 4), "page group fx has no page 4");
    EXPECT_DEATH(Drawn().comp.select_page(1, 0), "index out of range");
    EXPECT_DEATH(Drawn().comp.invalidate_control(6), "index out of range");
    EXPECT_DEATH(
        {
            Drawn d;
            d.comp.damage_all();
            d.states.pop_back();
            d.render();
        },
        "one state per control: 5 != 6");
    EXPECT_DEATH(
        {
            Drawn d;
            d.comp.damage_all();
            OwnedPixmap small = *OwnedPixmap::create(1119, 570);
            Pixmap view = small.view();
            d.comp.render(view, d.plate, d.states);
        },
        "render target must match Compositor::frame_size\\(\\): 1119x570 != 1120x570");
    EXPECT_DEATH(
        {
            Drawn d;
            d.comp.damage_all();
            FakeFaceplate small(W, H - 1);
            Pixmap view = d.frame.view();
            d.comp.render(view, small, d.states);
        },
        "faceplate image 1120x569 is smaller than the 1120x570 it must cover");
}

}  // namespace
}  // namespace fl
