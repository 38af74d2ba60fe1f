/*
 * Tests the editor Palette: its default packed words, whether overlays count as opaque, and the
 * per-thread current palette. PaletteScope replaces that palette for its lifetime and restores the
 * previous one on exit, including when an exception unwinds through nested scopes.
 */
#include "frescoline-core/palette.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace fl {
namespace {

TEST(EditorPalette, DefaultWordsInFieldOrder) {
    const std::array<uint32_t, 10> expected = {0xff1b1818, 0x5adcdcdc, 0xffededed, 0x60ededed,
                                               0xffbab4b4, 0x12ffffff, 0x962e26e2, 0xff606bff,
                                               0x0effffff, 0x46ffffff};
    EXPECT_EQ(Palette{}.words(), expected);
    EXPECT_TRUE(Palette{}.overlays_opaque());
    Palette translucent;
    // One step below full background alpha is enough to make overlays_opaque false.
    translucent.background.a = 254;
    EXPECT_FALSE(translucent.overlays_opaque());
}

TEST(EditorPalette, CurrentPaletteDefaultsLazilyPerThread) {
    Palette red;
    red.text = {255, 0, 0, 255};
    PaletteScope scope(red);
    EXPECT_EQ(current_palette().text, red.text);
    // Another thread sees its own palette, made from the defaults.
    Palette seen;
    // The thread is joined before seen is read, and it never sees this thread's scope.
    std::thread([&] { seen = current_palette(); }).join();
    EXPECT_EQ(seen, Palette{});
}

TEST(EditorPalette, ScopesNestAndRestoreOnUnwinding) {
    Palette a, b;
    a.accent = {1, 2, 3, 4};
    b.accent = {5, 6, 7, 8};
    const Palette before = current_palette();
    try {
        PaletteScope outer(a);
        {
            PaletteScope inner(b);
            EXPECT_EQ(current_palette().accent, b.accent);
        }
        EXPECT_EQ(current_palette().accent, a.accent);
        // Leaving outer by a throw must still restore the palette held before both scopes.
        throw std::runtime_error("render failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current_palette(), before);
}

}  // namespace
}  // namespace fl
