/*
 * Editor widgets for the instrument, installed by register_displays as factories. Each widget's
 * update compares fresh model or telemetry values with what it last showed and returns true only
 * when a repaint is needed, and paint then draws the stored values. Widgets that read the shared
 * curve edit state first call follow_osc_page, so the shown oscillator tracks the editor's page
 * before anything is read. MorphsView also supports partial repaints: update lists the device
 * rectangles that changed, and paint_part redraws one area at a time.
 */
#include "brindlewax/displays.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/curve_display.hpp"
#include "brindlewax/editor_layout.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/text.hpp"
#include "quillo-ui/scope.hpp"

namespace bw {

namespace {

constexpr DisplayColour READOUT{216, 242, 228};
constexpr DisplayColour LABEL_DIM{154, 146, 132};
constexpr DisplayColour SHAPE_A = SHAPE_COLOURS[0];
constexpr DisplayColour SHAPE_B = SHAPE_COLOURS[1];
constexpr DisplayColour LIVE = LIVE_COLOUR;
constexpr DisplayColour TRACK{58, 64, 62};
constexpr DisplayColour LED{127, 224, 176};
constexpr DisplayColour LED_DARK{29, 28, 26};
constexpr DisplayColour REDUCTION = ACCENT_COLOUR;

// The oscillator morphs shown by meters 6 and 7.
constexpr size_t LIVE_MORPH_METER = 6;
// Telemetry slot holding the limiter's gain in dB.
constexpr size_t LIMITER_METER = 0;
// Rate at which the shown reduction may fall; rises are shown at once.
constexpr float REDUCTION_FALL_DB_PER_S = 60.0f;
// Reduction that fills the whole bar.
constexpr float REDUCTION_FULL_DB = 20.0f;
// Smallest change from the last painted value that asks for a repaint.
constexpr float REPAINT_DB = 0.05f;

// Same rule as CurveEditState::follow_page: any nonzero page means oscillator 1.
size_t osc_of(const CurveEditState& s) {
    return s.page != 0 ? 1 : 0;
}

float osc_value(const fl::ParamModel& model, size_t osc, OscParam p) {
    return model.value(ParamKey::osc_param(osc, p).index());
}

void fill_disc(fl::Pixmap& target, float cx, float cy, float radius, DisplayColour colour,
               const fl::Transform& transform) {
    // Nothing is drawn when the circle path cannot be built.
    if (const auto disc = fl::Path::circle(cx, cy, radius))
        fl::fill_path(target, *disc, colour.paint(), transform);
}

void stroke_segment(fl::Pixmap& target, float x0, float y0, float x1, float y1, float width,
                    DisplayColour colour, const fl::Transform& transform) {
    fl::PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    // Nothing is drawn when the line path cannot be built.
    if (const auto line = b.finish())
        fl::stroke_path(target, *line, colour.paint(), fl::Stroke{.width = width}, transform);
}

// The arguments are captured by value, and each call copies them into a new D; the editor state
// passed in is ignored.
template <typename D, typename... A>
fl::DisplayFactory factory_of(A... args) {
    return [=](const fl::EditorState&) -> std::unique_ptr<fl::Display> {
        return std::make_unique<D>(args...);
    };
}

}  // namespace

// The page list is index-checked before the oscillator page is read, and then the shared page and
// selection follow it.
void follow_osc_page(const CurveEditCell& state, const fl::EditorState& editor) {
    fl::check_index(PAGE_GROUP_OSC, editor.pages.size());
    state.borrow_mut()->follow_page(editor.pages[PAGE_GROUP_OSC]);
}

fl::MeterStyle instrument_meter_style() {
    return fl::MeterStyle{
        .background = fl::rgba_bytes(20, 18, 19, 255),
        .peak_hold_ms = 1500.0,
        .floor_db = -60.0f,
        .top_db = 0.0f,
        .gap = 1.0f,
        .stops = {{
            {-30.0f, fl::rgba_bytes(106, 72, 28, 255)},
            {-6.0f, fl::rgba_bytes(232, 162, 60, 255)},
            {-0.1f, fl::rgba_bytes(255, 106, 58, 255)},
        }},
        .unlit = 0.18f,
        .release_db_per_s = 24.0f,
        .peak_fall_db_per_s = 24.0f,
        .segments = 22,
    };
}

// Every widget gets a copy of the same CurveEditCell. The lit helper captures editor by reference
// and is used only within this call.
void register_displays(fl::EditorState& editor, const CurveEditCell& state, fl::Isa isa) {
    editor.set_widget(EDITOR, factory_of<CurveDisplay>(state, isa));
    const auto lit = [&](fl::ControlId control, IndicatorPredicate predicate) {
        editor.set_widget(control, factory_of<LitIndicator>(state, std::move(predicate)));
    };
    lit(EDIT_A, [](const CurveEditState& s, const fl::ParamModel&) { return s.slot() == 0; });
    lit(EDIT_B, [](const CurveEditState& s, const fl::ParamModel&) { return s.slot() == 1; });
    lit(CLOSED, [](const CurveEditState& s, const fl::ParamModel& model) {
        return osc_value(model, osc_of(s), OscParam::Closed) >= 0.5f;
    });
    // Shape lights use five consecutive control ids from SHAPE_0, and light k is lit when the
    // selected segment's shape is k.
    for (size_t k = 0; k < 5; ++k) {
        lit(static_cast<fl::ControlId>(SHAPE_0 + k),
            [k](const CurveEditState& s, const fl::ParamModel& model) {
                return segment_has_shape(k, s, model);
            });
    }
    editor.set_widget(POINTS, factory_of<TextReadout>(state, &points_text));
    editor.set_widget(SEED, factory_of<TextReadout>(state, &seed_text));
    editor.set_widget(MORPHS, factory_of<MorphsView>(state));
    editor.set_widget(GAIN_REDUCTION, factory_of<GainReductionMeter>());
    editor.telemetry.meter_style = instrument_meter_style();
    editor.set_meter_source(OUTPUT, fl::MeterSource::output_peaks());
    editor.set_widget(SCOPE, factory_of<quillo::TriggeredScope>(isa));
}

// ---- TextReadout ----

std::string seed_text(const CurveEditState&, const fl::ParamModel& model) {
    // The seed is zero-padded to eight digits, so 42 shows as 00000042.
    const float seed = model.value(ParamKey::global_param(uint8_t(GlobalParam::Seed)).index());
    return fmt::format("{:08}", fl::sat_cast<uint32_t>(seed));
}

std::string points_text(const CurveEditState& state, const fl::ParamModel& model) {
    return fl::shortest_float_text(osc_value(model, osc_of(state), OscParam::Points));
}

TextReadout::TextReadout(CurveEditCell state, DisplayText source)
    : state_(std::move(state)), source_(source) {}

// Returns true only when the text differs from the one stored for paint.
bool TextReadout::update(const fl::EditorState& editor) {
    follow_osc_page(state_, editor);
    std::string text = source_(*state_.borrow(), editor.model);
    if (text == text_) return false;
    text_ = std::move(text);
    return true;
}

void TextReadout::paint(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& transform,
                        const fl::ControlState&) {
    // Size is 55% of the height capped at 12 px, for example 8.8 px in a 16 px box. The baseline
    // sits 0.36 of a size below the middle so the letters look centred, and anchor 0.5 centres
    // them horizontally.
    const float size = std::fmin(0.55f * r.height, 12.0f);
    draw_text_at(lettering_, target, text_, r.x + r.width / 2.0f,
                 r.y + r.height / 2.0f + 0.36f * size, 0.5f, size, READOUT, transform);
}

// ---- MorphsView ----

MorphsView::MorphsView(CurveEditCell state) : state_(std::move(state)) {}

namespace {

// Where a row of the morph view lies, and the reach of its live dot and bar.
struct MorphRow {
    // xa and xb are the track's ends, and y is the row's centre line.
    float xa, xb, y;
};

// Row 0 sits at 30% of the height and row 1 at 70%. The track starts 58 px in and stops 18 px
// short of the right edge, leaving room for the labels.
MorphRow morph_row(const fl::Rect& r, size_t i) {
    return {r.x + 58.0f, r.x + r.width - 18.0f, r.y + r.height * (0.3f + 0.4f * float(i))};
}

float morph_x(const MorphRow& row, float v) {
    return row.xa + std::clamp(v, 0.0f, 1.0f) * (row.xb - row.xa);
}

// The dot's radius and more: all a row's live drawing reaches around its ends.
constexpr float LIVE_REACH = 4.5f;

}  // namespace

// Live values are rounded to steps of 1/200 so small telemetry jitter does not force repaints.
bool MorphsView::update(const fl::EditorState& editor) {
    follow_osc_page(state_, editor);
    const auto live = [&](size_t osc) {
        return std::round(editor.telemetry.meter_values[LIVE_MORPH_METER + osc] * 200.0f) / 200.0f;
    };
    const Shown now{osc_value(editor.model, 0, OscParam::Morph), live(0),
                    osc_value(editor.model, 1, OscParam::Morph), live(1)};
    const size_t page = state_.borrow()->page;
    if (shown_ && *shown_ == now && page == page_) return false;
    // Only the live dots moved: the rows between their old and new places.
    changed_.clear();
    // A partial repaint needs an earlier paint, earlier values, the same page and unchanged base
    // morphs; otherwise changed_ stays empty and the whole view repaints.
    parts_known_ = painted_ && shown_ && page == page_ && shown_->morph_1 == now.morph_1 &&
                   shown_->morph_2 == now.morph_2;
    // Without earlier values the old positions default to 0, but then parts_known_ is already
    // false and the loop below does not run.
    const std::array<std::pair<float, float>, 2> lives = {
        std::pair{shown_ ? shown_->live_1 : 0.0f, now.live_1},
        std::pair{shown_ ? shown_->live_2 : 0.0f, now.live_2}};
    for (size_t i = 0; parts_known_ && i < 2; ++i) {
        const auto [before, after] = lives[i];
        if (before == after) continue;
        const MorphRow row = morph_row(painted_->rect, i);
        // The rectangle spans the old and new dot positions, padded by LIVE_REACH on every side.
        const float x0 = std::fmin(morph_x(row, before), morph_x(row, after));
        const float x1 = std::fmax(morph_x(row, before), morph_x(row, after));
        const auto reach = fl::device_reach(
            {x0 - LIVE_REACH, row.y - LIVE_REACH, x1 - x0 + 2 * LIVE_REACH, 2 * LIVE_REACH},
            painted_->transform);
        // A failed device rectangle or a non-finite position turns the update into a full repaint.
        if (reach && std::isfinite(x0) && std::isfinite(x1))
            changed_.push_back(*reach);
        else
            parts_known_ = false;
    }
    shown_ = now;
    page_ = page;
    return true;
}

// nullopt asks for a repaint of the whole widget.
std::optional<std::span<const fl::PixelRect>> MorphsView::changed_pixels() const {
    if (!parts_known_) return std::nullopt;
    return std::span<const fl::PixelRect>(changed_);
}

void MorphsView::paint(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& transform,
                       const fl::ControlState&) {
    paint_rows(target, r, transform, nullptr);
}

bool MorphsView::paint_part(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& transform,
                            const fl::ControlState&, const fl::PixelRect& area) {
    // The area is also passed to paint_rows, so pieces that cannot touch it are skipped.
    const fl::DrawClip clip(area);
    paint_rows(target, r, transform, &area);
    return true;
}

void MorphsView::paint_rows(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& transform,
                            const fl::PixelRect* area) {
    // Kept for the next update, which converts row rectangles to device pixels with this rect and
    // transform.
    painted_ = Painted{r, transform};
    if (!shown_) return;
    // With no area, as in a full paint, every piece counts as touched.
    const auto meets = [&](float x, float y, float w, float h) {
        return !area || fl::may_touch(*area, {x, y, w, h}, transform);
    };
    const std::array<std::pair<float, float>, 2> rows = {
        std::pair{shown_->morph_1, shown_->live_1}, std::pair{shown_->morph_2, shown_->live_2}};
    for (size_t i = 0; i < 2; ++i) {
        const MorphRow row = morph_row(r, i);
        const float yi = row.y, xa = row.xa, xb = row.xb;
        const auto [m, l] = rows[i];
        // The labels lie left of the track and right of its end, inside these boxes.
        if (meets(r.x, yi - 8.0f, 58.0f, 14.0f)) {
            // The label of the oscillator on the current page is bright and the other is dim.
            draw_text_at(lettering_, target, fmt::format("OSC {}", i + 1), r.x + 8.0f, yi + 3.0f,
                         0.0f, 7.5f, i == page_ ? READOUT : LABEL_DIM, transform);
            draw_text_at(lettering_, target, "A", r.x + 49.0f, yi + 3.0f, 0.0f, 7.0f, SHAPE_A,
                         transform);
        }
        if (meets(r.x + r.width - 18.0f, yi - 8.0f, 18.0f, 14.0f))
            draw_text_at(lettering_, target, "B", r.x + r.width - 13.0f, yi + 3.0f, 0.0f, 7.0f,
                         SHAPE_B, transform);
        const float live_x = morph_x(row, l);
        const float mx = morph_x(row, m);
        // The track and the live bar up to the live value are drawn without an area test.
        stroke_segment(target, xa, yi, xb, yi, 1.4f, TRACK, transform);
        stroke_segment(target, xa, yi, live_x, yi, 1.4f, LIVE.with_opacity(0.6f), transform);
        // A short vertical tick marks the base morph, and the disc marks the live morph.
        if (meets(mx - 1.0f, yi - 4.0f, 2.0f, 8.0f))
            stroke_segment(target, mx, yi - 4.0f, mx, yi + 4.0f, 1.2f, SHAPE_A, transform);
        if (meets(live_x - 3.5f, yi - 3.5f, 7.0f, 7.0f))
            fill_disc(target, live_x, yi, 3.5f, LIVE, transform);
    }
}

// ---- LitIndicator ----

bool segment_has_shape(size_t shape, const CurveEditState& state, const fl::ParamModel& model) {
    // Returns false when nothing is selected or the end node is selected. The selected node index
    // doubles as the segment index, and the stored shape value is compared as a whole number.
    const size_t osc = osc_of(state);
    const uint64_t n = fl::sat_cast<uint64_t>(osc_value(model, osc, OscParam::Points));
    if (!state.selected || *state.selected > interior_count(n)) return false;
    const float v = model.value(seg_shape_param(osc, state.slot(), *state.selected));
    return fl::sat_cast<uint64_t>(v) == shape;
}

LitIndicator::LitIndicator(CurveEditCell state, IndicatorPredicate predicate)
    : state_(std::move(state)), predicate_(std::move(predicate)) {}

bool LitIndicator::update(const fl::EditorState& editor) {
    follow_osc_page(state_, editor);
    // Returns true only when the lit state changes.
    const uint8_t now = predicate_(*state_.borrow(), editor.model) ? LIT : DARK;
    const bool changed = last_ != now;
    last_ = now;
    return changed;
}

void LitIndicator::paint(fl::Pixmap& target, const fl::Rect& r, const fl::Transform& transform,
                         const fl::ControlState& state) {
    const float cx = r.x + 6.0f, cy = r.y + r.height / 2.0f;
    if (last_ == LIT) {
        // Translucent discs growing brighter towards the centre make the glow.
        constexpr std::array<std::pair<float, float>, 6> GLOW = {{{5.5f, 0.03f},
                                                                  {4.9f, 0.06f},
                                                                  {4.3f, 0.09f},
                                                                  {3.7f, 0.12f},
                                                                  {3.1f, 0.15f},
                                                                  {2.5f, 0.18f}}};
        // Discs are drawn outermost first, so each smaller and more opaque one stacks on the ones
        // beneath before the solid core goes on top.
        for (const auto& [radius, opacity] : GLOW)
            fill_disc(target, cx, cy, radius, LED.with_opacity(opacity), transform);
        fill_disc(target, cx, cy, 1.9f, LED, transform);
    } else {
        fill_disc(target, cx, cy, 1.9f, LED_DARK, transform);
    }
    // A faint white wash shows that the control is held down.
    if (state.pressed)
        fl::fill_rect(target, r, DisplayColour{255, 255, 255, 0.06f}.paint(), transform);
}

// ---- GainReductionMeter ----

bool GainReductionMeter::update(const fl::EditorState& editor) {
    // editor.now is treated as milliseconds, since the step below divides by 1000.
    return update(editor.now, editor.telemetry.meter_values[LIMITER_METER]);
}

// The target is the reduction as a positive number, and zero at or above 0 dB. The shown value
// jumps up at once but falls by at most 60 dB per second, never below the target. For example, 6
// dB shown with target 0, 100 ms later, gives 6 - 6 = 0. The first call, or a clock that goes
// back, applies no fall.
bool GainReductionMeter::update(double now, float gain_db) {
    const float target = std::fmax(-gain_db, 0.0f);
    const float fall = previous_ ? static_cast<float>(std::fmax(now - *previous_, 0.0) / 1000.0) *
                                       REDUCTION_FALL_DB_PER_S
                                 : 0.0f;
    previous_ = now;
    shown_ = std::fmax(shown_ - fall, target);
    return std::fabs(shown_ - painted_) >= REPAINT_DB;
}

void GainReductionMeter::paint(fl::Pixmap& target, const fl::Rect& r,
                               const fl::Transform& transform, const fl::ControlState&) {
    // Recorded here so update compares against what is on screen.
    painted_ = shown_;
    // The bar grows down from the top as a fraction of 20 dB, so 5 dB fills a quarter.
    const float f = std::clamp(shown_ / REDUCTION_FULL_DB, 0.0f, 1.0f);
    if (f > 0.0f)
        fl::fill_rect(target, {r.x, r.y, r.width, f * r.height}, REDUCTION.paint(), transform);
}

}  // namespace bw
