#pragma once
// The artwork compiled into the plug-in, at any device scale. An image is
// stored as PNG variants at a few scales; an `ImageSource` picks the variant
// for a scale, decodes it, resamples it when its size does not fit and keeps
// the results of the last two scales. [main-thread]
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/colour.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

// The fill of a faceplate or page image that cannot be loaded.
inline constexpr ColorF BACKGROUND_FILL = rgba_bytes(32, 32, 36, 255);
// The fill of a sprite layer that cannot be loaded.
inline constexpr ColorF SPRITE_FILL = rgba_bytes(0, 0, 0, 0);

// Layer source kinds.
inline constexpr uint64_t ASSET_EMBEDDED = 0;
inline constexpr uint64_t ASSET_NAMED = 1;

// The pixel size of an image of `logical` pixels at `scale`: the rounded
// product, at least 1, saturated to 32 bits.
uint32_t scaled_side(float logical, float scale);

// The variant the preference rule picks for `scale` among those `usable`
// accepts: the smallest scale at least `scale`, else the largest below it;
// the earlier of equal candidates. None when no variant is usable.
template <typename Usable>
std::optional<size_t> prefer_variant(std::span<const AssetVariant> variants, float scale,
                                     Usable usable) {
    std::optional<size_t> best;
    for (size_t i = 0; i < variants.size(); ++i) {
        if (!usable(i)) continue;
        if (!best) {
            best = i;
            continue;
        }
        const float c = variants[i].scale, b = variants[*best].scale;
        const bool c_fits = c >= scale, b_fits = b >= scale;
        if (c_fits ? (!b_fits || c < b) : (!b_fits && c > b)) best = i;
    }
    return best;
}

struct ImageCacheEntry {
    OwnedPixmap pixmap;
    float scale = 0;  // compared bit for bit
    // Made while a named variant was missing; valid only in its generation.
    bool provisional = false;
    uint64_t generation = 0;
};

class ImageSource {
public:
    ImageSource(const AssetLayer& layer, ColorF fill) : layer_(&layer), fill_(fill) {}

    // The image at a device scale; valid until the next call on this source.
    // Damaged PNG data stops the program.
    const OwnedPixmap& image_at(float scale);
    // Records the name of the variant `image_at` would prefer as missing when
    // the store lacks it.
    void select_variant(float scale) const;

    // True when the cached image for `scale` stands in for a missing variant.
    bool provisional_at(float scale) const;

    const AssetLayer& layer() const { return *layer_; }
    // How many PNGs this source has decoded so far.
    uint64_t decodes() const { return decodes_; }

private:
    const AssetLayer* layer_;
    ColorF fill_;
    std::vector<ImageCacheEntry> cache_;  // least recently used first, at most two
    uint64_t decodes_ = 0;
};

// The decoded layers of one sprite, shared by every control that uses it.
struct RasterLayers {
    std::vector<ImageSource> layers;
    // The scale for which every layer last selected its variant.
    std::optional<float> prefetched_scale;
    const AssetDesc* desc = nullptr;
};

// Hands out one shared layer set per sprite descriptor (by address).
class RasterCache {
public:
    SharedCell<RasterLayers> layers_for(const AssetDesc& desc);

private:
    // Keyed by the descriptor so a set borrowed by a painter is never touched.
    std::vector<std::pair<const AssetDesc*, SharedCell<RasterLayers>>> sets_;
};

// The calling thread's named image resources. Nothing in the plug-in adds
// any, so every named lookup misses and the generation stays 0.
class AssetStore {
public:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

    static std::optional<Bytes> lookup(std::string_view name);
    // Records a name once, in the order first asked.
    static void note_missing(std::string_view name);
    static const std::vector<std::string>& missing();
    static uint64_t generation();
    // Adds or replaces a resource and starts a new generation.
    static void insert(std::string name, std::vector<uint8_t> png);
};

struct LogicalSize {
    float width = 0;
    float height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// The editor's background image.
class Faceplate {
public:
    virtual ~Faceplate() = default;
    virtual LogicalSize size() const = 0;
    // The whole faceplate at a device scale; valid until the next call.
    virtual const OwnedPixmap& image_at(float scale) = 0;

    // Over the faceplate's layer, with an empty cache.
    static std::unique_ptr<Faceplate> create(const AssetLayer& layer);
};

}  // namespace fl
