#include "canvas.hpp"

namespace bw::art {

// Text arrives with the text engine; until then labels take no room.
void Canvas::text(std::string_view, float, float, float, ColorF, Align, float) {}

float Canvas::text_width(std::string_view, float, float) const {
    return 0;
}

}  // namespace bw::art
