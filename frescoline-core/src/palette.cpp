/*
 * Holds a per-thread current palette that PaletteScope swaps in and restores, and lists its
 * colours in a fixed order.
 */
#include "frescoline-core/palette.hpp"

#include "frescoline-base/fatal.hpp"

namespace fl {

namespace {
thread_local Palette thread_palette{};
}

const Rgba8& Palette::operator[](size_t i) const {
    // This order defines the indices used by operator[] and words().
    const Rgba8* colours[COUNT] = {&background, &outline,   &text,   &dim_text,     &idle_icon,
                                   &hover,      &selection, &accent, &scroll_track, &scroll_thumb};
    if (i >= COUNT) fatalf("palette colour {} out of range", i);
    return *colours[i];
}

std::array<uint32_t, Palette::COUNT> Palette::words() const {
    std::array<uint32_t, COUNT> w{};
    for (size_t i = 0; i < COUNT; ++i) w[i] = (*this)[i].word();
    return w;
}

const Palette& current_palette() {
    return thread_palette;
}

// Nested scopes must end in reverse order, each one restoring the palette it saved.
PaletteScope::PaletteScope(const Palette& palette) : previous_(thread_palette) {
    thread_palette = palette;
}

PaletteScope::~PaletteScope() {
    thread_palette = previous_;
}

}  // namespace fl
