/*
 * Unit checks for the base library's helpers: fatal stops, SharedCell borrowing, Result,
 * saturating and NaN-aware numerics, the random steps, UTF-8 and Unicode text, number formatting,
 * allocation counting and Lasting lifetimes. The death and exit checks run their block in a child
 * process, so a fatal stop or std::exit there ends only that child.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/lasting.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/result.hpp"
#include "frescoline-base/rng.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-base/text.hpp"
#include "frescoline-base/unicode.hpp"
#include "frescoline-base/utf8.hpp"

using namespace fl;

// EXPECT_DEATH searches stderr for the pattern, and fatalf fills each {} in order.
TEST(Fatal, StopsWithTheMessage) {
    EXPECT_DEATH(fatal("page group 1 has no page 9"), "page group 1 has no page 9");
    EXPECT_DEATH(fatalf("bad {} of {}", 3, "x"), "bad 3 of x");
}

// Copies share one value, giving a use count of 2. Shared borrows may overlap, a mutable borrow is
// refused while any borrow lives, and a write shows through the other handle (size 3 becomes 4).
TEST(SharedCell, BorrowRulesAndSharing) {
    auto cell = SharedCell<std::vector<int>>::make(3, 7);
    auto other = cell;
    EXPECT_EQ(cell.use_count(), 2);
    {
        auto r1 = cell.borrow();
        auto r2 = other.borrow();
        EXPECT_EQ(r1->size(), 3u);
        EXPECT_FALSE(cell.try_borrow_mut().has_value());
    }
    {
        auto w = cell.borrow_mut();
        w->push_back(1);
        EXPECT_FALSE(other.try_borrow_mut().has_value());
        EXPECT_FALSE(other.try_borrow().has_value());
    }
    EXPECT_TRUE(other.try_borrow_mut().has_value());
    EXPECT_EQ(other.borrow()->size(), 4u);
}

TEST(SharedCellDeathTest, ConflictingBorrowStops) {
    auto cell = SharedCell<int>::make(1);
    // The pattern is searched for, not matched whole, so it also fits a longer message.
    EXPECT_DEATH(
        {
            auto r = cell.borrow();
            auto w = cell.borrow_mut();
        },
        "already borrowed");
    EXPECT_DEATH(
        {
            auto w = cell.borrow_mut();
            auto r = cell.borrow();
        },
        "already borrowed for writing");
}

TEST(Result, ValueOrMessage) {
    Result<int> ok = 5;
    Result<int> bad = error("no such preset");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 5);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error_message(), "no such preset");
    Result<void> v = success();
    EXPECT_TRUE(v.ok());
    Result<void> e = error("x");
    EXPECT_EQ(e.error_message(), "x");
    // value() on an error stops with that error's message.
    EXPECT_DEATH((void)bad.value(), "no such preset");
}

// NaN gives 0, out-of-range values clamp to the type's limits and the rest truncate toward zero;
// 4294967296.0f is 2^32, one past UINT32_MAX.
TEST(Numeric, SatCast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(sat_cast<uint32_t>(nan), 0u);
    EXPECT_EQ(sat_cast<uint32_t>(-3.5f), 0u);
    EXPECT_EQ(sat_cast<uint32_t>(3.99f), 3u);
    EXPECT_EQ(sat_cast<uint32_t>(inf), UINT32_MAX);
    EXPECT_EQ(sat_cast<uint32_t>(4294967296.0f), UINT32_MAX);
    EXPECT_EQ(sat_cast<int32_t>(-inf), INT32_MIN);
    EXPECT_EQ(sat_cast<int32_t>(-2.7f), -2);
    // 2147483648.0f is 2^31, just above INT32_MAX, so the result clamps.
    EXPECT_EQ(sat_cast<int32_t>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(sat_cast<uint64_t>(1e30), UINT64_MAX);
    EXPECT_EQ(sat_cast<uint8_t>(300.0f), 255);
}

TEST(Numeric, NanAwareMinMaxClampRound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // fmin and fmax return the operand that is not NaN, while clamp_keep_nan passes a NaN through.
    EXPECT_EQ(fl::fmin(nan, 2.0f), 2.0f);
    EXPECT_EQ(fl::fmax(1.0f, nan), 1.0f);
    EXPECT_TRUE(std::isnan(clamp_keep_nan(nan, 0.0f, 1.0f)));
    EXPECT_EQ(clamp_keep_nan(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clamp_keep_nan(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(round_half_away(0.5f), 1.0f);
    EXPECT_EQ(round_half_away(-0.5f), -1.0f);
    // Halves round away from zero, so 2.5 goes to 3; 2.4999998f lies below the half and rounds
    // down.
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(2.4999998f), 2.0f);
}

TEST(Rng, XorshiftAndSplitMix) {
    uint64_t s = 1;
    // First outputs from state 1, worked by hand from the step's definition.
    uint64_t x = 1;
    // From 1: x >> 12 is 0, x << 25 sets bit 25 giving 0x2000001, and x >> 27 is then 0, as the
    // check on x below confirms.
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    // The step returns the new state times the constant and leaves the new state in s.
    EXPECT_EQ(xorshift64star(s), x * 0x2545F4914F6CDD1DULL);
    EXPECT_EQ(s, x);
    EXPECT_EQ(x, 0x2000001ULL ^ (0x2000001ULL >> 27));
    EXPECT_EQ(splitmix64_seed(0), 1u);  // 0 would lock the generator
    EXPECT_EQ(splitmix64_seed(1), 0x5692161D100B05E5ULL);
}

TEST(Utf8, ValidateDecodeCut) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    // R is one replacement character, written the way decode_lossy writes it.
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"", true, ""},
        {"abc", true, "abc"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x8E\xB9", true, "\xF0\x9F\x8E\xB9"},
        {"a\xFF"
         "b",
         false, "a" + R + "b"},
        {"\xC0\xAF", false, R + R},                  // overlong
        {"\xED\xA0\x80", false, R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", false, R + R + R + R},  // above U+10FFFF
        {"\xE2\x82", false, R},                      // truncated at end
        {"\xE2\x82x", false, R + "x"},
    };
    // Replacement counts follow decode_at's steps. After ED, A0 is refused as the second byte, so
    // ED, A0 and 80 each cost one replacement.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8::decode_lossy(c.in), c.lossy) << c.in;
    }
    const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a é €
    EXPECT_EQ(utf8::cut_at_boundary(s, 0), "");
    // A cut at 2 falls inside the two-byte character, which is dropped whole.
    EXPECT_EQ(utf8::cut_at_boundary(s, 2), "a");
    EXPECT_EQ(utf8::cut_at_boundary(s, 3), "a\xC3\xA9");
    EXPECT_EQ(utf8::cut_at_boundary(s, 5), "a\xC3\xA9");
    EXPECT_EQ(utf8::cut_at_boundary(s, 6), s);
    EXPECT_EQ(utf8::count_code_points(s), 3u);
}

TEST(Unicode, TrimAndLower) {
    EXPECT_EQ(unicode::trim(" \t on \n"), "on");
    EXPECT_EQ(unicode::trim("\xC2\xA0"
                            "x"
                            "\xE3\x80\x80"),
              "x");  // NBSP, ideographic space
    EXPECT_EQ(unicode::trim("\xE2\x80\x8B"
                            "x"),
              "\xE2\x80\x8B"
              "x");  // ZWSP is not white space
    EXPECT_EQ(unicode::trim("   "), "");
    // to_lower changes non-ASCII letters as well as ASCII ones.
    EXPECT_EQ(unicode::to_lower("Pad/SLOW \xC3\x89t\xC3\xA9"), "pad/slow \xC3\xA9t\xC3\xA9");
}

TEST(Text, ShortestAndFixed) {
    EXPECT_EQ(shortest_float_text(1.0f), "1");
    EXPECT_EQ(shortest_float_text(0.1f), "0.1");
    EXPECT_EQ(shortest_float_text(-0.0f), "-0");
    EXPECT_EQ(shortest_float_text(0.001f), "0.001");
    EXPECT_EQ(fixed_text(0.01f, 3), "0.010");
    EXPECT_EQ(fixed_text(20.0f, 0), "20");
    EXPECT_EQ(fixed_text(2.5, 0),
              "2");  // correctly rounded from the binary value: exact tie to even
    // 0.125 is exact in binary, so this is a true tie, and it too goes to the even digit.
    EXPECT_EQ(fixed_text(0.125f, 2), "0.12");
}

TEST(AllocCounter, CountsOnlyWhileArmed) {
    fl::testing::AllocationScope scope;
    void* p = ::operator new(16);  // a new-expression may be elided; the call may not
    ::operator delete(p);
    // The count is 1 after the allocation and its release.
    EXPECT_EQ(scope.count(), 1u);
}

namespace {

// How many of each probe are alive.
int lasting_probes = 0;
int thread_probes = 0;
// Each probe counts its live instances, so the count shows whether a destructor has run.
struct LastingProbe {
    LastingProbe() { ++lasting_probes; }
    ~LastingProbe() { --lasting_probes; }
};
struct ThreadProbe {
    ThreadProbe() { ++thread_probes; }
    ~ThreadProbe() { --thread_probes; }
};

}  // namespace

// Exit-time code registered before them (a host's global) still finds what
// these keep: a Lasting static and the first thread's own copy outlive every
// exit-time destructor. Another thread's copy is its own and ends with it.
TEST(Lasting, OutlivesExitTimeDestructorsAndOtherThreadsCopiesEndWithThem) {
    // atexit handlers and static destructors run in reverse order of registration. The handler,
    // registered before kept is built, therefore runs after every later destructor, and _Exit
    // reports 0 only if both probes are still alive then.
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(lasting_probes == 1 && thread_probes == 1 ? 0 : 1); });
            static Lasting<LastingProbe> kept;
            (void)kept;
            (void)thread_own<ThreadProbe>();
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");

    ThreadProbe* first = &thread_own<ThreadProbe>();
    // before already includes the first thread's copy made just above.
    const int before = thread_probes;
    // Another thread gets its own copy, which stays the same across calls and adds one live probe.
    // After the join that copy is gone and the main thread's copy is unchanged.
    std::thread([&] {
        EXPECT_NE(&thread_own<ThreadProbe>(), first);
        EXPECT_EQ(&thread_own<ThreadProbe>(), &thread_own<ThreadProbe>());
        EXPECT_EQ(thread_probes, before + 1);
    }).join();
    EXPECT_EQ(thread_probes, before);
    EXPECT_EQ(&thread_own<ThreadProbe>(), first);
}
