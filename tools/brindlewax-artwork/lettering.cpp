/*
 * Measures and draws a single line of text for Canvas, using the widgets text engine's face and
 * cache. With zero tracking the whole string goes to the engine in one call; otherwise each byte
 * is measured or drawn alone, and tracking is added between bytes.
 */
#include "canvas.hpp"
#include "frescoline-text/text_engine.hpp"

namespace bw::art {

namespace {

const fl::TextEngine& engine() {
    return fl::ui_text_engine(fl::TextUser::Widgets);
}

// ASCII labels only, so a byte is a character.
float measure(std::string_view text, float size, float scale, float tracking) {
    const fl::TextEngine& e = engine();
    if (tracking == 0) return fl::TextEngine::measure(e.cache(), *e.face(), text, size, scale);
    float width = 0;
    // Tracking is added between characters but not after the last: for "ABC" with tracking 2, the
    // width is the three glyph widths plus 4.
    for (size_t i = 0; i < text.size(); ++i)
        width += fl::TextEngine::measure(e.cache(), *e.face(), text.substr(i, 1), size, scale) +
                 (i + 1 < text.size() ? tracking : 0);
    return width;
}

}  // namespace

float Canvas::text_width(std::string_view text, float size, float tracking) const {
    return measure(text, size, scale_, tracking);
}

void Canvas::text(std::string_view text, float x, float baseline, float size, ColorF colour,
                  Align align, float tracking) {
    const fl::TextEngine& e = engine();
    const float width = measure(text, size, scale_, tracking);
    // Centre alignment starts the pen half the measured width left of x, and right alignment
    // starts it a full width left.
    float pen = align == Align::left ? x : align == Align::centre ? x - width / 2 : x - width;
    const fl::TextStyle style{*e.face(), colour.r, colour.g, colour.b, colour.a, size};
    if (tracking == 0) {
        fl::TextEngine::draw(e.cache(), view_, text, pen, baseline, style, transform_);
        return;
    }
    // Each draw returns the pen position after its character, and tracking is added on top before
    // the next character.
    for (size_t i = 0; i < text.size(); ++i)
        pen = fl::TextEngine::draw(e.cache(), view_, text.substr(i, 1), pen, baseline, style,
                                   transform_) +
              tracking;
}

}  // namespace bw::art
