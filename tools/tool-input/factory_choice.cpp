/*
 * Turns a command-line name into editor input: a factory preset found by "category/name", a preset
 * file checked against this product and version, or saved state bytes read through a lookup built
 * from the parameter table. Each refusal of a file names its path through refusal_of.
 */
#include "factory_choice.hpp"

#include <fmt/format.h>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/factory_presets.hpp"
#include "shown_text.hpp"
#include "user_file.hpp"

namespace bw {

fl::Result<const fl::FactoryPreset*> factory_preset_named(std::string_view wanted) {
    for (const fl::FactoryPreset& f : factory_presets()) {
        if (fmt::format("{}/{}", f.category, f.name) == wanted) return &f;
    }
    std::string names;
    std::string_view category;
    for (const fl::FactoryPreset& f : factory_presets()) {
        // A category heads a new line each time it differs from the one before, so presets A/x,
        // A/y, B/z list as "A: x, y" then "B: z".
        if (f.category != category)
            names += fmt::format("\n  {}: {}", f.category, f.name);
        else
            names += fmt::format(", {}", f.name);
        category = f.category;
    }
    return fl::error(fmt::format("no factory preset {}; there are{}", quoted(wanted), names));
}

fl::Result<fl::Preset> preset_file(const std::string& path) {
    auto text = read_preset_file(path);
    if (!text) return fl::error(text.error_message());
    fl::Result<fl::Preset> preset = fl::parse_preset(*text);
    if (!preset) return fl::error(refusal_of(path, preset.error_message()));
    if (auto why = fl::check_preset_compat(preset->product, preset->version, PRODUCT_NAME,
                                           PRODUCT_VERSION))
        return fl::error(refusal_of(path, *why));
    return preset;
}

fl::Result<fl::StateData> saved_state(std::string_view bytes, const std::string& path) {
    // The lookup is built on every call, and a fault in building it is returned without the path.
    auto lookup = fl::ParamLookup::build(param_table());
    if (!lookup) return fl::error(lookup.error_message());
    auto read =
        fl::read_state({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, *lookup);
    if (const auto* e = std::get_if<fl::StateError>(&read))
        return fl::error(refusal_of(path, e->message()));
    return std::get<fl::StateData>(std::move(read));
}

}  // namespace bw
