/*
 * Tests how control widgets draw layered sprite art. Each test builds an Art, whose layer lambdas
 * are rendered at scales 1 and 2, encoded to PNG and described by an AssetDesc.
 * make_control_widget then turns a ControlSpec pointing at that description into a painter that
 * uses a RasterCache. paint draws the widget on a clear canvas with a margin around the rectangle,
 * and the returned Drawn reads pixels back at logical coordinates, so the same probes serve at
 * either scale. Solid layers take their colours in COLOURS order, so the colour seen names the
 * layer drawn.
 */
#include "frescoline-core/control_painters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "frescoline-core/meter_painters.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "painter_probe.hpp"

namespace fl {
namespace {

using probe::at;
using probe::canvas;
using probe::opaque;
using probe::Px;

// Draws one layer in logical pixels through the given scale transform.
using LayerArt = std::function<void(Pixmap&, const Transform&)>;

// Fills the whole pixmap whatever the transform, so a solid layer covers its sprite at every
// scale.
LayerArt solid(ColorF c) {
    return [c](Pixmap& p, const Transform&) { fill(p, c); };
}

// Layer art made into PNG variants at 1 and 2, with stable addresses for the
// static records that point at them.
class Art {
public:
    // Each layer is drawn twice, at scales 1 and 2, into a pixmap sized by scaled_side of its
    // logical size. The result is encoded to PNG and recorded as a variant holding that scale and
    // the encoded bytes. When heights is given, its entries replace h by layer index. sweep and
    // period go into the description unchanged.
    Art(float w, float h, std::vector<LayerArt> layers, float sweep = 270, float period = 360,
        std::vector<float> heights = {}) {
        // Both vectors are sized up front for their final counts, so no push_back below
        // reallocates while variants and layer records refer to their elements.
        pngs_.reserve(layers.size() * 2);
        variants_.reserve(layers.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            // Layers past the end of heights use the common height h.
            const float lh = i < heights.size() ? heights[i] : h;
            std::array<AssetVariant, 2> v{};
            for (size_t k = 0; k < 2; ++k) {
                const float s = float(k + 1);
                OwnedPixmap p = *OwnedPixmap::create(scaled_side(w, s), scaled_side(lh, s));
                Pixmap view = p.view();
                // Drawing goes through the scale transform, so layer art is written in logical
                // pixels and comes out twice as large in the second variant.
                layers[i](view, Transform::from_scale(s));
                pngs_.push_back(*encode_png(p));
                v[k] = AssetVariant{s, pngs_.back()};
            }
            variants_.push_back(v);
        }
        // Every layer record starts at w x h; the next line gives the first heights.size() records
        // their own heights, matching the pixmaps drawn above.
        for (const auto& v : variants_) layers_.push_back(AssetLayer{ASSET_EMBEDDED, v, w, h});
        for (size_t i = 0; i < heights.size(); ++i) layers_[i].height = heights[i];
        // The description refers to layers_, so the Art must stay alive and in place while any
        // widget made from it is used.
        desc_ = AssetDesc{"test_sprite", layers_, sweep, period};
    }
    // Copying is removed because a copy's description would still point into the original's
    // vectors.
    Art(const Art&) = delete;
    const AssetDesc& desc() const { return desc_; }

private:
    std::vector<std::vector<uint8_t>> pngs_;
    std::vector<std::array<AssetVariant, 2>> variants_;
    std::vector<AssetLayer> layers_;
    AssetDesc desc_;
};

// All these colours are opaque, so premultiplying leaves them unchanged and each reads back as the
// matching P_ bytes below.
constexpr ColorF RED = rgba_bytes(200, 0, 0, 255), GREEN = rgba_bytes(0, 200, 0, 255),
                 BLUE = rgba_bytes(0, 0, 200, 255), GREY = rgba_bytes(90, 90, 90, 255),
                 WHITE = rgba_bytes(255, 255, 255, 255), CYAN = rgba_bytes(0, 200, 200, 255);
const Px P_RED = opaque(200, 0, 0), P_GREEN = opaque(0, 200, 0), P_BLUE = opaque(0, 0, 200),
         P_GREY = opaque(90, 90, 90), P_WHITE = opaque(255, 255, 255), P_CYAN = opaque(0, 200, 200);
// Layer i from solids is filled with COLOURS[i] and reads back as P_COLOURS[i], so expecting
// P_COLOURS[k] asserts that layer k was drawn.
const std::vector<ColorF> COLOURS = {RED, GREEN, BLUE, GREY, CYAN};
const std::vector<Px> P_COLOURS = {P_RED, P_GREEN, P_BLUE, P_GREY, P_CYAN};

// Builds n solid layers in COLOURS order, drawing on its five colours.
std::vector<LayerArt> solids(size_t n) {
    std::vector<LayerArt> out;
    for (size_t i = 0; i < n; ++i) out.push_back(solid(COLOURS[i]));
    return out;
}

struct Drawn {
    OwnedPixmap pixels;
    float scale;
    // Logical coordinates are scaled and truncated to a device pixel: at scale 2, (20.5, 6.5)
    // reads pixel (41, 13).
    Px operator()(float x, float y) const {  // at logical (x, y)
        return at(const_cast<OwnedPixmap&>(pixels).view(), uint32_t(x * scale),
                  uint32_t(y * scale));
    }
};

Drawn paint(ControlWidget& w, Rect rect, ControlState s, float scale = 1) {
    // The canvas is rect.x * 2 + width wide, and likewise tall, leaving on the right and bottom
    // the same margin the rectangle has on the left and top; {4, 4, 18, 62} gives 26 x 70 at scale
    // 1.
    Drawn d{canvas(uint32_t((rect.x * 2 + rect.width) * scale),
                   uint32_t((rect.y * 2 + rect.height) * scale)),
            scale};
    Pixmap v = d.pixels.view();
    w.paint(v, rect, Transform::from_scale(scale), s);
    return d;
}

// The spec keeps a pointer to the art's description, so the art must outlive the returned widget;
// widgets made with the same cache share their layer set, as the tests below check.
std::unique_ptr<ControlWidget> widget(const Art& art, ControlKind kind, RasterCache& cache) {
    ControlSpec spec;
    spec.kind = kind;
    spec.asset = &art.desc();
    return make_control_widget(spec, cache);
}

// A 40 x 40 pointer layer: a white bar 4 wide from 2 to 10 above the centre
// line, over a body of grey.
TEST(RasterKnobTest, PointerTurnsAboutTheCentreOverTheBody) {
    // Layer 0 is the pointer bar and layer 1 the grey body under it.
    const Art art(40, 40,
                  {[](Pixmap& p, const Transform& t) {
                       fill_rect(p, {18, 2, 4, 8}, Paint::solid(WHITE), t);
                   },
                   solid(GREY)});
    RasterCache cache;
    auto knob = widget(art, ControlKind::knob, cache);
    struct Case {
        float value;
        float x, y;  // the bar's middle, 15 from the centre at the angle
    };
    // -135 degrees: down and left; +135: down and right.
    for (float scale : {1.0f, 2.0f})
        for (const Case& c :
             {Case{0.5f, 20.5f, 6.5f}, Case{0, 9.9f, 30.1f}, Case{1, 30.1f, 30.1f}}) {
            // Values 0.5, 0 and 1 turn the bar to 0, -135 and +135 degrees, so each case expects
            // white at its own probe.
            const Drawn d = paint(*knob, {0, 0, 40, 40}, {.value = c.value}, scale);
            EXPECT_EQ(d(c.x, c.y), P_WHITE) << c.value << " at " << scale;
            // The two probes the bar did not turn to must show only the body, proving the bar was
            // rotated rather than drawn in place.
            for (auto [x, y] : {std::pair{20.5f, 6.5f}, {9.9f, 30.1f}, {30.1f, 30.1f}})
                if (x != c.x) {
                    EXPECT_EQ(d(x, y), P_GREY) << c.value << " at " << scale;
                }
        }
}

TEST(RasterKnobTest, BodyFollowsThePhaseOrTheFilmstripFrame) {
    struct Case {
        size_t layers;
        float sweep, period, value;
        size_t shown;     // the body or frame layer drawn
        float probe = 2;  // where the pointer layer is clear
    };
    // With a period the angle is (value - 0.5) x sweep taken modulo the period; with four body
    // frames the frame offset is round(phase / period x 4), wrapping at 4. For example, value 0.5
    // - 100/270 gives angle -100 and phase 80, and round(3.56) = 4 wraps to layer 1. With period 0
    // and five layers the cases fit a filmstrip index of round(4 x value), held at the last layer,
    // so value 7 shows layer 4.
    for (const Case& c : {
             Case{2, 270, 360, 0.1f, 1},
             Case{5, 270, 90, 0.5f - 100.0f / 270, 1},  // phase 80: j = 4 wraps to frame 1
             Case{5, 270, 90, 0.5f + 40.0f / 270, 3},   // phase 40: j = round(1.78) = 2
             Case{5, 270, 90, 0.5f + 10.0f / 270, 1},   // phase 10: j = 0
             Case{5, 270, 0, 0.3f, 1},                  // filmstrip: round(4 x 0.3)
             Case{5, 270, 0, 1, 4},
             Case{5, 270, 0, 7, 4},
             // No period and two layers: layer 1 turned on top of layer 0.
             Case{2, 270, 0, 0.3f, 1, 15},
             Case{2, 270, 0, 0.3f, 0, 1},
         }) {
        // A pointer layer that is clear where the probe looks.
        std::vector<LayerArt> layers = solids(c.layers);
        // With a period, layer 0 is the pointer; making it empty lets the probe see the body frame
        // beneath.
        if (c.period > 0) layers[0] = [](Pixmap&, const Transform&) {};
        const Art art(30, 30, layers, c.sweep, c.period);
        RasterCache cache;
        auto knob = widget(art, ControlKind::knob, cache);
        const Drawn d = paint(*knob, {0, 0, 30, 30}, {.value = c.value});
        EXPECT_EQ(d(c.probe, c.probe), P_COLOURS[c.shown])
            << c.layers << " layers, period " << c.period << ", value " << c.value;
    }
}

// The 18 x 62 fader: thumb 10.8 over a travel of 51.2. The cap layer is only
// a 2-pixel line at its top; the lit layer carries a white stripe at y 40 of
// the sprite, so the pattern must lie on the sprite's own place.
struct FaderArt {
    // Layer 0 is the grey track, 1 the green lit track, 2 the red cap and 3 the blue dimmed cap.
    static std::vector<LayerArt> layers(size_t n) {
        std::vector<LayerArt> l = {solid(GREY),
                                   [](Pixmap& p, const Transform& t) {
                                       fill(p, GREEN);
                                       fill_rect(p, {0, 40, 18, 2}, Paint::solid(WHITE), t);
                                   },
                                   [](Pixmap& p, const Transform& t) {
                                       fill_rect(p, {0, 0, 18, 2}, Paint::solid(RED), t);
                                   },
                                   [](Pixmap& p, const Transform& t) {
                                       fill_rect(p, {0, 0, 18, 2}, Paint::solid(BLUE), t);
                                   }};
        // Keeps the first n layers, so three leaves out the dimmed cap.
        l.resize(n);
        return l;
    }
};

TEST(RasterFaderTest, CapAtTheThumbAndLitTrackFromItsCentreDown) {
    // The tracks are full height and the cap is 10.8 high, leaving 62 - 10.8 = 51.2 of travel for
    // the cap's top.
    const Art art(18, 62, FaderArt::layers(3), 270, 0, {62, 62, 10.8f});
    RasterCache cache;
    auto fader = widget(art, ControlKind::fader, cache);
    for (float scale : {1.0f, 2.0f}) {
        // Value 1: cap at the top, lit from y 5.4.
        Drawn d = paint(*fader, {0, 0, 18, 62}, {.value = 1}, scale);
        // At value 1 the cap's top is at 0, so its 2-pixel red line covers the first rows.
        EXPECT_EQ(d(9, 0.5f), P_RED) << scale;
        EXPECT_EQ(d(9, 4.5f), P_GREY) << scale;
        EXPECT_EQ(d(9, 6.5f), P_GREEN) << scale;
        // White at y 40 shows the lit layer is clipped where it lies, not moved with the thumb.
        EXPECT_EQ(d(9, 40.5f), P_WHITE) << scale;
        EXPECT_EQ(d(9, 61.5f), P_GREEN) << scale;
        // At scale 2 each device row spans half a logical pixel. Row 10 covers 5.0 to 5.5 and is
        // cut by the lit edge at 5.4, so it is not grey. Row 9 (4.9) stays grey and row 11 (5.6)
        // is fully green.
        if (scale == 2) {
            EXPECT_EQ(d(9, 4.9f), P_GREY);
            EXPECT_NE(d(9, 5.2f), P_GREY);
            EXPECT_EQ(d(9, 5.6f), P_GREEN);
        }
        // Value 0: cap top at 51.2, lit from 56.6 to 62.
        d = paint(*fader, {0, 0, 18, 62}, {.value = 0}, scale);
        // At value 0 the lit track starts at 51.2 + 5.4 = 56.6, so the stripe at 40 lies above it
        // and only grey shows there.
        EXPECT_EQ(d(9, 40.5f), P_GREY) << scale;
        EXPECT_EQ(d(9, 52.5f), P_RED) << scale;
        EXPECT_EQ(d(9, 55.9f), P_GREY) << scale;
        EXPECT_EQ(d(9, 57.2f), P_GREEN) << scale;
        // Row 113 covers 56.5 to 57.0 and is cut by the edge at 56.6, so it matches neither grey
        // nor green.
        if (scale == 2) {
            EXPECT_EQ(d(9, 56.4f), P_GREY);
            EXPECT_NE(d(9, 56.7f), P_GREY);
            EXPECT_NE(d(9, 56.7f), P_GREEN);
        }
        // Three layers draw the lit track dimmed or not.
        d = paint(*fader, {0, 0, 18, 62}, {.value = 1, .dimmed = 1}, scale);
        // With no fourth layer, dimming still draws the red cap and the green lit track.
        EXPECT_EQ(d(9, 0.5f), P_RED) << scale;
        EXPECT_EQ(d(9, 30.5f), P_GREEN) << scale;
    }
    // A three-layer fader is not hover sensitive.
    EXPECT_FALSE(fader->hover_sensitive());
}

TEST(RasterFaderTest, FourthLayerIsTheDimmedCapWithoutLitTrack) {
    const Art art(18, 62, FaderArt::layers(4), 270, 0, {62, 62, 10.8f, 10.8f});
    RasterCache cache;
    auto fader = widget(art, ControlKind::fader, cache);
    struct Case {
        uint8_t dimmed;
        Px cap, track;
    };
    // Dimmed 1 and 2 give the same result, so any non-zero dimmed byte switches to the blue cap
    // and hides the lit track.
    for (const Case& c :
         {Case{0, P_RED, P_GREEN}, Case{1, P_BLUE, P_GREY}, Case{2, P_BLUE, P_GREY}}) {
        // The rectangle is offset by 4, so x 13 and y 4.5 or 34.5 are logical (9, 0.5) and (9,
        // 30.5) inside the control.
        const Drawn d = paint(*fader, {4, 4, 18, 62}, {.value = 1, .dimmed = c.dimmed});
        EXPECT_EQ(d(13, 4.5f), c.cap) << int(c.dimmed);
        EXPECT_EQ(d(13, 34.5f), c.track) << int(c.dimmed);
    }
    // Four layers make the fader hover sensitive, while a selector from the same art is not.
    EXPECT_TRUE(fader->hover_sensitive());
    EXPECT_FALSE(widget(art, ControlKind::selector, cache)->hover_sensitive());
}

TEST(RasterFaderTest, OneLayerIsACapOverTheVectorTrack) {
    // The only layer is the red cap, 10.8 high; the track is drawn as vectors, and its fill at
    // mid-height differs between full and empty.
    const Art art(18, 62, {FaderArt::layers(3)[2]}, 270, 0, {10.8f});
    RasterCache cache;
    for (auto [value, fill] : {std::pair{1.0f, opaque(255, 154, 46)}, {0.0f, opaque(70, 70, 74)}}) {
        const Drawn d =
            paint(*widget(art, ControlKind::fader, cache), {0, 0, 18, 62}, {.value = value});
        EXPECT_EQ(d(9, 30), fill) << value;
        // The cap's top is at 0 for value 1 and at 51.2 for value 0, so its red line is probed at
        // 0.5 or 52.5.
        EXPECT_EQ(d(9, value == 1 ? 0.5f : 52.5f), P_RED) << value;
    }
    // A selector's ticks: the bottom pair centred on the thumb centre of value 0.
    const Drawn d = paint(*widget(art, ControlKind::selector, cache), {0, 0, 18, 62}, {}, 2);
    // At scale 2, y 56.7 is device row 113, beside the value-0 thumb centre at 51.2 + 5.4 = 56.6.
    EXPECT_EQ(d(1, 56.7f), opaque(150, 150, 158));
}

TEST(RasterKeyAndTabTest, LayerByValueAndSelection) {
    struct Case {
        ControlKind kind;
        size_t layers;
        ControlState state;
        size_t shown;
    };
    // For keys, two layers switch at 0.5, so 0.49 shows layer 0. With three layers, 0.74 stays on
    // layer 1, 0.75 moves to 2, and 9 is held at 2. Two-layer tabs follow the selection alone.
    // With four layers, selection picks layers 2 and 3 over 0 and 1, and value picks within the
    // pair.
    for (const Case& c : {
             Case{ControlKind::toggle, 2, {.value = 0.5f}, 1},
             Case{ControlKind::button, 2, {.value = 0.49f}, 0},
             Case{ControlKind::radio, 1, {.value = 0.2f}, 0},
             Case{ControlKind::toggle, 3, {.value = 0.5f}, 1},
             Case{ControlKind::toggle, 3, {.value = 0.74f}, 1},
             Case{ControlKind::toggle, 3, {.value = 0.75f}, 2},
             Case{ControlKind::toggle, 3, {.value = 9}, 2},
             Case{ControlKind::tab, 2, {.value = 1, .selected = 0}, 0},
             Case{ControlKind::tab, 2, {.value = 0, .selected = 1}, 1},
             Case{ControlKind::tab, 3, {.value = 1, .selected = 1}, 1},
             Case{ControlKind::tab, 4, {.value = 1, .selected = 1}, 3},
             Case{ControlKind::tab, 4, {.value = 0, .selected = 1}, 2},
             Case{ControlKind::tab, 4, {.value = 1, .selected = 0}, 1},
             // Any non-zero byte is one selection, never an index of its own.
             Case{ControlKind::tab, 4, {.value = 1, .selected = 2}, 3},
             Case{ControlKind::tab, 2, {.selected = 255}, 1},
         }) {
        // Each case builds its own art and cache, so no decoded layers carry over between cases.
        const Art art(30, 15, solids(c.layers));
        RasterCache cache;
        const Drawn d = paint(*widget(art, c.kind, cache), {0, 0, 30, 15}, c.state);
        // The probe is the centre of the 30 x 15 control, inside every solid layer.
        EXPECT_EQ(d(15, 7), P_COLOURS[c.shown])
            << control_kind_name(c.kind) << " " << c.layers << " value " << c.state.value;
    }
}

TEST(MakeControlWidgetTest, PainterByKindAndSharedLayers) {
    const Art art(30, 30, solids(2));
    RasterCache cache;
    const auto knob_a = widget(art, ControlKind::knob, cache);
    const auto knob_b = widget(art, ControlKind::knob, cache);
    const auto key = widget(art, ControlKind::toggle, cache);
    // Widgets from the same art and cache share one layer set across kinds, knob and toggle
    // included.
    const auto& a = dynamic_cast<RasterKnob&>(*knob_a).layers();
    EXPECT_TRUE(a.same_as(dynamic_cast<RasterKnob&>(*knob_b).layers()));
    EXPECT_TRUE(a.same_as(dynamic_cast<RasterKey&>(*key).layers()));
    // Selector and fader both become RasterFader, told apart by stepped.
    EXPECT_TRUE(dynamic_cast<RasterFader&>(*widget(art, ControlKind::selector, cache)).stepped());
    EXPECT_FALSE(dynamic_cast<RasterFader&>(*widget(art, ControlKind::fader, cache)).stepped());
    EXPECT_TRUE(dynamic_cast<RasterKey*>(widget(art, ControlKind::button, cache).get()));
    EXPECT_TRUE(dynamic_cast<RasterKey*>(widget(art, ControlKind::radio, cache).get()));
    EXPECT_TRUE(dynamic_cast<RasterTab*>(widget(art, ControlKind::tab, cache).get()));
    // These kinds become VectorControl even though a sprite is given.
    for (ControlKind kind : {ControlKind::action, ControlKind::dropdown, ControlKind::preset}) {
        const auto w = widget(art, kind, cache);
        ASSERT_TRUE(dynamic_cast<VectorControl*>(w.get())) << control_kind_name(kind);
    }
    EXPECT_TRUE(dynamic_cast<LedMeter*>(widget(art, ControlKind::meter, cache).get()));
    // An action with a sprite shows only its highlight.
    const Drawn d = paint(*widget(art, ControlKind::action, cache), {0, 0, 30, 30}, {.value = 1});
    // The canvas stays fully clear, so none of the sprite's solid layers is drawn.
    for (uint8_t b : d.pixels.bytes()) ASSERT_EQ(b, 0);
    // Without an asset, a knob becomes a VectorControl.
    ControlSpec bare;
    bare.kind = ControlKind::knob;
    EXPECT_TRUE(dynamic_cast<VectorControl*>(make_control_widget(bare, cache).get()));
}

TEST(MakeControlWidgetTest, LayersPrepareOncePerScaleAndDecodeOncePerScale) {
    const Art art(30, 30, solids(2));
    RasterCache cache;
    const auto a = widget(art, ControlKind::toggle, cache);
    const auto b = widget(art, ControlKind::toggle, cache);
    const SharedCell<RasterLayers>& set = dynamic_cast<RasterKey&>(*a).layers();
    // No scale has been prepared before the first paint.
    EXPECT_FALSE(set.borrow()->prefetched_scale);
    // Both controls paint at 1, 2, 2 and 1; after each round the shared set records the scale just
    // used, and the return to 1 needs no new decode.
    for (float scale : {1.0f, 2.0f, 2.0f, 1.0f}) {
        paint(*a, {0, 0, 30, 30}, {.value = 1}, scale);
        paint(*b, {0, 0, 30, 30}, {.value = 1}, scale);
        EXPECT_EQ(set.borrow()->prefetched_scale, scale);
    }
    // Layer 1 decoded once at each of the two scales, for both controls.
    EXPECT_EQ(set.borrow()->layers[1].decodes(), 2u);
    // Value 1 only ever shows layer 1, so layer 0 is never decoded.
    EXPECT_EQ(set.borrow()->layers[0].decodes(), 0u);
}

TEST(RasterPainterDeathTest, BadSpritesAndBorrowedLayersStop) {
    const Art one(30, 30, solids(1));
    const Art none(30, 30, {});
    const Art two(30, 30, solids(2));
    RasterCache cache;
    const Rect r{0, 0, 30, 30};
    // A one-layer knob and a tab with no layers index past the end of their layers and abort.
    EXPECT_DEATH(paint(*widget(one, ControlKind::knob, cache), r, {}), "index out of range");
    EXPECT_DEATH(paint(*widget(none, ControlKind::tab, cache), r, {}), "index out of range");
    // With one layer, a toggle at 0.5 and a tab with a selection both ask for a layer 1 the sprite
    // lacks.
    EXPECT_DEATH(paint(*widget(one, ControlKind::toggle, cache), r, {.value = 0.5f}),
                 "index out of range");
    EXPECT_DEATH(paint(*widget(one, ControlKind::tab, cache), r, {.selected = 1}),
                 "index out of range");
    const auto knob = widget(two, ControlKind::knob, cache);
    // A borrow held on the layer cell while painting makes paint abort with "borrowed".
    EXPECT_DEATH(
        {
            auto held = dynamic_cast<RasterKnob&>(*knob).layers().borrow();
            paint(*knob, r, {});
        },
        "borrowed");
}

}  // namespace
}  // namespace fl
