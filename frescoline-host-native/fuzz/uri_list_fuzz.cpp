// parse_uri_list on any bytes: never crashes, and every path it gives is an
// absolute path without a NUL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frescoline-host-native/uri_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    const auto paths = fl::parse_uri_list(text, "studio");
    if (paths.size() > lines) std::abort();
    for (const std::string& p : paths) {
        if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
