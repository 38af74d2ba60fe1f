#pragma once
#include <string>
#include <string_view>

namespace fl::unicode {

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full-text simple lower case mapping; invalid UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view text);
// Lower case by the full mapping, one character to possibly several, with the
// final form of capital sigma at a word's end; invalid UTF-8 becomes U+FFFD.
std::string to_lower_full(std::string_view text);

}  // namespace fl::unicode
