/*
 * Test doubles for the compositor's interfaces. FakePainter and FakeOverlay can record each call
 * into counters or logs the caller owns. SolidPainter, and FakeFaceplate when given a colour,
 * produce flat colours for exact comparisons, while pattern gives every pixel its own value.
 * FakeFaceplate caches one image per scale. PageArt encodes per-page PNGs at 1, 1.5 and 2 and
 * keeps them alive for the AssetLayer spans that point into them.
 */
#pragma once
// Small painters, overlays and a faceplate for driving the compositor: each
// draws anti-aliased shapes at fractional positions, so any mistake in the
// scratch transform or the copied rows shows in the pixels.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frescoline-core/compositor.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/png.hpp"
#include "painter_probe.hpp"

namespace fl::testing {

using probe::at;
using probe::Px;

// What every painter saw: the target window and transform it was called with.
struct PaintLog {
    int calls = 0;
    Transform last_transform;
    Rect last_rect;
    // The part of the target the painter was handed, as window_of reports it.
    PixelRect last_window;
};

class FakePainter final : public ControlWidget {
public:
    // The shared_ptr lets the test keep its own handle to the log; with no log, nothing is
    // recorded.
    explicit FakePainter(bool hover_sensitive = false, std::shared_ptr<PaintLog> log = {})
        : hover_sensitive_(hover_sensitive), log_(std::move(log)) {}

    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override {
        if (log_) {
            ++log_->calls;
            log_->last_transform = transform;
            log_->last_rect = rect;
            log_->last_window = window_of(target);
        }
        // The value is clamped so red stays within 40..240. Hover raises green from 60 to 200 and
        // press raises blue from 90 to 220, so each state shows in its own channel.
        const float v = std::clamp(state.value, 0.0f, 1.0f);
        const ColorF body = rgba_bytes(uint8_t(40 + 200 * v), state.hovered ? 200 : 60,
                                       state.pressed ? 220 : 90, 230);
        // At whole-number positions, the 0.3 inset puts the edges inside pixels, so they come out
        // partly covered and blended.
        fill_rect(target, {rect.x + 0.3f, rect.y + 0.3f, rect.width - 0.6f, rect.height - 0.6f},
                  Paint::solid(body), transform);
        // The dot's radius r is 30% of the shorter side. Value 0 centres it r in from the left
        // edge, value 1 r in from the right edge.
        const float r = std::min(rect.width, rect.height) * 0.3f;
        if (auto dot =
                Path::circle(rect.x + r + (rect.width - 2 * r) * v, rect.y + rect.height * 0.5f, r))
            fill_path(target, *dot, Paint::solid(rgba_bytes(250, 250, 250, 180)), transform);
    }
    bool hover_sensitive() const override { return hover_sensitive_; }

private:
    bool hover_sensitive_;
    std::shared_ptr<PaintLog> log_;
};

// Paints one opaque colour over its whole rectangle.
class SolidPainter final : public ControlWidget {
public:
    SolidPainter(ColorF colour, bool hover_sensitive)
        : colour_(colour), hover_sensitive_(hover_sensitive) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState&) override {
        fill_rect(target, rect, Paint::solid(colour_), transform);
    }
    bool hover_sensitive() const override { return hover_sensitive_; }

private:
    ColorF colour_;
    bool hover_sensitive_;
};

struct OverlaySpec {
    Rect rect;
    // When set, the region the overlay reports as opaque through opaque_rect; when empty, it
    // reports none.
    std::optional<Rect> opaque;
    ColorF colour = rgba_bytes(30, 90, 200, 160);
};

