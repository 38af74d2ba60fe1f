#include "frescoline-model/param_model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

using namespace fl;

namespace {

constexpr std::string_view CURVES[] = {"Lin", "Exp"};
const ParamSpec SPECS[] = {
    ParamSpec::continuous("Level", 0.0f, 1.0f, 0.0f),
    ParamSpec::continuous("Pan", -1.0f, 1.0f, 0.0f),
    ParamSpec::continuous("Time", 0.0f, 10.0f, 5.0f),
    ParamSpec::continuous("Mix", 0.0f, 1.0f, 0.2f),
    ParamSpec::stepped("Curve", CURVES, 0.0f),
    ParamSpec::toggle("On", 3.0f),  // a default past the range is limited
};

struct Model : ::testing::Test {
    ParamModel m{SPECS};
    uint64_t cursor = 0;
    ParamEdit user = m.edit(EditSource::user);
    ParamEdit host = m.edit(EditSource::host);

    std::vector<ParamEvent> new_events() {
        auto runs = m.events().read_from(cursor);
        std::vector<ParamEvent> out;
        for (size_t k = 0; k < runs.size(); ++k) out.push_back(runs[k]);
        return out;
    }
    void drag(ParamIndex i, float to) {
        user.begin_gesture(i);
        user.set_plain(i, to);
        user.end_gesture(i);
    }
    uint32_t bits(ParamIndex i) const { return std::bit_cast<uint32_t>(m.value(i)); }
};

ParamEvent value(EditSource s, ParamIndex i, float v) {
    return {ParamEventKind::value, s, i, v};
}
ParamEvent begin(EditSource s, ParamIndex i) {
    return {ParamEventKind::gesture_begin, s, i, 0};
}
ParamEvent end(EditSource s, ParamIndex i) {
    return {ParamEventKind::gesture_end, s, i, 0};
}

constexpr auto U = EditSource::user;
constexpr auto H = EditSource::host;
constexpr auto R = EditSource::history;

}  // namespace

TEST_F(Model, StartsFromLimitedDefaults) {
    EXPECT_EQ(m.size(), 6u);
    EXPECT_EQ(m.values_between(0, 6), (std::vector<float>{0.0f, 0.0f, 5.0f, 0.2f, 0.0f, 1.0f}));
    EXPECT_EQ(m.values_between(2, 4), (std::vector<float>{5.0f, 0.2f}));
    EXPECT_TRUE(m.values_between(4, 4).empty());
    EXPECT_TRUE(m.values_between(5, 1).empty());
    EXPECT_FALSE(m.any_gesture_open());
    EXPECT_TRUE(new_events().empty());
}

TEST_F(Model, ChangeIsDetectedOnBitPatterns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float other_nan = std::bit_cast<float>(0x7FC00001u);
    struct Case {
        ParamIndex i;
        float v;
        bool logged;
        uint32_t stored;
    } cases[] = {
        {0, 0.0f, false, 0x00000000},      // the same value
        {0, -0.0f, true, 0x80000000},      // -0.0 differs from 0.0
        {0, -0.0f, false, 0x80000000},     //
        {1, nan, true, 0x7FC00000},        // NaN passes the limit
        {1, nan, false, 0x7FC00000},       // the same NaN bits
        {1, other_nan, true, 0x7FC00001},  // other NaN bits
        {0, 5.0f, true, 0x3F800000},       // limited to 1
        {4, 0.6f, true, 0x3F800000},       // stepped: rounded to "Exp"
        {4, 1.4f, false, 0x3F800000},      // rounds to the same step
        {5, -2.0f, true, 0x00000000},      // toggle limited to off
    };
    for (const Case& c : cases) {
        host.set_plain(c.i, c.v);
        auto ev = new_events();
        EXPECT_EQ(ev.size(), c.logged ? 1u : 0u) << c.i << " " << c.v;
        EXPECT_EQ(bits(c.i), c.stored) << c.i << " " << c.v;
        if (c.logged && !ev.empty()) {
            EXPECT_EQ(ev[0].source, H);
        }
    }
    user.set_normalized(2, 0.25f);
    EXPECT_EQ(m.value(2), 2.5f);
    EXPECT_EQ(new_events(), (std::vector{value(U, 2, 2.5f)}));
    EXPECT_EQ(m.history().undo_count(), 0u);  // no gesture, nothing to undo
}

TEST_F(Model, GesturesRecordPerSource) {
    user.begin_gesture(3);
    user.begin_gesture(3);  // already open: nothing
    host.begin_gesture(3);  // nor from another source
    user.set_plain(3, 0.5f);
    host.end_gesture(3);  // the end carries the handle's source
    host.end_gesture(3);  // idle: nothing
    EXPECT_EQ(new_events(), (std::vector{begin(U, 3), value(U, 3, 0.5f), end(H, 3)}));
    // The user opened it, so it is one undo step from its start to its end.
    ASSERT_EQ(m.history().undo_count(), 1u);

    // Host and history gestures, and a user gesture that ends where it started,
    // record nothing.
    host.begin_gesture(0);
    host.set_plain(0, 0.7f);
    host.end_gesture(0);
    m.apply_history_value(1, 0.3f);
    drag(2, 7.0f);
    drag(2, 5.0f);
    EXPECT_EQ(m.history().undo_count(), 3u);
    user.begin_gesture(2);
    user.set_plain(2, 9.0f);
    user.set_plain(2, 7.0f);
    user.set_plain(2, 5.0f);
    user.end_gesture(2);
    EXPECT_EQ(m.history().undo_count(), 3u);
    new_events();
    m.apply_history_value(1, 0.4f);
    EXPECT_EQ(new_events(), (std::vector{begin(R, 1), value(R, 1, 0.4f), end(R, 1)}));
}

