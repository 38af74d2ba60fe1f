/*
 * Lays out UTF-8 text as glyphs, then either measures its width or blends it into a pixmap. Each
 * glyph is rasterised once per character, font id and quarter-pixel size and kept in a GlyphCache.
 * A glyph comes from the face itself, then from one of its fallback faces, and otherwise becomes a
 * hollow box. Kerning values are cached the same way. measure and draw_text both go through
 * lay_out, so a measured width always matches the drawn one. Each thread lazily builds its own
 * engines over the embedded font, indexed by TextUser.
 */
#include "frescoline-text/text_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/lasting.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline-core/draw.hpp"

// Defined outside this file; embedded_font pairs these two into one span.
extern const uint8_t bw_embedded_font_jost_medium[];
extern const size_t bw_embedded_font_jost_medium_size;

namespace fl {

namespace {

// Slot 0 is the face itself; any other slot resolves through the fallback, so it is only valid for
// glyphs that fallback->find produced.
const FontFace& face_in(const FontFace& face, uint32_t slot) {
    return slot == 0 ? face : face.fallback()->face(slot);
}

// Between two glyphs of the same font (slot); none across fonts.
float kerning(GlyphCache& cache, const FontFace& face, uint32_t slot, uint32_t left, uint32_t right,
              float px) {
    // The slot is part of the key so the same glyph-index pair in two different fonts never shares
    // an entry.
    const KerningKey key{face.font_id(), left, right, slot};
    auto it = cache.kerning.find(key);
    if (it == cache.kerning.end()) {
        it = cache.kerning.emplace(key, face_in(face, slot).kerning(left, right)).first;
    }
    if (it->second == 0) return 0.0f;
    // Converts font units to pixels, for example -80 units at 22 px on a 1000-unit em gives -1.76
    // px.
    return static_cast<float>(it->second) * px / face_in(face, slot).units_per_em();
}

// A glyph bitmap above this many bytes is not made, as in the rasteriser.
constexpr uint64_t MAX_BOX_BYTES = uint64_t{16} << 20;

// The face's own missing glyph when it draws one; else a hollow box in its
// advance, so that a character no font has is never blank space.
CachedGlyph missing_glyph(const FontFace& face, uint32_t quarter_px) {
    // The face's glyph 0 is kept as is if it has height, or if its advance is not positive (NaN
    // included), since a box needs a positive advance to sit in.
    CachedGlyph g = face.rasterise(0, quarter_px);
    if (g.height != 0 || !(g.advance > 0)) return g;
    const float px = static_cast<float>(quarter_px) * 0.25f;
    const auto at_least = [](float v, int64_t least) {
        return std::max<int64_t>(least, sat_cast<int32_t>(std::round(v)));
    };
    // Worked through at 13 px with advance 10: w = round(7.6) = 8, h = round(9.1) = 9, and stroke
    // = max(1, round(0.78)) = 1, capped at min(8, 9)/2 = 4.
    const int64_t w = at_least(g.advance * 0.76f, 3);
    const int64_t h = at_least(px * 0.7f, 3);
    const int64_t stroke = std::min(at_least(px * 0.06f, 1), std::min(w, h) / 2);
    // The coverage has one byte per pixel, so an oversized box falls back to the blank glyph 0.
    if (uint64_t(w) * uint64_t(h) > MAX_BOX_BYTES) return g;
    g.width = static_cast<uint32_t>(w);
    g.height = static_cast<uint32_t>(h);
    g.xmin = static_cast<int32_t>(at_least(g.advance * 0.12f, 0));
    // With ymin 0, draw_text sets top to baseline minus height, so the box stands on the baseline.
    g.ymin = 0;
    g.coverage.assign(size_t(w * h), 0);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const bool edge = x < stroke || x >= w - stroke || y < stroke || y >= h - stroke;
            if (edge) g.coverage[size_t(y * w + x)] = 255;
        }
    }
    return g;
}

CachedGlyph make_glyph(const FontFace& face, char32_t character, uint32_t quarter_px) {
    // Index 0 means the face lacks the character, which sends it to the fallback and then to the
    // box.
    if (const uint32_t index = face.glyph_index(character); index != 0) {
        return face.rasterise(index, quarter_px);
    }
    if (FontFallback* fallback = face.fallback()) {
        if (const FontFallback::Found found = fallback->find(character); found.face) {
            CachedGlyph g = found.face->rasterise(found.glyph_index, quarter_px);
            // The slot tells kerning and face_in which face the glyph's index belongs to.
            g.slot = found.slot;
            return g;
        }
    }
    return missing_glyph(face, quarter_px);
}

