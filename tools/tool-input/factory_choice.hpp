#pragma once
// A factory preset named on the command line as "Category/Name", or a preset file.
#include <string>
#include <string_view>

#include "frescoline-base/result.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/preset_store.hpp"

namespace bw {

// The preset, or a message that lists every name there is, category by category.
fl::Result<const fl::FactoryPreset*> factory_preset_named(std::string_view wanted);

// A preset file, refused as the editor refuses it: unreadable, malformed, or made by another
// product or version.
fl::Result<fl::Preset> preset_file(const std::string& path);

}  // namespace bw
