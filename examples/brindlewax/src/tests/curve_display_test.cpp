#include "brindlewax/curve_display.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "display_test_support.hpp"
#include "editor_test_support.hpp"
#include "engine_feed.hpp"
#include "folder_files.hpp"
#include "frescoline-core/png.hpp"

namespace bw {
namespace {

using testing::EngineFeed;
using testing::Frame;
using testing::Instrument;

constexpr fl::Rect CANVAS{0, 0, EDITOR_WIDTH, EDITOR_HEIGHT};

fl::ParamIndex osc_param(OscParam p, uint8_t shape = 0, uint64_t element = 0) {
    return ParamKey::osc_param(0, p, shape, element).index();
}
fl::ParamIndex global(GlobalParam g) {
    return ParamKey::global_param(static_cast<uint8_t>(g)).index();
}

// Oscillator 1 with two points, A and B far apart, morphed a third of the way,
// on `copies` unison copies spread by 0.3.
void set_patch(Instrument& in, float copies) {
    const float a[4] = {-0.8f, 0.7f, -0.3f, 0.8f}, b[4] = {0.5f, -0.6f, 0.9f, -0.5f};
    const uint64_t slots[4] = {0, 1, 2, 7};
    in.host_set(osc_param(OscParam::Points), 2);
    for (size_t i = 0; i < 4; ++i) {
        in.host_set(osc_param(OscParam::PointY, 0, slots[i]), a[i]);
        in.host_set(osc_param(OscParam::PointY, 1, slots[i]), b[i]);
    }
    in.host_set(osc_param(OscParam::Morph), 0.3f);
    in.host_set(osc_param(OscParam::MorphSpread), 0.3f);
    in.host_set(global(GlobalParam::Width), copies - 1);
}

// No walks and no morph modulation: the voice plays the parameters' morph.
void hold_still(Instrument& in, uint8_t osc = 0) {
    const auto param = [&](OscParam p, uint8_t shape = 0, uint64_t element = 0) {
        return ParamKey::osc_param(osc, p, shape, element).index();
    };
    for (uint8_t shape = 0; shape < 2; ++shape) {
        for (uint64_t i = 0; i < CURVE_POINTS; ++i)
            in.host_set(param(OscParam::PointWalk, shape, i), 0);
        for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i)
            in.host_set(param(OscParam::SegWalk, shape, i), 0);
    }
    for (OscParam p : {OscParam::MorphEnv, OscParam::MorphLfo1, OscParam::MorphLfo2})
        in.host_set(param(p), 0);
}

struct Played {
    Instrument in;
    std::unique_ptr<fl::Display> display;
    CurveDisplay& curve() { return dynamic_cast<CurveDisplay&>(*display); }
};

// The display after `seconds` of the notes held (none: no voice sounding).
void play(Played& p, float copies, std::vector<uint8_t> keys, double seconds = 0.3) {
    set_patch(p.in, copies);
    hold_still(p.in);
    EngineFeed feed(p.in.editor());
    for (uint8_t k : keys) feed.note_on(k);
    feed.play(p.in.editor(), seconds);
    p.display = testing::make_display(p.in.editor(), EDITOR);
    p.display->update(p.in.editor());
}

TEST(CurveDisplay, LiveCurvesFollowTheEnginesFrames) {
    struct Case {
        float copies;
        std::vector<uint8_t> keys;
        bool active, spread;
    };
    const Case cases[] = {
        {1, {60}, true, false},
        {8, {60}, true, true},
        {8, {}, false, false},
    };
    for (const Case& c : cases) {
        Played p;
        play(p, c.copies, c.keys);
        ASSERT_TRUE(p.curve().live()[0]) << c.copies;
        const LiveCurve& live = *p.curve().live()[0];
        EXPECT_EQ(live.active, c.active) << c.copies;
        EXPECT_EQ(live.spread.has_value(), c.spread) << c.copies;
        // Start, two points, end; the end closes the cycle.
        ASSERT_EQ(live.nodes.size(), 4u);
        EXPECT_EQ(live.nodes[0].x, 0.0f);
        EXPECT_EQ(live.nodes[3].x, 1.0f);
        EXPECT_NEAR(live.nodes[0].y, -0.8f + 0.3f * 1.3f, 1e-5f);
        EXPECT_NEAR(live.morph, 0.3f, 1e-6f);
        if (live.spread) {
            // The spread's edges lie on either side of the centre's curve.
            const auto& [low, high] = *live.spread;
            EXPECT_NEAR(low[0], -0.8f + 0.0f * 1.3f, 1e-5f);
            EXPECT_NEAR(high[0], -0.8f + 0.6f * 1.3f, 1e-5f);
            EXPECT_LT(low[0], live.curve[0]);
            EXPECT_GT(high[0], live.curve[0]);
        }
    }
}

TEST(CurveDisplay, StatusLineNamesTheOscillatorShapeAndPoints) {
    OscParams o;
    struct Case {
        size_t page;
        uint8_t slot;
        uint64_t points;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 1, "OSC 1   EDIT A   1 POINT"},
        {1, 1, 0, "OSC 2   EDIT B   0 POINTS"},
        {0, 1, 6, "OSC 1   EDIT B   6 POINTS"},
    };
    for (const Case& c : cases) {
        o.points = c.points;
        EXPECT_EQ(curve_display_status(CurveHit::none(), c.page, c.slot, o, std::nullopt), c.text);
    }
    // A hovered node speaks for itself.
    o.points = 1;
    EXPECT_EQ(curve_display_status(CurveHit::point(0), 0, 0, o, std::nullopt),
              curve_status_text(CurveHit::point(0), 0, o, std::nullopt));
}

