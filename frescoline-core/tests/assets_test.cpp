/*
 * Tests how assets are chosen and decoded: which stored variant a requested scale prefers, how
 * logical sides round to device pixels, and how ImageSource decodes, resamples and caches images.
 * It also checks how named layers fall back while their resources are missing, how RasterCache
 * shares layer sets, and that damaged data or absurd sizes stop the process with a message. The
 * fixtures are real PNGs in solid colours, so the first pixel of any result shows which variant it
 * came from.
 */
#include "frescoline-core/assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "frescoline-core/draw.hpp"
#include "frescoline-core/png.hpp"

namespace fl {
namespace {

// A solid w x h PNG, so any pixel of a decoded result identifies its source variant.
std::vector<uint8_t> png_of(uint32_t w, uint32_t h, ColorF c) {
    OwnedPixmap p = *OwnedPixmap::create(w, h);
    Pixmap v = p.view();
    fill(v, c);
    return *encode_png(p);
}

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Each name matches the scale its colour marks: C15 marks 1.5.
constexpr ColorF C1 = rgba_bytes(255, 0, 0, 255);
constexpr ColorF C15 = rgba_bytes(0, 255, 0, 255);
constexpr ColorF C2 = rgba_bytes(0, 0, 255, 255);

// An 8 x 4 image whose variants are told apart by their colour.
struct Embedded {
    // Each encoding is 8 x 4 times its declared scale.
    std::vector<uint8_t> png1 = png_of(8, 4, C1), png15 = png_of(12, 6, C15),
                         png2 = png_of(16, 8, C2);
    // The variants hold spans into the vectors above, so those vectors must be declared first.
    // Copying the struct would leave the copy's spans pointing into the original.
    std::array<AssetVariant, 3> variants{{{1.0f, png1}, {1.5f, png15}, {2.0f, png2}}};
    AssetLayer layer{ASSET_EMBEDDED, variants, 8, 4};
};

std::array<uint8_t, 4> first_pixel(const OwnedPixmap& p) {
    return {p.bytes()[0], p.bytes()[1], p.bytes()[2], p.bytes()[3]};
}
// The conversion truncates, which is exact for the 0 and 255 channels these tests use.
std::array<uint8_t, 4> bytes_of(ColorF c) {
    return {uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), uint8_t(c.a * 255)};
}

// The preferred variant is the smallest stored scale at or above the request, or the largest if
// none is: 1.2 picks 1.5, and 3.0 picks 2.0.
TEST(AssetsTest, VariantPreference) {
    const std::array<AssetVariant, 3> v{{{1.0f, {}}, {1.5f, {}}, {2.0f, {}}}};
    const auto all = [](size_t) { return true; };
    const std::pair<float, size_t> cases[] = {{0.5f, 0}, {1.0f, 0}, {1.2f, 1}, {1.5f, 1},
                                              {1.7f, 2}, {2.0f, 2}, {3.0f, 2}};
    for (auto [scale, want] : cases) EXPECT_EQ(prefer_variant(v, scale, all), want) << scale;
    // Only usable variants compete; equal scales keep the first listed.
    EXPECT_EQ(prefer_variant(v, 1.2f, [](size_t i) { return i != 1; }), 2u);
    EXPECT_EQ(prefer_variant(v, 1.2f, [](size_t) { return false; }), std::nullopt);
    const std::array<AssetVariant, 3> ties{{{2.0f, {}}, {1.5f, {}}, {1.5f, {}}}};
    EXPECT_EQ(prefer_variant(ties, 1.2f, all), 1u);
    EXPECT_EQ(prefer_variant(ties, 2.5f, all), 0u);
}

TEST(AssetsTest, ScaledSides) {
    struct Case {
        float logical, scale;
        uint32_t pixels;
    };
    const Case cases[] = {{1120, 1.25f, 1400}, {570, 1.25f, 713}, {570, 0.75f, 428},
                          {570, 2.5f, 1425},   {10.8f, 1.0f, 11}, {10.8f, 1.5f, 16},
                          {10.8f, 2.0f, 22},   {17, 1.5f, 26},    {570, 0.0001f, 1},
                          {570, NAN, 1},       {570, -2, 1},      {1e30f, 1e30f, UINT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(scaled_side(c.logical, c.scale), c.pixels) << c.logical << " x " << c.scale;
}

// A stored scale comes back at its own size; any other scale resamples its preferred variant. So
// 1.25 shrinks the 1.5 image to 10 x 5, and 2.5 enlarges the 2.0 image to 20 x 10. The last byte
// checked is the final pixel's alpha.
TEST(AssetsTest, StoredScalesDecodeUnchangedOthersResample) {
    Embedded e;
    ImageSource src(e.layer, BACKGROUND_FILL);
    struct Case {
        float scale;
        uint32_t w, h;
        ColorF from;
    };
    for (const Case& c : {Case{1.0f, 8, 4, C1},
                          {2.0f, 16, 8, C2},
                          {1.25f, 10, 5, C15},
                          {0.75f, 6, 3, C1},
                          {2.5f, 20, 10, C2},
                          {0.0001f, 1, 1, C1}}) {
        const OwnedPixmap& p = src.image_at(c.scale);
        EXPECT_EQ(p.width(), c.w) << c.scale;
        EXPECT_EQ(p.height(), c.h) << c.scale;
        EXPECT_EQ(first_pixel(p), bytes_of(c.from)) << c.scale;
        EXPECT_EQ(p.bytes()[p.bytes().size() - 1], 255) << "resampled edges stay opaque";
    }
    // The image at an exact stored scale matches a plain decode byte for byte, so it has not been
    // resampled.
    const OwnedPixmap& exact = src.image_at(1.0f);
    const auto decoded = decode_png(e.png1);
    EXPECT_TRUE(std::equal(exact.bytes().begin(), exact.bytes().end(), decoded->bytes().begin(),
                           decoded->bytes().end()));
}

// Only cache misses count as decodes. After the eviction, 1.0 is still a hit while 2.0 must be
// decoded a fourth time.
TEST(AssetsTest, TwoScalesStayCachedAThirdEvictsTheLeastRecent) {
    Embedded e;
    ImageSource src(e.layer, BACKGROUND_FILL);
    const std::pair<float, uint64_t> steps[] = {
        {1.0f, 1}, {2.0f, 2}, {1.0f, 2},
        {2.0f, 2}, {1.0f, 2}, {1.5f, 3},  // evicts 2.0, used less recently than 1.0
        {1.0f, 3}, {2.0f, 4},
    };
    for (auto [scale, decodes] : steps) {
        (void)src.image_at(scale);
        EXPECT_EQ(src.decodes(), decodes) << scale;
    }
}

// Resource names are built from the test's name, because AssetStore and its missing list are
// reached through static calls shared by every test.
TEST(AssetsTest, NamedLayersFallBackAndRecordMissingNamesOnce) {
    const std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string n1 = tag + "@1", n2 = tag + "@2";
    const std::array<AssetVariant, 2> v{{{1.0f, bytes_of(n1)}, {2.0f, bytes_of(n2)}}};
    const AssetLayer layer{ASSET_NAMED, v, 8, 4};
    ImageSource src(layer, BACKGROUND_FILL);
    // Nothing stored: the fill colour, and the preferred name noted once.
    EXPECT_EQ(first_pixel(src.image_at(1.0f)), (std::array<uint8_t, 4>{32, 32, 36, 255}));
    (void)src.image_at(1.0f);
    // Selecting 2.0 records its name as well. After the repeated requests, each name is still
    // listed only once.
    src.select_variant(1.0f);
    src.select_variant(2.0f);
    EXPECT_EQ(std::count(AssetStore::missing().begin(), AssetStore::missing().end(), n1), 1);
    EXPECT_EQ(std::count(AssetStore::missing().begin(), AssetStore::missing().end(), n2), 1);
    EXPECT_EQ(src.decodes(), 0u);

    // The 2.0 resource arrives: the stale entry is remade from it, resampled.
    AssetStore::insert(n2, png_of(16, 8, C2));
    const OwnedPixmap& p = src.image_at(1.0f);
    // 8 wide: the 16 x 8 image stored for scale 2 is resampled down to the size for 1.0.
    EXPECT_EQ(p.width(), 8u);
    EXPECT_EQ(first_pixel(p), bytes_of(C2));
    EXPECT_EQ(src.decodes(), 1u);
    // Still provisional (its preferred name is missing): remade after the next change.
    AssetStore::insert(tag + "@other", {});
    (void)src.image_at(1.0f);
    EXPECT_EQ(src.decodes(), 2u);
    // A present preferred variant is kept whatever happens to the store later.
    (void)src.image_at(2.0f);
    AssetStore::insert(tag + "@other", {});
    (void)src.image_at(2.0f);
    // Only the first 2.0 request decodes. The store change that follows leaves that cached image
    // alone.
    EXPECT_EQ(src.decodes(), 3u);
}

// The same descriptor always gets the same set, even while a mutable borrow of it is held. A
// different descriptor gets a different set.
TEST(AssetsTest, RasterCacheSharesOneLayerSetPerDescriptor) {
    Embedded e;
    const AssetLayer layers[] = {e.layer, e.layer};
    const AssetDesc a{"a", layers, 270, 360}, b{"b", layers, 270, 0};
    RasterCache cache;
    const auto first = cache.layers_for(a);
    EXPECT_TRUE(first.same_as(cache.layers_for(a)));
    EXPECT_FALSE(first.same_as(cache.layers_for(b)));
    // A set a painter holds borrowed is still found.
    auto held = first.borrow_mut();
    EXPECT_TRUE(first.same_as(cache.layers_for(a)));
    EXPECT_EQ(held->layers.size(), 2u);
    EXPECT_EQ(held->desc, &a);
    EXPECT_FALSE(held->prefetched_scale);
}

// The faceplate reports the layer's logical size and serves scaled images: scale 2.0 gives the
// 16-wide stored variant.
TEST(AssetsTest, FaceplateServesItsLayer) {
    Embedded e;
    auto plate = Faceplate::create(e.layer);
    EXPECT_EQ(plate->size(), (LogicalSize{8, 4}));
    EXPECT_EQ(plate->image_at(2.0f).width(), 16u);
}

// Flipping one byte and cutting the tail damages only the 1.5 encoding, so only a request that
// picks that variant hits the corrupt message. Scale 1e6 asks for an 8e6 x 4e6 image and stops on
// the size check.
TEST(AssetsDeathTest, DamagedDataAndAbsurdSizesStop) {
    Embedded e;
    e.png15[e.png15.size() / 2] ^= 0x55;
    e.png15.resize(e.png15.size() - 8);
    EXPECT_DEATH(ImageSource(e.layer, SPRITE_FILL).image_at(1.5f),
                 R"(faceplate PNG for scale 1\.5 \(embedded\) is corrupt: .)");
    EXPECT_DEATH(ImageSource(e.layer, SPRITE_FILL).image_at(1e6f), "faceplate has non-zero size");
}

}  // namespace
}  // namespace fl
