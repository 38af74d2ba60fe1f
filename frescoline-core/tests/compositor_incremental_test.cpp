// Drawing only the damage must give the same frame as drawing everything:
// after every step of a script of value changes, hovers, dimming, page
// switches, overlays and status texts, the frame kept up to date by damage
// rectangles is compared byte for byte with a fresh full render.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "compositor_fakes.hpp"
#include "frescoline-core/compositor.hpp"

namespace fl {
namespace {

using testing::FakeFaceplate;
using testing::FakeOverlay;
using testing::FakePainter;
using testing::OverlaySpec;
using testing::PageArt;

// Smaller than the instrument's, so the many full redraws stay quick.
constexpr float W = 600;
constexpr float H = 320;

// A grid of controls at fractional places, some overlapping, some paged on
// the two groups, a few hover-sensitive.
struct Layout {
    PageArt fx{3, W, H};
    PageArt osc{2, W, H};
    std::vector<PageGroupSpec> groups{{"fx", fx.layers, {380.5f, 230.25f, 210, 80}},
                                      {"osc", osc.layers, {10, 225, 300.5f, 90}}};
    std::vector<ControlSpec> controls;
    EditorLayout layout;

    Layout() {
        for (uint16_t i = 0; i < 32; ++i) {
            ControlSpec c;
            c.index = i;
            c.x = 12.3f + float(i % 8) * 72.7f;
            c.y = 20.6f + float(i / 8) * 50.1f;
            c.width = i % 3 == 0 ? 44 : 32.5f;
            c.height = i % 4 == 0 ? 44 : 32;
            controls.push_back(c);
        }
        // Paged controls sharing places on each page.
        for (uint16_t page = 0; page < 3; ++page)
            for (uint16_t k = 0; k < 3; ++k) {
                ControlSpec c;
                c.index = uint16_t(controls.size());
                c.x = 390.2f + k * 65.5f, c.y = 240.7f, c.width = 44, c.height = 44;
                c.paged = 1, c.page_group = 0, c.page = page;
                controls.push_back(c);
            }
        for (uint16_t page = 0; page < 2; ++page) {
            ControlSpec c;
            c.index = uint16_t(controls.size());
            c.x = 20.4f, c.y = 232.9f, c.width = 200, c.height = 70.3f;
            c.paged = 1, c.page_group = 1, c.page = page;
            controls.push_back(c);
        }
        layout = {controls, groups, W, H};
    }
};

const Layout& layout() {
    static const Layout l;
    return l;
}

std::vector<std::unique_ptr<ControlWidget>> painters() {
    std::vector<std::unique_ptr<ControlWidget>> out;
    for (size_t i = 0; i < layout().controls.size(); ++i)
        out.push_back(std::make_unique<FakePainter>(i % 7 == 3));
    return out;
}

// Everything a frame shows, so a fresh compositor can be brought to it.
struct Scene {
    std::vector<ControlState> states = std::vector<ControlState>(layout().controls.size());
    std::vector<uint16_t> pages = {0, 0};
    std::vector<OverlaySpec> overlays;
    std::optional<OverlaySpec> hover;
    std::optional<std::string> status;
};

std::vector<uint8_t> full_render(const Scene& scene, float scale) {
    Compositor comp(layout().layout, painters());
    comp.set_scale(scale);
    for (uint16_t g = 0; g < scene.pages.size(); ++g) comp.select_page(g, scene.pages[g]);
    for (const auto& o : scene.overlays) comp.push_overlay(std::make_unique<FakeOverlay>(o));
    if (scene.hover) comp.set_hover_overlay(std::make_unique<FakeOverlay>(*scene.hover));
    comp.set_status_text(scene.status);
    FakeFaceplate plate(W, H);
    OwnedPixmap frame = *OwnedPixmap::create(comp.frame_size().width, comp.frame_size().height);
    Pixmap view = frame.view();
    comp.render(view, plate, scene.states);
    return {frame.bytes().begin(), frame.bytes().end()};
}

// One scripted step: changes the scene and tells the compositor.
using Step = std::function<void(Scene&, Compositor&)>;

// A change of one field of a control's state.
template <typename T>
Step set(ControlId c, T ControlState::*field, T v) {
    return [=](Scene& s, Compositor& comp) {
        s.states[c].*field = v;
        comp.invalidate_control(c);
    };
}
Step value(ControlId c, float v) {
    return set(c, &ControlState::value, v);
}
Step hover(ControlId c, uint8_t on) {
    return set(c, &ControlState::hovered, on);
}
Step dim(ControlId c, uint8_t on) {
    return set(c, &ControlState::dimmed, on);
}
Step page(uint16_t g, uint16_t p) {
    return [=](Scene& s, Compositor& comp) {
        s.pages[g] = p;
        comp.select_page(g, p);
    };
}
Step push(OverlaySpec o) {
    return [=](Scene& s, Compositor& comp) {
        s.overlays.push_back(o);
        comp.push_overlay(std::make_unique<FakeOverlay>(o));
    };
}
Step pop() {
    return [](Scene& s, Compositor& comp) {
        s.overlays.pop_back();
        comp.pop_overlay();
    };
}
Step tooltip(std::optional<OverlaySpec> o) {
    return [=](Scene& s, Compositor& comp) {
        s.hover = o;
        comp.set_hover_overlay(o ? std::make_unique<FakeOverlay>(*o) : nullptr);
    };
}
Step status(std::optional<std::string> t) {
    return [=](Scene& s, Compositor& comp) {
        s.status = t;
        comp.set_status_text(t);
    };
}
Step replace_overlays(std::vector<OverlaySpec> list) {
    return [=](Scene& s, Compositor& comp) {
        s.overlays = list;
        std::vector<std::unique_ptr<Overlay>> made;
        for (const auto& o : list) made.push_back(std::make_unique<FakeOverlay>(o));
        comp.set_overlays(std::move(made));
    };
}

const OverlaySpec MENU{{130.3f, 60.6f, 240.2f, 120.1f},
                       Rect{130.3f, 60.6f, 240.2f, 120.1f},
                       rgba_bytes(28, 28, 32, 255)};
const OverlaySpec DIALOG{{300.5f, 100.5f, 260, 150}, std::nullopt, rgba_bytes(10, 60, 90, 200)};
const OverlaySpec TIP{{210.2f, 95.1f, 120, 22.5f}, std::nullopt, rgba_bytes(250, 250, 200, 230)};

// Each frame of the script is a list of steps taken before one render.
const std::vector<std::vector<Step>>& script() {
    static const std::vector<std::vector<Step>> frames = {
        {value(0, 0.3f)},
        {value(1, 0.9f), value(11, 0.1f), hover(12, 1)},
        {hover(12, 0), hover(13, 1), value(13, 0.5f)},
        {page(0, 1), value(35, 0.8f)},
        {value(32, 0.2f), value(36, 0.6f)},  // 32 is on page 0, not shown
        {push(MENU), value(2, 0.7f)},
        {value(10, 0.1f), value(18, 0.4f), value(3, 0.5f)},  // 10 and 18 lie under the menu
        {tooltip(TIP), dim(5, 1), dim(3, 1)},
        {status("v0.1.7"), value(30, 1.0f)},
        {push(DIALOG), page(1, 1), value(41, 0.33f)},
        {value(14, 0.25f), value(15, 0.75f), value(25, 0.5f), value(37, 0.9f)},
        {pop(), tooltip(std::nullopt), status("Seed 42")},
        {replace_overlays({DIALOG, MENU}), page(0, 2), dim(5, 0)},
        {replace_overlays({}), status(std::nullopt), page(0, 0), page(1, 0)},
        {value(31, 0.6f), hover(31, 1), dim(31, 1)},
    };
    return frames;
}

class IncrementalTest : public ::testing::TestWithParam<float> {};

TEST_P(IncrementalTest, DamageDrawingEqualsAFullRedraw) {
    const float scale = GetParam();
    Scene scene;
    Compositor comp(layout().layout, painters());
    comp.set_scale(scale);
    FakeFaceplate plate(W, H);
    OwnedPixmap frame = *OwnedPixmap::create(comp.frame_size().width, comp.frame_size().height);
    Pixmap view = frame.view();
    comp.render(view, plate, scene.states);
    int step = 0;
    for (const auto& steps : script()) {
        ++step;
        for (const Step& s : steps) s(scene, comp);
        const auto drawn = comp.render(view, plate, scene.states);
        const std::vector<uint8_t> want = full_render(scene, scale);
        const auto [a, b] = std::mismatch(want.begin(), want.end(), frame.bytes().begin());
        const size_t first = size_t(a - want.begin()) / 4;
        ASSERT_EQ(a, want.end()) << "frame " << step << " at scale " << scale
                                 << " differs first at (" << first % view.width() << ", "
                                 << first / view.width() << ")";
        // The frame was brought up to date without redrawing everything.
        for (const PixelRect& r : drawn)
            EXPECT_LT(int64_t{r.width} * r.height, int64_t{view.width()} * view.height())
                << "frame " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, IncrementalTest, ::testing::Values(0.75f, 1.0f, 1.25f, 1.5f, 2.0f));

}  // namespace
}  // namespace fl
