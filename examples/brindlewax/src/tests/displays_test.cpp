/*
 * Checks the instrument's displays: which controls get one, the output meter style, the seed and
 * points readouts, the LED indicators, the morph overview's repaint decisions and the gain
 * reduction bar's motion. An Instrument drives host values, clicks and page changes, and
 * make_display builds a fresh display for each check. update is called before any text is read or
 * any pixel is painted, and its result says whether a repaint is needed. Frame paints a display
 * over the faceplate so the tests can read pixels back, and the last test writes those frames as
 * PNGs.
 */
#include "brindlewax/displays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brindlewax-engine/param_key.hpp"
#include "display_test_support.hpp"
#include "editor_test_support.hpp"

namespace bw {
namespace {

using testing::Frame;
using testing::Instrument;
using testing::make_display;

// Index of an oscillator param with shape A and element 0.
fl::ParamIndex osc_param(size_t osc, OscParam p) {
    return ParamKey::osc_param(osc, p).index();
}

// The registration list holds these controls in this order. Registering a second time must leave
// the same count, because each factory replaces the earlier one for its control.
TEST(InstrumentDisplays, EveryDrawnControlHasItsDisplayAndTheOutputMeterItsStyle) {
    Instrument in;
    std::vector<fl::ControlId> controls;
    for (const auto& [id, factory] : in.editor().display_factories) controls.push_back(id);
    EXPECT_EQ(controls, (std::vector<fl::ControlId>{EDITOR, EDIT_A, EDIT_B, CLOSED, SHAPE_0,
                                                    SHAPE_1, SHAPE_2, SHAPE_3, SHAPE_4, POINTS,
                                                    SEED, MORPHS, GAIN_REDUCTION, SCOPE}));
    // Registering again replaces each factory rather than adding one.
    register_displays(in.editor(), in.curve_state());
    EXPECT_EQ(in.editor().display_factories.size(), controls.size());

    const fl::MeterStyle& style = in.editor().telemetry.meter_style;
    EXPECT_EQ(style, instrument_meter_style());
    EXPECT_EQ(style.segments, 22);
    EXPECT_EQ(style.floor_db, -60.0f);
    EXPECT_EQ(style.top_db, 0.0f);
    EXPECT_EQ(style.stops[2].db, -0.1f);
    EXPECT_NE(style, fl::MeterStyle{});
    const fl::MeterState* output = in.editor().telemetry.meter_of(OUTPUT);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->source, fl::MeterSource::output_peaks());
}

// Parameter 63 is the value the seed readout shows. The points readout follows the oscillator page
// being shown: page 0 shows oscillator 1 and page 1 shows oscillator 2.
TEST(InstrumentDisplays, ReadoutsShowTheSeedAsEightDigitsAndTheShownOscillatorsPoints) {
    Instrument in;
    const auto seed = make_display(in.editor(), SEED);
    const auto points = make_display(in.editor(), POINTS);
    const auto text = [](const std::unique_ptr<fl::Display>& d) {
        return dynamic_cast<const TextReadout&>(*d).text();
    };
    struct Case {
        float seed, points_1, points_2;
        uint16_t page;
        const char* seed_text;
        const char* points_text;
    };
    const Case cases[] = {
        {0, 3, 5, 0, "00000000", "3"},
        {1, 3, 5, 1, "00000001", "5"},
        {16777215, 6, 0, 1, "16777215", "0"},
        {16777215, 6, 0, 0, "16777215", "6"},
    };
    for (const Case& c : cases) {
        in.host_set(63, c.seed);
        in.host_set(osc_param(0, OscParam::Points), c.points_1);
        in.host_set(osc_param(1, OscParam::Points), c.points_2);
        in.editor().select_page(PAGE_GROUP_OSC, c.page);
        seed->update(in.editor());
        points->update(in.editor());
        EXPECT_EQ(text(seed), c.seed_text);
        EXPECT_EQ(text(points), c.points_text);
        // The same text again is no change.
        EXPECT_FALSE(seed->update(in.editor()));
        EXPECT_FALSE(points->update(in.editor()));
    }
}

// The rows and columns the readout's ink covers in its control at zoom 4.
struct Ink {
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    float height() const { return bottom - top; }
};
// The frame covers just the control, so pixel coordinates divided by the zoom are in control px
// with the control's top-left corner at 0.
Ink ink_of(fl::Display& d, fl::ControlId control) {
    constexpr float ZOOM = 4.0f;
    const fl::Rect r = testing::control_rect(control);
    Frame f(r, ZOOM);
    f.paint(d, control);
    Ink ink;
    for (uint32_t y = 0; y < f.px.height(); ++y)
        for (uint32_t x = 0; x < f.px.width(); ++x) {
            // The faceplate's green is 30, so a green of 120 or more counts as ink.
            if (f.at(x, y)[1] < 120) continue;
            ink.top = std::fmin(ink.top, y / ZOOM);
            ink.bottom = std::fmax(ink.bottom, (y + 1) / ZOOM);
            ink.left = std::fmin(ink.left, x / ZOOM);
            ink.right = std::fmax(ink.right, (x + 1) / ZOOM);
        }
    return ink;
}

TEST(InstrumentDisplays, ReadoutsAreCentredAtTheirSizes) {
    // The same digit in both: 12 px in the 26 px seed box, 9.9 px in the 18 px
    // points box, centred on the box.
    Instrument in;
    in.host_set(63, 33333333);
    in.host_set(osc_param(0, OscParam::Points), 3);
    const auto seed = make_display(in.editor(), SEED);
    const auto points = make_display(in.editor(), POINTS);
    seed->update(in.editor());
    points->update(in.editor());
    const Ink s = ink_of(*seed, SEED), p = ink_of(*points, POINTS);
    // The heights of the same digit compare as the two font sizes, 12 to 9.9.
    EXPECT_NEAR(s.height() / p.height(), 12.0f / 9.9f, 0.05f);
    EXPECT_NEAR(s.height(), 0.7f * 12.0f, 1.0f);  // the font's figure height
    const auto centre_row = [](const Ink& ink, float h) {
        return (ink.top + ink.bottom) / 2 - h / 2;
    };
    // centre_row is 0 when the ink's middle row lies at the middle of a box h px tall.
    EXPECT_NEAR(centre_row(s, 26), 0.0f, 0.75f);
    EXPECT_NEAR(centre_row(p, 18), 0.0f, 0.75f);
    EXPECT_NEAR((s.left + s.right) / 2, 44.0f, 0.75f);
    EXPECT_NEAR((p.left + p.right) / 2, 10.0f, 0.75f);
}

// Each character of the string is one indicator in the order of controls, with '#' for lit.
TEST(InstrumentDisplays, IndicatorsLightForTheEditSlotClosedAndTheSelectedSegmentsShape) {
    Instrument in;
    std::vector<std::unique_ptr<fl::Display>> leds;
    const std::vector<fl::ControlId> controls = {EDIT_A,  EDIT_B,  CLOSED,  SHAPE_0,
                                                 SHAPE_1, SHAPE_2, SHAPE_3, SHAPE_4};
    for (fl::ControlId c : controls) leds.push_back(make_display(in.editor(), c));
    const auto lit = [&] {
        std::string out;
        for (auto& d : leds) {
            d->update(in.editor());
            out += dynamic_cast<const LitIndicator&>(*d).lit() ? '#' : '.';
        }
        return out;
    };
    const size_t closed_1 = osc_param(0, OscParam::Closed);
    const size_t closed_2 = osc_param(1, OscParam::Closed);
    ASSERT_EQ(closed_2, 163u);
    struct Step {
        std::function<void()> act;
        const char* lit;  // edit_a, edit_b, closed, shape_0..4
    };
    const Step steps[] = {
        // Before any slot press the slot (2) acts as A.
        {[&] {
             in.host_set(closed_1, 1);
             in.host_set(closed_2, 0);
         },
         "#.#....."},
        {[&] { in.click(EDIT_B); }, ".##....."},
        {[&] { in.click(EDIT_A); }, "#.#....."},
        {[&] {
             // The selected segment 1 set to shape 4 lights SHAPE_4, together with the A slot and
             // the Closed flag.
             in.host_set(osc_param(0, OscParam::Points), 2);
             in.host_set(seg_shape_param(0, 0, 1), 4);  // Smooth
             in.curve_state().borrow_mut()->selected = 1;
         },
         "#.#....#"},
        {[&] { in.host_set(closed_1, 0); }, "#......#"},
        // Oscillator 2: its own Closed, and the selection is dropped.
        {[&] { in.editor().select_page(PAGE_GROUP_OSC, 1); }, "#......."},
        {[&] { in.host_set(closed_2, 1); }, "#.#....."},
        {[&] {
             in.host_set(osc_param(1, OscParam::Points), 2);
             in.curve_state().borrow_mut()->selected = 3;  // past the last segment
         },
         "#.#....."},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(lit(), steps[i].lit) << "step " << i;
    }
    // Unchanged indicators do not ask for a repaint; a fresh one always does once.
    for (auto& d : leds) EXPECT_FALSE(d->update(in.editor()));
    // A freshly made display always asks for a repaint on its first update.
    EXPECT_TRUE(make_display(in.editor(), EDIT_A)->update(in.editor()));
}

TEST(InstrumentDisplays, AnIndicatorsLedAndItsPressedWash) {
    Instrument in;
    const fl::Rect r = testing::control_rect(EDIT_A);
    struct Case {
        uint8_t slot;
        uint8_t pressed;
        std::array<uint8_t, 4> led, corner;
    };
    // The lit LED is green, and slot 1 leaves the A LED dark. A press adds a white wash of about
    // 0.06 × (255 - c) to each channel: 30 becomes 43 and 29 becomes 42.
    const Case cases[] = {
        {0, 0, {127, 224, 176, 255}, {30, 30, 30, 255}},
        {1, 0, {29, 28, 26, 255}, {30, 30, 30, 255}},
        // White at 0.06 over the faceplate: 30 + 0.06 * 225, and over the dark LED.
        {1, 1, {42, 41, 39, 255}, {43, 43, 43, 255}},
    };
    for (const Case& c : cases) {
        in.curve_state().borrow_mut()->edit_slot = c.slot;
        const auto led = make_display(in.editor(), EDIT_A);
        led->update(in.editor());
        Frame f(r, 1.0f);
        fl::ControlState state;
        state.pressed = c.pressed;
        f.paint(*led, EDIT_A, state);
        EXPECT_EQ(f.at(6, 11), c.led) << int(c.slot) << " " << int(c.pressed);
        EXPECT_EQ(f.at(30, 2), c.corner) << int(c.slot) << " " << int(c.pressed);
    }
}

// The overview repaints when a morph value changes beyond the step it draws at, when a morph
// parameter changes, or when the page changes.
TEST(InstrumentDisplays, MorphOverviewRepaintsForAMorphThePageOrAVisibleLiveMove) {
    Instrument in;
    const auto view = make_display(in.editor(), MORPHS);
    auto& meters = in.editor().telemetry.meter_values;
    struct Step {
        std::function<void()> act;
        bool repaint;
    };
    const Step steps[] = {
        {[] {}, true},  // the first update always draws
        {[] {}, false},
        {[&] { meters[6] = 0.5012f; }, true},
        {[&] { meters[6] = 0.5024f; }, false},  // the same 1/200
        {[&] { meters[7] = 0.3f; }, true},
        {[&] { in.host_set(osc_param(1, OscParam::Morph), 0.25f); }, true},
        {[&] { in.editor().select_page(PAGE_GROUP_OSC, 1); }, true},
        {[] {}, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(view->update(in.editor()), steps[i].repaint) << "step " << i;
    }
}

// The reduction the bar shows, read back from its pixels: 20 dB fill 88 rows.
float painted_db(fl::Display& bar) {
    const fl::Rect r = testing::control_rect(GAIN_REDUCTION);
    Frame f(r, 1.0f);
    f.paint(bar, GAIN_REDUCTION);
    float rows = 0;
    for (uint32_t y = 0; y < f.px.height(); ++y)
        rows +=
            static_cast<float>(f.at(3, y)[0] - testing::FACEPLATE) / (232.0f - testing::FACEPLATE);
    return rows * 20.0f / r.height;
}

TEST(InstrumentDisplays, GainReductionJumpsUpAndFallsAtSixtyDecibelsPerSecond) {
    GainReductionMeter bar;
    // Times are in ms. A reduction of 10 dB fills half the bar, hanging from the top: row 43 is
    // filled and row 44 is faceplate.
    EXPECT_TRUE(bar.update(0.0, -10.0f));
    // Half the bar, hanging from the top.
    const fl::Rect r = testing::control_rect(GAIN_REDUCTION);
    Frame f(r, 1.0f);
    f.paint(bar, GAIN_REDUCTION);
    EXPECT_EQ(f.at(3, 43), (std::array<uint8_t, 4>{232, 162, 60, 255}));
    EXPECT_EQ(f.at(3, 44), (std::array<uint8_t, 4>{30, 30, 30, 255}));
    // Released: back to nothing after 1/6 s.
    double t = 0;
    // At 60 dB/s the 10 dB take about 167 ms to fall. At 160 ms some of it is still shown, and at
    // 168 ms the bar is empty.
    while (t < 160.0) {
        t += 8.0;
        bar.update(t, 0.0f);
    }
    EXPECT_GT(bar.shown(), 0.0f);
    bar.update(t + 8.0, 0.0f);
    EXPECT_EQ(bar.shown(), 0.0f);
    EXPECT_EQ(painted_db(bar), 0.0f);
}

TEST(InstrumentDisplays, GainReductionFollowsASlowRampToATenthOfADecibel) {
    // 3 dB up over 3 s and back down over 3 s: 0.008 dB per 8 ms tick, far
    // less than the repaint step; the bar is repainted whenever it asks.
    GainReductionMeter bar;
    double worst = 0;
    uint64_t repaints = 0;
    float on_screen = 0;  // what the last paint drew
    // 751 ticks of 8 ms cover 6 s: a ramp up to 3 dB at 1 dB/s, then back down.
    for (int tick = 0; tick <= 750; ++tick) {
        const double t = 8.0 * tick;
        const double reduction = t <= 3000.0 ? t / 1000.0 : 6.0 - t / 1000.0;
        if (bar.update(t, static_cast<float>(-reduction))) {
            ++repaints;
            on_screen = painted_db(bar);
        }
        // The error is measured against what was last painted, not against the meter's internal
        // value.
        worst = std::fmax(worst, std::fabs(on_screen - reduction));
    }
    EXPECT_LT(worst, 0.1);
    EXPECT_GT(repaints, 50u);
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

// Sets sample values for the readouts, morphs and bar, then writes each region of the canvas at
// zoom 1 and zoom 2 for visual inspection; nothing here is asserted.
TEST(InstrumentDisplays, PicturesOfTheReadoutsIndicatorsMorphsAndBar) {
    Instrument in;
    in.host_set(63, 0);
    in.host_set(osc_param(0, OscParam::Points), 3);
    in.host_set(osc_param(0, OscParam::Morph), 0.35f);
    in.host_set(osc_param(1, OscParam::Morph), 0.8f);
    in.host_set(seg_shape_param(0, 0, 1), 2);
    in.curve_state().borrow_mut()->selected = 1;
    in.editor().telemetry.meter_values[0] = -10.0f;
    in.editor().telemetry.meter_values[6] = 0.5f;
    in.editor().telemetry.meter_values[7] = 0.62f;
    const auto paint_all = [&](Frame& f, std::initializer_list<fl::ControlId> controls) {
        for (fl::ControlId c : controls) {
            const auto d = make_display(in.editor(), c);
            d->update(in.editor());
            f.paint(*d, c);
        }
    };
    for (const float zoom : {1.0f, 2.0f}) {
        Frame readouts({170, 10, 870, 80}, zoom);
        paint_all(readouts, {SEED, EDIT_A, EDIT_B, POINTS, CLOSED, SHAPE_0, SHAPE_1, SHAPE_2,
                             SHAPE_3, SHAPE_4});
        readouts.write_png(zoom == 1 ? "readouts_zoom1.png" : "readouts_zoom2.png");
        Frame morphs({790, 260, 306, 60}, zoom);
        paint_all(morphs, {MORPHS});
        morphs.write_png(zoom == 1 ? "morphs_zoom1.png" : "morphs_zoom2.png");
        Frame meters({1070, 455, 24, 96}, zoom);
        paint_all(meters, {GAIN_REDUCTION});
        meters.write_png(zoom == 1 ? "meters_zoom1.png" : "meters_zoom2.png");
    }
}

}  // namespace
}  // namespace bw
