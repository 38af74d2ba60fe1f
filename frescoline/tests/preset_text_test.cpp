/*
 * Checks the preset text format in both directions. write_preset turns a Preset and its parameter
 * table into `key = value` lines, and parse_preset reads such text back or reports the first bad
 * line. preset_values maps parsed entries onto table positions, and the version and product checks
 * decide whether a preset fits this build. A round trip compares values bit for bit, so formatting
 * that drops digits or the sign of zero fails there.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "frescoline-base/rng.hpp"
#include "frescoline/preset.hpp"
#include "preset_test_specs.hpp"

namespace fl {
namespace {

using testing::TEST_SPECS;

// Text fields are trimmed, and an inner line break becomes one space, so "Two\r\nLines " is
// written as "Two Lines". An empty or blank author or comment is left out, and values keep the
// order given. Only ids found in the table get a trailing note, and stepped and toggle ones also
// name their choice, so p12 = 1 shows SHAPE_LABELS[1], "Exp". Here 1e-10 is written without an
// exponent and -0 keeps its sign.
TEST(PresetText, WritesTheDocumentedLayout) {
    Preset p;
    p.name = "Two\r\nLines ";
    p.product = "Brindlewax";
    p.version = "0.1.7";
    p.category = " Pad ";
    p.author = "";
    p.comment = " \n\t ";
    p.values = {{0, 0.004f},  {12, 1.0f},  {15, 0.0f}, {33, 375.0f},
                {99, -12.0f}, {7, 1e-10f}, {8, -0.0f}};
    EXPECT_EQ(write_preset(p, TEST_SPECS),
              "# frescoline preset\n"
              "format = 1\n"
              "product = Brindlewax\n"
              "version = 0.1.7\n"
              "name = Two Lines\n"
              "category = Pad\n"
              "p0 = 0.004  # Amp Attack\n"
              "p12 = 1  # Amp Shape: Exp\n"
              "p15 = 0  # LFO 1 Sync: Off\n"
              "p33 = 375  # HP Cutoff\n"
              "p99 = -12\n"
              "p7 = 0.0000000001\n"
              "p8 = -0\n");
}

TEST(PresetText, EmptyNameIsStillWritten) {
    // Even an empty preset gets the header, the format line and a name line, since parse_preset
    // refuses text without a name line.
    EXPECT_EQ(write_preset(Preset{}, TEST_SPECS), "# frescoline preset\nformat = 1\nname = \n");
}

// The values start with zeros of both signs, the smallest denormals, the smallest normal float and
// both extremes. Random bit patterns then fill the preset up to 50000 values, and ids here equal
// positions.
TEST(PresetText, RoundTripsEveryFiniteBitPattern) {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    Preset p;
    p.name = "Round trip";
    p.comment = "values from random bits";
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest()};
    for (float f : specials) p.values.push_back({static_cast<ParamId>(p.values.size()), f});
    while (p.values.size() < 50000) {
        // The upper 32 bits of each 64-bit draw become one float's bit pattern, and non-finite
        // results are skipped.
        const float f = std::bit_cast<float>(static_cast<uint32_t>(xorshift64star(state) >> 32));
        if (std::isfinite(f)) p.values.push_back({static_cast<ParamId>(p.values.size()), f});
    }
    auto back = parse_preset(write_preset(p, TEST_SPECS));
    ASSERT_TRUE(back.ok()) << back.error_message();
    EXPECT_EQ(back->name, p.name);
    EXPECT_EQ(back->comment, p.comment);
    ASSERT_EQ(back->values.size(), p.values.size());
    for (size_t i = 0; i < p.values.size(); ++i) {
        // Ids and raw bit patterns are compared rather than float values, so 0 read back as -0
        // counts as a difference.
        ASSERT_EQ(back->values[i].id, p.values[i].id);
        ASSERT_EQ(std::bit_cast<uint32_t>(back->values[i].value),
                  std::bit_cast<uint32_t>(p.values[i].value))
            << "value " << p.values[i].value;
    }
}

TEST(PresetText, ParsesWhatThePartsOfALineSay) {
    struct Case {
        const char* text;
        std::vector<PresetValue> values;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // An id may carry a plus sign and leading zeros (p0012 is 12), and bare leading or trailing
    // points are numbers. Infinity is read in any case. Values past the float range become
    // infinities and tiny ones become zero, while 1e-45 rounds to the smallest denormal. Ids run
    // up to 4294967295, repeated ids are all kept in order, and blank and comment-only lines are
    // skipped.
    const Case cases[] = {
        {"name = X", {}},
        {"name = X\np12 = 0.5  # Amp Shape: Exp", {{12, 0.5f}}},
        {"name = X\np+12 = 0.5", {{12, 0.5f}}},
        {"name = X\np12 = 1e3", {{12, 1000.0f}}},
        {"name = X\np0012 = .5\np1 = 5.\np2 = -2.5E-1", {{12, 0.5f}, {1, 5.0f}, {2, -0.25f}}},
        {"name = X\np1 = inf\np2 = -Infinity\np3 = +INF", {{1, inf}, {2, -inf}, {3, inf}}},
        {"name = X\np1 = 1e39\np2 = -1e400\np3 = 1e-50\np4 = 0.000e999999999999999999",
         {{1, inf}, {2, -inf}, {3, 0.0f}, {4, 0.0f}}},
        {"name = X\np1 = 1e-45", {{1, std::numeric_limits<float>::denorm_min()}}},
        {"name = X\np4294967295 = 1", {{4294967295u, 1.0f}}},
        {"name = X\np3 = 1\np3 = 2", {{3, 1.0f}, {3, 2.0f}}},
        {"format = +1\nname = X", {}},
        {"  # only a comment\n\n   \nname=X", {}},
    };
    for (const Case& c : cases) {
        auto p = parse_preset(c.text);
        ASSERT_TRUE(p.ok()) << c.text << ": " << p.error_message();
        EXPECT_EQ(p->values, c.values) << c.text;
    }
}

// A text value runs to the end of the line, so `#` and `=` inside it stay and only surrounding
// spaces go. A later line for the same key replaces the earlier one, so category ends as "Two".
TEST(PresetText, TextFieldsTakeTheWholeRestOfTheLine) {
    auto p = parse_preset(
        "name = Lead #2\ncomment = a = b # c\nauthor=  Me \nproduct = P\nversion = 1.2.3\n"
        "category = One\ncategory = Two");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->name, "Lead #2");
    EXPECT_EQ(p->comment, "a = b # c");
    EXPECT_EQ(p->author, "Me");
    EXPECT_EQ(p->product, "P");
    EXPECT_EQ(p->version, "1.2.3");
    EXPECT_EQ(p->category, "Two");

    // An empty value still sets the name, while a key that never appears stays absent rather than
    // empty.
    auto empty = parse_preset("name =");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->name, "");
    EXPECT_FALSE(empty->comment.has_value());
}

TEST(PresetText, ReportsEachErrorWithItsLine) {
    const std::string unknown_tail =
        "\" (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or "
        "`p<id>`)";
    struct Case {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"", "no `name = ...` line"},
        {"format = 1\np1 = 2\n", "no `name = ...` line"},
        {"name = X\n\n# c\njust words  # note",
         "line 4: expected `key = value`, found \"just words\""},
        {"name = X\np12 = abc", "line 2: \"abc\" is not a number"},
        {"name = X\np12 = nan", "line 2: \"nan\" is not a number"},
        {"name = X\np12 = -NaN", "line 2: \"-NaN\" is not a number"},
        {"name = X\np12 =", "line 2: \"\" is not a number"},
        {"name = X\np12 = 1e", "line 2: \"1e\" is not a number"},
        {"name = X\np12 = .", "line 2: \".\" is not a number"},
        {"name = X\np12 = 0x10", "line 2: \"0x10\" is not a number"},
        {"name = X\np12 = 1 2", "line 2: \"1 2\" is not a number"},
        {"name = X\np12 = infinit", "line 2: \"infinit\" is not a number"},
        {"format = 2\nname = X",
         "line 1: preset format \"2\" is not supported (this build reads format 1)"},
        {"format = one\nname = X",
         "line 1: preset format \"one\" is not supported (this build reads format 1)"},
        {"Name = X", "line 1: unknown key \"Name" + unknown_tail},
        {"= 5", "line 1: unknown key \"" + unknown_tail},
        {"name = X\np = 1", "line 2: unknown key \"p" + unknown_tail},
        {"name = X\np+ = 1", "line 2: unknown key \"p+" + unknown_tail},
        {"name = X\np-5 = 1", "line 2: unknown key \"p-5" + unknown_tail},
        {"name = X\np4294967296 = 1", "line 2: unknown key \"p4294967296" + unknown_tail},
        {"name = X\r\n\r\nbad\r\n", "line 3: expected `key = value`, found \"bad\""},
        // Invalid UTF-8 anywhere on a line, comments included, ends the parse at that line.
        {"name = X\ncomment = caf\xe9\n", "line 2: the text is not valid UTF-8"},
        {"name = \xc3\x28", "line 1: the text is not valid UTF-8"},
        {"name = X\np1 = 0.5  # \xff\n", "line 2: the text is not valid UTF-8"},
        {"name = X\n\n# \xed\xa0\x80 surrogate\n", "line 3: the text is not valid UTF-8"},
        {"name = X\np1 = 1\xc0\xaf", "line 2: the text is not valid UTF-8"},
        {"name = X\nauthor = \xf4\x90\x80\x80", "line 2: the text is not valid UTF-8"},
        // A byte-order mark is named, not taken for part of the first key or line.
        {"\xEF\xBB\xBFname = X\n", "the text starts with a byte-order mark"},
        {"\xEF\xBB\xBF# frescoline preset\nname = X\n", "the text starts with a byte-order mark"},
        {"\xEF\xBB\xBF", "the text starts with a byte-order mark"},
    };
    for (const Case& c : cases) {
        auto p = parse_preset(c.text);
        ASSERT_FALSE(p.ok()) << c.text;
        EXPECT_EQ(p.error_message(), c.message) << c.text;
    }
}

// Turning every LF into CRLF must change nothing that is parsed; no carriage return may be left on
// the name or comment.
TEST(PresetText, CrLfReadsLikeLf) {
    const std::string lf =
        "# frescoline preset\nformat = 1\nname = Pad\ncomment = warm\np0 = 0.5\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = parse_preset(lf), b = parse_preset(crlf);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(b->name, "Pad");
    EXPECT_EQ(b->comment, "warm");
    EXPECT_EQ(a->values, b->values);
}

// The result follows table positions (ids 0, 12, 15, 16, 33), not ids. p12 takes its first entry,
// 2.6, clamped to the top choice 2, and the later 0 is ignored. p0 = 50 clamps to 10 and p16 = -4
// to 0. p99 has no spec and is dropped, and p15 and p33 fall back to their defaults.
TEST(PresetText, ValuesTakeTheFirstEntryClampedAndDefaultsElsewhere) {
    auto p = parse_preset("name = X\np12 = 2.6\np12 = 0\np0 = 50\np99 = 3\np16 = -4\n");
    ASSERT_TRUE(p.ok());
    const std::vector<float> expected = {10.0f, 2.0f, 0.0f, 0.0f, 20.0f};
    EXPECT_EQ(preset_values(*p, TEST_SPECS), expected);

    auto bare = parse_preset("name = X");
    ASSERT_TRUE(bare.ok());
    const std::vector<float> defaults = {0.01f, 1.0f, 0.0f, 2.0f, 20.0f};
    EXPECT_EQ(preset_values(*bare, TEST_SPECS), defaults);
}

// Product names match ignoring case and surrounding spaces, and either field may be missing.
// Versions match on major and minor only, so 0.1.99-beta is readable by 0.1.7 while 0.2.0 and
// 0.0.9 are not. A build version that does not parse, such as "dev", reads as 0.0.x.
TEST(PresetCompat, ChecksProductAndMajorMinor) {
    struct Case {
        std::optional<std::string> product, version;
        const char* ours;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"brindlewax", "0.1.0", "0.1.7", std::nullopt},
        {"  BRINDLEWAX ", std::nullopt, "0.1.7", std::nullopt},
        {std::nullopt, std::nullopt, "0.1.7", std::nullopt},
        {std::nullopt, "0.1.99-beta", "0.1.7", std::nullopt},
        {std::nullopt, "0.2.0", "0.1.7",
         "it was made by Brindlewax 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {std::nullopt, "0.0.9", "0.1.7",
         "it was made by Brindlewax 0.0.9; this is 0.1.7, which reads 0.1.x"},
        {std::nullopt, "1.2", "0.1.7", "its version \u201c1.2\u201d isn't major.minor.patch"},
        {std::nullopt, " ", "0.1.7", "its version \u201c\u201d isn't major.minor.patch"},
        {" Other ", "0.1.7", "0.1.7", "it is a preset for Other, not Brindlewax"},
        {"Brindlewaxx", "0.1.7", "0.1.7", "it is a preset for Brindlewaxx, not Brindlewax"},
        {std::nullopt, "0.1.0", "dev",
         "it was made by Brindlewax 0.1.0; this is dev, which reads 0.0.x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_preset_compat(c.product, c.version, "Brindlewax", c.ours), c.message)
            << c.version.value_or("(none)");
}

// A version is three digit runs split by single non-digit characters, with surrounding spaces
// trimmed and anything after the third run ignored. Each part must fit in 64 unsigned bits, so
// 18446744073709551616 is refused.
TEST(PresetCompat, ParsesMajorMinorPatch) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    };
    const Case cases[] = {
        {"0.1.7", Version{0, 1}},
        {" 1.2.3-beta ", Version{1, 2}},
        {"1.2.3.9", Version{1, 2}},
        {"1+2-3", Version{1, 2}},
        {"18446744073709551615.0.0", Version{18446744073709551615ULL, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace fl
