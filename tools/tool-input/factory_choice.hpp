#pragma once
// A factory preset named on the command line as "Category/Name", a preset file, or a saved
// plug-in state.
#include <string>
#include <string_view>

#include "frescoline-base/result.hpp"
#include "frescoline-clap/state_blob.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/preset_store.hpp"

namespace bw {

// The preset, or a message that lists every name there is, category by category.
fl::Result<const fl::FactoryPreset*> factory_preset_named(std::string_view wanted);

// A preset file, refused as the editor refuses it: unreadable, malformed, or made by another
// product or version.
fl::Result<fl::Preset> preset_file(const std::string& path);

// The bytes of the saved state in the file at path, read as the plug-in reads them: refused in
// one line that names the file and says what is wrong.
fl::Result<fl::StateData> saved_state(std::string_view bytes, const std::string& path);

}  // namespace bw
