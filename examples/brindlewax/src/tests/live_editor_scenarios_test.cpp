// The instrument's editor with its window open, driven through the headless
// harness as a user would drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax/curve_editor_binding.hpp"
#include "brindlewax/editor_layout.hpp"
#include "frescoline/tooltip.hpp"
#include "live_harness.hpp"

namespace bw {
namespace {

using Events = std::vector<std::string>;

// What a painter may reach around its snapped rectangle.
fl::PixelRect reach(const fl::PixelRect& r) {
    // Grows the rectangle by one pixel on every side, so {10, 20, 5, 5} becomes {9, 19, 7, 7}; the
    // damage checks below allow this margin around a snapped rectangle.
    return {r.x - 1, r.y - 1, r.width + 2, r.height + 2};
}

// True only when r lies wholly within outer, edges included; a rectangle equal to outer counts as
// inside.
bool inside(const fl::PixelRect& outer, const fl::PixelRect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.right() <= outer.right() &&
           r.bottom() <= outer.bottom();
}

void save_png(const LiveHarness& h, const std::string& name) {
    // The folder is created first so the write can succeed on a fresh output tree.
    const std::filesystem::path dir = std::filesystem::path(BRINDLEWAX_OUT_DIR) / "live";
    std::filesystem::create_directories(dir);
    // ASSERT_TRUE in a void helper returns only from this helper, so a failed write fails the test
    // but the caller keeps running.
    ASSERT_TRUE(h.write_png(dir / name));
}

// Drags the knob up by 30 px in four moves, rendering after each event.
std::vector<fl::PixelRect> drag_knob(LiveHarness& h, fl::ControlId knob) {
    // Every rectangle rendered during the gesture, from the press through the release, in render
    // order.
    std::vector<fl::PixelRect> drawn;
    const auto frame = [&] {
        const auto d = h.render();
        drawn.insert(drawn.end(), d.begin(), d.end());
    };
    const fl::Position c = h.centre(knob);
    h.press(c);
    frame();
    for (int i = 1; i <= 4; ++i) {
        // Moves go 7.5, 15, 22.5 and 30 px above the centre, so the last move already sits where
        // the release happens.
        h.move({c.x, c.y - 7.5f * float(i)});
        frame();
    }
    // The release adds no travel of its own, so the value set by the last move is the one that
    // stays.
    h.release({c.x, c.y - 30});
    frame();
    return drawn;
}

TEST(LiveEditorScenarios, ADragIsOneGestureAndOneUndoStep) {
    // The same gesture is checked on two different knobs, each with a fresh harness.
    for (const fl::ControlId control : {LFO_1_RATE, AMP_ATTACK}) {
        LiveHarness h;
        h.render();
        // Only the first parameter bound to the knob is followed; its value before the drag is
        // kept so undo can be checked against it.
        const fl::ParamIndex p = h.editor().bindings[control]->params().at(0);
        const float before = h.editor().model.value(p);
        drag_knob(h, control);

        // The stream must open with "b<p>", close with "e<p>" and carry only "v<p>=" updates
        // between, so at least three events are needed.
        const Events sent = h.audio_events();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(), fmt::format("b{}", p));
        EXPECT_EQ(sent.back(), fmt::format("e{}", p));
        for (size_t i = 1; i + 1 < sent.size(); ++i)
            EXPECT_EQ(sent[i].rfind(fmt::format("v{}=", p), 0), 0u) << sent[i];
        // Dragging upward must raise the value.
        EXPECT_GT(h.editor().model.value(p), before);

        // The whole press, moves and release form a single history entry, and one undo brings back
        // the exact starting value.
        EXPECT_EQ(h.editor().model.history().undo_count(), 1u);
        EXPECT_TRUE(h.editor().undo());
        EXPECT_EQ(h.editor().model.value(p), before);
        EXPECT_EQ(h.full_redraw_differs(), std::nullopt) << control;
    }
}

TEST(LiveEditorScenarios, ADragDamagesOnlyItsKnobAndTheTooltipBesideIt) {
    LiveHarness h;
    // This first drag leaves the preset bar marked as changed, so the measured drag below causes
    // no preset-bar damage of its own.
    drag_knob(h, LFO_1_RATE);  // the preset bar gains its asterisk here
    // Moving the pointer away before the baseline keeps the knob's hover look out of the reference
    // frame.
    h.move({5, 5});
    h.render();
    const fl::OwnedPixmap before = h.frame();

    // Everything drawn lies in the knob's reach or in a tooltip box shown beside it.
    const fl::PixelRect knob = h.pixel_rect(LFO_1_RATE);
    // Allowed areas start with the knob's reach; each tooltip seen during the gesture adds its own
    // box.
    std::vector<fl::PixelRect> allowed = {reach(knob)};
    std::vector<fl::PixelRect> drawn;
    const auto frame = [&] {
        // The tooltip is an optional pair of its text and the control it belongs to; whenever one
        // is up it must belong to the dragged knob.
        if (const auto tip = h.live().tooltip()) {
            EXPECT_EQ(tip->second, LFO_1_RATE);
            // Rebuilds the tooltip's box from the same text and knob rectangle, so its reach can
            // be added to the allowed areas.
            const fl::Tooltip box(tip->first, h.rect(LFO_1_RATE), 1120, 570, 1,
                                  fl::ui_text_engine(fl::TextUser::Widgets));
            allowed.push_back(reach(fl::to_pixel_rect(box.rect(), 1)));
        }
        const auto d = h.render();
        drawn.insert(drawn.end(), d.begin(), d.end());
    };
    const fl::Position c = h.centre(LFO_1_RATE);
    h.press(c);
    frame();
    h.move({c.x, c.y - 20});
    frame();
    h.release({c.x, c.y - 20});
    // Releasing the knob must take the tooltip down before the last frame is rendered.
    EXPECT_FALSE(h.live().tooltip());
    frame();
    // Without this, an empty render would let the containment loop pass with nothing checked.
    ASSERT_FALSE(drawn.empty());
    for (const fl::PixelRect& r : drawn)
        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                                [&](const fl::PixelRect& a) { return inside(a, r); }))
            << r.x << "," << r.y << " " << r.width << "x" << r.height;

    // What changed on screen lies inside the knob.
    const auto a = before.bytes(), b = h.frame().bytes();
    // Steps over four bytes per pixel; with a width of 100, byte 408 is pixel 102, which is x = 2,
    // y = 1.
    for (size_t i = 0; i < a.size(); i += 4) {
        if (std::equal(&a[i], &a[i] + 4, &b[i])) continue;
        const int32_t x = int32_t(i / 4 % before.width()), y = int32_t(i / 4 / before.width());
        // The value stays changed and the tooltip is gone, so changed pixels must fall inside the
        // knob's own rectangle, not only its reach.
        ASSERT_TRUE(inside(knob, {x, y, 1, 1})) << x << "," << y;
    }
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

