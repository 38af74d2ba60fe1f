#include "frescoline-core/png.hpp"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace fl {

namespace {

// Text chunks and the like are skipped, but even skipped chunks are bounded.
constexpr size_t MAX_CHUNK_BYTES = size_t{16} << 20;

// libpng reports a failure by jumping back to the setjmp of the call that
// asked for the work. Nothing with a destructor may live between the two, so
// the functions that set the jump hold only plain locals, and the C++ objects
// live in their callers.
struct Failure {
    char message[160] = "unknown error";
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void read_input(png_structp png, png_bytep out, size_t length) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    if (length > in->size - in->at) png_error(png, "file ends early");
    std::memcpy(out, in->data + in->at, length);
    in->at += length;
}

// Reads the chunks before the image data and asks for 8-bit straight RGBA
// whatever the file holds; gamma and colour-space chunks are not applied.
bool read_header(png_structp png, png_infop info, Input* in, png_uint_32* width,
                 png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, in, read_input);
    // Sides are bounded here; the byte cap is checked by the caller, before
    // inflating.
    png_set_user_limits(png, PIXMAP_MAX_SIDE - 1, PIXMAP_MAX_SIDE - 1);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    // Every chunk beyond the image's own is skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
    // A damaged zlib stream (a wrong checksum at its end included) is an error.
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, width, height, &depth, &colour, nullptr, nullptr, nullptr);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{*width} * 4) png_error(png, "unexpected row layout");
    return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct Output {
    std::vector<uint8_t> bytes;
};

void write_output(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->bytes.insert(out->bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Jumps only once the exception is over.
    if (!stored) png_error(png, "out of memory");
}

void flush_output(png_structp) {}

bool write_image(png_structp png, png_infop info, Output* out, png_uint_32 width,
                 png_uint_32 height, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_output, flush_output);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

struct Writing {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writing() { png_destroy_write_struct(&png, &info); }
};

std::vector<png_bytep> rows_of(uint8_t* data, uint32_t width, uint32_t height) {
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = data + size_t{y} * width * 4;
    return rows;
}

}  // namespace

Result<OwnedPixmap> decode_png(std::span<const uint8_t> bytes) {
    Failure failure;
    Reading r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.info) return error("out of memory");
    Input in{bytes.data(), bytes.size(), 0};
    png_uint_32 width = 0, height = 0;
    if (!read_header(r.png, r.info, &in, &width, &height))
        return error(fmt::format("bad header: {}", failure.message));
    if (uint64_t{width} * height * 4 > PIXMAP_MAX_BYTES)
        return error(fmt::format("image of {} x {} is too large", width, height));
    auto pixmap = OwnedPixmap::create(width, height);
    if (!pixmap) return error(fmt::format("image of {} x {} is refused", width, height));
    std::span<uint8_t> out = pixmap->bytes();
    std::vector<png_bytep> rows = rows_of(out.data(), width, height);
    if (!read_pixels(r.png, r.info, rows.data()))
        return error(fmt::format("corrupt image data: {}", failure.message));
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
    Failure failure;
    Writing w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.info) return error("out of memory");
    Output out;
    std::vector<png_bytep> rows = rows_of(straight.data(), image.width, image.height);
    if (!write_image(w.png, w.info, &out, image.width, image.height, rows.data()))
        return error(fmt::format("encode: {}", failure.message));
    return std::move(out.bytes);
}

}  // namespace fl