// Walks the text glyph by glyph from the pen position, kerning before every
// glyph but the first, and returns the pen after the last advance. Measuring
// and drawing share it so their widths agree to the bit.
template <typename Place>
float lay_out(GlyphCache& cache, const FontFace& face, std::string_view text, float px, float pen,
              Place&& place) {
    bool first = true;
    uint32_t previous = 0;
    uint32_t previous_slot = 0;
    utf8::for_each(text, [&](char32_t character) {
        const CachedGlyph& g = TextEngine::glyph(cache, face, character, px);
        // Kerning applies only when both neighbours come from the same slot, so a fallback glyph
        // breaks the kerning pair on both of its sides.
        if (!first && g.slot == previous_slot) {
            pen += kerning(cache, face, g.slot, previous, g.glyph_index, px);
        }
        // place sees the pen after kerning and before this glyph's advance, which is where the
        // glyph's origin lies.
        place(g, pen);
        pen += g.advance;
        previous = g.glyph_index;
        previous_slot = g.slot;
        first = false;
    });
    return pen;
}

struct SourceColour {
    uint32_t r, g, b, a;
};

uint32_t colour_byte(float c) {
    // The +0.5 rounds to nearest; fmax turns a NaN into 0 before the clamp.
    return sat_cast<uint32_t>(fmin(255.0f, fmax(0.0f, c * 255.0f + 0.5f)));
}

SourceColour premultiplied(const TextStyle& style) {
    std::array<float, 4> c = {style.red, style.green, style.blue, 1.0f};
    // At alpha 1 the channels go straight to bytes. Otherwise they are premultiplied, and a
    // non-finite product becomes 0. For example, red 1 at alpha 0.5 gives r = 128 and a = 128.
    if (style.alpha != 1.0f) {
        for (int i = 0; i < 3; ++i) {
            const float v = c[i] * style.alpha;
            c[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        }
        c[3] = style.alpha;
    }
    return {colour_byte(c[0]), colour_byte(c[1]), colour_byte(c[2]), colour_byte(c[3])};
}

// Source-over of the colour scaled by coverage, each channel kept at or below
// alpha so the pixel stays validly premultiplied.
void blend(uint8_t* p, uint32_t n, const SourceColour& src) {
    // Coverage scales the source alpha with rounded division: n = 128 and src.a = 255 give a =
    // (32640 + 127)/255 = 128.
    const uint32_t a = (n * src.a + 127) / 255;
    const uint32_t inv = 255 - a;
    const uint32_t out_a = std::min(255u, a + (p[3] * inv + 127) / 255);
    const auto channel = [&](uint32_t s, uint32_t d) {
        // Capping each channel at out_a keeps the colour no brighter than the pixel's alpha.
        return std::min(out_a, std::min(255u, (n * s + 127) / 255 + (d * inv + 127) / 255));
    };
    p[0] = static_cast<uint8_t>(channel(src.r, p[0]));
    p[1] = static_cast<uint8_t>(channel(src.g, p[1]));
    p[2] = static_cast<uint8_t>(channel(src.b, p[2]));
    p[3] = static_cast<uint8_t>(out_a);
}

// The glyph's bitmap with its top-left pixel at (left, top), on the pixels of
// `clip`; in 64 bits, so a saturated pen plus the glyph's offset cannot
// overflow. What lies beyond the i32 range is beyond every pixmap.
void blend_glyph(Pixmap& pixmap, const CachedGlyph& g, int64_t left, int64_t top,
                 const PixelRect& clip, const SourceColour& src) {
    // If the glyph's box misses the clip entirely, nothing is written.
    const auto part =
        intersect(clip, PixelRect::from_edges(left, top, left + g.width, top + g.height));
    if (!part) return;
    for (int64_t row = part->y; row < part->bottom(); ++row) {
        const uint8_t* coverage =
            g.coverage.data() + size_t(row - top) * g.width + size_t(part->x - left);
        uint8_t* p = pixmap.pixel(static_cast<uint32_t>(part->x), static_cast<uint32_t>(row));
        for (int32_t col = 0; col < part->width; ++col, ++coverage, p += 4) {
            // Pixels under zero coverage are left untouched.
            if (*coverage != 0) blend(p, *coverage, src);
        }
    }
}

}  // namespace

std::span<const uint8_t> embedded_font() {
    return {bw_embedded_font_jost_medium, bw_embedded_font_jost_medium_size};
}

TextEngine TextEngine::create(std::span<const uint8_t> font_bytes, uint32_t font_id) {
    // Uses the process-wide system fallback, so every engine made this way shares its faces.
    return create(font_bytes, font_id, FontFallback::system());
}

TextEngine TextEngine::create(std::span<const uint8_t> font_bytes, uint32_t font_id,
                              std::shared_ptr<FontFallback> fallback) {
    auto face = FontFace::parse(font_bytes, font_id);
    // A font that fails to parse stops the program instead of producing an engine without a face.
    if (!face) fatalf("embedded font {} won't parse: {}", font_id, face.error_message());
    // The fallback is attached while the face is still mutable, before it becomes a shared const
    // face.
    face.value()->set_fallback(std::move(fallback));
    return TextEngine(std::shared_ptr<const FontFace>(std::move(face).value()),
                      SharedCell<GlyphCache>::make());
}

