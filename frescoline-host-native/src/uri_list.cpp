#include "frescoline-host-native/uri_list.hpp"

#include <optional>

namespace fl {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // A "%" needs two characters after it. "%4" at the end rejects the whole path, and
        // "/a%20b" decodes to "/a b".
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hex_value(s[i + 1]);
        const int lo = hex_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        // "%00" would put a NUL in the path, so the whole path is rejected.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

// Case folding covers ASCII letters only.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> file_path(std::string_view uri, std::string_view own_host) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !iequals(uri.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    uri.remove_prefix(scheme.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost") &&
        (own_host.empty() || !iequals(host, own_host))) {
        return std::nullopt;
    }
    const std::string_view path = uri.substr(slash);
    // A NUL, raw or escaped, would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    return percent_decode(path);
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text, std::string_view own_host) {
    std::vector<std::string> paths;
    // An oversized list is ignored whole, not truncated.
    if (text.size() > URI_LIST_MAX_BYTES) return paths;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = file_path(line, own_host)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace fl
