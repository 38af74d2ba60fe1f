/*
 * Tests ParamLookup::build, which rejects a param table with a missing or repeated id. Otherwise
 * it keeps the entries sorted by id so index_of can bisect them and return the original row.
 */
#include "frescoline-model/param_lookup.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "frescoline-base/alloc_counter.hpp"

namespace {

using fl::ParamLookup;
using fl::ParamSpec;

// Row k is named NAMES[k], so a table holds at most eleven ids, and the messages name rows by
// these names.
std::vector<ParamSpec> table_with_ids(std::initializer_list<fl::ParamId> ids) {
    static const char* const NAMES[] = {"Zero", "One",   "Two",   "Three", "Four", "Five",
                                        "Six",  "Seven", "Eight", "Nine",  "Ten"};
    std::vector<ParamSpec> table;
    for (fl::ParamId id : ids)
        table.push_back(ParamSpec::continuous(NAMES[table.size()], 0, 1, 0).with_id(id));
    return table;
}

TEST(ParamLookup, DuplicateIdNamesBothRows) {
    const auto lookup = ParamLookup::build(table_with_ids({0, 1, 1}));
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(lookup.error_message(),
              "params \"One\" and \"Two\" share id 1. Param ids must be unique");
}

TEST(ParamLookup, SmallestDuplicatedIdIsReported) {
    // Rows 0 and 3 share 9, rows 1 and 2 share 4: the smaller id wins, lower index first.
    const auto lookup = ParamLookup::build(table_with_ids({9, 4, 4, 9}));
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(lookup.error_message(),
              "params \"One\" and \"Two\" share id 4. Param ids must be unique");
    // With {7, 3, 7} the duplicate pair is rows 0 and 2, named in row order.
    const auto reversed = ParamLookup::build(table_with_ids({7, 3, 7}));
    ASSERT_FALSE(reversed.ok());
    EXPECT_EQ(reversed.error_message(),
              "params \"Zero\" and \"Two\" share id 7. Param ids must be unique");
}

TEST(ParamLookup, FirstMissingIdIsReported) {
    constexpr fl::ParamId NONE = fl::NO_PARAM_ID;
    // A duplicate after the missing ids does not hide them.
    const auto lookup =
        ParamLookup::build(table_with_ids({0, 0, 2, 3, 4, NONE, 6, 7, 8, NONE, 10}));
    ASSERT_FALSE(lookup.ok());
    // Rows 5 and 9 lack ids. Row 5 is reported, not the 0 shared by rows 0 and 1.
    EXPECT_EQ(lookup.error_message(),
              "param 5 (\"Five\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
              "automation and projects against it");
}

// Entries come out ascending by id, while index_of answers the original row: 300 is row 0, 0 is
// row 4 and 0xFFFFFFFE is row 2.
TEST(ParamLookup, BisectsSortedIdsWithoutAllocating) {
    const auto lookup = ParamLookup::build(table_with_ids({300, 10, 0xFFFFFFFEu, 20, 0}));
    ASSERT_TRUE(lookup.ok());
    std::vector<fl::ParamId> ids;
    for (const auto& e : lookup->entries()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<fl::ParamId>{0, 10, 20, 300, 0xFFFFFFFEu}));

    // count() must still read 0 after the five lookups below.
    fl::testing::AllocationScope scope;
    const auto a = lookup->index_of(300);
    const auto b = lookup->index_of(0);
    const auto c = lookup->index_of(0xFFFFFFFEu);
    const auto missing = lookup->index_of(15);
    // An id above every entry yields nullopt, just like one that falls between entries.
    const auto past = lookup->index_of(0xFFFFFFFFu);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 4u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(missing, std::nullopt);
    EXPECT_EQ(past, std::nullopt);
}

// An empty table builds and finds nothing.
TEST(ParamLookup, EmptyTableFindsNothing) {
    const auto lookup = ParamLookup::build({});
    ASSERT_TRUE(lookup.ok());
    EXPECT_EQ(lookup->index_of(0), std::nullopt);
}

}  // namespace
