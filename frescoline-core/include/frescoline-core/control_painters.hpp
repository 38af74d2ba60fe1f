#pragma once
// The painters of controls drawn from sprite artwork, and the factory that
// picks every control's painter from its kind and its optional sprite. The
// raster painters share one decoded layer set per sprite through the
// `RasterCache`; each layer is drawn at device resolution through a 1/scale
// map, so no resampling happens while painting beyond placement and rotation.
#include <memory>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/assets.hpp"
#include "frescoline-core/control_widget.hpp"

namespace fl {

// A rotating pointer (layer 0) over a body chosen by the rotation phase, or
// a filmstrip when the sprite has no period.
class RasterKnob : public ControlWidget {
public:
    RasterKnob(SharedCell<RasterLayers> layers, float sweep, float period)
        : layers_(std::move(layers)), sweep_(sweep), period_(period) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }
    const SharedCell<RasterLayers>& layers() const { return layers_; }

private:
    SharedCell<RasterLayers> layers_;
    float sweep_;
    float period_;
};

// Track, lit track from the thumb's centre down, and cap; a fourth layer is
// the dimmed cap. A one-layer sprite is only the cap, over a vector track.
class RasterFader : public ControlWidget {
public:
    RasterFader(SharedCell<RasterLayers> layers, bool stepped)
        : layers_(std::move(layers)), stepped_(stepped) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    // True for a continuous fader with a dimmed cap of its own.
    bool hover_sensitive() const override;
    const SharedCell<RasterLayers>& layers() const { return layers_; }
    bool stepped() const { return stepped_; }

private:
    SharedCell<RasterLayers> layers_;
    bool stepped_;
};

// Off and on layers, or one layer per position.
class RasterKey : public ControlWidget {
public:
    explicit RasterKey(SharedCell<RasterLayers> layers) : layers_(std::move(layers)) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }
    const SharedCell<RasterLayers>& layers() const { return layers_; }

private:
    SharedCell<RasterLayers> layers_;
};

// Not selected and selected; with four layers each also off and on.
class RasterTab : public ControlWidget {
public:
    explicit RasterTab(SharedCell<RasterLayers> layers) : layers_(std::move(layers)) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }
    const SharedCell<RasterLayers>& layers() const { return layers_; }

private:
    SharedCell<RasterLayers> layers_;
};

// A raster painter for a control with a sprite of a kind that has one, else
// the vector painter of its kind (the sprite is then ignored).
std::unique_ptr<ControlWidget> make_control_widget(const ControlSpec& spec, RasterCache& cache);

}  // namespace fl
