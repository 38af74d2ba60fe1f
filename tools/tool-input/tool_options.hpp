#pragma once
// Option values both tools read the same way, refused with the same words.
#include <string_view>

#include "frescoline-base/result.hpp"

namespace bw {

inline constexpr const char* ZOOM_WORDS = "0.75, 1, 1.25, 1.5 or 2";

// One of the editor's five zooms, or a message naming the text.
fl::Result<float> zoom_option(std::string_view text);

}  // namespace bw
