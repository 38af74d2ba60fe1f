/*
 * Checks EditorState through the Editor fixture. Construction sends the page-slot messages and
 * builds the param-to-control table, and a bad binding aborts with a message naming the control.
 * User gestures are sent to the port and mark the preset modified, while host values are applied
 * without being sent back. Redraw leases decide how long the model's event log keeps its entries.
 * Most tests drain e.sent() first, so each expectation sees only the messages produced by the step
 * under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <regex>

#include "editor_fixture.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
// Quiet NaN is fed in as a host value and as a peak-pair entry, to show that non-finite input is
// dropped or refused rather than stored.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The text as a regular expression that matches it literally.
std::string literal(std::string_view text) {
    // The class covers every ECMAScript metacharacter, and the static regex is built once and
    // shared by all calls.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement, $& is the whole match, so each metacharacter comes out behind a
    // backslash: "(7)" becomes "\(7\)". EXPECT_DEATH treats its pattern as a regular expression,
    // which is why messages are escaped before matching.
    return std::regex_replace(std::string(text), special, R"(\$&)");
}

// Builds a state from the fixture's LAYOUT and PARAMS with the given bindings, so a death test can
// construct it inside EXPECT_DEATH; the port's log is not kept because these tests only watch for
// the abort.
std::unique_ptr<EditorState> build(BindingList bindings) {
    auto log = std::make_shared<PortLog>();
    return std::make_unique<EditorState>(LAYOUT, PARAMS, std::move(bindings),
                                         std::make_unique<RecordingPort>(log));
}

// Construction sends one slot message per page group, each at page 0, and nothing else. A flush
// straight afterwards sends nothing and leaves flush_wanted false.
TEST(EditorStateNew, SlotMessagesComeFirstAndNothingElse) {
    Editor e;
    EXPECT_EQ(e.sent(), (Strings{"slot0=0", "slot1=0"}));
    EXPECT_EQ(e.state.pages, (std::vector<uint16_t>{0, 0}));
    e.state.flush_events();
    EXPECT_TRUE(e.sent().empty());
    EXPECT_FALSE(e.state.flush_wanted);
    EXPECT_EQ(e.state.palette, Palette{});
    EXPECT_EQ(e.state.telemetry.meters.size(), 1u);
}

// param_controls lists, for each param, every control bound to it in layout order. A control can
// appear under several params, as K_RATE does under SYNC and DIVISION.
TEST(EditorStateNew, ParamControlsListEveryControlInLayoutOrder) {
    Editor e;
    const auto& pc = e.state.param_controls;
    ASSERT_EQ(pc.size(), size_t{PARAM_COUNT});
    EXPECT_EQ(pc[CUTOFF], (std::vector<ControlId>{K_CUTOFF, K_PAGED}));
    EXPECT_EQ(pc[SHAPE], (std::vector<ControlId>{K_SHAPE, R_SINE, R_SAW, R_SQUARE}));
    EXPECT_EQ(pc[SYNC], (std::vector<ControlId>{T_SYNC, K_RATE, TAB_FX_1}));
    EXPECT_EQ(pc[DIVISION], (std::vector<ControlId>{K_RATE}));
}

using EditorStateDeath = ::testing::Test;

// Dropping the last binding leaves one control without a binding, which must abort construction.
TEST(EditorStateDeath, OneBindingPerControl) {
    auto bindings = fixture_bindings();
    bindings.pop_back();
    EXPECT_DEATH(build(std::move(bindings)), "one binding per control is required");
}

// Each case swaps one control's binding for a wrong one; the abort message must name the control
// by its key and say what is wrong.
TEST(EditorStateDeath, BindingChecksStopWithTheControlsKey) {
    struct Case {
        ControlId control;
        std::function<std::unique_ptr<Binding>()> make;
        std::string message;
    };
    const Case cases[] = {
        {K_CUTOFF, [] { return std::make_unique<ParamFader>(CUTOFF); },
         "control \"knob.cutoff\" is a knob but is bound with ParamFader, which drives faders. "
         "Use the knob's own binding"},
        // The table check comes first, although the tab would accept the binding.
        {TAB_FX_0, [] { return std::make_unique<TabButton>(99); },
         "control \"tab.fx_0\" is bound to param 99 but the param table has only 7 entries"},
        {K_RATE,
         [] {
             // The third argument is the param out of range here: 7 equals the table's size, so
             // the valid params are 0 to 6.
             return std::make_unique<SyncedKnob>(RATE, DIVISION, 7, std::vector<float>{1, 2, 3});
         },
         "control \"knob.rate\" is bound to param 7 but the param table has only 7 entries"},
        {R_SAW, [] { return std::make_unique<ParamRadio>(SYNC); },
         "control \"radio.shape.1\" uses ParamRadio on param \"Sync\", which is not stepped"},
        {K_PAN, [] { return std::make_unique<Unbound>(); },
         "control \"knob.pan\" is a knob but is bound with Unbound"},
        {M_OUT, [] { return std::make_unique<ParamToggle>(SYNC); },
         "control \"meter.out\" is a meter but is bound with ParamToggle"},
    };
    // Every case starts from a fresh copy of the fixture bindings, so only one binding is wrong at
    // a time.
    for (const Case& c : cases) {
        auto bindings = fixture_bindings();
        bindings[c.control] = c.make();
        // The message holds quotes, dots and parentheses, so it is escaped; streaming it as well
        // shows which case failed.
        EXPECT_DEATH(build(std::move(bindings)), literal(c.message)) << c.message;
    }
}

TEST(EditorStateDeath, PagesAndMetersAreChecked) {
    Editor e;
    // Group 0 accepts page 3 (see SelectPageSendsOnlyChanges), so 4 is past its end.
    EXPECT_DEATH(e.state.select_page(0, 4), "page group fx has no page 4");
    // Only two page groups exist, so group index 2 is out of range.
    EXPECT_DEATH(e.state.select_page(2, 0), "index out of range");
    EXPECT_DEATH(e.state.set_meter_source(K_CUTOFF, MeterSource::peak_pair(1)),
                 literal("control ControlId(0) is not a meter"));
    // CONTROL_COUNT is one past the last control id, and tooltip_text and dispatch_control_event
    // both check it.
    EXPECT_DEATH(e.state.tooltip_text(CONTROL_COUNT), "index out of range");
    EXPECT_DEATH(dispatch_control_event(e.state.bindings, e.state.model, CONTROL_COUNT,
                                        {CONTROL_COUNT, control_event::Click{}}),
                 "index out of range");
}

// A click on a knob already at its default sends the gesture's begin and end but no value, and
// leaves modified false; a wheel step does send a value and sets modified.
TEST(EditorStateFlush, UserEditsAreSentAndMarkThePresetModified) {
    Editor e;
    e.sent();
    e.click(K_CUTOFF, 2);  // already at the default: a gesture without a value
    EXPECT_EQ(e.sent(), (Strings{"b0", "e0"}));
    EXPECT_FALSE(e.state.modified);
    // The gesture alone is enough to ask for a flush.
    EXPECT_TRUE(e.state.flush_wanted);
    e.wheel(K_CUTOFF, 1);
    // One wheel step sends param 0's new value inside its own begin and end.
    EXPECT_EQ(e.sent(), (Strings{"b0", "v0=0.51", "e0"}));
    EXPECT_TRUE(e.state.modified);
}

// Host changes pulled from the port update the model without being sent back, marking the preset
// modified, asking for a flush or making an undo step.
TEST(EditorStateHost, HostChangesAreNeverEchoedNorMarkModified) {
    Editor e;
    e.sent();
    e.log->host_changes = {{CUTOFF, 0.25f}, {LEVEL, -12.0f}, {PAN, NaN}};
    // The count includes the NaN change even though it is not applied.
    EXPECT_EQ(e.state.pull_host_changes(), 3u);
    EXPECT_EQ(e.value(CUTOFF), 0.25f);
    EXPECT_EQ(e.value(LEVEL), -12.0f);
    // A host NaN never reaches the model, so later presets stay readable.
    EXPECT_EQ(e.value(PAN), 0.0f);
    EXPECT_TRUE(e.sent().empty());
    EXPECT_FALSE(e.state.modified);
    EXPECT_FALSE(e.state.flush_wanted);
    EXPECT_FALSE(e.state.undo());
    // A second pull finds no pending changes.
    EXPECT_EQ(e.state.pull_host_changes(), 0u);

    // SHAPE is stepped, so 1.6 lands on the step 2.
    e.state.apply_host_values({IncomingValues::One{SHAPE, 1.6f}});
    EXPECT_EQ(e.value(SHAPE), 2.0f);
    // Infinity is refused like NaN, and the earlier 2 stays.
    e.state.apply_host_values({IncomingValues::One{SHAPE, std::numeric_limits<float>::infinity()}});
    EXPECT_EQ(e.value(SHAPE), 2.0f);
    EXPECT_TRUE(e.sent().empty());
}

// A full load resets every param to its default before applying the pairs, so the wheel edits are
// lost. NaN values and the unknown id are skipped, and a repeated id takes its last value.
TEST(EditorStateHost, AllValuesStartFromTheDefaults) {
    Editor e;
    e.wheel(K_PAN, 10);
    e.wheel(K_CUTOFF, 10);
    e.sent();
    e.state.apply_host_values({IncomingValues::All{{
        {LEVEL, -20.0f},
        {RATE, NaN},
        {0xFFFFFFFFu, 3.0f},
        {LEVEL, -30.0f},  // the later pair wins
        {SHAPE, 9.0f},    // limited by the model
    }}});
    // RATE keeps its default because its value was NaN, SHAPE's 9 is limited to 2, and LEVEL ends
    // at -30.
    const std::vector<float> expected = {0.5f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, -30.0f};
    EXPECT_EQ(std::vector<float>(e.state.model.values().begin(), e.state.model.values().end()),
              expected);
    EXPECT_TRUE(e.sent().empty());
    // The load reaches the port as one snapshot of all values, not as per-param messages.
    ASSERT_EQ(e.log->snapshots.size(), 1u);
    EXPECT_EQ(e.log->snapshots[0], expected);
    // Unlike single host changes, a full load asks for a flush.
    EXPECT_TRUE(e.state.flush_wanted);
    // The wheel edits made before the load can no longer be undone or redone.
    EXPECT_FALSE(e.state.undo());
    EXPECT_FALSE(e.state.redo());
}

// A load arriving between DragStart and DragEnd wins: the drag's end keeps the loaded 0.9 and
// records no undo step.
TEST(EditorStateHost, AStateLoadDuringADragIsNotRecordedAsTheUsersChange) {
    Editor e;
    e.send(K_CUTOFF, control_event::DragStart{});
    e.send(K_CUTOFF, control_event::Drag{{}, 0, -20, 0, 0});
    e.state.apply_host_values({IncomingValues::All{{{CUTOFF, 0.9f}}}});
    e.send(K_CUTOFF, control_event::DragEnd{});
    EXPECT_EQ(e.value(CUTOFF), 0.9f);
    EXPECT_FALSE(e.state.undo());
}

// With no redraw reader leased, pulled host changes leave nothing in the model's event log, even
// after 100000 pulls.
TEST(EditorStateHost, LongAutomationWithoutAWindowKeepsTheLogSmall) {
    Editor e;
    for (int i = 0; i < 100000; ++i) {
        e.log->host_changes = {{CUTOFF, float(i % 100) / 100.0f}, {LEVEL, -float(i % 60)}};
        e.state.pull_host_changes();
    }
    EXPECT_EQ(e.state.model.events().size(), 0u);

    // With a window open the redraw reader holds the log until it reads.
    RedrawLease lease = e.state.lease_redraw_reader();
    e.log->host_changes = {{CUTOFF, 0.125f}};
    e.state.pull_host_changes();
    EXPECT_EQ(e.state.model.events().size(), 1u);
    // Reading through redraw_cursor moves the reader past the logged change, so the next flush may
    // drop it.
    e.state.model.events().read_from(e.state.redraw_cursor);
    e.state.flush_events();
    EXPECT_EQ(e.state.model.events().size(), 0u);
}

// The lease is the reader's place: moved it stays one, replaced or reset it
// is given back, and the next flush lets go of what no reader holds.
TEST(EditorStateHost, ARedrawLeaseHoldsTheLogUntilItIsGivenBack) {
    Editor e;
    RedrawLease first = e.state.lease_redraw_reader();
    RedrawLease second = e.state.lease_redraw_reader();
    // Moving hands the place over, so two places are held: second and moved.
    RedrawLease moved = std::move(first);
    first.reset();  // moved from: gives back nothing
    const auto pull = [&](float v) {
        e.log->host_changes = {{CUTOFF, v}};
        e.state.pull_host_changes();
        return e.state.model.events().size();
    };
    EXPECT_EQ(pull(0.1f), 1u);
    second.reset();
    // The remaining reader still holds the log from before 0.1, so both changes are kept.
    EXPECT_EQ(pull(0.2f), 2u);
    // No flush runs between these pulls, so the logged entries stay while any reader is open.
    moved = e.state.lease_redraw_reader();  // the old one goes, the new one keeps the place
    EXPECT_EQ(pull(0.3f), 3u);
    moved.reset();
    EXPECT_FALSE(e.state.redraw_reader_open());
    // With no reader left, the pull itself leaves the log empty.
    EXPECT_EQ(pull(0.4f), 0u);

    // A lease may outlive the state it was taken from.
    std::optional<Editor> gone{std::in_place};
    // The test passes when resetting the lease after its state was destroyed ends without a crash.
    RedrawLease outliving = gone->state.lease_redraw_reader();
    gone.reset();
    outliving.reset();
}

// select_page sends a slot message and sets pages_changed only when a group's page actually
// changes.
TEST(EditorStatePages, SelectPageSendsOnlyChanges) {
    Editor e;
    e.sent();
    e.state.select_page(0, 0);
    EXPECT_TRUE(e.sent().empty());
    EXPECT_FALSE(e.state.pages_changed);
    e.state.select_page(0, 3);
    e.state.select_page(1, 1);
    EXPECT_EQ(e.sent(), (Strings{"slot0=3", "slot1=1"}));
    EXPECT_TRUE(e.state.pages_changed);
    EXPECT_EQ(e.state.pages, (std::vector<uint16_t>{3, 1}));
}

// tooltip_text prefers the binding's own text, then the comment for PRESET_BAR, then the first
// bound param's name and value; tabs and meters give none.
TEST(EditorStateTooltip, BindingTextThenCommentThenFirstParam) {
    Editor e;
    EXPECT_EQ(e.state.tooltip_text(PRESET_BAR), std::nullopt);
    e.state.comment = "Warm and slow";
    EXPECT_EQ(e.state.tooltip_text(PRESET_BAR), "Warm and slow");
    EXPECT_EQ(e.state.tooltip_text(F_LEVEL), "Volume  -6.0 dB");
    // A radio shows its param's current value, Sine, not its own option Saw.
    EXPECT_EQ(e.state.tooltip_text(R_SAW), "Shape  Sine");
    EXPECT_EQ(e.state.tooltip_text(A_RANDOM), "Random: a new sound from scratch");
    EXPECT_EQ(e.state.tooltip_text(TAB_FX_0), std::nullopt);
    EXPECT_EQ(e.state.tooltip_text(M_OUT), std::nullopt);
    // A synced knob names its division while sync is on, else its free parameter.
    EXPECT_EQ(e.state.tooltip_text(K_RATE), "Rate  1.0 Hz");
    // Clicking the toggle turns sync on.
    e.click(T_SYNC);
    EXPECT_EQ(e.state.tooltip_text(K_RATE), "Division  1/4");
}

// match_gain reads a peak pair and sets the gain param so that the peak reaches the target in dB.
// It returns false and sends nothing when the pair index, the param or the peak cannot be used.
TEST(EditorStateMatchGain, SetsTheGainSoThePeakReachesTheTarget) {
    Editor e;
    e.sent();
    auto& pairs = e.state.telemetry.peak_pairs;
    pairs[2] = {0.25f, 0.5f};
    EXPECT_TRUE(e.state.match_gain(2, LEVEL, -12.0f));
    // -12 dB is 10^-0.6, about 0.251 linear; dividing by the peak 0.5 gives about 0.502, which
    // LEVEL's spec then clamps.
    EXPECT_FLOAT_EQ(e.value(LEVEL), ParamSpec(PARAMS[LEVEL]).clamp(std::pow(10.0f, -0.6f) / 0.5f));
    // The gain change goes to the port as three messages.
    EXPECT_EQ(e.sent().size(), 3u);
    pairs[1] = {NaN, 0.5f};
    // A NaN in one entry does not stop the match while the other entry is usable.
    EXPECT_TRUE(e.state.match_gain(1, CUTOFF, -6.0f));

    const float before = e.value(LEVEL);
    pairs[0] = {0.001f, 0.0f};
    pairs[3] = {NaN, NaN};
    // Pair 4 is past the last pair, pair 0 holds a zero entry, pair 3 is all NaN and PARAM_COUNT
    // names no param; each is refused and LEVEL keeps its value.
    EXPECT_FALSE(e.state.match_gain(4, LEVEL, 0));
    EXPECT_FALSE(e.state.match_gain(0, LEVEL, 0));
    EXPECT_FALSE(e.state.match_gain(3, LEVEL, 0));
    EXPECT_FALSE(e.state.match_gain(2, PARAM_COUNT, 0));
    EXPECT_EQ(e.value(LEVEL), before);
    // None of the refused matches sent anything.
    EXPECT_TRUE(e.sent().size() == 3u);
}

// set_widget keeps one factory per control, ordered by control rather than by call order, and a
// second call for M_OUT replaces the first. set_meter_source switches a meter's source and resets
// its ballistics to silence.
TEST(EditorStateServices, DisplayFactoriesAndMeterSources) {
    Editor e;
    e.state.set_widget(M_OUT, [](const EditorState&) { return std::unique_ptr<Display>(); });
    e.state.set_widget(K_CUTOFF, [](const EditorState&) { return std::unique_ptr<Display>(); });
    e.state.set_widget(M_OUT, [](const EditorState&) { return std::unique_ptr<Display>(); });
    ASSERT_EQ(e.state.display_factories.size(), 2u);
    EXPECT_EQ(e.state.display_factories[0].first, K_CUTOFF);
    EXPECT_EQ(e.state.display_factories[1].first, M_OUT);

    MeterState& meter = *e.state.telemetry.meter_of(M_OUT);
    // Gives the meter a last reading, so the reset can be seen.
    meter.ballistics.update(2, {0.5f, 0.5f}, 0, MeterStyle{});
    e.state.set_meter_source(M_OUT, MeterSource::peak_pair(3));
    EXPECT_EQ(meter.source, MeterSource::peak_pair(3));
    EXPECT_FALSE(meter.ballistics.has_last);
    EXPECT_EQ(meter.ballistics.channels, 0u);
    EXPECT_EQ(meter.ballistics.level[0], METER_SILENT);
}

}  // namespace
}  // namespace fl::testing
