/*
 * Checks the embedded artwork against the sizes the editor expects. Every picture layer must carry
 * three PNG variants at `artwork::SCALE_OF`, each decoding to its layer's size scaled for that
 * variant, and background layers must be fully opaque. The faceplate's `image_at` must return the
 * embedded bytes at stored scales and a resample of one chosen variant at other scales. The status
 * badge's rectangle must cover only plain ground colour at every zoom and host scale tried.
 */
#include "brindlewax/artwork.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "brindlewax/editor_layout.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline-core/assets.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline-core/status_badge.hpp"

namespace bw {
namespace {

// A layer together with whether it is drawn as a background, which must then be opaque.
struct Named {
    const fl::AssetLayer* layer;
    bool background;
};

// Every picture the editor draws: the faceplate, the page images and the
// sprite layers.
std::vector<Named> all_layers() {
    // The faceplate and every page image count as backgrounds; sprite layers may be transparent.
    std::vector<Named> out{{&faceplate_layer(), true}};
    for (const fl::PageGroupSpec& g : editor_layout().page_groups)
        for (const fl::AssetLayer& page : g.pages) out.push_back({&page, true});
    for (const fl::AssetDesc* d : sprite_descs())
        for (const fl::AssetLayer& l : d->layers) out.push_back({&l, false});
    return out;
}

TEST(Artwork, EveryVariantHasThePixelSizeOfItsScale) {
    size_t variants = 0;
    for (const auto& [layer, background] : all_layers()) {
        EXPECT_EQ(layer->source_kind, fl::ASSET_EMBEDDED);
        // An assertion, because the loop below indexes all three variants.
        ASSERT_EQ(layer->variants.size(), 3u);
        for (size_t s = 0; s < 3; ++s) {
            const fl::AssetVariant& v = layer->variants[s];
            EXPECT_EQ(v.scale, artwork::SCALE_OF[s]);
            const auto image = fl::decode_png(v.png);
            ASSERT_TRUE(image.ok()) << image.error_message();
            EXPECT_EQ(image->width(), fl::scaled_side(layer->width, v.scale));
            EXPECT_EQ(image->height(), fl::scaled_side(layer->height, v.scale));
            if (background) {
                const auto px = image->bytes();
                // Checks every fourth byte, starting at index 3, for 255, and stops the test at
                // the first failure.
                for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "opaque";
            }
            ++variants;
        }
    }
    // 108 variants at three per layer means 36 layers across the faceplate, pages and sprites.
    EXPECT_EQ(variants, 108u);
    // A layer whose logical height is not a whole number; its variant 1 must decode to 16 rows.
    const fl::AssetLayer& cap = sprite_descs()[3]->layers[2];
    EXPECT_EQ(cap.height, 10.8f);
    EXPECT_EQ(fl::decode_png(cap.variants[1].png)->height(), 16u);
}

TEST(Artwork, FaceplateAtEveryZoom) {
    auto plate = fl::Faceplate::create(faceplate_layer());
    // The faceplate's logical size, which the scaled cases below multiply.
    EXPECT_EQ(plate->size(), (fl::LogicalSize{1120, 570}));
    // The stored scales come back exactly as embedded.
    for (size_t s : {size_t{0}, size_t{2}}) {
        const auto embedded = fl::decode_png(faceplate_layer().variants[s].png);
        const fl::OwnedPixmap& image = plate->image_at(artwork::SCALE_OF[s]);
        ASSERT_EQ(image.width(), embedded->width());
        ASSERT_EQ(image.height(), embedded->height());
        EXPECT_TRUE(
            std::equal(image.bytes().begin(), image.bytes().end(), embedded->bytes().begin()));
    }
    struct Case {
        float scale;
        uint32_t w, h;
        size_t from;  // the variant resampled
    };
    // The sizes round halves upward: 1120×1.25 = 1400 and 570×1.25 = 712.5 → 713; 570×0.75 = 427.5
    // → 428; 570×2.5 = 1425.
    for (const Case& c : {Case{1.25f, 1400, 713, 1}, {0.75f, 840, 428, 0}, {2.5f, 2800, 1425, 2}}) {
        const fl::OwnedPixmap& image = plate->image_at(c.scale);
        EXPECT_EQ(image.width(), c.w) << c.scale;
        EXPECT_EQ(image.height(), c.h) << c.scale;
        const auto px = image.bytes();
        for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << c.scale;
        // A layer holding only variant `from`, so the image source can only resample that variant;
        // the faceplate's bytes must equal this resample exactly.
        const fl::AssetLayer only{fl::ASSET_EMBEDDED, faceplate_layer().variants.subspan(c.from, 1),
                                  1120, 570};
        fl::ImageSource source(only, fl::BACKGROUND_FILL);
        const fl::OwnedPixmap& expected = source.image_at(c.scale);
        EXPECT_TRUE(std::equal(px.begin(), px.end(), expected.bytes().begin())) << c.scale;
    }
}

// The badge is drawn over plain ground: no panel, edge or corner lies under
// the rectangle it covers at any zoom and host scale.
TEST(Artwork, TheStatusBadgeCoversNothing) {
    // The text the editor shows: "v", the version, a blank and the build tag.
    constexpr const char* STATUS = "v0.1.7 0000000 00:00";
    // The badge rectangle depends on the text's code-point count and on 570, the faceplate's
    // logical height.
    const fl::Rect badge = fl::status_badge_rect(fl::utf8::count_code_points(STATUS), 570);
    auto plate = fl::Faceplate::create(faceplate_layer());
    for (const float host : {1.0f, 1.5f}) {
        for (const float zoom : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
            const float s = zoom * host;
            const fl::OwnedPixmap& image = plate->image_at(s);
            const fl::PixelRect r = fl::to_pixel_rect(badge, s);
            // Returns a pointer to the four bytes of pixel (x, y) in row-major order.
            const auto pixel = [&](int64_t x, int64_t y) {
                return image.bytes().data() + (size_t(y) * image.width() + size_t(x)) * 4;
            };
            // Ground, from the corner below the badge.
            const uint8_t* ground = pixel(0, image.height() - 1);
            for (int32_t y = r.y; y < r.bottom(); ++y)
                for (int32_t x = r.x; x < r.right(); ++x)
                    ASSERT_TRUE(std::equal(ground, ground + 4, pixel(x, y)))
                        << s << " at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace bw
