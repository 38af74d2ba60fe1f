#pragma once
// Painters for controls without a sprite, and the shape operations they are
// built from: pills, rounded rectangles, arcs, the vertical slider tracks and
// the field box of dropdowns. Everything is drawn in logical pixels under the
// paint transform; shapes whose path cannot be built are skipped.
#include <memory>
#include <optional>
#include <span>

#include "frescoline-core/colour.hpp"
#include "frescoline-core/control_widget.hpp"
#include "frescoline-core/path.hpp"

namespace fl {

// How many device pixels one logical x unit covers: the length of the
// transform's first row.
float device_scale(const Transform& transform);

// A rounded rectangle with corner radius min(0.3 x min(w, h), 4); nothing for
// a rectangle of no area.
void fill_pill(Pixmap& target, ColorF colour, const Rect& rect, const Transform& transform);

// Quadratic corners; the radius is limited to half of each side and raised
// to 0 (a NaN radius becomes half the width).
std::optional<Path> rounded_rect_path(const Rect& rect, float radius);

// An open polyline from `start_degrees` to `end_degrees`, 0 pointing up and
// clockwise on screen, in segments of about 3 device pixels at `scale`
// (between 2 and 512 of them).
std::optional<Path> arc_path(float cx, float cy, float radius, float start_degrees,
                             float end_degrees, float scale);

// The vertical tracks of faders and selectors. Palette 0 is the track, 1 the
// value fill below the thumb centre, 5 the tick marks.
void paint_slider_track(std::span<const ColorF> palette, Pixmap& target, const Rect& rect,
                        const Transform& transform, float value);
void paint_stepped_track(std::span<const ColorF> palette, Pixmap& target, const Rect& rect,
                         const Transform& transform, uint16_t steps);

// The dropdown and preset field: fill, fill when lit, outline, chevron. The
// outline is one device pixel wide and falls on whole pixels; the caller
// draws the text.
void paint_field_control(std::span<const ColorF, 4> palette, Pixmap& target, const Rect& rect,
                         const Transform& transform, const ControlState& state);

// The painter of one control kind with its built-in palette.
class VectorControl : public ControlWidget {
public:
    explicit VectorControl(ControlKind kind);
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }

    ControlKind kind() const { return kind_; }
    std::span<const ColorF> palette() const { return palette_; }

private:
    ControlKind kind_;
    std::span<const ColorF> palette_;
};

// The fallback palette of a one-layer fader sprite: the selector's colours.
std::span<const ColorF> fader_fallback_palette();

// The painter of a kind without a sprite: a VectorControl, the LED meter or
// the scope trace with their default styles, or nothing for a canvas.
std::unique_ptr<ControlWidget> make_vector_widget(ControlKind kind);

}  // namespace fl
