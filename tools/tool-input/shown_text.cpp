#include "shown_text.hpp"

#include <fmt/format.h>

#include "frescoline-base/utf8.hpp"

namespace bw {

namespace {

// Characters a terminal takes as commands or draws as nothing: C0 and C1 controls, DEL, the
// zero-width and direction marks, the line and paragraph separators and the byte-order mark.
bool invisible(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// NUL is \x00 as every byte without a name is: "\0" before a digit would read as an octal escape.
std::string escaped_byte(char c) {
    switch (c) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        default:
            return fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    }
}

// Calls f(bytes, escaped) for each character as shown: one valid character, or one byte
// that is escaped.
template <typename F>
void for_each_piece(std::string_view text, F&& f) {
    for (size_t pos = 0; pos < text.size();) {
        const fl::utf8::Decoded d = fl::utf8::decode_at(text, pos);
        const std::string_view bytes = text.substr(pos, d.length);
        if (d.valid && !invisible(d.code_point)) {
            f(bytes, false);
        } else {
            for (size_t i = 0; i < bytes.size(); ++i) f(bytes.substr(i, 1), true);
        }
        pos += d.length;
    }
}

}  // namespace

std::string shown(std::string_view text, size_t most) {
    size_t count = 0;
    for_each_piece(text, [&](std::string_view, bool) { ++count; });
    const bool cut = count > most && most >= 3;
    const size_t head = cut ? (most - 1) / 2 : count;
    const size_t tail_from = cut ? count - (most - 1 - head) : count;
    std::string out;
    size_t i = 0;
    for_each_piece(text, [&](std::string_view piece, bool escape) {
        if (i == head && cut) out += "\xE2\x80\xA6";
        if (i < head || i >= tail_from) out += escape ? escaped_byte(piece[0]) : std::string(piece);
        ++i;
    });
    return out;
}

std::string quoted(std::string_view text, size_t most) {
    return "\"" + shown(text, most) + "\"";
}

std::string shown_word(std::string_view text) {
    const bool blank_edge = text.empty() || text.front() == ' ' || text.back() == ' ';
    return blank_edge ? quoted(text) : shown(text);
}

std::string quoted_path(std::string_view path) {
    return quoted(path, SHOWN_PATH_MOST);
}

std::string input_name(std::string_view path) {
    return path == "-" ? std::string("standard input") : quoted_path(path);
}

std::string output_name(std::string_view path) {
    return path == "-" ? std::string("standard output") : quoted_path(path);
}

std::string reported_name(std::string_view path) {
    return path == "-" ? std::string("standard output") : shown(path, SHOWN_PATH_MOST);
}

std::string shown_seconds(double seconds) {
    std::string text = fmt::format("{:.3f}", seconds);
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    return text == "-0" ? "0" : text;
}

}  // namespace bw
