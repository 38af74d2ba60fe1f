/*
 * Checks UndoHistory's grouping of records into single steps, its depth limit, the order of undo
 * and redo, and that a new step or clear empties the stacks.
 */
#include "frescoline-model/undo_history.hpp"

#include <gtest/gtest.h>

using namespace fl;

// With depth 3, the nested begin is ignored, so records 1 and 2 form one step and the extra end
// does nothing.
TEST(UndoHistory, GroupsAndDepth) {
    UndoHistory h(3);
    h.begin_group();
    h.end_group();  // an empty group is dropped
    EXPECT_EQ(h.undo_count(), 0u);
    h.begin_group();
    h.record({1, 0.0f, 1.0f});
    h.begin_group();  // left as it is
    h.record({2, 0.0f, 1.0f});
    h.end_group();
    h.end_group();  // none open: nothing
    ASSERT_EQ(h.undo_count(), 1u);
    // One step plus these four makes five, so the two oldest go: the group and step 10.
    for (uint32_t i = 0; i < 4; ++i) h.record({10 + i, 0.0f, 1.0f});
    EXPECT_EQ(h.undo_count(), 3u);  // the oldest dropped
    // Undo hands back the newest step first: 13, then 12, then 11.
    EXPECT_EQ(h.take_undo()->at(0).index, 13u);
    EXPECT_EQ(h.take_undo()->at(0).index, 12u);
    EXPECT_EQ(h.take_undo()->at(0).index, 11u);
    EXPECT_FALSE(h.take_undo());
}

TEST(UndoHistory, RedoStackAndClear) {
    UndoHistory h;
    h.record({1, 0.0f, 1.0f});
    h.record({2, 0.0f, 1.0f});
    EXPECT_EQ(h.take_undo()->at(0).index, 2u);
    EXPECT_EQ(h.take_undo()->at(0).index, 1u);
    EXPECT_EQ(h.redo_count(), 2u);
    // Redo returns the step undone last, which is step 1.
    EXPECT_EQ(h.take_redo()->at(0).index, 1u);
    EXPECT_EQ(h.undo_count(), 1u);
    EXPECT_EQ(h.redo_count(), 1u);
    h.push({{3, 0.0f, 1.0f}});  // a new step discards what could be redone
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_FALSE(h.take_redo());
    h.take_undo();
    h.clear();
    EXPECT_EQ(h.undo_count() + h.redo_count(), 0u);
}
