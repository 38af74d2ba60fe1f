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

// What every raster painter holds: the sprite's shared layers.
class RasterPainter : public ControlWidget {
public:
    explicit RasterPainter(SharedCell<RasterLayers> layers) : layers_(std::move(layers)) {}
    bool hover_sensitive() const override { return false; }
    const SharedCell<RasterLayers>& layers() const { return layers_; }

protected:
    SharedCell<RasterLayers> layers_;
};

// A rotating pointer (layer 0) over a body chosen by the rotation phase, or
// a filmstrip when the sprite has no period.
class RasterKnob : public RasterPainter {
public:
    RasterKnob(SharedCell<RasterLayers> layers, float sweep, float period)
        : RasterPainter(std::move(layers)), sweep_(sweep), period_(period) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;

private:
    float sweep_;
    float period_;
};

// Track, lit track from the thumb's centre down, and cap; a fourth layer is
// the dimmed cap. A one-layer sprite is only the cap, over a vector track.
class RasterFader : public RasterPainter {
public:
    RasterFader(SharedCell<RasterLayers> layers, bool stepped)
        : RasterPainter(std::move(layers)), stepped_(stepped) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    // True for a continuous fader with a dimmed cap of its own.
    bool hover_sensitive() const override;
    bool stepped() const { return stepped_; }

private:
    bool stepped_;
};

// Off and on layers, or one layer per position.
class RasterKey : public RasterPainter {
public:
    using RasterPainter::RasterPainter;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
};

// Not selected and selected; with four layers each also off and on.
class RasterTab : public RasterPainter {
public:
    using RasterPainter::RasterPainter;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
};

// A raster painter for a control with a sprite of a kind that has one, else
// the vector painter of its kind (the sprite is then ignored).
std::unique_ptr<ControlWidget> make_control_widget(const ControlSpec& spec, RasterCache& cache);

}  // namespace fl
