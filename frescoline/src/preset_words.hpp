/*
 * Declares the fixed-size word tables that random preset names are drawn from.
 */
#pragma once
#include <array>
#include <string_view>

namespace fl::detail {

extern const std::array<std::string_view, 824> ADJECTIVES;
extern const std::array<std::string_view, 193> NOUNS;

}  // namespace fl::detail
