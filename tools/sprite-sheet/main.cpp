// sprite-sheet [out.png]: one row per sprite of the instrument's layout,
// drawn by the control painter of the first control that uses it at values
// 0, 0.25, 0.5, 0.75 and 1 and then hovered, selected and dimmed at 1; scale
// 1 on the left, 2 on the right. Written to out/painters/sprites.png by default.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "brindlewax/editor_layout.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-core/control_painters.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/png.hpp"
#include "picture_sheet.hpp"
#include "tool_ends.hpp"

namespace {

// Names the tool, gives its help text and its default output path; sheet_output reads the command
// line against it and write_sheet reports with it.
const bw::PictureSheet SHEET = {
    "sprite-sheet",
    "usage: sprite-sheet [FILE.png]\n"
    "One row per sprite of the instrument's layout in several states, at scale 1 (left)\n"
    "and 2 (right), written to FILE.png (default out/painters/sprites.png; its folder is\n"
    "made; - for standard output).\n",
    "out/painters/sprites.png"};

// Gap in unscaled pixels left of, above and between sprites; at scale 2 it doubles along with
// everything else.
constexpr float PAD = 10;

// Keeps the first control for each distinct asset, in layout order, and skips controls with no
// asset, so each sprite is painted once, the way its first user paints it.
std::vector<const fl::ControlSpec*> one_per_sprite(const fl::EditorLayout& layout) {
    std::vector<const fl::ControlSpec*> out;
    for (const fl::ControlSpec& c : layout.controls) {
        if (!c.asset) continue;
        if (std::none_of(out.begin(), out.end(), [&](auto* o) { return o->asset == c.asset; }))
            out.push_back(&c);
    }
    return out;
}

std::vector<fl::ControlState> states() {
    std::vector<fl::ControlState> s;
    // Five value states with steps 5, then hovered, selected and dimmed at value 1: eight columns
    // in all.
    for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) s.push_back({.value = v, .steps = 5});
    s.push_back({.value = 1, .hovered = 1});
    s.push_back({.value = 1, .selected = 1});
    s.push_back({.value = 1, .dimmed = 1});
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    auto given = bw::sheet_output(SHEET, argc, argv);
    if (const int* status = std::get_if<int>(&given)) return *status;
    bw::OutputFile& out = std::get<bw::OutputFile>(given);
    const auto controls = one_per_sprite(bw::editor_layout());
    float width = 0, height = PAD;
    for (const fl::ControlSpec* c : controls) {
        // The widest row wins: PAD plus one column of the control's width and PAD per state, so a
        // 40-pixel-wide control gives 10 + 8 × 50 = 410.
        width = std::max(width, PAD + float(states().size()) * (c->width + PAD));
        height += c->height + PAD;
    }
    // Three widths across: the scale-1 half takes width, and the scale-2 half, drawn from x =
    // width, takes two more; the height doubles for scale 2.
    auto sheet = fl::OwnedPixmap::create(fl::sat_cast<uint32_t>(width * 3),
                                         fl::sat_cast<uint32_t>(std::ceil(height * 2)));
    if (!sheet) return 1;
    fl::Pixmap v = sheet->view();
    fl::fill(v, fl::rgba_bytes(32, 32, 36, 255));
    fl::RasterCache cache;
    for (float scale : {1.0f, 2.0f}) {
        const fl::Transform t{scale, 0, 0, scale, scale == 1 ? 0 : width, 0};
        float y = PAD;
        for (const fl::ControlSpec* c : controls) {
            // A new painter for each control and scale, all sharing one raster cache.
            auto painter = fl::make_control_widget(*c, cache);
            float x = PAD;
            for (const fl::ControlState& s : states()) {
                painter->paint(v, {x, y, c->width, c->height}, t, s);
                x += c->width + PAD;
            }
            y += c->height + PAD;
        }
    }
    return bw::write_sheet(SHEET, out, fl::encode_png(*sheet),
                           fmt::format(": {} sprites", controls.size()));
}
