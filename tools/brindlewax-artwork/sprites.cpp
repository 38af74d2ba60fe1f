#include "sprites.hpp"

#include <algorithm>

#include "frescoline-base/fatal.hpp"
#include "style.hpp"

namespace bw::art {

namespace {

// Layer 0: the pointer, upright on a transparent ground (the painter turns
// it); layer 1: the body, lit from above.
void knob(Canvas& c, size_t layer, float size) {
    const float m = size / 2, r = size / 2;
    if (layer == 0) {
        c.line(m, m - r * 0.34f, m, m - r * 0.80f, std::max(1.6f, r * 0.13f), rgb(236, 236, 240),
               true);
        return;
    }
    c.circle(m, m + r * 0.04f, r * 0.97f, rgb(0, 0, 0, 0.5f));
    c.circle(m, m, r * 0.92f, rgb(58, 58, 65));
    c.arc(m, m, r * 0.86f, -70, 70, std::max(0.8f, r * 0.07f), rgb(255, 255, 255, 0.12f));
    c.circle(m, m, r * 0.76f, rgb(36, 36, 41));
    c.ring(m, m, r * 0.76f, std::max(0.6f, r * 0.035f), rgb(0, 0, 0, 0.45f));
    c.circle(m, m - r * 0.03f, r * 0.70f, rgb(41, 41, 47));
}

// Track and lit track share the groove; only the lit one fills it with the
// accent. The cap is a flat handle with one grip line.
void fader(Canvas& c, size_t layer, float w, float h) {
    const float m = w / 2;
    if (layer == 2) {
        c.round_rect(0.5f, 0.4f, w - 1, h - 0.8f, 2, rgb(0, 0, 0, 0.5f));
        c.round_rect(1, 0.4f, w - 2, h - 1.4f, 2, rgb(78, 78, 86));
        c.rect(2, 0.9f, w - 4, 0.8f, rgb(255, 255, 255, 0.10f));
        c.line(3, h / 2, w - 3, h / 2, 1.2f, rgb(236, 236, 240));
        return;
    }
    const float half_cap = 5.4f;
    // The painter lays the lit layer over the track, so it holds the fill alone.
    if (layer == 1) return c.round_rect(m - 1.5f, half_cap, 3, h - 2 * half_cap, 1.5f, ACCENT);
    for (int i = 0; i <= 8; ++i) {
        const float y = half_cap + (h - 2 * half_cap) * i / 8;
        const float len = i % 4 == 0 ? 3.5f : 2.0f;
        c.line(m - 5 - len, y, m - 5, y, 0.8f, i % 4 == 0 ? TICK_MARK : TICK);
        c.line(m + 5, y, m + 5 + len, y, 0.8f, i % 4 == 0 ? TICK_MARK : TICK);
    }
    c.round_rect(m - 2.5f, half_cap - 1, 5, h - 2 * half_cap + 2, 2.5f, INSET);
    c.round_frame(m - 2.5f, half_cap - 1, 5, h - 2 * half_cap + 2, 2.5f, INSET_LIP);
}

// Keys stay translucent: their labels are on the background beneath, so one
// sprite serves every key of its size. Lit keys glow in the accent; the two
// tab sizes mark the shown page with an accent bar instead.
void key(Canvas& c, size_t layer, float w, float h, bool tab) {
    const float r = std::min(3.5f, h * 0.22f);
    if (layer == 0) {
        c.round_rect(0.5f, 0.5f, w - 1, h - 1, r, rgb(255, 255, 255, 0.035f));
        c.round_frame(0.5f, 0.5f, w - 1, h - 1, r, rgb(255, 255, 255, 0.13f));
        return;
    }
    if (tab) {
        c.round_rect(0.5f, 0.5f, w - 1, h - 1, r, rgb(255, 255, 255, 0.09f));
        c.round_frame(0.5f, 0.5f, w - 1, h - 1, r, rgb(255, 255, 255, 0.22f));
        c.round_rect(4, h - 3.2f, w - 8, 1.8f, 0.9f, ACCENT);
        return;
    }
    c.round_rect(0.5f, 0.5f, w - 1, h - 1, r, with_alpha(ACCENT, 0.22f));
    c.round_frame(0.5f, 0.5f, w - 1, h - 1, r, with_alpha(ACCENT, 0.9f));
}

}  // namespace

void draw_sprite(Canvas& c, std::string_view name, size_t layer, float width, float height) {
    if (name.starts_with("knob_")) return knob(c, layer, width);
    if (name.starts_with("fader_")) return fader(c, layer, width, height);
    if (name.starts_with("key_"))
        return key(c, layer, width, height, name == "key_54x19" || name == "key_68x22");
    fl::fatalf("no artwork for sprite {}", name);
}

}  // namespace bw::art