TEST_F(Model, ResetToDefaultIsAWholeGesture) {
    user.reset_to_default(2);  // already at its default
    EXPECT_EQ(new_events(), (std::vector{begin(U, 2), end(U, 2)}));
    EXPECT_EQ(m.history().undo_count(), 0u);

    host.set_plain(2, 1.0f);
    new_events();
    user.reset_to_default(2);
    EXPECT_EQ(new_events(), (std::vector{begin(U, 2), value(U, 2, 5.0f), end(U, 2)}));
    EXPECT_EQ(m.history().undo_count(), 1u);

    // It also closes a gesture another source opened; that one records nothing.
    host.begin_gesture(0);
    host.set_plain(0, 0.5f);
    user.reset_to_default(0);
    EXPECT_FALSE(m.gesture(0).open());
    EXPECT_EQ(m.value(0), 0.0f);
    EXPECT_EQ(m.history().undo_count(), 1u);
}

TEST_F(Model, ApplyAllIsOneUndoStep) {
    std::vector<float> preset{1.0f, 0.0f, 2.0f, 0.2f, 1.0f, 1.0f};
    user.apply_all(preset);
    EXPECT_EQ(new_events(), (std::vector{begin(U, 0), value(U, 0, 1.0f), end(U, 0), begin(U, 2),
                                         value(U, 2, 2.0f), end(U, 2), begin(U, 4),
                                         value(U, 4, 1.0f), end(U, 4)}));
    ASSERT_EQ(m.history().undo_count(), 1u);
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.values_between(0, 6), (std::vector<float>{0.0f, 0.0f, 5.0f, 0.2f, 0.0f, 1.0f}));
    // The current values again: no events, no step, and the redo survives.
    new_events();
    user.apply_all(m.values_between(0, 6));
    EXPECT_TRUE(new_events().empty());
    EXPECT_EQ(m.history().redo_count(), 1u);
    EXPECT_TRUE(m.redo());
    EXPECT_EQ(m.values_between(0, 6), preset);
}

TEST_F(Model, HundredAndOneGesturesLeaveAHundredSteps) {
    for (int k = 1; k <= 101; ++k) drag(2, static_cast<float>(k) / 20.0f);
    EXPECT_EQ(m.history().undo_count(), 100u);
    int undone = 0;
    while (m.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(m.value(2), 1.0f / 20.0f);  // the first gesture stays
}

TEST_F(Model, UndoAndRedoReplayAGroupExactly) {
    host.set_plain(3, 0.2f);
    m.history().begin_group();
    drag(3, 0.5f);
    drag(3, 0.9f);
    m.history().end_group();
    ASSERT_EQ(m.history().undo_count(), 1u);
    new_events();

    ASSERT_TRUE(m.undo());
    EXPECT_EQ(new_events(), (std::vector{begin(R, 3), value(R, 3, 0.5f), end(R, 3), begin(R, 3),
                                         value(R, 3, 0.2f), end(R, 3)}));
    EXPECT_EQ(m.value(3), 0.2f);
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(new_events(), (std::vector{begin(R, 3), value(R, 3, 0.5f), end(R, 3), begin(R, 3),
                                         value(R, 3, 0.9f), end(R, 3)}));
    EXPECT_EQ(m.value(3), 0.9f);
    // Replays record nothing; the same group comes back each time.
    EXPECT_EQ(m.history().undo_count(), 1u);
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.value(3), 0.2f);
    EXPECT_EQ(m.history().redo_count(), 1u);
}

TEST_F(Model, RedoExactBitsIncludingNegativeZero) {
    host.set_plain(1, 0.3f);
    drag(1, -0.0f);
    drag(1, 0.3f);  // back to the start value, from -0.0: still a change
    ASSERT_EQ(m.history().undo_count(), 2u);
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(bits(1), 0x80000000u);
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(bits(1), std::bit_cast<uint32_t>(0.3f));
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(bits(1), 0x80000000u);
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(bits(1), std::bit_cast<uint32_t>(0.3f));
}

TEST_F(Model, UndoRefusals) {
    EXPECT_FALSE(m.undo());  // empty
    EXPECT_FALSE(m.redo());
    EXPECT_TRUE(new_events().empty());

    drag(0, 0.5f);
    new_events();
    user.begin_gesture(1);  // a drag in progress elsewhere
    EXPECT_FALSE(m.undo());
    EXPECT_EQ(m.value(0), 0.5f);
    EXPECT_EQ(new_events().size(), 1u);  // only the begin
    user.end_gesture(1);
    EXPECT_TRUE(m.undo());
    EXPECT_EQ(m.value(0), 0.0f);

    // A gesture that ends where it started keeps the redo; one that changes clears it.
    drag(2, 5.0f);
    EXPECT_EQ(m.history().redo_count(), 1u);
    drag(2, 6.0f);
    EXPECT_EQ(m.history().redo_count(), 0u);
    EXPECT_FALSE(m.redo());
}

TEST_F(Model, ActionsQueueThroughTheEdit) {
    EditorAction a{EditorActionKind::random};
    user.push_action(a);
    ASSERT_EQ(m.actions().size(), 1u);
    EXPECT_EQ(m.actions()[0], a);
}

TEST(ModelDeath, IndexPastTheTableStops) {
    ParamModel m{SPECS};
    auto e = m.edit(EditSource::user);
    EXPECT_DEATH(e.set_plain(6, 0.0f), "the len is 6 but the index is 6");
    EXPECT_DEATH(e.begin_gesture(9), "the index is 9");
    EXPECT_DEATH(m.values_between(0, 7), "the len is 6 but the index is 6");
    EXPECT_DEATH(e.apply_all(std::vector<float>(7, 0.0f)), "the len is 6");
}
