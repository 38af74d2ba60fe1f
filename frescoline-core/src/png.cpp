#include "frescoline-core/png.hpp"

#include <spng.h>

#include <memory>

namespace fl {

namespace {

// Text chunks and the like are skipped, but even skipped chunks are bounded.
constexpr size_t MAX_CHUNK_BYTES = size_t{16} << 20;
constexpr size_t MAX_CHUNK_CACHE = size_t{64} << 20;

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Error spng_error(const char* what, int code) {
    return error(fmt::format("{}: {}", what, spng_strerror(code)));
}

}  // namespace

Result<OwnedPixmap> decode_png(std::span<const uint8_t> bytes) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) return error("out of memory");
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    // Sides are bounded here; the byte cap is checked below, before inflating.
    if (int rc = spng_set_image_limits(ctx.get(), PIXMAP_MAX_SIDE - 1, PIXMAP_MAX_SIDE - 1))
        return spng_error("limits", rc);
    spng_set_chunk_limits(ctx.get(), MAX_CHUNK_BYTES, MAX_CHUNK_CACHE);
    if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
        return spng_error("not a PNG", rc);
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return spng_error("bad header", rc);
    if (uint64_t{ihdr.width} * ihdr.height * 4 > PIXMAP_MAX_BYTES)
        return error(fmt::format("image of {} x {} is too large", ihdr.width, ihdr.height));
    auto pixmap = OwnedPixmap::create(ihdr.width, ihdr.height);
    if (!pixmap) return error(fmt::format("image of {} x {} is refused", ihdr.width, ihdr.height));
    std::span<uint8_t> out = pixmap->bytes();
    if (int rc =
            spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return spng_error("corrupt image data", rc);
    for (size_t i = 0; i < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) out[i + c] = uint8_t((out[i + c] * a + 127) / 255);
    }
    return std::move(*pixmap);
}

Result<std::vector<uint8_t>> encode_png(PixmapRef image) {
    if (image.data == nullptr || image.width == 0 || image.height == 0) return error("empty image");
    const size_t size = size_t{image.width} * image.height * 4;
    std::vector<uint8_t> straight(image.data, image.data + size);
    for (size_t i = 0; i < size; i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            straight[i + c] =
                a == 0 ? 0 : uint8_t(std::min(255u, (straight[i + c] * 255 + a / 2) / a));
    }
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return error("out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return spng_error("header", rc);
    if (int rc = spng_encode_image(ctx.get(), straight.data(), straight.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE))
        return spng_error("encode", rc);
    size_t len = 0;
    int rc = 0;
    std::unique_ptr<void, decltype(&free)> buf(spng_get_png_buffer(ctx.get(), &len, &rc), &free);
    if (!buf) return spng_error("encode", rc);
    const auto* p = static_cast<const uint8_t*>(buf.get());
    return std::vector<uint8_t>(p, p + len);
}

}  // namespace fl