LineMetrics TextEngine::line_metrics(const FontFace& face, float size) {
    const auto m = face.line_metrics();
    // A face without metrics gets 0.8 and -0.2 of the size, for example ascent 8 and descent -2 at
    // size 10.
    if (!m) return {0.8f * size, -0.2f * size};
    return {m->ascent * size / face.units_per_em(), m->descent * size / face.units_per_em()};
}

uint32_t TextEngine::quarter_px(float px) {
    // Cache keys use quarter pixels, so 13.1 px and 13.2 px key as 52 and 53, while sizes that
    // round to the same quarter share one entry.
    return sat_cast<uint32_t>(std::round(px * 4.0f));
}

const CachedGlyph& TextEngine::glyph(GlyphCache& cache, const FontFace& face, char32_t character,
                                     float px) {
    // The key holds the primary face's id even when the glyph comes from a fallback face.
    const GlyphKey key{static_cast<uint32_t>(character), face.font_id(), quarter_px(px)};
    auto it = cache.glyphs.find(key);
    if (it == cache.glyphs.end()) {
        it = cache.glyphs.emplace(key, make_glyph(face, character, key.quarter_px)).first;
    }
    return it->second;
}

float TextEngine::measure(const SharedCell<GlyphCache>& cache, const FontFace& face,
                          std::string_view text, float size, float scale) {
    // The borrow is held for the whole layout because lay_out adds glyphs to the cache as it goes.
    auto glyphs = cache.borrow_mut();
    const float sum =
        lay_out(*glyphs, face, text, size * scale, 0.0f, [](const CachedGlyph&, float) {});
    // Layout runs at device size and is divided back, so 22 device pixels at scale 2 return 11.
    return sum / scale;
}

float TextEngine::draw_text(const SharedCell<GlyphCache>& cache, Pixmap& pixmap,
                            std::string_view text, float x, float baseline, const TextStyle& style,
                            const Transform& transform, const std::optional<Rect>& clip) {
    auto glyphs = cache.borrow_mut();
    // Glyph size, pen x and the baseline row all use sx; sy only enters the clip rectangle.
    const float s = transform.sx;
    const float sy = transform.sy;
    const float tx = transform.tx;
    const float ty = transform.ty;
    const float px = style.size * s;
    // The baseline is rounded to a row once, so every glyph on the line shares it.
    const int32_t base_row = sat_cast<int32_t>(std::round(baseline * s + ty));

    // Starts from the pixmap's window; an empty intersection with the clip leaves no rectangle,
    // which makes visible false.
    std::optional<PixelRect> device = window_of(pixmap);
    if (clip) {
        const auto at = [](float v) -> int64_t { return sat_cast<int32_t>(std::round(v)); };
        device =
            intersect(*device, PixelRect::from_edges(at(clip->x * s + tx), at(clip->y * sy + ty),
                                                     at((clip->x + clip->width) * s + tx),
                                                     at((clip->y + clip->height) * sy + ty)));
    }
    // A line wholly above or below the clip's rows is still laid out (its
    // glyphs enter the cache) but writes nothing.
    const int64_t reach = sat_cast<int32_t>(std::ceil(px));
    const bool visible =
        device && device->y < base_row + reach && base_row - reach < device->bottom();
    const SourceColour src = premultiplied(style);

    const float pen =
        lay_out(*glyphs, style.face, text, px, x * s + tx, [&](const CachedGlyph& g, float pen_x) {
            // Glyphs with zero height, such as spaces, still advance the pen but draw nothing.
            if (!visible || g.height == 0) return;
            // Only each glyph's own origin is rounded; fractional advances build up in the pen
            // unrounded.
            const int64_t left = int64_t{sat_cast<int32_t>(std::round(pen_x))} + g.xmin;
            const int64_t top = int64_t{base_row} - g.ymin - g.height;
            blend_glyph(pixmap, g, left, top, *device, src);
        });
    // Undoes the translation and scale so the returned pen is in the caller's units.
    return (pen - tx) / s;
}

const TextEngine& ui_text_engine(TextUser user) {
    // Every thread gets its own slots, so engines and their caches are never used from two
    // threads.
    auto& slots = thread_own<std::array<std::optional<TextEngine>, 2>>();
    const auto index = static_cast<size_t>(user);
    check_index(index, slots.size());
    // Built on first use per thread and slot, then reused for the life of the thread.
    if (!slots[index]) slots[index].emplace(TextEngine::create(embedded_font(), 0));
    return *slots[index];
}

}  // namespace fl
