#include "frescoline-base/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "frescoline-base/utf8.hpp"

namespace fl::unicode {

namespace {

utf8proc_category_t category(char32_t cp) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

bool is_cased(char32_t cp) {
    const auto c = category(cp);
    if (c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT)
        return true;
    const auto i = static_cast<utf8proc_int32_t>(cp);
    // Letters of other categories count as cased too when they have a mapping either way.
    return utf8proc_tolower(i) != i || utf8proc_toupper(i) != i;
}

// Marks, format characters, modifiers and the apostrophes and dots that may
// sit inside a word.
bool is_case_ignorable(char32_t cp) {
    switch (category(cp)) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_SK:
            return true;
        default:
            break;
    }
    // Besides the categories above, only these fixed code points are ignorable.
    static constexpr char32_t INSIDE_WORD[] = {0x27,   0x2E,   0x3A,   0xB7,   0x387,  0x5F4,
                                               0x2018, 0x2019, 0x2024, 0x2027, 0xFE13, 0xFE52,
                                               0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
    return std::find(std::begin(INSIDE_WORD), std::end(INSIDE_WORD), cp) != std::end(INSIDE_WORD);
}

// A capital sigma after a cased letter and not before one ends a word.
bool is_final_sigma(const std::vector<char32_t>& cps, size_t at) {
    size_t i = at;
    bool cased_before = false;
    // Ignorable characters are skipped backwards; the first other one decides, and none at all
    // means not final.
    while (i > 0) {
        --i;
        if (is_case_ignorable(cps[i])) continue;
        cased_before = is_cased(cps[i]);
        break;
    }
    if (!cased_before) return false;
    // Forward, the first non-ignorable character decides: a cased one means the sigma is mid-word,
    // and reaching the end means final. For "ΟΔΟΣ", the sigma at index 3 has a cased letter before
    // it and nothing after, so it is final.
    for (size_t j = at + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        return !is_cased(cps[j]);
    }
    return true;
}

}  // namespace

bool is_white_space(char32_t cp) {
    // White_Space = the separators Zs, Zl, Zp plus the controls TAB..CR and NEL.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    // Values above U+10FFFF are not code points and are refused before the table lookup.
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
        // keep marks the end of the last character kept, so for "a b  " it stops at 3, just after
        // "b"; an invalid byte also moves keep.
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

std::string to_lower_full(std::string_view text) {
    std::vector<char32_t> cps;
    // Decoding up front gives is_final_sigma random access to both neighbours.
    utf8::for_each(text, [&](char32_t cp) { cps.push_back(cp); });
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (cp == 0x130) {  // capital I with dot keeps its dot as a mark
            utf8::append(out, U'i');
            utf8::append(out, 0x307);
        } else if (cp == 0x3A3) {
            // 0x3C2 is the final small sigma, 0x3C3 the ordinary one.
            utf8::append(out, is_final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            utf8::append(
                out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
    }
    return out;
}

}  // namespace fl::unicode
