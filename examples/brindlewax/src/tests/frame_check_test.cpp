// After every scripted action the incremental frame must equal a full redraw
// of the same state, byte for byte, at every zoom and at a host scale of 1.5.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "brindlewax/curve_editor_binding.hpp"
#include "brindlewax/editor_layout.hpp"
#include "brindlewax/factory_presets.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/save_preset_as.hpp"
#include "live_harness.hpp"

namespace bw {
namespace {

using K = fl::ControlKind;

// A scripted action; its name labels any frame mismatch found after it.
struct Step {
    std::string name;
    std::function<void(LiveHarness&)> act;
};

const fl::ControlSpec& spec(fl::ControlId c) {
    return editor_layout().controls[c];
}

bool of_kind(fl::ControlId c, std::initializer_list<K> kinds) {
    return std::find(kinds.begin(), kinds.end(), spec(c).kind) != kinds.end();
}

// Controls of `kinds` shown with page `page` of their group (unpaged ones with
// page 0 of no group), in table order.
std::vector<fl::ControlId> controls_on(std::initializer_list<K> kinds, int group, uint16_t page) {
    std::vector<fl::ControlId> out;
    for (fl::ControlId c = 0; c < CONTROL_COUNT; ++c) {
        const fl::ControlSpec& s = spec(c);
        // Only the lowest bit of paged marks a control as paged.
        const bool paged = (s.paged & 1) != 0;
        if (!of_kind(c, kinds)) continue;
        // A negative group picks unpaged controls; otherwise a control must be paged, in that
        // group and on that page, so group PAGE_GROUP_FX with page 2 keeps only the controls of
        // that group's page 2.
        if (group < 0 ? !paged : paged && s.page_group == group && s.page == page) out.push_back(c);
    }
    return out;
}

// Renders a frame after each event, as the window does while input arrives.
void framed_drag(LiveHarness& h, fl::Position from, fl::Position by) {
    // Presses, then moves in four equal steps with a tick and a rendered frame after each, then
    // releases at the full offset. For by {0, -14} the pointer passes -3.5, -7, -10.5 and -14
    // pixels from the start. No frame is rendered after the release, so the caller's comparison
    // covers it.
    h.press(from);
    h.render();
    for (int i = 1; i <= 4; ++i) {
        h.move({from.x + by.x * float(i) / 4, from.y + by.y * float(i) / 4});
        h.wait(LiveHarness::TICK_MS);
        h.render();
    }
    h.release({from.x + by.x, from.y + by.y});
}

void controls_steps(std::vector<Step>& steps, int group, uint16_t page) {
    for (fl::ControlId c : controls_on({K::toggle, K::radio, K::tab, K::button}, group, page))
        steps.push_back({fmt::format("click {}", spec(c).key()), [c](LiveHarness& h) {
                             h.click(h.centre(c));
                             // A click may open an overlay; Escape shuts it so that the next step
                             // acts on the editor rather than on the overlay.
                             if (h.live().overlay_count() != 0) h.key(fl::editor_key::ESCAPE);
                         }});
    for (fl::ControlId c : controls_on({K::knob}, group, page))
        steps.push_back({fmt::format("wheel {}", spec(c).key()), [c](LiveHarness& h) {
                             // Hovering and rendering first makes the wheel's frame an increment
                             // over a hover frame.
                             h.move(h.centre(c));
                             h.render();
                             h.wheel(h.centre(c), 1);
                         }});
    for (fl::ControlId c : controls_on({K::fader, K::selector}, group, page))
        steps.push_back({fmt::format("drag {}", spec(c).key()), [c](LiveHarness& h) {
                             // Drags 14 pixels upwards from the control's centre.
                             framed_drag(h, h.centre(c), {0, -14});
                         }});
}

// A point dx pixels in from the rectangle's left edge, at its vertical middle.
fl::Position left_of(const fl::Rect& r, float dx = 20) {
    return {r.x + dx, r.y + r.height / 2};
}

// A node of the curve editor's shown curve, in editor pixels.
fl::Position curve_node(LiveHarness& h, size_t k) {
    // dynamic_cast on a reference throws std::bad_cast if the EDITOR binding is of another type.
    auto& binding = dynamic_cast<CurveEditorBinding&>(*h.editor().bindings[EDITOR]);
    // Takes the parameters shown for the binding's page and the point list of its selected slot's
    // shape, then maps the k-th point to plot pixels.
    const OscParams shown = shown_params(h.editor().model, binding.state.borrow()->page);
    const CurvePoint p = to_plot(
        binding.plot, curve_points(shown.shapes[binding.state.borrow()->slot()], shown.points)[k]);
    return {p.x, p.y};
}

void save_as_steps(std::vector<Step>& steps) {
    steps.push_back({"save as: open the folder list", [](LiveHarness& h) {
                         h.click(h.centre(SAVE_AS));
                         // The dialog must be the only overlay; a frame is rendered before its
                         // folder box is read and clicked, and that click must add a second
                         // overlay, the folder list.
                         ASSERT_EQ(h.live().overlay_count(), 1u);
                         h.render();
                         const auto& dialog = dynamic_cast<const fl::SavePresetAsDialog&>(
                             **h.live().overlays()[0].borrow());
                         h.click(left_of(dialog.folder_box()));
                         ASSERT_EQ(h.live().overlay_count(), 2u);
                     }});
    steps.push_back({"save as: choose Pads", [](LiveHarness& h) {
                         // Rows: Uncategorised, Pads.
                         const auto& list =
                             dynamic_cast<const fl::List&>(**h.live().overlays()[1].borrow());
                         const fl::Rect r = list.rect();
                         // Three pixels below the list's top plus one and a half rows lands in the
                         // middle of row 1, which fill_store's folders make Pads.
                         h.move({r.x + 20, r.y + 3 + fl::List::ROW_HEIGHT * 1.5f});
                         h.render();
                         h.click({r.x + 20, r.y + 3 + fl::List::ROW_HEIGHT * 1.5f});
                         // Choosing a row must close the list and leave the dialog open.
                         ASSERT_EQ(h.live().overlay_count(), 1u);
                     }});
    steps.push_back({"save as: close", [](LiveHarness& h) { h.key(fl::editor_key::ESCAPE); }});
}

// The browser is expected as overlay 0 while the browser steps run.
const fl::PresetBrowser& open_browser(LiveHarness& h) {
    return dynamic_cast<const fl::PresetBrowser&>(**h.live().overlays()[0].borrow());
}

uint64_t pads_row(const fl::PresetBrowser& b) {
    const auto& rows = b.shown_folders();
    for (uint64_t i = 0; i < rows.size(); ++i)
        if (const std::string* f = rows[i].user_folder(); f && *f == "Pads") return i;
    // A missing Pads row is recorded as a failure and row 0 is returned, so the remaining steps
    // still run.
    ADD_FAILURE() << "no Pads row";
    return 0;
}

void browser_steps(std::vector<Step>& steps) {
    steps.push_back({"browser: open", [](LiveHarness& h) {
                         h.click(h.centre(PROGRAM));
                         ASSERT_EQ(h.live().overlay_count(), 1u);
                     }});
    steps.push_back({"browser: show Pads", [](LiveHarness& h) {
                         const auto& b = open_browser(h);
                         const fl::Position pads = left_of(b.folder_row_rect(pads_row(b)));
                         h.move(pads);
                         h.render();
                         h.click(pads);
                     }});
    // Hovers the preset rows out of order, so each step moves the highlight to a different row.
    for (uint64_t row : {5u, 2u, 1u, 0u})
        steps.push_back({fmt::format("browser: hover preset row {}", row), [row](LiveHarness& h) {
                             h.move(left_of(open_browser(h).preset_row_rect(row)));
                         }});
    // The offsets sum to -3; the 24 presets in Pads give the list more rows than it shows.
    for (float dy : {-1.0f, -1.0f, -3.0f, 2.0f})
        steps.push_back({fmt::format("browser: wheel the presets by {}", dy), [dy](LiveHarness& h) {
                             const fl::Rect list = open_browser(h).preset_list_rect();
                             h.wheel(left_of(list, 30), dy);
                         }});
    steps.push_back({"browser: wheel the folders", [](LiveHarness& h) {
                         const fl::Rect list = open_browser(h).folder_list_rect();
                         h.move(left_of(list, 30));
                         h.render();
                         h.wheel(left_of(list, 30), -2);
                     }});
    steps.push_back({"browser: close", [](LiveHarness& h) { h.key(fl::editor_key::ESCAPE); }});
}

std::vector<Step> script() {
    std::vector<Step> steps;
    // Unpaged controls come first, then each of the four FX pages after its tab is clicked, then
    // OSC tab 1 followed by tab 0.
    controls_steps(steps, -1, 0);
    for (uint16_t page = 0; page < 4; ++page) {
        steps.push_back({fmt::format("fx tab {}", page),
                         [page](LiveHarness& h) { h.click(h.centre(FX_0 + page)); }});
        controls_steps(steps, PAGE_GROUP_FX, page);
    }
    for (uint16_t page : {1, 0}) {
        steps.push_back({fmt::format("osc tab {}", page),
                         [page](LiveHarness& h) { h.click(h.centre(OSC_TAB_0 + page)); }});
        controls_steps(steps, PAGE_GROUP_OSC, page);
    }
    steps.push_back({"random", [](LiveHarness& h) { h.click(h.centre(RANDOM)); }});
    steps.push_back({"random again", [](LiveHarness& h) { h.click(h.centre(RANDOM)); }});
    // Clicks 4 pixels inside the right end of the PROGRAM bar; the previous-preset step clicks 4
    // pixels inside its left end.
    steps.push_back({"next preset", [](LiveHarness& h) {
                         const fl::Rect r = h.rect(PROGRAM);
                         h.click({r.x + r.width - 4, r.y + r.height / 2});
                     }});
    steps.push_back({"next preset again", [](LiveHarness& h) {
                         const fl::Rect r = h.rect(PROGRAM);
                         h.click({r.x + r.width - 4, r.y + r.height / 2});
                     }});
    steps.push_back({"previous preset", [](LiveHarness& h) {
                         const fl::Rect r = h.rect(PROGRAM);
                         h.click({r.x + 4, r.y + r.height / 2});
                     }});
    steps.push_back({"drag a curve point", [](LiveHarness& h) {
                         // Drags curve node 1 by 6 pixels right and 25 pixels up, with frames
                         // rendered along the way.
                         framed_drag(h, curve_node(h, 1), {6, -25});
                     }});
    save_as_steps(steps);
    browser_steps(steps);
    return steps;
}

// A user folder with more presets than the browser's list shows at once.
void fill_store(LiveHarness& h) {
    // Holds the store mutably for the whole function while it saves 24 presets named Pad 00 to Pad
    // 23 in Pads, each with factory preset 2's text, plus Alpha with no folder.
    auto store = h.editor().store->borrow_mut();
    const std::string text(factory_presets()[2].text);
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE((*store)->save({fmt::format("Pad {:02}", i), "Pads"}, text));
    ASSERT_TRUE((*store)->save({"Alpha", std::nullopt}, text));
}

// The parameter is the zoom the harness is built with.
struct FrameCheck : ::testing::TestWithParam<float> {};

TEST_P(FrameCheck, EveryStepEqualsAFullRedraw) {
    LiveHarness h(GetParam());
    // The store is filled before the first frame, so every step sees the full folder lists.
    fill_store(h);
    h.render();
    std::vector<std::string> failed;
    for (const Step& step : script()) {
        step.act(h);
        // One tick after each step, the incremental frame is compared with a full redraw;
        // mismatches are collected so that one run names every failing step.
        h.wait(LiveHarness::TICK_MS);
        if (const auto d = h.full_redraw_differs()) failed.push_back(step.name + ": " + *d);
    }
    std::string all;
    for (const std::string& f : failed) all += "\n  " + f;
    EXPECT_TRUE(failed.empty()) << failed.size() << " steps differ at scale " << GetParam() << ":"
                                << all;
}

// While a chord sounds the curve display repaints only the strips its live
// curve moved through; every such frame must still equal a full redraw.
TEST_P(FrameCheck, HeldChordFramesEqualAFullRedraw) {
    LiveHarness h(GetParam());
    // Four keys are held for the whole test while presets change under them.
    HeldChord chord(h, {48, 55, 60, 64});
    const fl::PixelRect canvas = h.pixel_rect(EDITOR);
    size_t frames = 0, part_frames = 0;
    std::vector<std::string> failed;
    // Takes every fifth of the 34 presets (0, 5, …, 30): seven presets of eight ticks each, 56
    // frames in all.
    for (size_t preset = 0; preset < FACTORY_PRESET_COUNT; preset += 5) {
        ASSERT_TRUE(h.editor().load_preset_text(factory_presets()[preset].text).ok());
        chord.follow_values();
        for (int tick = 0; tick < 8; ++tick) {
            // At tick 4 an OSC tab is clicked, alternating with the preset: tab 0 for presets 0,
            // 10, 20 and 30, and tab 1 for 5, 15 and 25.
            if (tick == 4) h.click(h.centre(OSC_TAB_0 + (preset / 5) % 2));
            chord.play();
            h.wait(LiveHarness::TICK_MS);
            bool part = false;
            // A frame counts as partial when a repainted rectangle overlaps the curve canvas
            // without covering all of it.
            for (const fl::PixelRect& r : h.render())
                part |= fl::overlaps(r, canvas) && !fl::contains(r, canvas);
            ++frames;
            part_frames += part ? 1 : 0;
            if (const auto d = h.full_redraw_differs())
                failed.push_back(fmt::format("preset {} tick {}: {}", preset, tick, *d));
        }
    }
    std::string all;
    for (const std::string& f : failed) all += "\n  " + f;
    EXPECT_TRUE(failed.empty()) << failed.size() << " frames differ at scale " << GetParam() << ":"
                                << all;
    // With 56 frames, more than 28 must have been partial.
    EXPECT_GT(part_frames, frames / 2) << "the curve display repainted whole";
}

// Zooms 0.75 to 2, then the zooms under a host scale of 1.5 that differ from them.
INSTANTIATE_TEST_SUITE_P(Scales, FrameCheck,
                         ::testing::Values(0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 1.125f, 1.875f, 2.25f,
                                           3.0f),
                         [](const auto& info) {
                             // Names each instance by the zoom times a thousand, truncated: 0.75
                             // gives x750 and 1.125 gives x1125.
                             return fmt::format("x{}", int(info.param * 1000));
                         });

}  // namespace
}  // namespace bw
