#pragma once
// A picture being drawn at one device scale, in logical coordinates.
#include <span>
#include <string_view>

#include "frescoline-core/colour.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/pixmap.hpp"

namespace bw::art {

using fl::ColorF;

enum class Align { left, centre, right };

struct Corner {
    float x = 0, y = 0;
};

class Canvas {
public:
    // width x height logical pixels, stored at max(1, round(side x scale)).
    Canvas(float width, float height, float scale);

    fl::OwnedPixmap& pixmap() { return pixmap_; }
    float scale() const { return scale_; }

    void fill(ColorF colour);
    void rect(float x, float y, float w, float h, ColorF colour);
    void round_rect(float x, float y, float w, float h, float radius, ColorF colour);
    // A one-device-pixel outline just inside the rectangle.
    void round_frame(float x, float y, float w, float h, float radius, ColorF colour);
    // A closed outline of horizontal and vertical edges, corners given
    // clockwise on screen, each rounded by radius.
    void round_outline(std::span<const Corner> corners, float radius, ColorF colour);
    // Its one-device-pixel outline just inside, as round_frame draws.
    void round_outline_frame(std::span<const Corner> corners, float radius, ColorF colour);
    void circle(float cx, float cy, float r, ColorF colour);
    void ring(float cx, float cy, float r, float width, ColorF colour);
    void line(float x0, float y0, float x1, float y1, float width, ColorF colour,
              bool round_caps = false);
    // Degrees from straight up, growing clockwise.
    void arc(float cx, float cy, float r, float from, float to, float width, ColorF colour);
    // One line of text on a baseline; tracking adds space between characters.
    void text(std::string_view text, float x, float baseline, float size, ColorF colour,
              Align align = Align::left, float tracking = 0);
    float text_width(std::string_view text, float size, float tracking = 0) const;

private:
    void fill_path(const std::optional<fl::Path>& path, ColorF colour);
    fl::OwnedPixmap pixmap_;
    fl::Pixmap view_;
    float scale_;
    fl::Transform transform_;
};

}  // namespace bw::art
