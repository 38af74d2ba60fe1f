#include "tool_options.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "event_script.hpp"
#include "frescoline-clap/editor_size.hpp"

namespace bw {

fl::Result<float> zoom_option(std::string_view text) {
    const auto z = parse_finite(text);
    if (!z || std::find(fl::ZOOM_STEPS.begin(), fl::ZOOM_STEPS.end(), *z) == fl::ZOOM_STEPS.end())
        return fl::error(
            fmt::format("--zoom {} is not one of the editor's zooms: {}", text, ZOOM_WORDS));
    return static_cast<float>(*z);
}

}  // namespace bw
