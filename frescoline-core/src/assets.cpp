/*
 * Keeps a store of named PNG resources and turns asset layers into pixmaps at a device scale.
 * `AssetStore` maps names to byte buffers, remembers each name asked for but absent, and bumps a
 * generation counter on every insert. `ImageSource::image_at` picks a variant, decodes it or fills
 * a placeholder, and caches up to two scales. An image built without its preferred named variant
 * is provisional and is rebuilt once the generation moves. `RasterCache` hands out one cell of
 * layer sources per descriptor, and `Faceplate::create` wraps a single layer.
 */
#include "frescoline-core/assets.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/lasting.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/png.hpp"

namespace fl {

namespace {

// `missing` keeps names in the order first noted and `missing_set` only filters repeats;
// `generation` grows by one per insert and never goes back.
struct Store {
    std::unordered_map<std::string, AssetStore::Bytes> resources;
    std::vector<std::string> missing;
    std::unordered_set<std::string> missing_set;
    uint64_t generation = 0;
};

Store& store() {
    return thread_own<Store>();
}

// For a named layer a variant's `png` bytes hold the resource name, not image data.
std::string_view variant_name(const AssetVariant& v) {
    return {reinterpret_cast<const char*>(v.png.data()), v.png.size()};
}

bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Sides come from scaled_side and are at least 1, so only an image beyond the pixmap size limits
// stops the program here.
OwnedPixmap new_pixmap(uint32_t width, uint32_t height) {
    auto p = OwnedPixmap::create(width, height);
    if (!p) fatal("faceplate has non-zero size");
    return std::move(*p);
}

}  // namespace

// Rounds half away from zero and never goes below 1: 100.5 logical at scale 1 gives 101; 0.2 at
// scale 2 gives 0.4, which rounds to 0 and is raised to 1.
uint32_t scaled_side(float logical, float scale) {
    return sat_cast<uint32_t>(fmax(1.0f, round_half_away(logical * scale)));
}

std::optional<AssetStore::Bytes> AssetStore::lookup(std::string_view name) {
    const Store& s = store();
    // An empty store answers without building a key string.
    if (s.resources.empty()) return std::nullopt;
    const auto it = s.resources.find(std::string(name));
    if (it == s.resources.end()) return std::nullopt;
    return it->second;
}

void AssetStore::note_missing(std::string_view name) {
    Store& s = store();
    if (s.missing_set.emplace(name).second) s.missing.emplace_back(name);
}

const std::vector<std::string>& AssetStore::missing() {
    return store().missing;
}

uint64_t AssetStore::generation() {
    return store().generation;
}

void AssetStore::insert(std::string name, std::vector<uint8_t> png) {
    Store& s = store();
    // Overwrites any earlier bytes under the name; the generation bump is what makes provisional
    // cached images stale.
    s.resources[std::move(name)] = std::make_shared<const std::vector<uint8_t>>(std::move(png));
    ++s.generation;
}

const OwnedPixmap& ImageSource::image_at(float scale) {
    const uint64_t generation = AssetStore::generation();
    // A provisional entry counts only while the store is unchanged since it was built; a settled
    // entry counts at any generation.
    const auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const ImageCacheEntry& e) {
        return same_bits(e.scale, scale) && (!e.provisional || e.generation == generation);
    });
    if (hit != cache_.end()) {
        // The hit moves to the back, so the front is the least recently used entry when one is
        // evicted.
        std::rotate(hit, hit + 1, cache_.end());
        return cache_.back().pixmap;
    }
    // On a miss, any entry left at this scale is a stale provisional one; dropping it keeps one
    // entry per scale.
    std::erase_if(cache_, [&](const ImageCacheEntry& e) { return same_bits(e.scale, scale); });

    const AssetLayer& layer = *layer_;
    const uint32_t width = scaled_side(layer.width, scale);
    const uint32_t height = scaled_side(layer.height, scale);
    const bool named = layer.source_kind == ASSET_NAMED;
    bool provisional = false;
    // The best variant regardless of availability: if its name is absent it is noted as missing,
    // and the image stays provisional even when a lesser variant is found below.
    if (named) {
        const auto preferred = prefer_variant(layer.variants, scale, [](size_t) { return true; });
        if (preferred) {
            const std::string_view name = variant_name(layer.variants[*preferred]);
            if (!AssetStore::lookup(name)) {
                AssetStore::note_missing(name);
                provisional = true;
            }
        }
    }
    std::vector<std::optional<AssetStore::Bytes>> found(layer.variants.size());
    // The best variant whose bytes are in the store; each lookup is kept so the chosen one is not
    // looked up again. Embedded variants always qualify.
    const auto usable = prefer_variant(layer.variants, scale, [&](size_t i) {
        if (!named) return true;
        found[i] = AssetStore::lookup(variant_name(layer.variants[i]));
        return found[i].has_value();
    });

    ImageCacheEntry entry{new_pixmap(width, height), scale, provisional, generation};
    // With nothing usable the layer shows its fill colour, provisional so that any later insert
    // retries.
    if (!usable) {
        entry.provisional = true;
        Pixmap view = entry.pixmap.view();
        fill(view, fill_);
    } else {
        const AssetVariant& v = layer.variants[*usable];
        const std::span<const uint8_t> png =
            named ? std::span<const uint8_t>(**found[*usable]) : v.png;
        auto decoded = decode_png(png);
        ++decodes_;
        if (!decoded.ok())
            fatalf("faceplate PNG for scale {} ({}) is corrupt: {}", v.scale,
                   named ? variant_name(v) : std::string_view("embedded"), decoded.error_message());
        // A decode of exactly the target size is taken as is; otherwise it is resampled
        // bicubically over the new pixmap's zero bytes.
        if (decoded->width() == width && decoded->height() == height) {
            entry.pixmap = std::move(decoded).value();
        } else {
            Pixmap view = entry.pixmap.view();
            draw_pixmap(view, 0, 0, *decoded, 1.0f, BlendMode::source, FilterQuality::bicubic,
                        Transform::from_scale_xy(float(width) / float(decoded->width()),
                                                 float(height) / float(decoded->height())));
        }
    }
    // At most two scales stay cached, and the front goes first. The returned reference lasts only
    // until the next image_at on this source changes the vector.
    if (cache_.size() >= 2) cache_.erase(cache_.begin());
    cache_.push_back(std::move(entry));
    return cache_.back().pixmap;
}

