/*
 * Checks ParamEventLog, whose events are addressed by absolute 64-bit cursors counted from base().
 * read_from returns the events from a cursor as up to two runs and advances the cursor to end().
 * release drops everything below the smallest cursor it is given.
 */
#include "frescoline-model/event_log.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace fl;

namespace {

// Index and value both equal n, so order can be checked from the index alone.
ParamEvent numbered(uint32_t n) {
    return {ParamEventKind::value, EditSource::user, n, static_cast<float>(n)};
}

std::vector<uint32_t> indices(const ParamEventRuns& runs) {
    std::vector<uint32_t> out;
    for (size_t k = 0; k < runs.size(); ++k) out.push_back(runs[k].index);
    return out;
}

}  // namespace

TEST(ParamEventLog, ReadFromAndReleaseByCursor) {
    ParamEventLog log;
    for (uint32_t n = 0; n < 3; ++n) log.append(numbered(n));
    uint64_t flush = log.end();
    log.release(std::vector<uint64_t>{flush});
    ASSERT_EQ(log.base(), 3u);
    for (uint32_t n = 3; n < 11; ++n) log.append(numbered(n));

    // Absolute position 8 holds index 8, since the first three were released at base 3. The cursor
    // then moves to 11.
    uint64_t cursor = log.base() + 5;
    EXPECT_EQ(indices(log.read_from(cursor)), (std::vector<uint32_t>{8, 9, 10}));
    EXPECT_EQ(cursor, log.base() + 8);
    EXPECT_TRUE(log.read_from(cursor).empty());

    uint64_t slow = log.base() + 3;
    // The slowest cursor, 6, bounds the release, so base becomes 6 and 5 events remain.
    log.release(std::vector<uint64_t>{cursor, slow});
    EXPECT_EQ(log.base(), 6u);
    EXPECT_EQ(log.size(), 5u);
    uint64_t again = slow;
    EXPECT_EQ(indices(log.read_from(again)), (std::vector<uint32_t>{6, 7, 8, 9, 10}));

    // A cursor older than the base skips what was dropped; no cursors drops nothing.
    uint64_t stale = 0;
    EXPECT_EQ(log.read_from(stale).size(), 5u);
    log.release({});
    EXPECT_EQ(log.size(), 5u);
    log.release(std::vector<uint64_t>{1});
    EXPECT_EQ(log.size(), 5u);
}

TEST(ParamEventLog, KeepsOrderAcrossTheRingWrapAndGrowth) {
    ParamEventLog log;
    uint64_t reader = 0;
    uint32_t next = 0, expect = 0;
    bool two_runs_seen = false;
    for (int round = 0; round < 50; ++round) {
        // Bursts of 1 to 23 events, with a release every third round, make the ring wrap and grow,
        // so some read must return a second run.
        uint32_t burst = 1 + (round * 7) % 23;
        for (uint32_t k = 0; k < burst; ++k) log.append(numbered(next++));
        auto runs = log.read_from(reader);
        two_runs_seen = two_runs_seen || !runs.second.empty();
        for (size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].index, expect++);
        if (round % 3 == 2) log.release(std::vector<uint64_t>{reader});
    }
    EXPECT_EQ(expect, next);
    EXPECT_TRUE(two_runs_seen);
}
