/*
 * Implements FontFace with FreeType for parsing, glyph lookup and rasterising, and HarfBuzz for
 * kerning. parse builds an Impl holding both libraries' objects over the caller's bytes. Each
 * public call then takes Impl's mutex, because the FreeType face's size and the shared HarfBuzz
 * buffer change on every call. Kerning shapes a glyph pair twice through a sub-font that maps
 * private-use code points straight to glyph ids, and returns the difference. FreeType error codes
 * become text through the library's own error table.
 */
#include "frescoline-text/font_face.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace fl {

namespace {

// The rasteriser's own table of error texts, expanded from its header.
// clang-format off
#undef FTERRORS_H_
// Each FT_ERRORDEF in the header expands to a {code, text} entry; the undef above lets the header
// expand again even if it was included earlier.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
// The list ends with a null-text entry, which the lookup below skips.
#define FT_ERROR_END_LIST {0, nullptr}};
struct FreeTypeErrorText {
    int code;
    const char* text;
};
const FreeTypeErrorText FREETYPE_ERRORS[] =
#include FT_ERRORS_H
    // clang-format on

    std::string freetype_error_text(FT_Error error) {
    // A linear scan; a code not in the table gives numeric text such as "FreeType error 42".
    for (const auto& entry : FREETYPE_ERRORS) {
        if (entry.text && entry.code == error) return entry.text;
    }
    return fmt::format("FreeType error {}", error);
}

// A glyph bitmap above this many bytes is not rendered: only absurd sizes
// reach it, and the rasteriser would allocate it whole.
constexpr uint64_t MAX_GLYPH_BYTES = uint64_t{16} << 20;

// The shaper sees glyph g as the private-use character GLYPH_BASE + g, so a
// pair is shaped exactly as the two glyphs with no character mapping between.
constexpr hb_codepoint_t GLYPH_BASE = 0xF0000;
// Only glyph ids below GLYPH_SPAN fit in the private-use range, so kerning returns 0 for larger
// ones.
constexpr hb_codepoint_t GLYPH_SPAN = 0x10000;

// Serves as glyph_font's nominal-glyph function. For example, 0xF0041 maps to glyph 0x41; anything
// outside the range is reported as no glyph.
hb_bool_t glyph_of_private_use(hb_font_t*, void*, hb_codepoint_t unicode, hb_codepoint_t* glyph,
                               void*) {
    if (unicode < GLYPH_BASE || unicode >= GLYPH_BASE + GLYPH_SPAN) return false;
    *glyph = unicode - GLYPH_BASE;
    return true;
}

}  // namespace

struct FontFace::Impl {
    // The rasteriser's face, the size it is set to and the shaper's buffer
    // change with every call: one caller at a time.
    mutable std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    // A sub-font inherits hb_font's tables and scale but maps characters through
    // glyph_of_private_use.
    hb_font_t* glyph_font = nullptr;
    hb_buffer_t* buffer = nullptr;
    // kern_only turns kern on and every other GSUB and GPOS feature off; none turns all of them
    // off, kern included.
    std::vector<hb_feature_t> kern_only;
    std::vector<hb_feature_t> none;
    // The size the FreeType face is set to; 0 means unset, so the first rasterise always sets it.
    mutable uint32_t loaded_quarter_px = 0;

    // Objects are released in the reverse order of creation: HarfBuzz objects before their blob,
    // the FreeType face before its library.
    ~Impl() {
        hb_buffer_destroy(buffer);
        hb_font_destroy(glyph_font);
        hb_font_destroy(hb_font);
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    void setup_shaper(std::span<const uint8_t> bytes, uint32_t face_index) {
        // The blob wraps the bytes without copying and has no release callback.
        blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                              nullptr);
        hb_face = hb_face_create(blob, face_index);
        hb_font = hb_font_create(hb_face);
        glyph_font = hb_font_create_sub_font(hb_font);
        // glyph_font keeps its own reference to funcs, so this one is dropped right after they are
        // set.
        hb_font_funcs_t* funcs = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(funcs, glyph_of_private_use, nullptr, nullptr);
        hb_font_funcs_make_immutable(funcs);
        hb_font_set_funcs(glyph_font, funcs, nullptr, nullptr);
        hb_font_funcs_destroy(funcs);
        buffer = hb_buffer_create();

        // Every feature the font has is named, so no default one (ligatures,
        // contextual forms) changes the pair; only kern differs between the two.
        const hb_feature_t kern = {HB_TAG('k', 'e', 'r', 'n'), 1, HB_FEATURE_GLOBAL_START,
                                   HB_FEATURE_GLOBAL_END};
        kern_only.push_back(kern);
        none.push_back({kern.tag, 0, kern.start, kern.end});
        // Tags come in pages of 32; a full page may have more behind it. With 40 tags, the first
        // call gives 32, the second gives 8 and the loop stops.
        for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
            hb_tag_t tags[32];
            unsigned start = 0;
            for (;;) {
                unsigned count = 32;
                hb_ot_layout_table_get_feature_tags(hb_face, table, start, &count, tags);
                for (unsigned i = 0; i < count; ++i) {
                    // Kern is left out here so that its entry in kern_only stays on; none already
                    // has kern off.
                    if (tags[i] == kern.tag) continue;
                    kern_only.push_back({tags[i], 0, kern.start, kern.end});
                    none.push_back({tags[i], 0, kern.start, kern.end});
                }
                if (count < 32) break;
                start += count;
            }
        }
    }

    // Where the second glyph of the pair lands relative to its unshaped place.
    std::optional<int32_t> second_glyph_x(uint32_t left, uint32_t right,
                                          const std::vector<hb_feature_t>& features) const {
        const hb_codepoint_t pair[2] = {GLYPH_BASE + left, GLYPH_BASE + right};
        hb_buffer_clear_contents(buffer);
        // The whole pair is the item, with no surrounding context.
        hb_buffer_add_codepoints(buffer, pair, 2, 0, 2);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_shape(glyph_font, buffer, features.data(), static_cast<unsigned>(features.size()));
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        // If shaping merged, split or substituted the glyphs, the pair can't be measured. After
        // shaping, codepoint holds the glyph id.
        if (count != 2 || info[0].codepoint != left || info[1].codepoint != right) {
            return std::nullopt;
        }
        // Kerning may show up in the first glyph's advance or in the second glyph's offset, so
        // both are summed.
        return pos[0].x_advance + pos[1].x_offset;
    }
};