bool ImageSource::provisional_at(float scale) const {
    return std::any_of(cache_.begin(), cache_.end(), [&](const ImageCacheEntry& e) {
        return same_bits(e.scale, scale) && e.provisional;
    });
}

// Only records the preferred named variant as missing when absent; it builds no image.
void ImageSource::select_variant(float scale) const {
    const auto preferred = prefer_variant(layer_->variants, scale, [](size_t) { return true; });
    if (!preferred || layer_->source_kind != ASSET_NAMED) return;
    const std::string_view name = variant_name(layer_->variants[*preferred]);
    if (!AssetStore::lookup(name)) AssetStore::note_missing(name);
}

SharedCell<RasterLayers> RasterCache::layers_for(const AssetDesc& desc) {
    // Descriptors are matched by address, so equal descriptors at different addresses get separate
    // sets.
    for (const auto& [key, set] : sets_)
        if (key == &desc) return set;
    RasterLayers layers;
    layers.desc = &desc;
    for (const AssetLayer& layer : desc.layers) layers.layers.emplace_back(layer, SPRITE_FILL);
    sets_.emplace_back(&desc, SharedCell<RasterLayers>::make(std::move(layers)));
    return sets_.back().second;
}

namespace {

class EmbeddedFaceplate final : public Faceplate {
public:
    explicit EmbeddedFaceplate(const AssetLayer& layer) : source_(layer, BACKGROUND_FILL) {}
    LogicalSize size() const override { return {source_.layer().width, source_.layer().height}; }
    const OwnedPixmap& image_at(float scale) override { return source_.image_at(scale); }

private:
    ImageSource source_;
};

}  // namespace

// Each faceplate owns one image source over the layer, with the background fill as its
// placeholder.
std::unique_ptr<Faceplate> Faceplate::create(const AssetLayer& layer) {
    return std::make_unique<EmbeddedFaceplate>(layer);
}

}  // namespace fl
