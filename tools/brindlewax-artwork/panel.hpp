#pragma once
#include <cstdint>

#include "canvas.hpp"
#include "frescoline-model/binding_records.hpp"

namespace bw::art {

// Which page of each page group a background shows.
struct PageChoice {
    uint16_t fx = 0;
    uint16_t osc = 0;
};

// The whole panel behind the controls of `layout`: sections, labels, faces
// of the action buttons, readout boxes and display slots, with the given
// pages in the page groups' regions.
void draw_panel(Canvas& canvas, const fl::EditorLayout& layout, PageChoice pages);

}  // namespace bw::art