Result<std::unique_ptr<FontFace>> FontFace::parse(std::span<const uint8_t> bytes, uint32_t font_id,
                                                  uint32_t face_index) {
    auto impl = std::make_unique<Impl>();
    if (FT_Error e = FT_Init_FreeType(&impl->library)) return error(freetype_error_text(e));
    if (FT_Error e =
            FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                               static_cast<FT_Long>(face_index), &impl->face)) {
        return error(freetype_error_text(e));
    }
    // rasterise only renders outlines, so bitmap-only fonts are refused here.
    if (!FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0) {
        return error("not a scalable font");
    }
    // An early return above frees impl, and with it the library and face.
    impl->setup_shaper(bytes, face_index);

    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<FontFace> face(new FontFace(std::move(impl), font_id));
    face->units_per_em_ = face->impl_->face->units_per_EM;
    const auto* hhea =
        static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face->impl_->face, FT_SFNT_HHEA));
    // Without an hhea table, line_metrics stays empty.
    if (hhea) face->line_metrics_ = LineMetricsUnits{float(hhea->Ascender), float(hhea->Descender)};
    return face;
}

FontFace::FontFace(std::unique_ptr<Impl> impl, uint32_t font_id)
    : impl_(std::move(impl)), font_id_(font_id) {}

FontFace::~FontFace() = default;

uint32_t FontFace::glyph_index(char32_t character) const {
    const std::lock_guard lock(impl_->mutex);
    return FT_Get_Char_Index(impl_->face, character);
}

CachedGlyph FontFace::rasterise(uint32_t glyph_index, uint32_t quarter_px) const {
    CachedGlyph out;
    out.glyph_index = glyph_index;
    // Size 0 returns at once, before taking the lock.
    if (quarter_px == 0) return out;
    const std::lock_guard lock(impl_->mutex);
    FT_Face face = impl_->face;
    if (impl_->loaded_quarter_px != quarter_px) {
        // 26.6 points at 72 dpi are pixels: a quarter pixel is 16 units.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6{quarter_px} * 16, 72, 72)) return out;
        impl_->loaded_quarter_px = quarter_px;
    }
    // NO_BITMAP skips embedded bitmap strikes, so every glyph is drawn from its outline.
    if (FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return out;
    FT_GlyphSlot slot = face->glyph;
    // linearHoriAdvance is an unhinted 16.16 value; 720896 gives 11.0. It is kept even when a
    // later step returns early, so a space has an advance but no bitmap.
    out.advance = static_cast<float>(slot->linearHoriAdvance / 65536.0);

    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    // The control box in whole pixels plus a margin of 2 estimates the bitmap. A 672-unit (10.5
    // px) width gives 12. This is checked before rendering, so huge bitmaps are never allocated.
    const uint64_t box_w = uint64_t((box.xMax - box.xMin) >> 6) + 2;
    const uint64_t box_h = uint64_t((box.yMax - box.yMin) >> 6) + 2;
    if (box_w * box_h > MAX_GLYPH_BYTES) return out;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return out;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Only 8-bit grey bitmaps stored top-down, with pitch at least the width, are copied.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.rows == 0 || bitmap.width == 0 ||
        bitmap.pitch < int(bitmap.width)) {
        return out;
    }
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.xmin = slot->bitmap_left;
    // bitmap_top is the top edge above the baseline: a top of 8 with 10 rows gives ymin -2.
    out.ymin = slot->bitmap_top - static_cast<int32_t>(bitmap.rows);
    out.coverage.resize(size_t{out.width} * out.height);
    // Copying row by row drops the pitch padding, so coverage holds exactly width bytes per row.
    for (uint32_t row = 0; row < out.height; ++row) {
        std::memcpy(out.coverage.data() + size_t{row} * out.width,
                    bitmap.buffer + size_t(bitmap.pitch) * row, out.width);
    }
    return out;
}

int32_t FontFace::kerning(uint32_t left_glyph, uint32_t right_glyph) const {
    if (left_glyph >= GLYPH_SPAN || right_glyph >= GLYPH_SPAN) return 0;
    const std::lock_guard lock(impl_->mutex);
    const auto kerned = impl_->second_glyph_x(left_glyph, right_glyph, impl_->kern_only);
    const auto plain = impl_->second_glyph_x(left_glyph, right_glyph, impl_->none);
    if (!kerned || !plain) return 0;
    // The difference isolates kern: kerned 480 and plain 520 give -40.
    return *kerned - *plain;
}

}  // namespace fl
