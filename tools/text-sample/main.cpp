// text-sample [out.png]: sample text at the editor's sizes, at zoom 1 (left)
// and 2 (right), light on the dark panel colour, written to out/text/sample.png
// by default.
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "frescoline-core/png.hpp"
#include "frescoline-text/text_engine.hpp"
#include "picture_sheet.hpp"
#include "tool_ends.hpp"

namespace {

// Tool name, help text and default path, read by sheet_output and by write_sheet.
const bw::PictureSheet SHEET = {
    "text-sample",
    "usage: text-sample [FILE.png]\n"
    "Sample text at the editor's sizes, at zoom 1 (left) and 2 (right), written to FILE.png\n"
    "(default out/text/sample.png; its folder is made; - for standard output).\n",
    "out/text/sample.png"};

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    auto given = bw::sheet_output(SHEET, argc, argv);
    if (const int* status = std::get_if<int>(&given)) return *status;
    bw::OutputFile& out = std::get<bw::OutputFile>(given);
    const fl::TextEngine& engine = fl::ui_text_engine(fl::TextUser::Widgets);
    const fl::FontFace& face = *engine.face();

    // Fixed canvas size; the zoom-1 column starts at x 10 and the zoom-2 column at x 470.
    constexpr uint32_t W = 1330, H = 360;
    fl::OwnedPixmap pixmap = *fl::OwnedPixmap::create(W, H);
    // Fills every pixel with the dark panel colour, treating the bytes as packed four-byte pixels.
    for (size_t i = 0; i < pixmap.bytes().size(); i += 4) {
        pixmap.bytes()[i] = 24;
        pixmap.bytes()[i + 1] = 24;
        pixmap.bytes()[i + 2] = 27;
        pixmap.bytes()[i + 3] = 255;
    }
    fl::Pixmap view = pixmap.view();

    // sizes[i] draws lines[i], and the loop runs over sizes, so both arrays must keep the same
    // length, six each.
    const float sizes[] = {9, 11, 13, 16, 22, 32};
    const char* lines[] = {
        "Cutoff 1.25 kHz  Res 42 %",
        "AVATAR Tower WAVE Ty. Yo!",
        "Preset: Glass Harp \xE2\x80\x94 k\xC3\xBChl, \xC3\xA9t\xC3\xA9",
        "0123456789 +-=/%",
        "Bad \xff bytes, missing \xE4\xB8\xAD",
        "Attack Decay Sustain Release",
    };
    for (const float zoom : {1.0f, 2.0f}) {
        // Each zoom restarts at y 10; the text is drawn at x 0 and the transform supplies the
        // column's offset and scale.
        const fl::Transform t{zoom, 0, 0, zoom, zoom == 1 ? 10.0f : 470.0f, 0};
        float y = 10;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const float size = sizes[i];
            const fl::LineMetrics m = fl::TextEngine::line_metrics(face, size);
            // y becomes the baseline: it advances by the ascent before drawing, then past the
            // descent plus a 4-pixel gap to the next line.
            y += m.ascent;
            const fl::TextStyle style{face, 0.93f, 0.93f, 0.93f, 1.0f, size};
            // draw returns where the pen stopped, and that is where the marker goes.
            const float end = fl::TextEngine::draw(engine.cache(), view, lines[i], 0, y, style, t);
            // The accent at half alpha marks where the pen stopped.
            const fl::TextStyle mark{face, 1.0f, 0.42f, 0.38f, 0.5f, size};
            fl::TextEngine::draw(engine.cache(), view, "|", end, y, mark, t);
            y += -m.descent + 4;
        }
    }

    return bw::write_sheet(SHEET, out, fl::encode_png(view));
}
