#pragma once
// One parsed TrueType font: glyph indices, unhinted coverage bitmaps, pair
// kerning and line metrics, and the system fonts that stand in for the
// characters it lacks. The rasteriser and the shaper stay behind this
// interface. [thread-safe] Its calls take turns.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frescoline-base/result.hpp"

namespace fl {

// One rasterised glyph. Coverage rows run top to bottom, each left to right.
struct CachedGlyph {
    std::vector<uint8_t> coverage;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t xmin = 0;  // left edge of the bitmap from the pen
    int32_t ymin = 0;  // bottom edge of the bitmap above the baseline
    float advance = 0;
    uint32_t glyph_index = 0;  // kept so kerning needs no second cmap lookup
    uint32_t slot = 0;         // the fallback font it came from; 0 for the face itself
};

struct LineMetricsUnits {
    float ascent = 0;
    float descent = 0;  // negative below the baseline
};

class FontFallback;

class FontFace {
public:
    // The rasteriser's error text when it refuses the bytes. The bytes must
    // outlive the face. face_index picks one face of a collection.
    static Result<std::unique_ptr<FontFace>> parse(std::span<const uint8_t> bytes, uint32_t font_id,
                                                   uint32_t face_index = 0);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    uint32_t font_id() const { return font_id_; }
    float units_per_em() const { return units_per_em_; }
    // The horizontal header's ascent and descent, in font units.
    std::optional<LineMetricsUnits> line_metrics() const { return line_metrics_; }
    // 0 when the font has no glyph for the character.
    uint32_t glyph_index(char32_t character) const;
    // The glyph at quarter_px / 4 pixels, unhinted. Size 0, a glyph the
    // rasteriser fails on or one too large to hold gives an empty bitmap.
    CachedGlyph rasterise(uint32_t glyph_index, uint32_t quarter_px) const;
    // How far the right glyph moves when it follows the left one, in font
    // units: the font's kern feature alone, found by shaping the pair.
    int32_t kerning(uint32_t left_glyph, uint32_t right_glyph) const;

    // Where the characters this face lacks are looked for; none by default.
    void set_fallback(std::shared_ptr<FontFallback> fallback) { fallback_ = std::move(fallback); }
    FontFallback* fallback() const { return fallback_.get(); }

private:
    struct Impl;
    FontFace(std::unique_ptr<Impl> impl, uint32_t font_id);
    std::unique_ptr<Impl> impl_;
    uint32_t font_id_;
    float units_per_em_ = 0;
    std::optional<LineMetricsUnits> line_metrics_;
    std::shared_ptr<FontFallback> fallback_;
};

}  // namespace fl
