/*
 * Binds editor controls to parameters and editor commands: knobs, faders, toggles, radio buttons,
 * a knob that can switch to tempo divisions, tab and preset buttons, preset commands, and the
 * binding for display-only controls. attach runs once when the editor state is built. It checks
 * the control kind and the parameter kind, then records facts that handle and state read later:
 * step count, slider rect, radio position and control index. handle turns events into edits
 * through the ParamEdit, or queues EditorAction requests for the live editor. A drag keeps its
 * position in the binding from DragStart to DragEnd, while a click or wheel line is wrapped in a
 * gesture of its own so it forms one undo step.
 */
#include "frescoline-model/binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {

namespace ev = control_event;

namespace {

float plain_of(const ParamModel& model, ParamIndex p) {
    return model.value(p);
}

// The model's plain value mapped to 0..1 through the parameter's taper.
float normalized_of(const ParamModel& model, ParamIndex p) {
    return model.spec(p).normalized_from_plain(model.value(p));
}

float unit_clamp(float v) {
    return clamp_keep_nan(v, 0.0f, 1.0f);
}

// A double (or triple, and so on) click, or any click with command held, resets; a plain single
// click does not.
bool is_reset_click(const ev::Click& click) {
    return click.count > 1 || click.modifiers.command;
}

// Shift scales a move by the binding's fine factor. With fine 0.1, a 10-pixel drag acts like a
// 1-pixel one.
float drag_factor(const Modifiers& m, float fine) {
    return m.shift ? fine : 1.0f;
}

// A one-step gesture, so a click or wheel line is one undoable change.
void set_plain_in_gesture(ParamEdit& edit, ParamIndex p, float plain) {
    edit.begin_gesture(p);
    edit.set_plain(p, plain);
    edit.end_gesture(p);
}

void set_normalized_in_gesture(ParamEdit& edit, ParamIndex p, float normalized) {
    edit.begin_gesture(p);
    edit.set_normalized(p, normalized);
    edit.end_gesture(p);
}

// The wheel of a knob or fader: a stepped parameter moves one step whatever the
// amount, a continuous one by wheel_step of its range per line.
void wheel_edit(ParamEdit& edit, ParamIndex p, uint16_t steps, float wheel_step, float fine,
                const ev::Wheel& wheel) {
    // Only the vertical wheel amount counts, so a purely horizontal scroll does nothing.
    const float d = wheel.dy;
    if (d == 0.0f) return;
    const ParamModel& model = edit.model();
    // A stepped parameter moves ±1 in plain units whatever |dy| is, so a 3-line flick still moves
    // one step. Continuous example: wheel_step 0.05 and dy 2 without shift give +0.1 normalized.
    if (steps > 1) {
        set_plain_in_gesture(edit, p, plain_of(model, p) + std::copysign(1.0f, d));
    } else {
        const float factor = drag_factor(wheel.modifiers, fine);
        set_normalized_in_gesture(edit, p, normalized_of(model, p) + factor * d * wheel_step);
    }
}

// The checks a knob or fader runs on its parameter; sets the step count.
std::optional<std::string> continuous_or_stepped(std::string_view binding_name,
                                                 const ControlSpec& control, ControlKind expected,
                                                 std::span<const ParamSpec> params, ParamIndex p,
                                                 uint16_t& steps) {
    // The index is checked before the control kind, so an index beyond the table is reported even
    // on a wrong kind of control.
    auto spec = check_param_index(params, p);
    if (!spec) return spec.error_message();
    if (auto kind = check_control_kind(control, binding_name, expected)) return kind;
    const ParamKind& k = (*spec)->kind;
    if (k.is_stepped()) {
        // The step count is the label count, capped to fit the 16-bit field. With 4 labels, steps
        // is 4, which later selects the one-step wheel in wheel_edit.
        steps = static_cast<uint16_t>(std::min<size_t>(k.label_count(), 65535));
        return std::nullopt;
    }
    if (k.is_continuous()) return std::nullopt;
    // Only Toggle reaches here, since ParamKind has three tags and the other two returned above.
    return fmt::format(
        "uses {0} on param \"{1}\", which is discrete ({2}). {0} needs a continuous param; use a "
        "selector, toggle or radio control for discrete ones",
        binding_name, (*spec)->name, "a toggle");
}

// Ascending IEEE-754 total order: -NaN, negatives, -0, +0, positives, +NaN.
int32_t total_order_key(float f) {
    // Positive floats keep their bits, and negative ones get all bits but the sign flipped, so
    // larger magnitudes sort lower. For example, -2.0f (0xC0000000) becomes 0xBFFFFFFF and -1.0f
    // (0xBF800000) becomes 0xC07FFFFF, so -2 sorts below -1; -0.0f becomes -1 and sorts just below
    // +0.0f's 0.
    int32_t k = std::bit_cast<int32_t>(f);
    return k ^ static_cast<int32_t>(static_cast<uint32_t>(k >> 31) >> 1);
}

void queue(ParamEdit& edit, EditorAction action) {
    edit.push_action(action);
}

// How a knob or fader turns vertical drags and wheel lines into edits.
struct VerticalEdit {
    ParamIndex param;
    // Drags move nothing without a travel, as on a fader before attach has given it a rect.
    std::optional<float> travel;  // pixels for the whole range; none: drags move nothing
    float fine;
    // Above 1 selects the one-step wheel.
    uint16_t steps;
    float wheel_step;
};

// Drag start, drag, drag end and wheel: one gesture per drag, one per wheel line.
void drag_or_wheel(const ControlEvent& event, ParamEdit& edit, const VerticalEdit& how,
                   std::optional<float>& drag) {
    const ParamIndex p = how.param;
    // The position is kept in the binding instead of being re-read from the model. On a stepped
    // parameter the model rounds every set, so re-reading would lose small moves; kept here, they
    // add up until a step is crossed.
    if (std::holds_alternative<ev::DragStart>(event.payload)) {
        edit.begin_gesture(p);
        drag = normalized_of(edit.model(), p);
    } else if (auto* move = std::get_if<ev::Drag>(&event.payload)) {
        // Without a DragStart first, or without a travel, the drag is inert.
        if (!drag || !how.travel) return;
        const float factor = drag_factor(move->modifiers, how.fine);
        // A positive dy lowers the value. With travel 200 pixels, dy 20 and no shift, 0.6 becomes
        // 0.5; with shift and fine 0.1 it becomes 0.59.
        const float v = unit_clamp(*drag - move->dy / *how.travel * factor);
        drag = v;
        edit.set_normalized(p, v);
    } else if (std::holds_alternative<ev::DragEnd>(event.payload)) {
        // A DragEnd with no tracked drag closes nothing, so it cannot end a gesture this drag did
        // not open.
        if (!drag) return;
        drag.reset();
        edit.end_gesture(p);
    } else if (auto* wheel = std::get_if<ev::Wheel>(&event.payload)) {
        // A wheel gesture would end the drag's gesture midway.
        if (drag) return;
        wheel_edit(edit, p, how.steps, how.wheel_step, how.fine, *wheel);
    }
}

}  // namespace

