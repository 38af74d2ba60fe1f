/*
 * Reads and writes UTF-8 under the standard's rules: no overlong forms, no surrogates and nothing
 * above U+10FFFF. decode_at decodes one code point at a byte offset and reports how many bytes it
 * used. is_valid and decode_lossy both advance by those lengths, so they split bad input the same
 * way.
 */
#include "frescoline-base/utf8.hpp"

namespace fl::utf8 {

Decoded decode_at(std::string_view text, size_t pos) {
    // Past the end the length is 0; the loops below stop before reaching this point.
    if (pos >= text.size()) return {REPLACEMENT, 0, false};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const size_t avail = text.size() - pos;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};

    size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Narrowing the second byte's range rejects overlong three-byte forms (values below 0x800)
        // and, after 0xED, the surrogates.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // A second byte of at least 0x90 rejects four-byte forms below 0x10000; at most 0x8F after
        // 0xF4 caps the value at 0x10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {REPLACEMENT, 1, false};
    }
    for (size_t i = 1; i <= need; ++i) {
        // Length i covers the lead byte and the continuation bytes accepted so far, so the caller
        // resumes at the short or bad byte. For E2 82 followed by 'x', the length is 2 and 'x' is
        // then decoded on its own.
        if (i >= avail) return {REPLACEMENT, i, false};
        const unsigned char b = p[i];
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return {REPLACEMENT, i, false};
        // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

bool is_valid(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode_at(text, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    // Anything that cannot be encoded becomes REPLACEMENT, so the output is always well formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    // Valid input is copied byte for byte; the output grows past this reserve only where a
    // replacement stands in for a shorter invalid step.
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        Decoded d = decode_at(bytes, pos);
        if (d.valid)
            out.append(bytes.substr(pos, d.length));
        else
            append(out, REPLACEMENT);
        pos += d.length;
    }
    return out;
}

std::string_view cut_at_boundary(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t end = max_bytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

size_t count_code_points(std::string_view text) {
    size_t n = 0;
    for_each(text, [&](char32_t) { ++n; });
    return n;
}

}  // namespace fl::utf8
