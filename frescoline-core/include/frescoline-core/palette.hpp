#pragma once
// The ten theme colours of the elements the framework draws itself. The
// editor state owns one; while a frame renders it is the main thread's current
// palette, and every widget paint reads its colours from there.
#include <array>
#include <cstddef>
#include <cstdint>

#include "frescoline-core/colour.hpp"

namespace fl {

// Straight (not premultiplied) RGBA bytes.
struct Rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    // Little-endian word: red is the lowest byte, so (24, 24, 27, 255) is 0xff1b1818.
    constexpr uint32_t word() const {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }
    bool operator==(const Rgba8&) const = default;
};

// The colour as the drawing layer takes it: each byte / 255.
constexpr ColorF to_colour(Rgba8 c) {
    return rgba_bytes(c.r, c.g, c.b, c.a);
}

struct Palette {
    Rgba8 background{24, 24, 27, 255};
    Rgba8 outline{220, 220, 220, 90};
    Rgba8 text{237, 237, 237, 255};
    Rgba8 dim_text{237, 237, 237, 96};
    Rgba8 idle_icon{180, 180, 186, 255};
    Rgba8 hover{255, 255, 255, 18};
    Rgba8 selection{226, 38, 46, 150};
    Rgba8 accent{255, 107, 96, 255};
    Rgba8 scroll_track{255, 255, 255, 14};
    Rgba8 scroll_thumb{255, 255, 255, 70};

    static constexpr size_t COUNT = 10;

    // The colours by index, in field order.
    const Rgba8& operator[](size_t i) const;
    std::array<uint32_t, COUNT> words() const;

    // Overlays count as opaque only over a fully opaque background.
    bool overlays_opaque() const { return background.a == 255; }

    bool operator==(const Palette&) const = default;
};

// The calling thread's current palette; the defaults on a thread that never had one.
const Palette& current_palette();

// Makes a palette the thread's current one for its lifetime and puts the
// previous one back on every way out, unwinding included. Scopes nest.
class PaletteScope {
public:
    explicit PaletteScope(const Palette& palette);
    ~PaletteScope();
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    Palette previous_;
};

}  // namespace fl
