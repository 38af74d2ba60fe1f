/*
 * Tests decode_png by writing PNG files in memory with libpng and comparing the decoded bytes.
 * Each FileSpec gives the header, packed rows, optional palette, palette alpha or transparent key,
 * and the expected premultiplied RGBA8 bytes. file_of writes the file through write_file, which
 * streams libpng's output into a vector by callback. The test then decodes it and checks the
 * width, height and every byte.
 */
#include "frescoline-core/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

namespace fl {
namespace {

// A file of any colour type and depth, its rows given packed as the file holds them.
struct FileSpec {
    const char* name;
    uint32_t width, height;
    int colour, depth;
    bool interlaced;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> palette_alpha;
    // Null when the file has no key.
    const png_color_16* key;  // the one transparent colour of a file without alpha
    std::vector<uint8_t> premultiplied;
};

// The output is an in-memory vector, so there is nothing to flush.
void flush(png_structp) {}

// libpng's write callback: the io pointer is the vector set in write_file, and each block is
// appended to it.
void append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool write_file(const FileSpec& f, png_bytepp rows, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here; the structs are freed and false is returned,
    // which fails the test in file_of.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colour,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    // Palette alpha and the key both go into the one tRNS chunk.
    if (!f.palette_alpha.empty() || f.key)
        png_set_tRNS(png, info, f.palette_alpha.data(), int(f.palette_alpha.size()), f.key);
    png_write_info(png, info);
    // Lets png_write_image take full rows and write the Adam7 passes itself when the header asks
    // for interlacing.
    png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// f is held by value for the whole write, so the row pointers into it stay valid.
std::vector<uint8_t> file_of(FileSpec f) {
    std::vector<png_bytep> rows;
    for (auto& row : f.rows) rows.push_back(row.data());
    std::vector<uint8_t> out;
    EXPECT_TRUE(write_file(f, rows.data(), &out)) << f.name;
    return out;
}

// Every kind of file comes out as premultiplied RGBA8: low depths scaled to the
// full range, 16-bit samples cut to their high byte, a tRNS chunk as alpha.
TEST(PngTest, DecodesEveryColourTypeToPremultipliedRgba) {
    // png_color_16 holds index, red, green, blue and gray, so the grey key is grey 7 and the RGB
    // key is (1, 2, 3).
    const png_color_16 grey_key{0, 0, 0, 0, 7};
    const png_color_16 rgb_key{0, 1, 2, 3, 0};
    const std::vector<FileSpec> files = {
        {"grey 1-bit",
         3,
         1,
         PNG_COLOR_TYPE_GRAY,
         1,
         false,
         {{0b10100000}},
         {},
         {},
         nullptr,
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey 4-bit",
         2,
         1,
         PNG_COLOR_TYPE_GRAY,
         4,
         false,
         {{0x3c}},
         {},
         {},
         nullptr,
         {51, 51, 51, 255, 204, 204, 204, 255}},
        {"grey 16-bit",
         2,
         1,
         PNG_COLOR_TYPE_GRAY,
         16,
         false,
         {{0x80, 0xff, 0x00, 0x7f}},
         {},
         {},
         nullptr,
         {128, 128, 128, 255, 0, 0, 0, 255}},
        {"grey keyed",
         2,
         1,
         PNG_COLOR_TYPE_GRAY,
         8,
         false,
         {{7, 9}},
         {},
         {},
         &grey_key,
         {0, 0, 0, 0, 9, 9, 9, 255}},
        {"rgb keyed",
         2,
         1,
         PNG_COLOR_TYPE_RGB,
         8,
         false,
         {{1, 2, 3, 1, 2, 4}},
         {},
         {},
         &rgb_key,
         {0, 0, 0, 0, 1, 2, 4, 255}},
        {"palette 2-bit with alpha",
         2,
         1,
         PNG_COLOR_TYPE_PALETTE,
         2,
         false,
         {{0b00010000}},
         {{200, 100, 50}, {10, 20, 30}},
         {128},
         nullptr,
         {100, 50, 25, 128, 10, 20, 30, 255}},
        {"grey and alpha",
         1,
         1,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         false,
         {{200, 64}},
         {},
         {},
         nullptr,
         {50, 50, 50, 64}},
        {"rgba 16-bit",
         1,
         1,
         PNG_COLOR_TYPE_RGB_ALPHA,
         16,
         false,
         {{0xff, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff}},
         {},
         {},
         nullptr,
         {255, 128, 0, 255}},
        {"rgb interlaced",
         3,
         2,
         PNG_COLOR_TYPE_RGB,
         8,
         true,
         {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
         {},
         {},
         nullptr,
         {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
          10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
    };
    // For example, grey 200 at alpha 64 premultiplies to 200 x 64 / 255, about 50. Palette entry 0
    // at alpha 128 gives 100, 50, 25, while entry 1, with no tRNS value, stays opaque.
    for (const FileSpec& f : files) {
        const auto decoded = decode_png(file_of(f));
        ASSERT_TRUE(decoded.ok()) << f.name << ": " << decoded.error_message();
        EXPECT_EQ(decoded->width(), f.width) << f.name;
        EXPECT_EQ(decoded->height(), f.height) << f.name;
        // Copies the decoded bytes into a vector so they compare whole against the expected list.
        const std::vector<uint8_t> got(decoded->bytes().begin(), decoded->bytes().end());
        EXPECT_EQ(got, f.premultiplied) << f.name;
    }
}

}  // namespace
}  // namespace fl
