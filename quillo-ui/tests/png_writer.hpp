/*
 * One inline function: it un-premultiplies a copy of the pixmap's bytes, then hands them to
 * libspng as 8-bit RGBA with the pixmap's width and height.
 */
#pragma once
// Writes a premultiplied pixmap as a straight-alpha RGBA PNG, for looking at
// test pictures.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frescoline-core/pixmap.hpp"

namespace quillo::testing {

inline bool write_png(const std::string& path, const fl::Pixmap& pixmap) {
    std::vector<uint8_t> straight(pixmap.bytes().begin(), pixmap.bytes().end());
    for (size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 0 || a == 255) continue;
        // Rounded to nearest: alpha 128 with a premultiplied 64 gives (16320 + 64) / 128 = 128.
        // Alphas of 0 and 255 leave their pixels as they are.
        for (size_t c = 0; c < 3; ++c) straight[i + c] = (straight[i + c] * 255u + a / 2) / a;
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                             &spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = pixmap.width();
    ihdr.height = pixmap.height();
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Returns false if the file cannot be opened, or if making the context, setting the header or
    // encoding fails. The unique_ptrs release the file and the context either way.
    return ctx && spng_set_png_file(ctx.get(), file.get()) == 0 &&
           spng_set_ihdr(ctx.get(), &ihdr) == 0 &&
           spng_encode_image(ctx.get(), straight.data(), straight.size(), SPNG_FMT_PNG,
                             SPNG_ENCODE_FINALIZE) == 0;
}

}  // namespace quillo::testing