// Canvas pixels of the plot 4 to 6 px above or below the live curve that a
// paint changed from the picture without any frame, away from the nodes.
size_t changed_beside_the_curve(Played& p, const std::vector<uint8_t>& without) {
    Frame f(CANVAS, 1.0f);
    f.paint(*p.display, EDITOR);
    const std::vector<uint8_t> with = f.bytes();
    const LiveCurve& live = *p.curve().live()[0];
    const fl::Rect plot = plot_rect(testing::control_rect(EDITOR));
    size_t changed = 0;
    for (uint32_t x = uint32_t(plot.x) + 1; x < uint32_t(plot.x + plot.width) - 1; ++x) {
        const float u = (float(x) + 0.5f - plot.x) / plot.width;
        bool near_node = false;
        for (const CurvePoint& n : live.nodes) near_node |= std::fabs(u - n.x) * plot.width < 6;
        if (near_node) continue;
        const float v = live.curve[std::min<size_t>(size_t(u * 256), 255)];
        const float y = plot.y + plot.height * (1 - v) / 2;
        for (const float d : {-6.f, -5.f, -4.f, 4.f, 5.f, 6.f}) {
            const uint32_t row = uint32_t(y + d);
            const size_t i = (size_t(row) * f.px.width() + x) * 4;
            changed += !std::equal(without.begin() + i, without.begin() + i + 4, with.begin() + i);
        }
    }
    return changed;
}

TEST(CurveDisplay, OnlyASoundingVoiceGlows) {
    // The picture of the same patch before any frame arrived.
    Instrument bare;
    set_patch(bare, 1);
    hold_still(bare);
    const auto plain = testing::make_display(bare.editor(), EDITOR);
    plain->update(bare.editor());
    Frame f(CANVAS, 1.0f);
    f.paint(*plain, EDITOR);
    const std::vector<uint8_t> without = f.bytes();

    Played idle, voice;
    play(idle, 1, {});
    play(voice, 1, {60});
    EXPECT_EQ(changed_beside_the_curve(idle, without), 0u);
    EXPECT_GT(changed_beside_the_curve(voice, without), 2000u);
}

