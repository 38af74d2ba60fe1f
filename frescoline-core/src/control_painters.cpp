/*
 * Paints knobs, faders, keys and tabs from stacks of pre-rendered raster layers, choosing from a
 * ControlState which layers to draw, where, and at what angle. Each paint call wraps the widget's
 * shared layers in a Sprite, which holds the borrow for the whole call, prepares each layer for
 * the device scale, and draws it scaled back to logical units. make_control_widget picks a raster
 * painter by control kind, or a vector painter when there is no asset or no raster painter for
 * that kind.
 */
#include "frescoline-core/control_painters.hpp"

#include <bit>
#include <cmath>

#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "frescoline-model/binding.hpp"

namespace fl {

namespace {

float unit(float v) {
    return clamp_keep_nan(v, 0.0f, 1.0f);
}

// One paint call's hold on a sprite's layers: borrowed exclusively for the
// whole call, each layer's variant prepared once per device scale.
class Sprite {
public:
    Sprite(const SharedCell<RasterLayers>& cell, const Transform& paint)
        : layers_(cell.borrow_mut()), paint_(paint), scale_(device_scale(paint)) {}

    size_t count() const { return layers_->layers.size(); }
    float scale() const { return scale_; }

    // The device-resolution image of layer k.
    const OwnedPixmap& image(size_t k) {
        RasterLayers& set = *layers_;
        // Comparing bit patterns means a repeated NaN scale counts as unchanged, whereas float !=
        // would reselect every layer on every call.
        if (!set.prefetched_scale ||
            std::bit_cast<uint32_t>(*set.prefetched_scale) != std::bit_cast<uint32_t>(scale_)) {
            set.prefetched_scale = scale_;
            for (const ImageSource& layer : set.layers) layer.select_variant(scale_);
        }
        check_index(k, set.layers.size());
        return set.layers[k].image_at(scale_);
    }

    // Layer k with its top-left corner at logical (x, y), under `extra`.
    void draw(Pixmap& target, size_t k, float x, float y,
              const Transform& extra = Transform::identity()) {
        const OwnedPixmap& img = image(k);
        // The image is at device resolution, so it is shrunk by 1/scale and the paint transform
        // grows it back: at scale 2, a 100-pixel layer spans 50 logical units.
        const Transform t =
            paint_.pre_concat(extra).pre_translate(x, y).pre_scale(1 / scale_, 1 / scale_);
        draw_pixmap(target, 0, 0, img, 1.0f, BlendMode::source_over, FilterQuality::bilinear, t);
    }

    // Fills a logical rectangle with layer k laid on the sprite's own place.
    void fill_with(Pixmap& target, size_t k, float x, float y, const Rect& area) {
        Paint paint;
        // The pattern is anchored at (x, y), not at the area, so the area shows the part of the
        // layer that lies there.
        paint.pattern =
            Pattern{image(k), Transform::from_translate(x, y).pre_scale(1 / scale_, 1 / scale_),
                    FilterQuality::bilinear, 1.0f};
        fill_rect(target, area, paint, paint_);
    }

private:
    SharedCell<RasterLayers>::RefMut layers_;
    Transform paint_;
    float scale_;
};

}  // namespace

void RasterKnob::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                       const ControlState& state) {
    Sprite sprite(layers_, transform);
    const uint64_t n = sprite.count();
    check_index(0, n);
    const float v = unit(state.value);
    // With a sweep of 270, value 0 gives -135 and value 1 gives 135.
    const float a = (v - 0.5f) * sweep_;
    const Transform turn =
        Transform::from_rotation(a, rect.x + rect.width / 2, rect.y + rect.height / 2);
    // Layer 0 is drawn turned on top of a body frame from layers 1 to n-1, chosen by where the
    // angle falls within one period.
    if (period_ > 0) {
        uint64_t body = 1;
        if (n != 1) {
            // Period 90 and angle -135 fold to phase 45; with five layers, 45/90*4 rounds to 2,
            // giving body 3. A phase that rounds up to n-1 wraps to body 1, the same as phase 0.
            float phase = std::fmod(a, period_);
            if (phase < 0) phase += period_;
            const uint64_t j = sat_cast<uint64_t>(std::round(phase / period_ * float(n - 1)));
            body = j % (n - 1) + 1;
        }
        sprite.draw(target, body, rect.x, rect.y);
        sprite.draw(target, 0, rect.x, rect.y, turn);
    } else if (n >= 3) {
        // A filmstrip: with 64 layers and value 0.5, 31.5 rounds to frame 32.
        const uint64_t frame = std::min(n - 1, sat_cast<uint64_t>(std::round(float(n - 1) * v)));
        sprite.draw(target, frame, rect.x, rect.y);
    } else {
        // Layer 0 stays fixed while layer 1 turns.
        sprite.draw(target, 0, rect.x, rect.y);
        sprite.draw(target, 1, rect.x, rect.y, turn);
    }
}

