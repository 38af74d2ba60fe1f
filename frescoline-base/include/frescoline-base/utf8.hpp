#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
    char32_t code_point;  // REPLACEMENT for an invalid sequence
    size_t length;        // bytes consumed, at least 1 when text is not empty
    bool valid;
};

// Decodes one code point at `pos`. Rejects overlong forms, surrogates, values
// above U+10FFFF and truncated sequences; an invalid byte consumes exactly the
// maximal invalid prefix (at least one byte), as the WHATWG decoder does.
Decoded decode_at(std::string_view text, size_t pos);

bool is_valid(std::string_view text);

// Replaces every invalid sequence with U+FFFD.
std::string decode_lossy(std::string_view bytes);

// The longest prefix of at most max_bytes that does not split a character.
std::string_view cut_at_boundary(std::string_view text, size_t max_bytes);

void append(std::string& out, char32_t cp);

// Calls f(code_point) for every code point of text, invalid ones as U+FFFD.
template <typename F>
void for_each(std::string_view text, F&& f) {
    size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode_at(text, pos);
        f(d.code_point);
        pos += d.length;
    }
}

size_t count_code_points(std::string_view text);

}  // namespace fl::utf8
