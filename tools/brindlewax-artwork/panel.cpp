/*
 * Paints the static background of the editor panel from a layout: fixed-position sections,
 * title-bar text, and each shown control's label, face, scale or slot. draw_panel lays out the
 * sections at hard-coded logical coordinates and then passes every control that belongs to the
 * chosen pages to control. control switches on the control kind and uses the label, bipolar and
 * drawing helpers above it. Controls are painted after the sections, so their marks lie on top of
 * the section panels.
 */
#include "panel.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "frescoline-core/status_badge.hpp"
#include "style.hpp"

namespace bw::art {

namespace {

using fl::ControlKind;
using fl::ControlSpec;

// Pairs a control id with the text printed for it on the panel.
struct Label {
    std::string_view id;
    std::string_view text;
};

// What every control is called on the panel.
constexpr Label LABELS[] = {
    {"browse", "Browse"},
    {"save", "Save"},
    {"save_as", "Save As"},
    {"random", "Random"},
    {"new_seed", "New"},
    {"osc_0", "Osc 1"},
    {"osc_1", "Osc 2"},
    {"edit_a", "A"},
    {"edit_b", "B"},
    {"closed", "Closed"},
    {"shape_0", "Step"},
    {"shape_1", "Linear"},
    {"shape_2", "Sine"},
    {"shape_3", "Cosine"},
    {"shape_4", "Smooth"},
    {"amp_attack", "A"},
    {"amp_decay", "D"},
    {"amp_sustain", "S"},
    {"amp_release", "R"},
    {"amp_shape_0", "Lin"},
    {"amp_shape_1", "Exp"},
    {"velocity", "Velocity"},
    {"velocity_curve_0", "Lin"},
    {"velocity_curve_1", "Exp"},
    {"mod_env_attack", "A"},
    {"mod_env_decay", "D"},
    {"mod_env_sustain", "S"},
    {"mod_env_release", "R"},
    {"mod_env_pitch", "Pitch"},
    {"mod_env_shape_0", "Lin"},
    {"mod_env_shape_1", "Exp"},
    {"lfo_1_shape", "Shape"},
    {"lfo_1_rate", "Rate"},
    {"lfo_1_delay", "Delay"},
    {"lfo_1_fade", "Fade"},
    {"lfo_1_pitch", "Pitch"},
    {"wheel_vibrato", "Vibrato"},
    {"lfo_1_sync", "Sync"},
    {"lfo_1_free", "Free Run"},
    {"lfo_2_shape", "Shape"},
    {"lfo_2_rate", "Rate"},
    {"lfo_2_sync", "Sync"},
    {"mode_0", "Poly"},
    {"mode_1", "Solo"},
    {"legato", "Legato"},
    {"width", "Voices"},
    {"stack_detune", "Detune"},
    {"stack_phase", "Phase"},
    {"stack_pan", "Spread"},
    {"drift", "Drift"},
    {"fx_0", "Dynamics"},
    {"fx_1", "Phaser"},
    {"fx_2", "Delay"},
    {"fx_3", "Reverb"},
    {"volume", "Volume"},
    {"hp_cutoff", "Low Cut"},
    {"limiter", "Limiter"},
    {"output", "OUT"},
    {"gain_reduction", "GR"},
    {"dyn_threshold", "Threshold"},
    {"dyn_ratio", "Ratio"},
    {"dyn_drive", "Drive"},
    {"dyn_attack", "Attack"},
    {"dyn_release", "Release"},
    {"dyn_makeup", "Makeup"},
    {"dyn_on", "On"},
    {"dyn_mix", "Mix"},
    {"phaser_rate", "Rate"},
    {"phaser_depth", "Depth"},
    {"phaser_feedback", "Feedback"},
    {"phaser_spread", "Spread"},
    {"phaser_on", "On"},
    {"phaser_mix", "Mix"},
    {"delay_time", "Time"},
    {"delay_feedback", "Feedback"},
    {"delay_colour", "Colour"},
    {"delay_sync", "Sync"},
    {"delay_ping_pong", "Ping-Pong"},
    {"delay_on", "On"},
    {"delay_mix", "Mix"},
    {"reverb_size", "Size"},
    {"reverb_decay", "Decay"},
    {"reverb_damp", "Damp"},
    {"reverb_on", "On"},
    {"reverb_mix", "Mix"},
};

// The two oscillators' knobs, by the id that follows "osc_1_" or "osc_2_".
constexpr Label OSC_LABELS[] = {
    {"octave", "Octave"},
    {"semi", "Semi"},
    {"fine", "Fine"},
    {"level", "Level"},
    {"pan", "Pan"},
    {"walk_rate", "Walk"},
    {"morph", "Morph"},
    {"morph_env", "Env"},
    {"morph_lfo_1", "LFO 1"},
    {"morph_lfo_2", "LFO 2"},
    {"morph_spread", "Spread"},
};

// Knobs whose range is centred on zero get a brighter mark at the top.
constexpr std::string_view BIPOLAR[] = {"mod_env_pitch", "phaser_feedback", "delay_colour"};
// Suffixes matched at the end of any "osc_" id, so the same knob of either oscillator counts as
// bipolar.
constexpr std::string_view OSC_BIPOLAR[] = {"_octave", "_semi", "_fine", "_pan"};

// Looks in the flat table first, then in the oscillator table. For "osc_1_semi": the size is over
// 6 and id[5] is '_', so substr(6) is "semi" and the result is "Semi". Any single character may
// stand at index 4. An id in neither table gives an empty view, and that control is drawn with no
// text.
std::string_view label_of(std::string_view id) {
    for (const Label& l : LABELS)
        if (l.id == id) return l.text;
    if (id.starts_with("osc_") && id.size() > 6 && id[5] == '_')
        for (const Label& l : OSC_LABELS)
            if (l.id == id.substr(6)) return l.text;
    return {};
}

// For example, "delay_colour" is found in the flat list, "osc_0_fine" ends with "_fine" and is
// true, and "osc_0_level" is false.
bool bipolar(std::string_view id) {
    if (std::find(std::begin(BIPOLAR), std::end(BIPOLAR), id) != std::end(BIPOLAR)) return true;
    if (!id.starts_with("osc_")) return false;
    return std::any_of(std::begin(OSC_BIPOLAR), std::end(OSC_BIPOLAR),
                       [&](std::string_view end) { return id.ends_with(end); });
}

// A line of text centred in a box.
void centred(Canvas& c, std::string_view text, float x, float y, float w, float h, float size,
             ColorF colour) {
    // Text is placed by its baseline, so the baseline drops 0.36 of the text size below the box
    // centre. At size 9.5 that is 3.42 below.
    c.text(text, x + w / 2, y + h / 2 + size * 0.36f, size, colour, Align::centre);
}

void caption(Canvas& c, std::string_view text, float x, float baseline) {
    c.text(text, x, baseline, CAPTION_SIZE, CAPTION, Align::left, CAPTION_TRACKING);
}

// With an empty title no caption is drawn. The highlight is one device pixel tall, because 1/scale
// logical units is one pixel at any scale.
void section(Canvas& c, float x, float y, float w, float h, std::string_view title) {
    c.round_rect(x, y, w, h, 6, PANEL);
    c.round_frame(x, y, w, h, 6, PANEL_EDGE);
    c.rect(x + 6, y + 1, w - 12, 1.0f / c.scale(), rgb(255, 255, 255, 0.035f));
    if (!title.empty()) caption(c, title, x + 10, y + 13);
}

// The status badge shows "v", a five-character version, a blank and the
// 13-character build tag.
constexpr uint64_t BADGE_CHARS = 20;
// Clearance in logical pixels kept between the badge and the section's cut edge.
constexpr float BADGE_GAP = 3;

// A section whose bottom-left corner is cut away to leave the status badge's
// rectangle (and a gap around it) clear of the panel and its edge.
void section_around_badge(Canvas& c, float x, float y, float w, float h, std::string_view title,
                          float layout_height) {
    // The six corners run clockwise from the top-left. The last three step in to the badge's right
    // edge plus the gap, then up to above its top, which leaves an L-shaped section with its
    // lower-left notch clear.
    const fl::Rect badge = fl::status_badge_rect(BADGE_CHARS, layout_height);
    const float right = badge.x + badge.width + BADGE_GAP, top = badge.y - BADGE_GAP;
    const Corner outline[] = {{x, y},         {x + w, y},   {x + w, y + h},
                              {right, y + h}, {right, top}, {x, top}};
    c.round_outline(outline, 6, PANEL);
    c.round_outline_frame(outline, 6, PANEL_EDGE);
    c.rect(x + 6, y + 1, w - 12, 1.0f / c.scale(), rgb(255, 255, 255, 0.035f));
    caption(c, title, x + 10, y + 13);
}

// The lip is a one-device-pixel line along the bottom edge, held in by the corner radius on each
// side so it stays off the rounded corners.
void inset(Canvas& c, float x, float y, float w, float h, float r) {
    c.round_rect(x, y, w, h, r, INSET);
    c.round_frame(x, y, w, h, r, INSET_EDGE);
    c.rect(x + r, y + h, w - 2 * r, 1.0f / c.scale(), INSET_LIP);
}

// A raised face for the buttons that draw only a highlight themselves.
void face(Canvas& c, const ControlSpec& s, float radius) {
    // A dark copy 0.6 below the face acts as its shadow. The face and frame go over it, and a
    // faint one-pixel highlight runs just inside the top edge.
    c.round_rect(s.x, s.y + 0.6f, s.width, s.height, radius, rgb(0, 0, 0, 0.45f));
    c.round_rect(s.x, s.y, s.width, s.height, radius, FACE);
    c.round_frame(s.x, s.y, s.width, s.height, radius, FACE_EDGE);
    c.rect(s.x + radius, s.y + 1, s.width - 2 * radius, 1.0f / c.scale(),
           rgb(255, 255, 255, 0.06f));
}

// Draws 11 ticks in 27-degree steps from -135 to +135 degrees, with 0 at the top. The angle is
// measured clockwise, with y pointing down. For i = 0, a = -135, so sx ≈ -0.707 and sy ≈ 0.707,
// which is the lower left. i = 5 is the top tick and is emphasised only for bipolar knobs. The end
// ticks are always emphasised.
void knob_scale(Canvas& c, const ControlSpec& s) {
    const float cx = s.x + s.width / 2, cy = s.y + s.height / 2, r = s.width / 2;
    // Knobs wider than 40 get longer ticks (4.5 instead of 3.2 past the rim).
    const float inner = r + 1.2f, outer = r + (s.width > 40 ? 4.5f : 3.2f);
    for (int i = 0; i <= 10; ++i) {
        const float a = -135.0f + 27.0f * float(i);
        const bool mark = i == 0 || i == 10 || (i == 5 && bipolar(s.id));
        const double rad = a * 3.14159265358979 / 180.0;
        const float sx = float(std::sin(rad)), sy = float(-std::cos(rad));
        c.line(cx + inner * sx, cy + inner * sy, cx + outer * sx, cy + outer * sy,
               mark ? 1.1f : 0.8f, mark ? TICK_MARK : TICK);
    }
}

// Mix knobs are kept under the knob even when small.
void knob_label(Canvas& c, const ControlSpec& s, std::string_view text) {
    if (s.width <= 24 && !s.id.ends_with("_mix")) {
        // Small effect knobs sit in a grid with their names to the right.
        c.text(text, s.x + s.width + 7, s.y + s.height / 2 + LABEL_SIZE * 0.36f, LABEL_SIZE, LABEL);
        return;
    }
    // Wide knobs put the label 15 below their bottom edge, others 11.5.
    c.text(text, s.x + s.width / 2, s.y + s.height + (s.width > 40 ? 15 : 11.5f), LABEL_SIZE, LABEL,
           Align::centre);
}

// Draws a minus sign, or a plus when plus is true, 7 units wide and centred on the control.
void minus_plus(Canvas& c, const ControlSpec& s, bool plus) {
    const float cx = s.x + s.width / 2, cy = s.y + s.height / 2, d = 3.5f;
    c.line(cx - d, cy, cx + d, cy, 1.3f, LABEL);
    if (plus) c.line(cx, cy - d, cx, cy + d, 1.3f, LABEL);
}

// The label is looked up once. Kinds with no case here are not drawn at all.
void control(Canvas& c, const ControlSpec& s) {
    const std::string_view text = label_of(s.id);
    switch (s.kind) {
        case ControlKind::knob:
            knob_scale(c, s);
            knob_label(c, s, text);
            break;
        case ControlKind::fader:
            c.text(text, s.x + s.width / 2, s.y + s.height + 11.5f, LABEL_SIZE, LABEL,
                   Align::centre);
            break;
        case ControlKind::action:
            face(c, s, 4);
            if (s.id == "points_down" || s.id == "points_up")
                minus_plus(c, s, s.id == "points_up");
            else
                centred(c, text, s.x, s.y, s.width, s.height, 9.5f, LABEL);
            break;
        case ControlKind::button:
        case ControlKind::radio:
        case ControlKind::tab:
            if (s.asset) {
                // The translucent key sprite lies over its label.
                centred(c, text, s.x, s.y, s.width, s.height, s.height >= 19 ? 9.5f : LABEL_SIZE,
                        LABEL);
            } else {
                // An indicator lamp sits at the left; the label centres in the rest.
                face(c, s, 4);
                // The label box starts 10 units in and is 10 narrower, so the lamp's strip stays
                // clear.
                centred(c, text, s.x + 10, s.y, s.width - 10, s.height, 9.0f, LABEL);
            }
            break;
        case ControlKind::canvas:
            if (s.id == "editor") {
                // No grid: the curve display draws its own on the plot.
                inset(c, s.x - 2, s.y - 2, s.width + 4, s.height + 4, 4);
            } else {
                inset(c, s.x, s.y, s.width, s.height, 3);
            }
            break;
        case ControlKind::scope:
            inset(c, s.x - 2, s.y - 2, s.width + 4, s.height + 4, 4);
            c.rect(s.x, s.y + s.height / 2, s.width, 1.0f / c.scale(), rgb(255, 255, 255, 0.06f));
            break;
        case ControlKind::meter:
            inset(c, s.x - 2, s.y - 2, s.width + 4, s.height + 4, 2);
            c.text(text, s.x + s.width / 2, s.y + s.height + 12, CAPTION_SIZE, CAPTION,
                   Align::centre, 0.6f);
            break;
        default:
            break;
    }
}

// Unpaged controls are always shown. A paged control is shown only when its page equals the chosen
// page of its group. The group named "fx" uses pages.fx, and any other group uses pages.osc.
bool shown(const ControlSpec& s, const fl::EditorLayout& layout, PageChoice pages) {
    if (!s.paged) return true;
    const std::string_view group = layout.page_groups[s.page_group].name;
    return s.page == (group == "fx" ? pages.fx : pages.osc);
}

// Indexed by the chosen fx page to title the effects section.
constexpr std::string_view FX_TITLES[] = {"DYNAMICS", "PHASER", "DELAY", "REVERB"};

}  // namespace

// All section geometry is fixed in logical pixels. The layout supplies only the header's width,
// the badge's position (through its height) and the controls.
void draw_panel(Canvas& c, const fl::EditorLayout& layout, PageChoice pages) {
    const float w = layout.width;
    c.fill(GROUND);

    // Title bar.
    c.rect(0, 0, w, 50, HEADER);
    // Two one-device-pixel lines under the 50-unit header, one dark and one faint light, separate
    // it from the panel.
    c.rect(0, 50, w, 1.0f / c.scale(), rgb(0, 0, 0, 0.6f));
    c.rect(0, 51, w, 1.0f / c.scale(), rgb(255, 255, 255, 0.04f));
    c.text("BRINDLEWAX", 20, 31, 17, TITLE, Align::left, 2.2f);
    c.rect(20, 38, 22, 1.6f, ACCENT);
    c.text("QUILLO LABS", 48, 40.5f, 6.5f, CAPTION, Align::left, 1.4f);
    // Right-aligned so the caption ends at x = 932, whatever its width.
    c.text("SEED", 932, 31, CAPTION_SIZE, CAPTION, Align::right, CAPTION_TRACKING);

    // Curve editor and oscillator.
    section(c, 8, 56, 756, 286, {});
    c.text("POINTS", 320, 78, CAPTION_SIZE, CAPTION, Align::right, CAPTION_TRACKING);
    // The section title follows the oscillator page shown.
    section(c, 772, 56, 342, 286, pages.osc == 0 ? "OSCILLATOR 1" : "OSCILLATOR 2");
    c.rect(942, 96, 1.0f / c.scale(), 48, rgb(255, 255, 255, 0.06f));
    caption(c, "MORPH", 782, 166);
    c.rect(830, 163, 274, 1.0f / c.scale(), rgb(255, 255, 255, 0.06f));

    // Envelopes, modulation, voice, effects and output.
    section(c, 8, 350, 272, 104, "AMP ENVELOPE");
    section(c, 286, 350, 240, 104, "MOD ENVELOPE");
    section(c, 532, 350, 372, 104, "LFO 1");
    section_around_badge(c, 8, 460, 208, 104, "LFO 2", layout.height);
    section(c, 222, 460, 220, 104, "VOICE");
    section(c, 448, 460, 456, 104, {});
    c.rect(516, 468, 1.0f / c.scale(), 88, rgb(255, 255, 255, 0.06f));
    // The modulo keeps any fx page value inside the four titles. For example, page 5 shows
    // "PHASER".
    caption(c, FX_TITLES[pages.fx % 4], 526, 478);
    section(c, 912, 350, 202, 214, "OUTPUT");

    // Drawn last so labels and faces lie over the section panels.
    for (const ControlSpec& s : layout.controls)
        if (shown(s, layout, pages)) control(c, s);
}

}  // namespace bw::art
