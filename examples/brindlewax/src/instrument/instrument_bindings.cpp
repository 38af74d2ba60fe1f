/*
 * Builds the instrument's list of control bindings, one per control in InstrumentControl order,
 * and defines the small bindings that depend on the shared curve-editor state. The page-dependent
 * bindings (points stepper, closed toggle, readouts, shape buttons) read the shown oscillator page
 * from the shared CurveEditCell each time they act, so changing page retargets them without
 * rebuilding the list. Each parameter write they make is wrapped in one begin/set/end gesture, so
 * one click makes one undo step. build_control_bindings must append bindings in exact control
 * order, and it stops the program if a position and its control disagree or if the final count
 * differs from CONTROL_COUNT.
 */
#include "brindlewax/instrument_bindings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax-engine/sync_divisions.hpp"
#include "brindlewax/curve_editor_binding.hpp"
#include "brindlewax/editor_layout.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/text.hpp"

namespace bw {

namespace ev = fl::control_event;

namespace {

bool is_click(const fl::ControlEvent& event) {
    return std::holds_alternative<ev::Click>(event.payload);
}

// Any nonzero page shows oscillator 2 (index 1) and page 0 shows oscillator 1, so the result can
// index the per-page parameter pairs directly.
size_t shown_page(const CurveEditCell& state) {
    return state.borrow()->page != 0 ? 1 : 0;
}

// Wraps a single plain-value write in begin and end so that a click registers as one whole
// gesture, which is what makes it a single undo step.
void one_gesture(fl::ParamEdit& edit, fl::ParamIndex p, float value) {
    edit.begin_gesture(p);
    edit.set_plain(p, value);
    edit.end_gesture(p);
}

fl::ParamIndex points_param(size_t osc) {
    return ParamKey::osc_param(osc, OscParam::Points).index();
}

// The selected segment of the shown oscillator, when it is one of its segments.
std::optional<size_t> valid_selection(const CurveEditCell& state, const fl::ParamModel& model) {
    auto s = state.borrow();
    if (!s->selected) return std::nullopt;
    const size_t osc = s->page != 0 ? 1 : 0;
    // The oscillator's Points value, saturated to an integer, bounds the valid segment indices, so
    // a selection left over from a larger point count is rejected rather than used.
    const uint64_t n = fl::sat_cast<uint64_t>(model.value(points_param(osc)));
    if (*s->selected > interior_count(n)) return std::nullopt;
    return s->selected;
}

std::optional<std::string> random_tooltip(const fl::ParamModel&) {
    return "Random: a new sound from one of nine flavours";
}

}  // namespace

// ---- EditSlotButton ----

void EditSlotButton::handle(const fl::ControlEvent& event, fl::ParamEdit&) {
    // Only clicks act. This writes shared editor state only, not a parameter, so it makes no
    // gesture and no undo step.
    if (!is_click(event)) return;
    state.borrow_mut()->edit_slot = slot;
}

std::optional<std::string> EditSlotButton::tooltip(const fl::ParamModel&) const {
    // Slot 0 is labelled A and any other slot is labelled B.
    return fmt::format("Edit curve {}", slot == 0 ? "A" : "B");
}

// ---- ShapeButton ----

void ShapeButton::handle(const fl::ControlEvent& event, fl::ParamEdit& edit) {
    if (!is_click(event)) return;
    // With no valid selected segment the click does nothing, so a stale selection never writes a
    // shape.
    const std::optional<size_t> segment = valid_selection(state, edit.model());
    if (!segment) return;
    // Page and slot are read under one borrow that ends with the lambda, so the state is not held
    // borrowed while the parameter is written.
    const auto [osc, slot] = [&] {
        auto s = state.borrow();
        return std::pair{s->page != 0 ? size_t{1} : size_t{0}, s->slot()};
    }();
    // The shape's enum value is stored as the parameter's plain float.
    one_gesture(edit, seg_shape_param(osc, slot, *segment), static_cast<float>(shape));
}

std::optional<std::string> ShapeButton::tooltip(const fl::ParamModel& model) const {
    const std::string_view name = segment_shape_name(shape);
    // Uses the same selection check as handle, so the tooltip says whether a click would apply.
    if (valid_selection(state, model)) return fmt::format("Selected segment: {}", name);
    return fmt::format("{}: click a segment first", name);
}

// ---- ClosedToggle ----

void ClosedToggle::handle(const fl::ControlEvent& event, fl::ParamEdit& edit) {
    if (!is_click(event)) return;
    const fl::ParamIndex p = closed[shown_page(state)];
    // Values at or above 0.5 count as on, and the toggle writes the opposite end: 0.7 becomes 0,
    // and 0.2 becomes 1.
    one_gesture(edit, p, edit.model().value(p) >= 0.5f ? 0.0f : 1.0f);
}

std::optional<std::string> ClosedToggle::tooltip(const fl::ParamModel& model) const {
    const size_t page = shown_page(state);
    return fmt::format("Osc {} Closed  {}", page + 1,
                       model.value(closed[page]) >= 0.5f ? "On" : "Off");
}

// ---- PointsStepper ----

void PointsStepper::handle(const fl::ControlEvent& event, fl::ParamEdit& edit) {
    if (!is_click(event)) return;
    const fl::ParamIndex p = points[shown_page(state)];
    const float c = edit.model().value(p);
    // Adds step and clamps to 0..6. For example, at 6 with step +1 the result stays 6, and the
    // early return below skips the edit.
    const float d = std::min(std::max(c + static_cast<float>(step), 0.0f), 6.0f);
    // At a limit the click leaves no gesture and so no undo step.
    if (d == c) return;
    one_gesture(edit, p, d);
}

std::optional<std::string> PointsStepper::tooltip(const fl::ParamModel& model) const {
    const size_t page = shown_page(state);
    // Shows the page as 1 or 2 and the current Points value in its shortest text form.
    return fmt::format("Osc {} Points  {}  ({} one)", page + 1,
                       fl::shortest_float_text(model.value(points[page])),
                       step < 0 ? "remove" : "add");
}

// ---- PageParamReadout ----

std::vector<fl::ParamIndex> PageParamReadout::params() const {
    // Reports only the shown page's parameter. SEED passes Seed for both pages, so it reads the
    // same on either page.
    return {by_page[shown_page(state)]};
}

// ---- NewSeedButton ----

uint32_t next_seed(uint32_t seed) {
    // Mixes the seed with a fixed run of add, shift-xor and multiply steps. It then folds the
    // result below 2^24 by xoring the low 24 bits with the top 16, which keeps it exact when
    // stored in the float Seed parameter.
    uint32_t h = seed + 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    uint32_t e = (h & 0xFFFFFFu) ^ (h >> 16);
    // A result equal to the input is broken by flipping bit 0, so a press always changes the seed
    // and stays below 2^24.
    if (e == seed) e ^= 1u;
    return e;
}

void NewSeedButton::handle(const fl::ControlEvent& event, fl::ParamEdit& edit) {
    if (!is_click(event)) return;
    // Seed is a global parameter, so its enum value is its parameter index.
    const auto p = static_cast<fl::ParamIndex>(GlobalParam::Seed);
    one_gesture(edit, p,
                static_cast<float>(next_seed(fl::sat_cast<uint32_t>(edit.model().value(p)))));
}

std::optional<std::string> NewSeedButton::tooltip(const fl::ParamModel&) const {
    return "A new seed: the walks' and lanes' randomness";
}

// ---- Construction ----

std::unique_ptr<fl::SyncedKnob> synced_knob_binding(fl::ParamIndex free, fl::ParamIndex division,
                                                    fl::ParamIndex sync) {
    // The synced choices are the sync divisions' beat lengths, kept in the order they are given.
    const auto beats = sync_division_beats();
    std::vector<float> lengths(beats.begin(), beats.end());
    // A rate is the reciprocal of a length: faster divisions give higher values.
    const std::optional<ParamKey> key = ParamKey::from_index(free);
    // For a Hz parameter each length is inverted, e.g. 4 beats becomes 0.25 and 0.5 becomes 2.
    // Other units, or an index with no key, keep the plain lengths.
    if (key && key->range().unit == "Hz")
        for (float& v : lengths) v = 1.0f / v;
    return std::make_unique<fl::SyncedKnob>(free, division, sync, std::move(lengths));
}

// Scans the half-open range first..end and keeps only per-oscillator curve parameters. Indices
// with no key and global ones are skipped, and an empty range gives an empty list.
std::vector<fl::ParamIndex> curve_param_indexes(fl::ParamIndex first, fl::ParamIndex end) {
    std::vector<fl::ParamIndex> out;
    for (fl::ParamIndex i = first; i < end; ++i) {
        const std::optional<ParamKey> key = ParamKey::from_index(i);
        if (key && !key->is_global() && is_curve_param(key->param)) out.push_back(i);
    }
    return out;
}

fl::BindingList build_control_bindings(const CurveEditCell& state) {
    using G = GlobalParam;
    fl::BindingList list;
    list.reserve(CONTROL_COUNT);
    // Binding i belongs to control i; a slip in this table stops at once.
    auto put = [&](InstrumentControl control, std::unique_ptr<fl::Binding> binding) {
        // The check compares the enum's numeric value with the current list length, so put calls
        // must run in ascending control order with none skipped or repeated.
        if (control != list.size())
            fl::fatalf("the binding of control {} is listed at position {}", uint32_t{control},
                       list.size());
        list.push_back(std::move(binding));
    };
    auto g = [](G p) { return static_cast<fl::ParamIndex>(p); };
    auto knob_at = [](fl::ParamIndex p) {
        // Every plain knob, global and oscillator alike, shares these settings. Only synced knobs
        // are built differently.
        return std::make_unique<fl::ParamKnob>(p, 200.0f, 0.1f, 0.01f);
    };
    auto knob = [&](G p) { return knob_at(g(p)); };
    auto fader = [&](G p) { return std::make_unique<fl::ParamFader>(g(p), 0.1f, 0.01f); };
    auto toggle = [&](G p) { return std::make_unique<fl::ParamToggle>(g(p)); };
    auto radio = [&](G p) { return std::make_unique<fl::ParamRadio>(g(p)); };
    // A tab may carry a parameter that lights it. The oscillator tabs have none, and each effect
    // tab uses that effect's On switch.
    auto tab = [&](std::optional<G> lit) {
        return std::make_unique<fl::TabButton>(lit ? std::optional(g(*lit)) : std::nullopt);
    };
    auto command = [](uint8_t c) { return std::make_unique<fl::PresetCommand>(c); };
    auto unbound = [] { return std::make_unique<fl::Unbound>(); };
    const fl::ParamIndex points_1 = points_param(0);
    const fl::ParamIndex points_2 = points_param(1);

    put(PROGRAM, std::make_unique<fl::PresetButton>());
    put(BROWSE, command(fl::PRESET_COMMAND_BROWSE));
    put(SAVE, command(fl::PRESET_COMMAND_SAVE));
    put(SAVE_AS, command(fl::PRESET_COMMAND_SAVE_AS));
    put(RANDOM,
        std::make_unique<fl::PresetCommandWithTooltip>(fl::PRESET_COMMAND_RANDOM, random_tooltip));
    // Seed is the same on both pages, so it is passed as both page parameters.
    put(SEED, std::make_unique<PageParamReadout>(state, g(G::Seed), g(G::Seed)));
    put(NEW_SEED, std::make_unique<NewSeedButton>());
    put(OSC_TAB_0, tab(std::nullopt));
    put(OSC_TAB_1, tab(std::nullopt));
    put(EDIT_A, std::make_unique<EditSlotButton>(state, 0));
    put(EDIT_B, std::make_unique<EditSlotButton>(state, 1));
    put(POINTS_DOWN, std::make_unique<PointsStepper>(state, points_1, points_2, -1));
    put(POINTS, std::make_unique<PageParamReadout>(state, points_1, points_2));
    put(POINTS_UP, std::make_unique<PointsStepper>(state, points_1, points_2, +1));
    put(CLOSED,
        std::make_unique<ClosedToggle>(state, ParamKey::osc_param(0, OscParam::Closed).index(),
                                       ParamKey::osc_param(1, OscParam::Closed).index()));
    // Five shape buttons take consecutive controls from SHAPE_0, and button n applies shape n.
    for (size_t shape = 0; shape < 5; ++shape)
        put(static_cast<InstrumentControl>(SHAPE_0 + shape),
            std::make_unique<ShapeButton>(state, shape));
    put(EDITOR, std::make_unique<CurveEditorBinding>(state));
    // Controls with no parameter action still take a slot, so later positions stay aligned with
    // their controls.
    put(MORPHS, unbound());

    put(AMP_ATTACK, fader(G::AmpAttack));
    put(AMP_DECAY, fader(G::AmpDecay));
    put(AMP_SUSTAIN, fader(G::AmpSustain));
    put(AMP_RELEASE, fader(G::AmpRelease));
    // Both controls of each radio pair are bound to the same parameter.
    put(AMP_SHAPE_0, radio(G::AmpShape));
    put(AMP_SHAPE_1, radio(G::AmpShape));
    put(VELOCITY, knob(G::Velocity));
    put(VELOCITY_CURVE_0, radio(G::VelocityCurve));
    put(VELOCITY_CURVE_1, radio(G::VelocityCurve));
    put(MOD_ENV_ATTACK, fader(G::ModEnvAttack));
    put(MOD_ENV_DECAY, fader(G::ModEnvDecay));
    put(MOD_ENV_SUSTAIN, fader(G::ModEnvSustain));
    put(MOD_ENV_RELEASE, fader(G::ModEnvRelease));
    put(MOD_ENV_PITCH, knob(G::ModEnvPitch));
    put(MOD_ENV_SHAPE_0, radio(G::ModEnvShape));
    put(MOD_ENV_SHAPE_1, radio(G::ModEnvShape));
    put(LFO_1_SHAPE, knob(G::Lfo1Shape));
    // Rate, division and sync parameters combine into one knob that switches between free and
    // synced values.
    put(LFO_1_RATE, synced_knob_binding(g(G::Lfo1Rate), g(G::Lfo1Division), g(G::Lfo1Sync)));
    put(LFO_1_DELAY, knob(G::Lfo1Delay));
    put(LFO_1_FADE, knob(G::Lfo1Fade));
    put(LFO_1_PITCH, knob(G::Lfo1Pitch));
    put(WHEEL_VIBRATO, knob(G::WheelVibrato));
    put(LFO_1_SYNC, toggle(G::Lfo1Sync));
    put(LFO_1_FREE, toggle(G::Lfo1Free));
    put(LFO_2_SHAPE, knob(G::Lfo2Shape));
    put(LFO_2_RATE, synced_knob_binding(g(G::Lfo2Rate), g(G::Lfo2Division), g(G::Lfo2Sync)));
    put(LFO_2_SYNC, toggle(G::Lfo2Sync));
    put(MODE_0, radio(G::Mode));
    put(MODE_1, radio(G::Mode));
    put(LEGATO, toggle(G::Legato));
    put(WIDTH, knob(G::Width));
    put(STACK_DETUNE, knob(G::StackDetune));
    put(STACK_PHASE, knob(G::StackPhase));
    put(STACK_PAN, knob(G::StackPan));
    put(DRIFT, knob(G::Drift));
    put(FX_0, tab(G::DynOn));
    put(FX_1, tab(G::PhaserOn));
    put(FX_2, tab(G::DelayOn));
    put(FX_3, tab(G::ReverbOn));
    put(SCOPE, unbound());
    put(VOLUME, knob(G::Volume));
    put(HP_CUTOFF, knob(G::HpCutoff));
    put(LIMITER, toggle(G::Limiter));
    put(OUTPUT, unbound());
    put(GAIN_REDUCTION, unbound());

    put(DYN_THRESHOLD, knob(G::DynThreshold));
    put(DYN_RATIO, knob(G::DynRatio));
    put(DYN_DRIVE, knob(G::DynDrive));
    put(DYN_ATTACK, knob(G::DynAttack));
    put(DYN_RELEASE, knob(G::DynRelease));
    put(DYN_MAKEUP, knob(G::DynMakeup));
    put(DYN_ON, toggle(G::DynOn));
    put(DYN_MIX, knob(G::DynMix));
    put(PHASER_RATE, knob(G::PhaserRate));
    put(PHASER_DEPTH, knob(G::PhaserDepth));
    put(PHASER_FEEDBACK, knob(G::PhaserFeedback));
    put(PHASER_SPREAD, knob(G::PhaserSpread));
    put(PHASER_ON, toggle(G::PhaserOn));
    put(PHASER_MIX, knob(G::PhaserMix));
    put(DELAY_TIME, synced_knob_binding(g(G::DelayTime), g(G::DelayDivision), g(G::DelaySync)));
    put(DELAY_FEEDBACK, knob(G::DelayFeedback));
    put(DELAY_COLOUR, knob(G::DelayColour));
    put(DELAY_SYNC, toggle(G::DelaySync));
    put(DELAY_PING_PONG, toggle(G::DelayPingPong));
    put(DELAY_ON, toggle(G::DelayOn));
    put(DELAY_MIX, knob(G::DelayMix));
    put(REVERB_SIZE, knob(G::ReverbSize));
    put(REVERB_DECAY, knob(G::ReverbDecay));
    put(REVERB_DAMP, knob(G::ReverbDamp));
    put(REVERB_ON, toggle(G::ReverbOn));
    put(REVERB_MIX, knob(G::ReverbMix));

    // Both oscillator pages hold the same knobs in the same order.
    constexpr OscParam OSC_KNOBS[] = {
        OscParam::Octave,    OscParam::Semi,      OscParam::Fine,        OscParam::Level,
        OscParam::Pan,       OscParam::WalkRate,  OscParam::Morph,       OscParam::MorphEnv,
        OscParam::MorphLfo1, OscParam::MorphLfo2, OscParam::MorphSpread,
    };
    // Each page's knobs fill a block of eleven controls starting at its Octave control, in
    // OSC_KNOBS order, so both control blocks must follow that order.
    for (size_t osc = 0; osc < OSC_COUNT; ++osc) {
        const auto first = osc == 0 ? OSC_1_OCTAVE : OSC_2_OCTAVE;
        for (size_t i = 0; i < std::size(OSC_KNOBS); ++i)
            put(static_cast<InstrumentControl>(first + i),
                knob_at(ParamKey::osc_param(osc, OSC_KNOBS[i]).index()));
    }
    // The final count check catches a table that ends short, which the per-call position check
    // cannot see.
    if (list.size() != CONTROL_COUNT)
        fl::fatalf("{} bindings for {} controls", list.size(), uint32_t{CONTROL_COUNT});
    return list;
}

}  // namespace bw
