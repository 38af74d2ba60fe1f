#include "frescoline-base/unicode.hpp"

#include <utf8proc.h>

#include "frescoline-base/utf8.hpp"

namespace fl::unicode {

bool is_white_space(char32_t cp) {
    // White_Space = the separators Zs, Zl, Zp plus the controls TAB..CR and NEL.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    if (cp > 0x10FFFF) return false;
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
           cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view trim_start(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        utf8::Decoded d = utf8::decode_at(text, pos);
        if (!d.valid || !is_white_space(d.code_point)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    // Walk forward so that only whole, valid characters are judged.
    size_t pos = 0, keep = 0;
    while (pos < text.size()) {
        utf8::Decoded d = utf8::decode_at(text, pos);
        pos += d.length;
        if (!d.valid || !is_white_space(d.code_point)) keep = pos;
    }
    return text.substr(0, keep);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    utf8::for_each(text, [&](char32_t cp) {
        utf8::append(out,
                     static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    });
    return out;
}

}  // namespace fl::unicode
