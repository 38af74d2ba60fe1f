/*
 * Table-driven checks that parse_uri_list keeps only file URIs for this machine as decoded
 * absolute paths. It skips comment and blank lines and accepts CRLF, LF or no final newline. It
 * refuses named foreign hosts, broken escapes, escapes or raw bytes that yield a NUL, and any
 * input over URI_LIST_MAX_BYTES.
 */
#include "frescoline-host-native/uri_list.hpp"

#include <gtest/gtest.h>

namespace fl {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, KeepsOnlyLocalFilePaths) {
    // text is a string_view so one row can carry a raw NUL through an explicit length: 11 + 1 + 3
    // + 2 + 10 = 27 bytes.
    const struct {
        std::string_view text;
        Paths expected;
    } cases[] = {
        {"file:///tmp/a.preset\r\nfile:///tmp/b.preset\r\n", {"/tmp/a.preset", "/tmp/b.preset"}},
        {"file:///no/newline", {"/no/newline"}},
        {"file:///lf/only\nfile:///x\n", {"/lf/only", "/x"}},
        {"# comment\r\n\r\nfile:///after/comment\r\n", {"/after/comment"}},
        {"file://localhost/l\r\nfile://LOCALHOST/L\r\nFILE:///upper\r\n", {"/l", "/L", "/upper"}},
        {"file://studio/own\r\nfile://elsewhere/theirs\r\n", {"/own"}},
        {"http://example.com/x\r\nfile:relative\r\nfile://\r\nfile://host\r\n", {}},
        {"file:///a%20b/%C3%A9t%c3%a9.preset", {"/a b/\xC3\xA9t\xC3\xA9.preset"}},
        {"file:///percent%25sign", {"/percent%sign"}},
        // A NUL would cut the path short; broken escapes are refused.
        {"file:///x%00y\r\nfile:///ok\r\n", {"/ok"}},
        {std::string_view("file:///raw\0nul\r\nfile:///ok", 27), {"/ok"}},
        {"file:///bad%2\r\nfile:///bad%zz\r\nfile:///bad%\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_uri_list(c.text, "studio"), c.expected) << c.text;
}

TEST(UriList, RefusesAListAboveOneMebibyte) {
    std::string text = "file:///first\r\n";
    // The padding extends the line after the first entry into one long comment line, so the list
    // is exactly URI_LIST_MAX_BYTES and still parses.
    text.resize(URI_LIST_MAX_BYTES, '#');
    EXPECT_EQ(parse_uri_list(text, ""), Paths{"/first"});
    text.push_back('#');
    EXPECT_EQ(parse_uri_list(text, ""), Paths{});
}

TEST(UriList, AnEmptyOwnHostMatchesNoNamedHost) {
    EXPECT_EQ(parse_uri_list("file://studio/x\r\nfile:///y", ""), Paths{"/y"});
}

}  // namespace
}  // namespace fl