// ---- Slider geometry ----

float slider_thumb_height(float width, float height) {
    // With width 20 and height 100, this gives min(12, 25) = 12 pixels.
    return fl::fmin(0.6f * width, 0.25f * height);
}

float slider_travel(const SliderRect& r) {
    // At least 1 pixel, so the divisions by it stay finite when the thumb fills the track.
    return fl::fmax(r.height - r.thumb, 1.0f);
}

Rect slider_thumb_rect(const SliderRect& r, float v) {
    // v 1 puts the thumb's top at r.y, and v 0 puts it travel pixels lower. With the 20×100
    // example, travel is 88, so v 0.5 puts it at r.y + 44.
    return {r.x, r.y + (1.0f - unit_clamp(v)) * slider_travel(r), r.width, r.thumb};
}

float slider_value_at(const SliderRect& r, float py) {
    // The inverse of slider_thumb_rect, measured at the thumb's centre. With the 20×100 example,
    // py = r.y + 6 gives 1, py = r.y + 94 gives 0, and points beyond are limited to 0..1.
    return unit_clamp(1.0f - (py - (r.y + r.thumb / 2.0f)) / slider_travel(r));
}

// ---- ParamKnob ----

void ParamKnob::handle(const ControlEvent& event, ParamEdit& edit) {
    // On a knob a click only resets; a plain single click changes nothing.
    if (auto* click = std::get_if<ev::Click>(&event.payload)) {
        if (is_reset_click(*click)) edit.reset_to_default(param);
        return;
    }
    const VerticalEdit how{param, drag_pixels, fine, steps, wheel_step};
    drag_or_wheel(event, edit, how, drag);
}

