// painter-sheet [out.png]: one row per painter kind, each in several states,
// at scale 1 (left) and 2 (right), with the status badge at the bottom left
// of each half. Written to out/painters/sheet.png by default.
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "frescoline-core/draw.hpp"
#include "frescoline-core/meter_painters.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline-core/status_badge.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "picture_sheet.hpp"
#include "tool_ends.hpp"

namespace {

// Gives sheet_output and write_sheet the tool's name, usage text and default output path.
const bw::PictureSheet SHEET = {
    "painter-sheet",
    "usage: painter-sheet [FILE.png]\n"
    "One row per painter kind in several states, at scale 1 (left) and 2 (right), written\n"
    "to FILE.png (default out/painters/sheet.png; its folder is made; - for standard\n"
    "output).\n",
    "out/painters/sheet.png"};

using fl::ControlKind;
using fl::ControlState;

// One painter kind at a cell size in logical pixels, drawn once per state in a row of cells.
struct Row {
    ControlKind kind;
    float width, height;
    std::vector<ControlState> states;
};

// Each state becomes one column, left to right; v builds a state with only value and origin set.
std::vector<Row> rows() {
    const ControlState rest{}, hover{.hovered = 1}, press{.hovered = 1, .pressed = 1};
    const auto v = [](float value, float origin = 0) {
        return ControlState{.value = value, .origin = origin};
    };
    return {
        {ControlKind::knob,
         40,
         40,
         {v(0),
          v(0.25f),
          v(0.5f),
          v(1),
          v(0.2f, 0.5f),
          v(0.8f, 0.5f),
          {.value = 0.6f, .hovered = 1},
          {.value = 0.6f, .hovered = 1, .pressed = 1}}},
        {ControlKind::fader, 18, 62, {v(0), v(0.3f), v(1), hover, press}},
        {ControlKind::selector,
         18,
         62,
         {{.value = 0, .steps = 0}, {.value = 0.5f, .steps = 3}, {.value = 0.75f, .steps = 5}}},
        {ControlKind::toggle,
         30,
         30,
         {v(0), v(1), {.value = 0.5f, .steps = 3}, {.value = 1, .pressed = 1}}},
        {ControlKind::button, 30, 15, {rest, hover, v(1)}},
        {ControlKind::radio, 30, 15, {rest, hover, v(1)}},
        {ControlKind::dropdown, 90, 20, {rest, hover}},
        {ControlKind::preset, 90, 20, {rest, hover}},
        {ControlKind::action, 40, 20, {rest, hover, press}},
        {ControlKind::tab, 60, 20, {rest, v(1), {.selected = 1}, {.value = 1, .selected = 1}}},
        {ControlKind::canvas, 40, 20, {rest}},
        {ControlKind::meter, 21, 100, {rest, rest, rest}},
        {ControlKind::scope, 160, 50, {rest, rest}},
    };
}

// Meter and scope cells get data of their own per column.
void feed(fl::ControlWidget& w, size_t column) {
    // Meter cells cycle through three level sets by column, so column 3 repeats column 0.
    if (auto* m = dynamic_cast<fl::LedMeter*>(&w)) {
        const fl::MeterLevels levels[] = {
            {2, {-20, -8}, {-12, -3}},
            {1, {-2, 0}, {3, 0}},
            {2, {-47.5f, fl::METER_SILENT}, {-47.5f, fl::METER_SILENT}}};
        *m->levels().borrow_mut() = levels[column % 3];
    }
    if (auto* t = dynamic_cast<fl::HistoryTrace*>(&w)) {
        std::vector<float> s;
        // Only column 0 gets a trace: 256 samples of a sine with amplitude 1.3. Other columns get
        // an empty one.
        if (column == 0)
            for (int i = 0; i < 256; ++i) s.push_back(1.3f * std::sin(float(i) * 0.1f));
        *t->samples().borrow_mut() = s;
    }
}

constexpr float PAD = 12;
constexpr float HALF_WIDTH = 760;

// PAD above each row and below it, plus 24 for the badge. The thirteen rows total 474, so 12 + 474
// + 13 × 12 + 24 = 666.
float panel_height() {
    float h = PAD;
    for (const Row& r : rows()) h += r.height + PAD;
    return h + 24;
}

void draw_panel(fl::Pixmap& target, float scale, float offset_x) {
    // Scales logical coordinates by `scale` and shifts by offset_x in pixels, so both panels share
    // one layout.
    const fl::Transform t{scale, 0, 0, scale, offset_x, 0};
    float y = PAD;
    for (const Row& row : rows()) {
        float x = PAD;
        for (size_t i = 0; i < row.states.size(); ++i) {
            // A fresh widget for every cell, so data fed to one column's meter or trace never
            // reaches another.
            auto w = fl::make_vector_widget(row.kind);
            feed(*w, i);
            w->paint(target, {x, y, row.width, row.height}, t, row.states[i]);
            x += row.width + PAD;
        }
        y += row.height + PAD;
    }
    // The badge gets the panel's logical height and the same transform, so it lands at the bottom
    // of each half at either scale.
    fl::draw_status_badge(target, "Brindlewax 0.1.7+ab12", panel_height(), t);
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    auto given = bw::sheet_output(SHEET, argc, argv);
    if (const int* status = std::get_if<int>(&given)) return *status;
    bw::OutputFile& out = std::get<bw::OutputFile>(given);
    const float h = panel_height();
    // 3 × 760 = 2280 pixels wide: the scale-1 panel starts at 0 and the scale-2 panel at 760,
    // spanning 1520. The height is ceil(666 × 2) = 1332.
    auto sheet = fl::OwnedPixmap::create(uint32_t(HALF_WIDTH * 3), uint32_t(std::ceil(h * 2)));
    // A failed pixmap ends with status 1 before anything is written.
    if (!sheet) return 1;
    fl::Pixmap v = sheet->view();
    fl::fill(v, fl::rgba_bytes(32, 32, 36, 255));
    draw_panel(v, 1, 0);
    draw_panel(v, 2, HALF_WIDTH);
    // write_sheet receives the encoder's result whether it succeeded or not.
    return bw::write_sheet(SHEET, out, fl::encode_png(*sheet));
}