class FakeOverlay final : public Overlay {
public:
    explicit FakeOverlay(OverlaySpec spec, int* paints = nullptr,
                         std::vector<PixelRect>* windows = nullptr)
        : spec_(spec), paints_(paints), windows_(windows) {}
    Rect rect() const override { return spec_.rect; }
    void paint(Pixmap& target, const Transform& transform) override {
        if (paints_) ++*paints_;
        if (windows_) windows_->push_back(window_of(target));
        fill_rect(target, spec_.rect, Paint::solid(spec_.colour), transform);
        // The ring reaches about 18 units right and 16.5 down from the rectangle's corner, so on
        // smaller rectangles it extends past rect().
        if (auto ring = Path::circle(spec_.rect.x + 11.3f, spec_.rect.y + 9.7f, 6.1f)) {
            Stroke stroke;
            stroke.width = 1.3f;
            stroke_path(target, *ring, Paint::solid(rgba_bytes(255, 255, 255, 255)), stroke,
                        transform);
        }
    }
    std::optional<Rect> opaque_rect() const override { return spec_.opaque; }

private:
    OverlaySpec spec_;
    int* paints_;
    std::vector<PixelRect>* windows_;
};

// A pattern whose every device pixel differs from its neighbours, so a row
// copied from the wrong place cannot go unnoticed.
inline Px pattern_pixel(uint32_t x, uint32_t y, uint8_t seed) {
    // Channels mix x and y with different multipliers and wrap at 256, and alpha is 255. The seed
    // shifts red and blue, so patterns with different seeds differ.
    return {uint8_t(x * 7 + y * 3 + seed), uint8_t(x * 5 ^ y * 11), uint8_t(seed ^ (y * 13)), 255};
}

inline OwnedPixmap pattern(uint32_t w, uint32_t h, uint8_t seed) {
    OwnedPixmap p = *OwnedPixmap::create(w, h);
    Pixmap v = p.view();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Px c = pattern_pixel(x, y, seed);
            std::copy(c.begin(), c.end(), v.pixel(x, y));
        }
    return p;
}

class FakeFaceplate final : public Faceplate {
public:
    // A patterned faceplate, or one of a single colour.
    FakeFaceplate(float width, float height, std::optional<ColorF> solid = std::nullopt)
        : width_(width), height_(height), solid_(solid) {}
    LogicalSize size() const override { return {width_, height_}; }
    // Each scale's image is built on its first request and kept in a map keyed by the exact float,
    // so 1.5 and 1.5000001 make two images. Sides round to nearest, at least 1. The returned
    // reference stays valid because inserting into a std::map never moves existing elements.
    const OwnedPixmap& image_at(float scale) override {
        auto it = images_.find(scale);
        if (it == images_.end()) {
            const auto side = [&](float v) {
                return std::max<uint32_t>(1, uint32_t(std::round(v * scale)));
            };
            OwnedPixmap image = pattern(side(width_), side(height_), 1);
            if (solid_) {
                Pixmap v = image.view();
                fill(v, *solid_);
            }
            it = images_.emplace(scale, std::move(image)).first;
        }
        return it->second;
    }

private:
    float width_;
    float height_;
    std::optional<ColorF> solid_;
    std::map<float, OwnedPixmap> images_;
};

// Encoded page images at the stored scales, kept alive for the layout's spans.
struct PageArt {
    std::vector<std::vector<uint8_t>> png;
    std::vector<std::array<AssetVariant, 3>> variants;
    std::vector<AssetLayer> layers;

    // Each page gets three PNGs, at 1, 1.5 and 2, with sides rounded to nearest and seed 40 + 50 x
    // page so pages differ. variants is sized once, before any span is taken, and never resized,
    // so the layers' spans into it stay valid.
    PageArt(int pages, float width, float height) {
        png.reserve(size_t(pages) * 3);
        variants.resize(size_t(pages));
        for (int p = 0; p < pages; ++p) {
            const float scales[3] = {1.0f, 1.5f, 2.0f};
            for (int k = 0; k < 3; ++k) {
                const auto side = [&](float v) { return uint32_t(std::round(v * scales[k])); };
                png.push_back(
                    encode_png(pattern(side(width), side(height), uint8_t(40 + 50 * p))).value());
                variants[size_t(p)][size_t(k)] = {scales[k], png.back()};
            }
        }
        for (int p = 0; p < pages; ++p) layers.push_back({0, variants[size_t(p)], width, height});
    }
};

}  // namespace fl::testing
