#pragma once
// The drawing operations over premultiplied RGBA8 pixmaps: fills, strokes and
// images, each through a transform and clipped to the target, so no pixel
// outside the shape or the target is touched. Colours are given straight and
// premultiplied here.
#include <cstdint>
#include <optional>

#include "frescoline-base/rect.hpp"
#include "frescoline-core/colour.hpp"
#include "frescoline-core/path.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {

// Read-only pixels for drawing from: a pixmap or an owned pixmap. Like a
// view, it may stand for a window of a larger picture whose pixel (left, top)
// is its first; drawing from it as an image uses its own pixel grid.
struct PixmapRef {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t left = 0;
    uint32_t top = 0;

    PixmapRef(const Pixmap& p)
        : data(p.data()), width(p.width()), height(p.height()), left(p.left()), top(p.top()) {}
    PixmapRef(const OwnedPixmap& p)
        : data(p.bytes().data()), width(p.width()), height(p.height()) {}
    // An owned pixmap that holds the window of a larger picture at (left, top).
    PixmapRef(const OwnedPixmap& p, uint32_t left, uint32_t top)
        : data(p.bytes().data()), width(p.width()), height(p.height()), left(left), top(top) {}
};

enum class BlendMode : uint8_t {
    source_over,  // the paint over the destination
    source,       // the paint replaces the destination, by coverage
};

enum class FilterQuality : uint8_t { bilinear, bicubic };

// An image used as paint: `transform` maps the image's pixel grid into the
// shape's coordinates; outside the image its edge pixels continue.
struct Pattern {
    PixmapRef image;
    Transform transform;
    FilterQuality filter = FilterQuality::bilinear;
    float opacity = 1.0f;
};

struct Paint {
    ColorF colour{0, 0, 0, 1};
    BlendMode blend = BlendMode::source_over;
    bool anti_alias = true;
    // Replaces the colour when set.
    std::optional<Pattern> pattern;

    static Paint solid(ColorF colour) {
        Paint p;
        p.colour = colour;
        return p;
    }
};

enum class LineCap : uint8_t { butt, round, square };
enum class LineJoin : uint8_t { miter, round, bevel };

// Dashes along a stroked path, in the path's coordinates: `on` drawn, `off`
// left out, starting `offset` into the pattern.
struct Dash {
    float on = 0;
    float off = 0;
    float offset = 0;
};

struct Stroke {
    float width = 1.0f;
    float miter_limit = 4.0f;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    // A dash whose lengths are not finite, or whose `on` is not positive, or
    // whose `off` is negative, strokes solid.
    std::optional<Dash> dash = std::nullopt;
};

// None when a value is not finite or a size is negative.
std::optional<Rect> make_rect(float x, float y, float width, float height);

// Every pixel becomes the premultiplied colour.
void fill(Pixmap& target, ColorF colour);

void fill_rect(Pixmap& target, const Rect& rect, const Paint& paint, const Transform& transform);
// Non-zero winding; open figures are closed for filling.
void fill_path(Pixmap& target, const Path& path, const Paint& paint, const Transform& transform);
void stroke_path(Pixmap& target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform);

// While one lives, the fills, strokes and pixmaps drawn on this thread change
// only the target pixels inside `area`, and those exactly as without it.
class DrawClip {
public:
    explicit DrawClip(const PixelRect& area);
    ~DrawClip();
    DrawClip(const DrawClip&) = delete;
    DrawClip& operator=(const DrawClip&) = delete;

private:
    std::optional<PixelRect> outer_;
};

// The frame pixels a target holds: the whole of a plain view, or its window.
inline PixelRect window_of(const Pixmap& target) {
    return {int32_t(target.left()), int32_t(target.top()), int32_t(target.width()),
            int32_t(target.height())};
}
inline PixelRect window_of(const PixmapRef& image) {
    return {int32_t(image.left), int32_t(image.top), int32_t(image.width), int32_t(image.height)};
}

// The pixels that what is drawn inside `rect`, mapped by `transform` and
// anti-aliased, may change; none when the map gives no finite box.
std::optional<PixelRect> device_reach(const Rect& rect, const Transform& transform);
// Whether such a drawing may change a pixel of `area`; true when its reach is unknown.
bool may_touch(const PixelRect& area, const Rect& rect, const Transform& transform);

// The source's pixel rectangle placed with its top-left corner at (x, y),
// then mapped by the transform.
void draw_pixmap(Pixmap& target, int32_t x, int32_t y, PixmapRef source, float opacity,
                 BlendMode blend, FilterQuality filter, const Transform& transform);

}  // namespace fl