ControlState ParamKnob::state(const ParamModel& model) const {
    ControlState s;
    s.value = normalized_of(model, param);
    // A stepped parameter reports its steps and keeps origin 0. Among the others, only
    // BipolarLinear starts the value arc at the middle.
    if (steps > 0) {
        s.steps = steps;
    } else if (model.spec(param).taper == Taper::BipolarLinear) {
        s.origin = 0.5f;
    }
    return s;
}

std::optional<std::string> ParamKnob::attach(const ControlSpec& control,
                                             std::span<const ParamSpec> params,
                                             const EditorLayout&) {
    return continuous_or_stepped("ParamKnob", control, ControlKind::knob, params, param, steps);
}

// ---- ParamFader ----

void ParamFader::handle(const ControlEvent& event, ParamEdit& edit) {
    const ParamIndex p = param;
    if (auto* press = std::get_if<ev::Press>(&event.payload)) {
        // Only a left press arms a jump; other buttons leave the pending jump from an earlier
        // press as it is.
        if (press->button != MouseButton::left) return;
        jump.reset();
        if (!rect) return;
        const float v = normalized_of(edit.model(), p);
        // A press on the thumb leaves jump empty, so grabbing the thumb never jumps. A press on
        // the track remembers the value under the pointer for the click that follows.
        if (!slider_thumb_rect(*rect, v).contains(press->x, press->y))
            jump = slider_value_at(*rect, press->y);
    } else if (auto* click = std::get_if<ev::Click>(&event.payload)) {
        // A reset click drops any pending jump, so the reset is not followed by a jump.
        if (is_reset_click(*click)) {
            jump.reset();
            edit.reset_to_default(p);
        } else if (jump) {
            const float v = *jump;
            jump.reset();
            set_normalized_in_gesture(edit, p, v);
        }
    } else {
        // A drag that starts after a track press drags instead of jumping.
        if (std::holds_alternative<ev::DragStart>(event.payload)) jump.reset();
        // Drags use the fader's own travel, so the thumb follows the pointer pixel for pixel.
        const VerticalEdit how{p, rect ? std::optional(slider_travel(*rect)) : std::nullopt, fine,
                               steps, wheel_step};
        drag_or_wheel(event, edit, how, drag);
    }
}

ControlState ParamFader::state(const ParamModel& model) const {
    ControlState s;
    s.value = normalized_of(model, param);
    return s;
}

std::optional<std::string> ParamFader::attach(const ControlSpec& control,
                                              std::span<const ParamSpec> params,
                                              const EditorLayout&) {
    if (auto message =
            continuous_or_stepped("ParamFader", control, ControlKind::fader, params, param, steps))
        return message;
    // The geometry is fixed here; handle reads it for the thumb hit test and the jump target.
    rect = SliderRect{control.x, control.y, control.width, control.height,
                      slider_thumb_height(control.width, control.height)};
    return std::nullopt;
}

// ---- ParamToggle ----

void ParamToggle::handle(const ControlEvent& event, ParamEdit& edit) {
    if (!std::holds_alternative<ev::Click>(event.payload)) return;
    // The position is rounded before flipping, so normalized 0.3 counts as off and sets 1, and 0.5
    // counts as on and sets 0.
    const float v = round_half_away(normalized_of(edit.model(), param));
    set_normalized_in_gesture(edit, param, 1.0f - v);
}

ControlState ParamToggle::state(const ParamModel& model) const {
    ControlState s;
    s.value = normalized_of(model, param);
    s.steps = 2;
    return s;
}

std::optional<std::string> ParamToggle::attach(const ControlSpec& control,
                                               std::span<const ParamSpec> params,
                                               const EditorLayout&) {
    auto spec = check_param_index(params, param);
    if (!spec) return spec.error_message();
    if (control.kind != ControlKind::toggle && control.kind != ControlKind::button)
        return kind_mismatch(control, "ParamToggle", "toggles and buttons");
    // A skin whose frame count is not two describes a multi-way switch. A control without a skin
    // passes this check.
    if (control.asset && control.asset->layers.size() != 2) {
        const size_t frames = control.asset->layers.size();
        return fmt::format(
            "has skin \"{}\" of {} frames, a {}-way switch, but is bound with ParamToggle, which "
            "flips between two. Bind it with ParamSelector to a stepped param",
            control.asset->name, frames, frames);
    }
    if (!(*spec)->kind.is_toggle())
        return fmt::format(
            "uses ParamToggle on param \"{}\", which is not a toggle. Make it "
            "ParamSpec::toggle(..)",
            (*spec)->name);
    return std::nullopt;
}

// ---- ParamRadio ----