TEST(CurveDisplay, TheStaticLayerIsReusedAtEveryZoom) {
    for (const float zoom : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
        Instrument in;
        set_patch(in, 8);
        EngineFeed feed(in.editor());
        feed.note_on(60);
        feed.play(in.editor(), 0.1);
        const auto display = testing::make_display(in.editor(), EDITOR);
        auto& curve = dynamic_cast<CurveDisplay&>(*display);
        Frame f(CANVAS, zoom);
        for (int frame = 0; frame < 5; ++frame) {
            feed.play(in.editor(), 0.02);
            display->update(in.editor());
            f.clear();
            f.paint(*display, EDITOR);
        }
        EXPECT_EQ(curve.layer_draws(), 1u) << zoom;

        // A copied layer gives the picture a fresh draw gives.
        const auto fresh = testing::make_display(in.editor(), EDITOR);
        fresh->update(in.editor());
        Frame g(CANVAS, zoom);
        g.paint(*fresh, EDITOR);
        EXPECT_EQ(f.bytes(), g.bytes()) << zoom;

        // Selecting a segment changes the layer; moving by whole device pixels does not.
        in.curve_state().borrow_mut()->selected = 1;
        display->update(in.editor());
        f.paint(*display, EDITOR);
        EXPECT_EQ(curve.layer_draws(), 2u) << zoom;
        f.transform.tx += 4.0f;
        f.paint(*display, EDITOR);
        EXPECT_EQ(curve.layer_draws(), 2u) << zoom;
        // A skewed frame draws every time and keeps nothing.
        f.transform.kx = 0.01f;
        f.paint(*display, EDITOR);
        f.transform.kx = 0.0f;
        f.paint(*display, EDITOR);
        EXPECT_EQ(curve.layer_draws(), 4u) << zoom;
    }
}

TEST(CurveDisplay, NothingBeforeTheFirstUpdateAndNoRepaintForTheSameFrame) {
    Instrument in;
    const auto display = testing::make_display(in.editor(), EDITOR);
    Frame f(CANVAS, 1.0f);
    const std::vector<uint8_t> blank = f.bytes();
    f.paint(*display, EDITOR);
    EXPECT_EQ(f.bytes(), blank);

    EngineFeed feed(in.editor());
    feed.play(in.editor(), 0.05);
    EXPECT_TRUE(display->update(in.editor()));
    // No voice: the engine's frames repeat, and a new counter alone is no change.
    feed.play(in.editor(), 0.1);
    EXPECT_FALSE(display->update(in.editor()));
    in.curve_state().borrow_mut()->hover = CurveHit::segment(0);
    EXPECT_TRUE(display->update(in.editor()));
}

TEST(CurveDisplay, AChordHeldStillRepaintsNothingOnceItsFramesRepeat) {
    Instrument in;
    set_patch(in, 1);
    hold_still(in, 0);
    hold_still(in, 1);  // the frame holds both oscillators
    const auto display = testing::make_display(in.editor(), EDITOR);
    EngineFeed feed(in.editor());
    for (const uint8_t key : {48, 55, 60, 64}) feed.note_on(key);
    feed.play(in.editor(), 1.0);
    EXPECT_TRUE(display->update(in.editor()));
    const uint64_t counter = in.editor().telemetry.frame_generation;
    feed.play(in.editor(), 0.2);
    EXPECT_GT(in.editor().telemetry.frame_generation, counter);  // the engine kept publishing
    EXPECT_FALSE(display->update(in.editor()));
}

// A held chord with its morph moved by the envelope, an LFO and a walk, on `copies`
// unison copies; segment 1 selected. The display as a window opening shows it.
Played held_chord(float copies) {
    Played p;
    set_patch(p.in, copies);
    p.in.host_set(osc_param(OscParam::MorphEnv), 0.4f);
    p.in.host_set(osc_param(OscParam::MorphLfo1), 0.15f);
    p.in.host_set(osc_param(OscParam::PointWalk, 0, 1), 0.2f);
    p.in.curve_state().borrow_mut()->selected = 1;
    EngineFeed feed(p.in.editor());
    for (uint8_t k : {48, 55, 60, 64}) feed.note_on(k);
    feed.play(p.in.editor(), 0.4);
    p.display = testing::make_display(p.in.editor(), EDITOR);
    p.display->update(p.in.editor());
    return p;
}