TEST(LiveEditorScenarios, APointerMoveWithinOneKnobDrawsNothing) {
    LiveHarness h;
    h.render();
    const fl::Position c = h.centre(LFO_1_RATE);
    // Entering the knob changes its hover look, so this first render must draw something.
    h.move(c);
    EXPECT_FALSE(h.render().empty()) << "the hover highlight";
    // A one-pixel move that stays on the same knob changes nothing visible, so it must leave
    // neither rectangles nor pending damage.
    h.move({c.x + 1, c.y + 1});
    EXPECT_TRUE(h.render().empty());
    EXPECT_FALSE(h.live().has_damage());
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

TEST(LiveEditorScenarios, AHoverHoldShowsTheTooltipAndAMoveHidesIt) {
    // Runs at zoom 1 and at zoom 2, so the hold timing and the saved image are checked at both
    // scales.
    for (const float zoom : {1.0f, 2.0f}) {
        LiveHarness h(zoom);
        const fl::Position c = h.centre(LFO_1_RATE);
        h.move(c);
        // Resting 490 ms is not yet enough and 520 ms is, so the hold threshold lies between these
        // two times.
        h.wait(490);
        EXPECT_FALSE(h.live().tooltip());
        h.wait(30);
        ASSERT_TRUE(h.live().tooltip());
        // The text shown is the editor's own tooltip text for that knob.
        EXPECT_EQ(h.live().tooltip()->first, *h.editor().tooltip_text(LFO_1_RATE));
        h.render();
        save_png(h, fmt::format("hover_tooltip_zoom{}.png", zoom));
        EXPECT_EQ(h.full_redraw_differs(), std::nullopt);

        // A release or a key leaves it; any move hides it at once.
        h.release(c);
        h.key('a');
        EXPECT_TRUE(h.live().tooltip());
        h.move(c);
        EXPECT_FALSE(h.live().tooltip());
        EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
    }
}

TEST(LiveEditorScenarios, TheOutputMeterFollowsASlowFadeIn) {
    for (const float zoom : {1.0f, 2.0f}) {
        LiveHarness h(zoom);
        h.render();
        const fl::MeterState* meter = h.editor().telemetry.meter_of(OUTPUT);
        ASSERT_NE(meter, nullptr);
        // The input rises linearly from -30 dB to 0 dB over ten seconds, one step per harness
        // tick.
        const double seconds = 10;
        float db = 0;
        for (double t = 0; t <= seconds * 1000; t += LiveHarness::TICK_MS) {
            // The level in dB at time t; halfway, at t = 5000, it is -15 dB.
            db = -30.0f + 30.0f * float(t / (seconds * 1000));
            // Converts dB to a linear peak: -20 dB gives 0.1, 0 dB gives 1.
            const float peak = std::pow(10.0f, db / 20);
            // The second channel gets half the peak, which is 20·log10(0.5) ≈ -6.0206 dB below the
            // first, as checked after the loop.
            h.publish_output(peak, peak * 0.5f);
            h.wait(LiveHarness::TICK_MS);
            // After every tick the shown level must sit within 0.1 dB of the input, so a slow rise
            // is followed without visible lag.
            ASSERT_NEAR(meter->shown.level[0], db, 0.1) << t;
            // Renders only on whole seconds, so drawing runs alongside the updates without a
            // render on every tick.
            if (std::fmod(t, 1000) == 0) h.render();
        }
        EXPECT_NEAR(meter->shown.level[1], db - 6.0206f, 0.1);
        h.render();
        save_png(h, fmt::format("meters_zoom{}.png", zoom));
        EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
    }
}

TEST(LiveEditorScenarios, AClickRearmsTheHoverHoldWithoutAMove) {
    LiveHarness h;
    const fl::Position c = h.centre(LFO_1_RATE);
    h.move(c);
    // After 100 ms of rest a click comes; from the click on, 490 ms shows nothing and 520 ms shows
    // the tooltip, with no move in between.
    h.wait(100);
    h.click(c);
    h.wait(490);
    EXPECT_FALSE(h.live().tooltip());
    h.wait(30);
    ASSERT_TRUE(h.live().tooltip());
    EXPECT_EQ(h.live().tooltip()->second, LFO_1_RATE);
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

TEST(LiveEditorScenarios, AClosingOverlayLeavesTheHoverWhereThePointerRests) {
    LiveHarness h;
    // Clicking the preset bar opens one overlay, and while it is up no control is hovered.
    h.click(h.centre(PROGRAM));
    ASSERT_EQ(h.live().overlay_count(), 1u);
    EXPECT_EQ(h.live().tracker().hover(), std::nullopt);
    // Escape closes the overlay, and the hover comes back to the control under the resting pointer
    // without any move.
    h.key(fl::editor_key::ESCAPE);
    ASSERT_EQ(h.live().overlay_count(), 0u);
    EXPECT_EQ(h.live().tracker().hover(), PROGRAM);
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

TEST(LiveEditorScenarios, TheHostLoweringPointsUnderARestingPointerMovesTheHover) {
    LiveHarness h;
    // The number of points for oscillator 0; the host sets it to 4 and the tick brings the change
    // in.
    const fl::ParamIndex points = ParamKey::osc_param(0, OscParam::Points, 0, 0).index();
    h.host_sets(points, 4);
    h.tick();
    // A reference dynamic_cast throws if the curve editor's binding is of another type.
    auto& binding = dynamic_cast<CurveEditorBinding&>(*h.editor().bindings[EDITOR]);
    // Plot position of point k, worked out from the parameters shown for the binding's current
    // page and slot.
    const auto node = [&](size_t k) {
        const OscParams shown = shown_params(h.editor().model, binding.state.borrow()->page);
        const CurvePoint p =
            to_plot(binding.plot,
                    curve_points(shown.shapes[binding.state.borrow()->slot()], shown.points)[k]);
        return fl::Position{p.x, p.y};
    };
    // Index 3 is the fourth point, which exists only while there are at least four points.
    const fl::Position third = node(3);
    h.move(third);
    h.render();
    EXPECT_EQ(binding.state.borrow()->hover, CurveHit::point(3));
    // Once the host drops to one point, point 3 is gone, so the hover must change even though the
    // pointer did not move.
    h.host_sets(points, 1);
    h.tick();
    EXPECT_NE(binding.state.borrow()->hover, CurveHit::point(3));
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

// The host automates every parameter while the window is hidden and asks for
// values, which pulls its changes into the model each time.
TEST(LiveEditorScenarios, AHiddenWindowHoldsNoHostChangesAndShowsTheLastOnes) {
    LiveHarness h;
    h.render();
    // Hidden and shown with nothing changed: nothing to draw.
    h.live().hide();
    h.tick();
    EXPECT_TRUE(h.render().empty());

    // The bytes are copied because the frame changes in place later on.
    const std::vector<uint8_t> before(h.frame().bytes().begin(), h.frame().bytes().end());
    const auto params = h.editor().params();
    h.live().hide();
    uint64_t changes = 0;
    size_t held = 0;
    // Rounds continue until a million host changes have been pulled into the model.
    for (int round = 0; changes < 1'000'000; ++round) {
        // Even rounds give 0.2 and odd rounds 0.7, plus 0.001·(round % 7): round 0 gives 0.2,
        // round 1 0.701, round 2 0.202, so each pull finds every parameter changed.
        const float t = 0.2f + 0.5f * float(round % 2) + 0.001f * float(round % 7);
        for (fl::ParamIndex p = 0; p < params.size(); ++p)
            h.host_sets(p, params[p].min + (params[p].max - params[p].min) * t);
        // Each pull returns the number of changes it brought in, which is added to the running
        // total.
        changes += h.editor().pull_host_changes();
        // Keeps the largest capacity the model's event store reached during any round.
        held = std::max(held, h.editor().model.events().capacity());
    }
    // The ring never held more than one pull's changes, one per parameter.
    EXPECT_LE(held, 256u);
    // While hidden, nothing is left waiting in the event store, and nothing was sent back to the
    // audio side.
    EXPECT_EQ(h.editor().model.events().size(), 0u);
    EXPECT_TRUE(h.audio_events().empty());  // the host's own changes are not echoed

    h.tick();  // shown: the window's first tick
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
    const auto after = h.frame().bytes();
    // The values changed while hidden, so the frame shown again differs from the one taken before.
    EXPECT_FALSE(std::equal(after.begin(), after.end(), before.begin(), before.end()));
    // Shown again, the window reads the log as before.
    h.host_sets(0, params[0].min);
    h.tick();
    EXPECT_FALSE(h.render().empty());
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

// Shown again, the window's first tick redraws the whole frame once when the
// log moved on from what it had read, before the hide or during it, and
// nothing otherwise.
TEST(LiveEditorScenarios, AShownWindowRedrawsWholeOnceOnlyWhenTheLogMovedOnUnread) {
    // The three cases: no host change, a change pulled before the hide, and a change made while
    // hidden.
    enum class Moved { not_at_all, before_the_hide, while_hidden };
    for (const Moved moved : {Moved::not_at_all, Moved::before_the_hide, Moved::while_hidden}) {
        SCOPED_TRACE(static_cast<int>(moved));
        LiveHarness h;
        h.render();
        const fl::ParamSpec& first = h.editor().params()[0];
        if (moved == Moved::before_the_hide) {
            // The change is pulled before the hide, but the window has not rendered it yet, so it
            // still counts as unread.
            h.host_sets(0, first.max);
            h.editor().pull_host_changes();
        }
        h.live().hide();
        // Hiding closes the redraw reader, and the first tick after that opens it again.
        EXPECT_FALSE(h.editor().redraw_reader_open());
        if (moved == Moved::while_hidden) h.host_sets(0, first.max);
        // Every case pulls while hidden; the event store must stay empty either way.
        h.editor().pull_host_changes();
        EXPECT_EQ(h.editor().model.events().size(), 0u);

        h.tick();
        EXPECT_TRUE(h.editor().redraw_reader_open());
        // The span is copied because the next render may reuse its storage.
        const std::span<const fl::PixelRect> frame = h.render();
        const std::vector<fl::PixelRect> drawn(frame.begin(), frame.end());
        const fl::PixelRect whole{0, 0, int32_t(h.frame().width()), int32_t(h.frame().height())};
        if (moved == Moved::not_at_all) {
            EXPECT_TRUE(drawn.empty());
        } else {
            // A moved log gives exactly one rectangle, the whole frame, and not a set of smaller
            // ones.
            EXPECT_EQ(drawn, std::vector<fl::PixelRect>{whole});
        }
        // The full redraw happens only once; the next render draws nothing.
        EXPECT_TRUE(h.render().empty());
        EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
    }
}

TEST(LiveEditorScenarios, KeysWithoutAnOverlayBelongToTheHost) {
    LiveHarness h;
    // With no overlay open, keys are not claimed by the editor.
    EXPECT_FALSE(h.live().overlay_wants_keys());
    h.click(h.centre(LFO_1_RATE));
    // Clicking a knob opens no overlay, so keys still go to the host.
    EXPECT_FALSE(h.live().overlay_wants_keys());
}

}  // namespace
}  // namespace bw