void ParamRadio::handle(const ControlEvent& event, ParamEdit& edit) {
    if (!std::holds_alternative<ev::Click>(event.payload)) return;
    const float mine = static_cast<float>(position);
    // Clicking the button that is already selected makes no gesture, so it adds no undo step.
    if (plain_of(edit.model(), param) != mine) set_plain_in_gesture(edit, param, mine);
}

ControlState ParamRadio::state(const ParamModel& model) const {
    ControlState s;
    // Lit only when the plain value equals this button's option number exactly.
    s.value = plain_of(model, param) == static_cast<float>(position) ? 1.0f : 0.0f;
    s.steps = 2;
    return s;
}

std::optional<std::string> ParamRadio::attach(const ControlSpec& control,
                                              std::span<const ParamSpec> params,
                                              const EditorLayout& layout) {
    auto spec = check_param_index(params, param);
    if (!spec) return spec.error_message();
    if (control.kind != ControlKind::radio)
        return kind_mismatch(control, "ParamRadio", "radio buttons (radio.<group>.<position>)");
    const auto group = control.group_name();
    // Counts every radio control in the whole layout that shares this control's group, including
    // this one.
    const size_t buttons =
        std::count_if(layout.controls.begin(), layout.controls.end(), [&](const ControlSpec& c) {
            // Compares optionals, so radios without a group count together, and an empty name is a
            // group of its own.
            return c.kind == ControlKind::radio && c.group_name() == group;
        });
    const ParamKind& kind = (*spec)->kind;
    if (!kind.is_stepped())
        return fmt::format(
            "uses ParamRadio on param \"{}\", which is not stepped. Make it ParamSpec::stepped(..) "
            "with one label per button of group \"{}\"",
            (*spec)->name, control.group);
    if (kind.label_count() != buttons)
        return fmt::format(
            "is in radio group \"{}\", which has {} buttons, but param \"{}\" has {} positions. "
            "Give the param one label per button",
            control.group, buttons, (*spec)->name, kind.label_count());
    // The option number is recorded only after every check has passed.
    position = control.position;
    return std::nullopt;
}

// ---- SyncedKnob ----

SyncedKnob::SyncedKnob(ParamIndex free, ParamIndex division, ParamIndex sync,
                       std::vector<float> lengths)
    : knob(free), param_indices{free, division, sync} {
    // order lists division numbers from shortest to longest length. For lengths {1, 0.25, 0.5},
    // order is {1, 2, 0}.
    order.resize(lengths.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort keeps equal lengths in index order, and the total-order key gives NaN and
    // signed zeros a fixed place.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return total_order_key(lengths[a]) < total_order_key(lengths[b]);
    });
}

float SyncedKnob::division_at(float position) const {
    // Position 0..1 is spread evenly over the sorted divisions. With order {1, 2, 0}, position 0.5
    // gives i = round(2 × 0.5) = 1, which is division 2.
    const float last = static_cast<float>(order.size() - 1);
    const size_t i = sat_cast<size_t>(round_half_away(last * unit_clamp(position)));
    return static_cast<float>(order[std::min(i, order.size() - 1)]);
}

float SyncedKnob::position_of(float plain) const {
    const size_t n = order.size();
    // The plain division is rounded, saturated to an unsigned number and limited to the last
    // division. Then its rank in order becomes the position: with order {1, 2, 0}, division 0 is
    // at rank 2, which is position 1.0.
    const uint64_t d = sat_cast<uint64_t>(round_half_away(plain));
    const uint64_t k = std::min<uint64_t>(n - 1, d);
    const auto it = std::find(order.begin(), order.end(), k);
    const size_t i = it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
    // A single division sits at position 0 instead of dividing by zero.
    return static_cast<float>(i) / static_cast<float>(std::max<size_t>(n - 1, 1));
}

bool SyncedKnob::synced(const ParamModel& model) const {
    // A synced drag in progress counts as synced, so flipping sync in mid-drag does not hand the
    // rest of the drag to the free knob.
    return plain_of(model, sync()) >= 0.5f || sync_drag.has_value();
}

