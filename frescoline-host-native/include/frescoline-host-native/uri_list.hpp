#pragma once
// The text/uri-list of a file drop, outside input from another program.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fl {

inline constexpr size_t URI_LIST_MAX_BYTES = size_t{1} << 20;

// The local file paths of a uri-list: only file:// URIs whose host is empty,
// "localhost" or own_host, percent-decoded; a URI with %00, a broken escape
// or a relative path is skipped. A list above URI_LIST_MAX_BYTES gives none.
std::vector<std::string> parse_uri_list(std::string_view text, std::string_view own_host);

}  // namespace fl
