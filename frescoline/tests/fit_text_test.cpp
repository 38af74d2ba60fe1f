#include "frescoline/fit_text.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "frescoline-base/utf8.hpp"

namespace fl {
namespace {

// Every character 1 wide, so the expectations can be counted.
float count_width(std::string_view text) {
    return static_cast<float>(utf8::count_code_points(text));
}

// A text, a width or a count of characters to keep, and the answer.
struct Case {
    const char* text;
    float n;
    const char* answer;
};

TEST(FitText, BoxesTooSmallForAnythingStillAnswerALineOfTheText) {
    const Case cases[] = {
        {"", -3, ""},          {"abc", 0, "\u2026"},
        {"abc", 2, "a\u2026"}, {"ab cd", 3, "ab\u2026"},  // no space before the ellipsis
        {"abc", 3, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_line(c.text, c.n, count_width), c.answer) << c.text << " " << c.n;
        const std::vector<float> layouts[] = {{c.n}, {c.n, c.n}};
        EXPECT_FALSE(fit_message(c.text, layouts, count_width).lines.empty()) << c.text;
    }
}

TEST(FitText, NamesKeepTheirStartAndPathsTheirFileName) {
    const Case cases[] = {
        {"Very Long Name", 5, "Very\u2026"},
        {"Very Long Name", 14, "Very Long Name"},
        {"/home/me/presets/Warm.preset", 15, "/ho\u2026/Warm.preset"},
        {"/home/me/presets/Warm.preset", 4, "\u2026eset"},
        {"C:\\Users\\me\\Warm.preset", 14, "C:\u2026\\Warm.preset"},
        {"~nobody", 3, "~no\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shorten_name(c.text, static_cast<size_t>(c.n)), c.answer) << c.text;
}

// Too long even with the name at its shortest: the end goes, and the name, which says what
// the message is about, stays as far as it can, a path by its file name.
TEST(FitText, AMessageCutAtItsEndKeepsItsName) {
    const Case cases[] = {
        {"Couldn't import: /home/me/presets/Warm.preset: No such file or directory", 40,
         "Couldn't import: \u2026/Warm.preset: No such\u2026"},
        {"\u201cWarm\u201d: line 3: the text is not valid UTF-8", 20,
         "\u201cWarm\u201d: line 3: the\u2026"},
        {"Couldn't import: /home/me/presets/Warm.preset: No such file or directory", 25,
         "Couldn't import: \u2026reset:\u2026"},
        {"Couldn't import: /Warm.preset: No such file or directory", 5, "Coul\u2026"},
    };
    for (const Case& c : cases) {
        const std::vector<float> one_line[] = {{c.n}};
        const FittedMessage fitted = fit_message(c.text, one_line, count_width);
        ASSERT_EQ(fitted.lines.size(), 1u) << c.text;
        EXPECT_EQ(fitted.lines[0], c.answer) << c.text << " " << c.n;
    }
}

}  // namespace
}  // namespace fl
