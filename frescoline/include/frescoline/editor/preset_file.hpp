#pragma once
// Reading a preset or preset library file that the user chose or dropped.
#include <cstddef>
#include <filesystem>
#include <string>

#include "frescoline-base/result.hpp"

namespace fl {

// No preset library comes near this; anything larger is refused unread.
inline constexpr size_t PRESET_IMPORT_LIMIT = 16 * 1024 * 1024;

// The file's bytes, or the notice "Couldn't import: {}" with the reason. A pipe
// or device under the name is refused without blocking, as is a file above
// PRESET_IMPORT_LIMIT.
Result<std::string> read_preset_file(const std::filesystem::path& path);

}  // namespace fl
