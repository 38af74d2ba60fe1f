#pragma once
// A factory preset named on the command line as "Category/Name".
#include <string_view>

#include "frescoline-base/result.hpp"
#include "frescoline/preset_store.hpp"

namespace bw {

// The preset, or a message that lists every name there is, category by category.
fl::Result<const fl::FactoryPreset*> factory_preset_named(std::string_view wanted);

}  // namespace bw
