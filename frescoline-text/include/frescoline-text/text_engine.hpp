#pragma once
// Single-line text measured and drawn with the embedded font into premultiplied
// RGBA pixmaps. A character the font lacks comes from its fallback fonts, laid
// out and cached like its own glyphs; one that no font has is a box. [main-thread]
// An engine, its font and its glyph cache never cross threads; only the fallback
// fonts are the process's, shared by every engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "frescoline-base/rect.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-text/font_face.hpp"
#include "frescoline-text/font_fallback.hpp"

namespace fl {

// The font file compiled into the module (font id 0).
std::span<const uint8_t> embedded_font();

struct GlyphKey {
    uint32_t character = 0;
    uint32_t font_id = 0;
    uint32_t quarter_px = 0;
    bool operator==(const GlyphKey&) const = default;
};

// A pair within one font: the face's own (slot 0) or one of its fallbacks.
struct KerningKey {
    uint32_t font_id = 0;
    uint32_t left_glyph = 0;
    uint32_t right_glyph = 0;
    uint32_t slot = 0;
    bool operator==(const KerningKey&) const = default;
};

struct TextKeyHash {
    size_t operator()(const GlyphKey& k) const { return mix(k.character, k.font_id, k.quarter_px); }
    size_t operator()(const KerningKey& k) const {
        return mix(k.left_glyph, k.right_glyph, k.font_id ^ (k.slot << 16));
    }
    static size_t mix(uint32_t a, uint32_t b, uint32_t c) {
        uint64_t h = (uint64_t{a} << 32 | b) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + c * 0xBF58476D1CE4E5B9ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// Glyphs and pair kerning (font units) seen so far. Entries are never evicted:
// the cache lives as long as its engine.
struct GlyphCache {
    std::unordered_map<GlyphKey, CachedGlyph, TextKeyHash> glyphs;
    std::unordered_map<KerningKey, int32_t, TextKeyHash> kerning;
};

struct TextStyle {
    const FontFace& face;
    // Straight (not premultiplied) colour in 0..1.
    float red = 1;
    float green = 1;
    float blue = 1;
    float alpha = 1;
    float size = 11;  // logical pixels
};

struct LineMetrics {
    float ascent = 0;
    float descent = 0;  // negative below the baseline
};

class TextEngine {
public:
    // Parses the font; a font the rasteriser refuses stops the program. The
    // system's fonts stand in for the characters it lacks unless another
    // fallback is given.
    static TextEngine create(std::span<const uint8_t> font_bytes, uint32_t font_id);
    static TextEngine create(std::span<const uint8_t> font_bytes, uint32_t font_id,
                             std::shared_ptr<FontFallback> fallback);

    const std::shared_ptr<const FontFace>& face() const { return face_; }
    const SharedCell<GlyphCache>& cache() const { return cache_; }

    // In the units of size. Callers centre a line in a box with
    // baseline = top + height / 2 + (ascent + descent) / 2.
    static LineMetrics line_metrics(const FontFace& face, float size);

    // Width in logical pixels of the text drawn at size x scale device pixels.
    static float measure(const SharedCell<GlyphCache>& cache, const FontFace& face,
                         std::string_view text, float size, float scale);

    // Draws with the pen starting at logical x on the logical baseline and
    // returns the logical x where the pen stands after the last glyph. Nothing
    // outside the clip (nor the pixmap) is written. Invalid UTF-8 draws U+FFFD.
    static float draw_text(const SharedCell<GlyphCache>& cache, Pixmap& pixmap,
                           std::string_view text, float x, float baseline, const TextStyle& style,
                           const Transform& transform, const std::optional<Rect>& clip);
    static float draw(const SharedCell<GlyphCache>& cache, Pixmap& pixmap, std::string_view text,
                      float x, float baseline, const TextStyle& style, const Transform& transform) {
        return draw_text(cache, pixmap, text, x, baseline, style, transform, std::nullopt);
    }

    // The glyph of the character at px device pixels, rasterised on a miss:
    // from the face, else its fallback, else the face's missing-glyph box.
    static const CachedGlyph& glyph(GlyphCache& cache, const FontFace& face, char32_t character,
                                    float px);
    // The quarter-pixel size that glyphs at px device pixels are keyed and drawn at.
    static uint32_t quarter_px(float px);

private:
    TextEngine(std::shared_ptr<const FontFace> face, SharedCell<GlyphCache> cache)
        : face_(std::move(face)), cache_(std::move(cache)) {}
    std::shared_ptr<const FontFace> face_;
    SharedCell<GlyphCache> cache_;
};

// Who on a thread uses an engine; each keeps its own font and cache.
enum class TextUser : uint8_t { Widgets, Displays };

// The calling thread's engine for the user, made on its first use.
const TextEngine& ui_text_engine(TextUser user);

}  // namespace fl