void SyncedKnob::handle(const ControlEvent& event, ParamEdit& edit) {
    // A drag that began free stays free until it ends.
    if (knob.drag || !synced(edit.model())) {
        knob.handle(event, edit);
        return;
    }
    const ParamIndex q = division();
    // Writes only when the division changes, so drags within one division log nothing.
    auto set_division = [&](float position) {
        const float target = division_at(position);
        if (target != plain_of(edit.model(), q)) edit.set_plain(q, target);
    };
    if (auto* click = std::get_if<ev::Click>(&event.payload)) {
        // Only the division resets; the free value stays as it is.
        if (is_reset_click(*click)) edit.reset_to_default(q);
    } else if (std::holds_alternative<ev::DragStart>(event.payload)) {
        edit.begin_gesture(q);
        // The drag starts from the knob position of the current division, not from the free knob's
        // value.
        sync_drag = position_of(plain_of(edit.model(), q));
    } else if (auto* move = std::get_if<ev::Drag>(&event.payload)) {
        if (!sync_drag) return;
        const float factor = drag_factor(move->modifiers, knob.fine);
        // Same drag arithmetic as the free knob, over the knob's pixel travel. The position is
        // kept unrounded in sync_drag, so small drags add up across divisions.
        const float s = unit_clamp(*sync_drag - move->dy / knob.drag_pixels * factor);
        sync_drag = s;
        set_division(s);
    } else if (std::holds_alternative<ev::DragEnd>(event.payload)) {
        if (!sync_drag) return;
        sync_drag.reset();
        edit.end_gesture(q);
    } else if (auto* wheel = std::get_if<ev::Wheel>(&event.payload)) {
        const float d = wheel->dy;
        if (sync_drag || d == 0.0f) return;
        // One wheel line moves one division. With 5 divisions the step is ±0.25, and division_at
        // limits and rounds the sum back onto a division.
        const float step =
            std::copysign(1.0f, d) / static_cast<float>(std::max<size_t>(order.size() - 1, 1));
        const float s = position_of(plain_of(edit.model(), q)) + step;
        edit.begin_gesture(q);
        set_division(s);
        edit.end_gesture(q);
    }
}

ControlState SyncedKnob::state(const ParamModel& model) const {
    // Only the sync parameter picks the view here; an ongoing synced drag does not.
    if (plain_of(model, sync()) < 0.5f) return knob.state(model);
    ControlState s;
    s.value = position_of(plain_of(model, division()));
    return s;
}

std::optional<std::string> SyncedKnob::tooltip(const ParamModel& model) const {
    if (plain_of(model, sync()) < 0.5f) return std::nullopt;
    const ParamSpec& spec = model.spec(division());
    // Name and formatted division separated by two blanks, for example the division's label after
    // the parameter's name.
    return fmt::format("{}  {}", spec.name, spec.format(plain_of(model, division())));
}

std::optional<std::string> SyncedKnob::attach(const ControlSpec& control,
                                              std::span<const ParamSpec> params,
                                              const EditorLayout& layout) {
    auto spec = check_param_index(params, division());
    if (!spec) return spec.error_message();
    const ParamKind& kind = (*spec)->kind;
    // The length list is refused when empty or when the division parameter is continuous, so order
    // always holds at least one entry after a successful attach.
    if (order.empty() || kind.is_continuous())
        return fmt::format(
            "is bound with SyncedKnob over {}, which must be a stepped param with at least one "
            "division, given one length each",
            (*spec)->name);
    const size_t positions = kind.label_count();
    if (positions != order.size())
        return fmt::format(
            "is bound with SyncedKnob over {}, which has {} positions but {} lengths were given. "
            "Give one length per division",
            (*spec)->name, positions, order.size());
    // The wrapped knob checks the free parameter and the control kind, and sets its own step
    // count.
    return knob.attach(control, params, layout);
}

// Ends each listed gesture inside one history group, so the undo records they produce become a
// single undo step. If a group is already open, it is kept and collects them.
void end_gestures(ParamEdit& edit, std::span<const ParamIndex> indices) {
    UndoHistory& history = edit.model().history();
    history.begin_group();
    for (ParamIndex p : indices) edit.end_gesture(p);
    history.end_group();
}

// ---- TabButton ----

void TabButton::handle(const ControlEvent& event, ParamEdit& edit) {
    // Acts on press rather than click. control is set by attach; before that, a press queues
    // nothing.
    if (!std::holds_alternative<ev::Press>(event.payload) || !control) return;
    queue(edit, {.kind = EditorActionKind::select_tab, .control = *control});
}

ControlState TabButton::state(const ParamModel& model) const {
    ControlState s;
    // Lit when the optional parameter is at 0.5 or above; without one the tab is never lit.
    if (lit_param && plain_of(model, *lit_param) >= 0.5f) s.value = 1.0f;
    return s;
}

std::vector<ParamIndex> TabButton::params() const {
    if (lit_param) return {*lit_param};
    return {};
}