// A display made for SSE2 draws each of its traces in SSE2, and the held chord
// it paints at every zoom is the picture of the widest instruction set's display.
TEST(CurveDisplay, AForcedInstructionSetReachesEveryTraceAndPaintsTheSamePicture) {
    Played p = held_chord(8);
    CurveDisplay sse2(p.in.curve_state(), fl::Isa::Sse2);
    sse2.update(p.in.editor());
    for (const quillo::TraceRenderer& r : sse2.renderers()) EXPECT_EQ(r.isa(), fl::Isa::Sse2);
    for (const quillo::TraceRenderer& r : p.curve().renderers())
        EXPECT_EQ(r.isa(), fl::widest_isa());
    for (const float zoom : {0.75f, 1.0f, 1.5f, 2.0f}) {
        Frame want(CANVAS, zoom), got(CANVAS, zoom);
        want.paint(*p.display, EDITOR);
        got.paint(sse2, EDITOR);
        EXPECT_EQ(got.bytes(), want.bytes()) << zoom;
    }
}

// The two spread edges show on eight copies, dashed, and the copies change nothing else;
// the pictures of both zooms go to a folder of the test's own and read back as painted.
TEST(CurveDisplay, AHeldChordOnEightCopiesShowsTheSpreadsEdgesAtEachZoom) {
    Played eight = held_chord(8), one = held_chord(1);
    ASSERT_TRUE(eight.curve().live()[0] && eight.curve().live()[0]->spread);
    const auto& edges = *eight.curve().live()[0]->spread;
    const fl::Rect region = testing::control_rect(EDITOR);
    const fl::Rect plot = plot_rect(region);
    const fl::testing::TempFolder pictures;
    for (const float zoom : {1.0f, 2.0f}) {
        Frame with(region, zoom), without(region, zoom);
        with.paint(*eight.display, EDITOR);
        without.paint(*one.display, EDITOR);
        // The device rows an edge crosses in a device column, the neighbours' included.
        auto rows = [&](const std::array<float, CURVE_SAMPLES>& edge, uint32_t x) {
            float low = 1e9f, high = -1e9f;
            for (const int dx : {-1, 0, 1}) {
                const float u =
                    ((float(x) + 0.5f + float(dx)) / zoom + region.x - plot.x) / plot.width;
                const float v = edge[std::min<size_t>(size_t(std::max(u, 0.0f) * CURVE_SAMPLES),
                                                      CURVE_SAMPLES - 1)];
                const float y = (plot.y + plot.height * (1 - v) / 2 - region.y) * zoom;
                low = std::min(low, y);
                high = std::max(high, y);
            }
            return std::pair{low, high};
        };
        std::array<size_t, 2> near{}, changed{};
        size_t changed_elsewhere = 0;
        const uint32_t left = uint32_t((plot.x - region.x) * zoom) + 2;
        const uint32_t right = uint32_t((plot.x + plot.width - region.x) * zoom) - 2;
        for (uint32_t x = left; x < right; ++x) {
            const std::pair<float, float> spans[] = {rows(edges[0], x), rows(edges[1], x)};
            for (uint32_t y = 0; y < with.px.height(); ++y) {
                const bool differs = with.at(x, y) != without.at(x, y);
                const float centre = float(y) + 0.5f;
                bool far = true;
                for (size_t e = 0; e < 2; ++e) {
                    const auto [low, high] = spans[e];
                    const float d = std::max({low - centre, centre - high, 0.0f});
                    if (d <= zoom) {
                        ++near[e];
                        changed[e] += differs;
                    }
                    far = far && d > 3 * zoom;
                }
                if (far) changed_elsewhere += differs;
            }
        }
        for (size_t e = 0; e < 2; ++e) {
            // Dashes of 4 on and 3 off.
            EXPECT_GT(changed[e], near[e] / 4) << "edge " << e << " at zoom " << zoom;
            EXPECT_LT(changed[e], near[e] * 3 / 4) << "edge " << e << " at zoom " << zoom;
        }
        EXPECT_EQ(changed_elsewhere, 0u) << zoom;

        const std::filesystem::path file =
            pictures.path() / fmt::format("held_chord_zoom{}.png", zoom);
        with.write_png_file(file);
        const std::string png = read_all(file);
        const auto decoded =
            fl::decode_png({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
        ASSERT_TRUE(decoded) << file;
        EXPECT_TRUE(std::ranges::equal(decoded->bytes(), with.bytes())) << file;
    }
}

}  // namespace
}  // namespace bw
