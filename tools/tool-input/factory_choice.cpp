#include "factory_choice.hpp"

#include <fmt/format.h>

#include "brindlewax/factory_presets.hpp"
#include "shown_text.hpp"

namespace bw {

fl::Result<const fl::FactoryPreset*> factory_preset_named(std::string_view wanted) {
    for (const fl::FactoryPreset& f : factory_presets()) {
        if (fmt::format("{}/{}", f.category, f.name) == wanted) return &f;
    }
    std::string names;
    std::string_view category;
    for (const fl::FactoryPreset& f : factory_presets()) {
        if (f.category != category)
            names += fmt::format("\n  {}: {}", f.category, f.name);
        else
            names += fmt::format(", {}", f.name);
        category = f.category;
    }
    return fl::error(fmt::format("no factory preset {}; there are{}", quoted(wanted), names));
}

}  // namespace bw
