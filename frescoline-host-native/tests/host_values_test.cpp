// Values from the X server and from other programs: the scale and the clipboard text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frescoline-host-native/clipboard.hpp"
#include "frescoline-host-native/display_scale.hpp"

namespace fl {
namespace {

TEST(DisplayScale, HostScaleThenXftDpiThenOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Xft.dpi sits between other resources, so the parse has to pick its own line out of several.
    const std::string dpi144 = "Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n";
    const struct {
        std::optional<double> host;
        std::optional<std::string> resources;
        double expected;
    } cases[] = {
        {2.0, dpi144, 2.0},
        {4.0, dpi144, 4.0},
        {0.25, dpi144, 0.25},
        // Outside the scales the editor draws at.
        {8.0, dpi144, 1.5},
        {4.000001, dpi144, 1.5},
        {0.249, dpi144, 1.5},
        {1e-46, dpi144, 1.5},
        {std::numeric_limits<double>::denorm_min(), dpi144, 1.5},
        {std::nullopt, "Xft.dpi:\t384\n", 4.0},
        {std::nullopt, "Xft.dpi:\t24\n", 0.25},
        {std::nullopt, "Xft.dpi:\t385\n", 1.0},
        {std::nullopt, "Xft.dpi:\t23\n", 1.0},
        {0.0, dpi144, 1.5},
        {-1.0, dpi144, 1.5},
        {nan, dpi144, 1.5},
        {inf, dpi144, 1.5},
        {std::nullopt, dpi144, 1.5},
        {std::nullopt, "Xft.dpi: 120", 1.25},
        {std::nullopt, "Xft.dpi:\t0\n", 1.0},
        {std::nullopt, "Xft.dpi:\t9999\n", 1.0},
        {std::nullopt, "Xft.dpi:\tbig\n", 1.0},
        {std::nullopt, "Xft.dpix:\t144\n*dpi:\t144\n", 1.0},
        {std::nullopt, "", 1.0},
        {std::nullopt, std::nullopt, 1.0},
        {0.75, std::nullopt, 0.75},
    };
    for (const auto& c : cases) {
        // Turns the owned optional string into the optional view that resolve_scale takes; the
        // view points into the case, which outlives the call.
        std::optional<std::string_view> r;
        if (c.resources) r = *c.resources;
        // Doubles are compared exactly; a failure message prints -99 where no host scale was
        // given.
        EXPECT_EQ(resolve_scale(c.host, r), c.expected)
            << (c.host ? *c.host : -99) << " " << c.resources.value_or("(none)");
    }
}

TEST(ClipboardText, CutsAtNulAndLimitAndMendsBadText) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        bool latin1;
        std::optional<std::string> expected;
    } cases[] = {
        {"hello", false, "hello"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         false,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"cut\0here"s, false, "cut"},
        {"\0lead"s, false, std::nullopt},
        {"", false, std::nullopt},
        {"a\xFF"
         "b\xC3",
         false,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"caf\xE9", true, "caf\xC3\xA9"},
    };
    // Empty input and input that starts with NUL give nullopt. Otherwise the text stops at the
    // first NUL, each invalid UTF-8 byte is replaced by the sequence in the expected string, and
    // Latin-1 input is converted to UTF-8.
    for (const auto& c : cases) EXPECT_EQ(clipboard_text(c.bytes, c.latin1), c.expected);

    // With CLIPBOARD_MAX_BYTES - 1 bytes before it, the two-byte character has its second byte
    // past the limit; the expected size of CLIPBOARD_MAX_BYTES - 1 shows the character is dropped
    // rather than split.
    std::string big(CLIPBOARD_MAX_BYTES - 1, 'x');
    big += "\xC3\xA9tail";  // the character across the limit goes whole
    const auto cut = clipboard_text(big, false);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), CLIPBOARD_MAX_BYTES - 1);
    // Each of the CLIPBOARD_MAX_BYTES Latin-1 bytes becomes two UTF-8 bytes, twice the limit, and
    // the result is cut back to exactly the limit.
    const auto latin = clipboard_text(std::string(CLIPBOARD_MAX_BYTES, '\xE9'), true);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->size(), CLIPBOARD_MAX_BYTES);
}

}  // namespace
}  // namespace fl