std::optional<std::string> TabButton::attach(const ControlSpec& c, std::span<const ParamSpec>,
                                             const EditorLayout&) {
    if (c.kind != ControlKind::tab) return kind_mismatch(c, "TabButton", "tabs");
    control = c.index;
    return std::nullopt;
}

// ---- PresetButton ----

void PresetButton::handle(const ControlEvent& event, ParamEdit& edit) {
    if (auto* press = std::get_if<ev::Press>(&event.payload)) {
        // The end zones are a quarter of the width, at most 16 pixels each. At width 100, a press
        // below x + 16 steps back, one at x + 84 or beyond steps forward, and one in between opens
        // the browser.
        const float e = fl::fmin(0.25f * rect.width, 16.0f);
        if (press->x < rect.x + e)
            zone = -1;
        else if (press->x >= rect.x + rect.width - e)
            zone = 1;
        else
            zone = 0;
    } else if (std::holds_alternative<ev::Click>(event.payload)) {
        if (!control) return;
        // The zone of the latest press decides what the click does; flag 1 steps to the next
        // preset, 0 to the previous.
        if (zone == 0)
            queue(edit, {.kind = EditorActionKind::open_preset_browser, .control = *control});
        else
            queue(edit, {.kind = EditorActionKind::step_preset,
                         .flag = static_cast<uint8_t>(zone > 0 ? 1 : 0),
                         .control = *control});
    }
}

std::optional<std::string> PresetButton::attach(const ControlSpec& c, std::span<const ParamSpec>,
                                                const EditorLayout&) {
    if (auto message = check_control_kind(c, "PresetButton", ControlKind::preset)) return message;
    control = c.index;
    rect = c.rect();
    return std::nullopt;
}

// ---- PresetCommand ----

namespace {

struct CommandInfo {
    std::string_view label;
    EditorActionKind action;
    uint8_t flag;
};

// A command code indexes this table, so the order of the entries fixes the codes.
constexpr CommandInfo COMMANDS[] = {
    {"Save preset", EditorActionKind::save_preset, 0},
    {"Save preset as\u2026", EditorActionKind::save_preset_as, 0},
    {"Init: every control to its default", EditorActionKind::init, 0},
    {"Random: a new sound from scratch", EditorActionKind::random, 0},
    {"Previous preset", EditorActionKind::step_preset, 0},
    {"Next preset", EditorActionKind::step_preset, 1},
    {"Browse presets", EditorActionKind::open_preset_browser, 0},
};

// Codes beyond the table act as Save.
const CommandInfo& command_info(uint8_t command) {
    return command < std::size(COMMANDS) ? COMMANDS[command] : COMMANDS[PRESET_COMMAND_SAVE];
}

}  // namespace

std::string_view PresetCommand::label() const {
    return command_info(command).label;
}

void PresetCommand::handle(const ControlEvent& event, ParamEdit& edit) {
    if (!std::holds_alternative<ev::Click>(event.payload) || !control) return;
    const CommandInfo& info = command_info(command);
    queue(edit, {.kind = info.action, .flag = info.flag, .control = *control});
}

std::optional<std::string> PresetCommand::tooltip(const ParamModel&) const {
    return std::string(label());
}

std::optional<std::string> PresetCommand::attach(const ControlSpec& c, std::span<const ParamSpec>,
                                                 const EditorLayout&) {
    if (auto message = check_control_kind(c, "PresetCommand", ControlKind::action)) return message;
    control = c.index;
    return std::nullopt;
}

std::optional<std::string> PresetCommandWithTooltip::tooltip(const ParamModel& model) const {
    if (text) {
        // A callback that answers none falls back to the command's label, as does a binding with
        // no callback.
        if (auto t = text(model)) return t;
    }
    return std::string(label());
}

// ---- Unbound ----

std::optional<std::string> Unbound::attach(const ControlSpec& c, std::span<const ParamSpec>,
                                           const EditorLayout&) {
    // Only the three display kinds are accepted; every interactive kind is refused with its own
    // kind name.
    switch (c.kind) {
        case ControlKind::scope:
        case ControlKind::meter:
        case ControlKind::canvas:
            return std::nullopt;
        default:
            break;
    }
    const std::string_view kind = control_kind_name(c.kind);
    return fmt::format(
        "is a {} but is bound with Unbound, which binds only display controls (scope, meter, "
        "canvas). Use the {}'s own binding",
        kind, kind);
}

}  // namespace fl