void RasterFader::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                        const ControlState& state) {
    Sprite sprite(layers_, transform);
    const uint64_t n = sprite.count();
    const SliderRect slider{rect.x, rect.y, rect.width, rect.height,
                            slider_thumb_height(rect.width, rect.height)};
    const float top = slider_thumb_rect(slider, state.value).y;
    const float centre = top + slider.thumb / 2;
    // A lone layer is only the thumb, so the vector painter draws the track.
    if (n == 1) {
        if (stepped_)
            paint_stepped_track(fader_fallback_palette(), target, rect, transform, state.steps);
        else
            paint_slider_track(fader_fallback_palette(), target, rect, transform, state.value);
        sprite.draw(target, 0, rect.x, top);
        return;
    }
    const bool dimmed = state.dimmed != 0;
    sprite.draw(target, 0, rect.x, rect.y);
    const float lit_height = rect.y + rect.height - centre;
    // Layer 1 lights the track below the thumb's centre, laid from the rect's corner so it lines
    // up with layer 0.
    if (n >= 3 && !(n == 4 && dimmed) && lit_height > 0)
        sprite.fill_with(target, 1, rect.x, rect.y, {rect.x, centre, rect.width, lit_height});
    // An undimmed four-layer fader uses layer 2 as its thumb, leaving layer 3 for the dimmed
    // state.
    sprite.draw(target, n == 4 && !dimmed ? 2 : n - 1, rect.x, top);
}

bool RasterFader::hover_sensitive() const {
    return !stepped_ && layers_.borrow()->layers.size() == 4;
}

void RasterKey::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                      const ControlState& state) {
    Sprite sprite(layers_, transform);
    const uint64_t n = sprite.count();
    // Up to two layers are off and on, split at 0.5; more layers are frames spread over the
    // clamped value.
    const uint64_t k = n <= 2 ? (state.value >= 0.5f ? 1 : 0)
                              : sat_cast<uint64_t>(std::round(float(n - 1) * unit(state.value)));
    sprite.draw(target, k, rect.x, rect.y);
}

void RasterTab::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                      const ControlState& state) {
    Sprite sprite(layers_, transform);
    const uint64_t selected = state.selected != 0 ? 1 : 0;
    // With four layers or more, selection picks a pair and a value of at least 0.5 picks the
    // pair's second: selected at 0.7 gives 3.
    const uint64_t k =
        sprite.count() <= 3 ? selected : 2 * selected + (state.value >= 0.5f ? 1 : 0);
    sprite.draw(target, k, rect.x, rect.y);
}

std::unique_ptr<ControlWidget> make_control_widget(const ControlSpec& spec, RasterCache& cache) {
    if (!spec.asset) return make_vector_widget(spec.kind);
    // Deferred so that kinds falling to the vector painter never query the cache.
    const auto layers = [&] { return cache.layers_for(*spec.asset); };
    switch (spec.kind) {
        case ControlKind::knob: {
            SharedCell<RasterLayers> set = layers();
            const AssetDesc* desc = set.borrow()->desc;
            return std::make_unique<RasterKnob>(std::move(set), desc->sweep_degrees,
                                                desc->rotation_period_degrees);
        }
        case ControlKind::fader:
            return std::make_unique<RasterFader>(layers(), false);
        case ControlKind::selector:
            return std::make_unique<RasterFader>(layers(), true);
        case ControlKind::toggle:
        case ControlKind::button:
        case ControlKind::radio:
            return std::make_unique<RasterKey>(layers());
        case ControlKind::tab:
            return std::make_unique<RasterTab>(layers());
        default:
            return make_vector_widget(spec.kind);
    }
}

}  // namespace fl
