/*
 * Pins down the random name and value generator. It checks one fixed xorshift64star step, the
 * shape of the two word tables, how a name uses exactly two generator steps, the five-character
 * seed codes, weighted choice, random values per parameter kind, and the pairing of spec ids with
 * values. Several tests advance a copy of the state by hand, so they check how many steps each
 * call takes, not only what it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "../src/preset_words.hpp"
#include "frescoline-base/rng.hpp"
#include "frescoline/random_names.hpp"
#include "preset_test_specs.hpp"

namespace fl {
namespace {

TEST(RandomNames, GeneratorStepFromStateOne) {
    uint64_t state = 1;
    // A fixed reference value from state 1; both the output and the updated state must match
    // exactly.
    EXPECT_EQ(xorshift64star(state), 0x47E4CE4B896CDD1DULL);
    EXPECT_EQ(state, 0x2000001ULL);
}

// Checks the rules every word table keeps: the given first and last words, byte-order sorting with
// no duplicates, 3 to 9 letters, and one capital followed by lower-case ASCII only.
template <size_t N>
void expect_word_table(const std::array<std::string_view, N>& words, std::string_view first,
                       std::string_view last) {
    EXPECT_EQ(words.front(), first);
    EXPECT_EQ(words.back(), last);
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), N);
    for (std::string_view w : words) {
        EXPECT_TRUE(w.size() >= 3 && w.size() <= 9) << w;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(w[0]))) << w;
        EXPECT_TRUE(std::all_of(w.begin() + 1, w.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        })) << w;
    }
}

TEST(RandomNames, WordTablesHaveTheirFixedShape) {
    ASSERT_EQ(detail::ADJECTIVES.size(), 824u);
    ASSERT_EQ(detail::NOUNS.size(), 193u);
    expect_word_table(detail::ADJECTIVES, "Absent", "Zesty");
    expect_word_table(detail::NOUNS, "Apron", "Zipper");
}

TEST(RandomNames, NameIsAnAdjectiveAndANounPickedByTwoSteps) {
    for (uint64_t seed = 1; seed < 200; ++seed) {
        // splitmix64_seed turns the small seed into a starting state, and the copies let the test
        // replay the same steps by hand.
        uint64_t state = splitmix64_seed(seed), again = state, manual = state;
        const std::string name = random_preset_name(state);
        EXPECT_EQ(random_preset_name(again), name);
        // The first step picks the adjective modulo the table size 824 and the second picks the
        // noun modulo 193; the final state must equal two steps from the start.
        const auto adjective = detail::ADJECTIVES[xorshift64star(manual) % 824];
        const auto noun = detail::NOUNS[xorshift64star(manual) % 193];
        EXPECT_EQ(name, std::string(adjective) + " " + std::string(noun));
        EXPECT_EQ(state, manual);
    }
}

TEST(RandomNames, SeedCodes) {
    // Codes are five base-32 digits of the seed's low 25 bits. 31 is "Z", 32 is "10", and higher
    // bits are dropped, so 0x2000000 gives "00000". Some letters are left out of the alphabet:
    // 1234567 splits into digits 1, 5, 21, 20, 7, and 21 and 20 print as N and M.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00000"},         {31, "0000Z"},         {32, "00010"},        {1234567, "15NM7"},
        {0x1FFFFFF, "ZZZZZ"}, {0xFFFFFFFF, "ZZZZZ"}, {0x2000000, "00000"},
    };
    for (auto [seed, code] : cases) EXPECT_EQ(seed_code(seed), code) << seed;
}

TEST(RandomNames, WeightedChoiceFollowsTheWeights) {
    // The weights are 0, 3 and 1 out of 4: over 40000 draws item 1 is never picked and item 2 is
    // picked about 75% of the time.
    const WeightedItem items[] = {{1, 0.0f}, {2, 3.0f}, {3, 1.0f}};
    uint64_t state = 12345;
    int counts[4] = {};
    const int n = 40000;
    for (int i = 0; i < n; ++i) ++counts[weighted_choice(state, items)];
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[2] / double(n), 0.75, 0.01);
    EXPECT_EQ(counts[2] + counts[3], n);

    const WeightedItem zeros[] = {{7, 0.0f}, {8, 0.0f}, {9, 0.0f}};
    // When every weight is zero the last item is returned.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(weighted_choice(state, zeros), 9);

    // Whatever the weights, one choice advances the state by exactly one generator step.
    uint64_t before = state;
    weighted_choice(state, items);
    xorshift64star(before);
    EXPECT_EQ(state, before) << "one step per choice";
}

TEST(RandomNamesDeathTest, WeightedChoiceOfNothingStops) {
    uint64_t state = 1;
    // An empty list leaves nothing to index, so the call aborts with "index out of range" instead
    // of returning.
    EXPECT_DEATH(weighted_choice(state, {}), "index out of range");
}

TEST(RandomNames, RandomValuesRespectEachKind) {
    const auto& specs = testing::TEST_SPECS;
    uint64_t state = 99;
    std::set<float> toggles, divisions;
    for (int round = 0; round < 500; ++round) {
        // random_values takes one generator step per spec, traced here on a copy of the state.
        uint64_t expected_state = state;
        for (size_t i = 0; i < specs.size(); ++i) xorshift64star(expected_state);
        const std::vector<float> v = random_values(specs, state);
        ASSERT_EQ(v.size(), specs.size());
        EXPECT_EQ(state, expected_state);
        for (size_t i = 0; i < specs.size(); ++i) {
            EXPECT_GE(v[i], specs[i].min);
            EXPECT_LE(v[i], specs[i].max);
            // Kinds that are not continuous must produce whole numbers.
            if (!specs[i].kind.is_continuous()) {
                EXPECT_EQ(v[i], std::round(v[i]));
            }
        }
        // Over 500 rounds spec 2 takes both 0 and 1, and spec 3 takes 18 distinct whole values
        // with 17 as the largest.
        toggles.insert(v[2]);
        divisions.insert(v[3]);
    }
    EXPECT_EQ(toggles, (std::set<float>{0.0f, 1.0f}));
    EXPECT_EQ(divisions.size(), 18u);
    EXPECT_EQ(*divisions.rbegin(), 17.0f);
}

TEST(RandomNames, ValuePairsStopAtTheShorterList) {
    std::vector<ParamSpec> specs(238);
    // The 238 default specs get ids 1000 to 1237; with ten values the pairs stop at id 1009.
    for (uint32_t i = 0; i < 238; ++i) specs[i] = specs[i].with_id(1000 + i);
    const auto pairs = preset_value_pairs(specs, std::vector<float>(10, 0.5f));
    ASSERT_EQ(pairs.size(), 10u);
    EXPECT_EQ(pairs[9], (PresetValue{1009, 0.5f}));
    // With three specs and ten values there are three pairs, because the shorter list sets the
    // count.
    EXPECT_EQ(preset_value_pairs(std::span(specs).first(3), std::vector<float>(10)).size(), 3u);
}

}  // namespace
}  // namespace fl
