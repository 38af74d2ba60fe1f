/*
 * Parses a line-based text script into input events and waits. parse_event_script splits the text
 * into lines and words_of splits each on spaces, tabs and carriage returns. Blank lines and lines
 * whose first word starts with '#' are skipped, and parse_line maps the verb and argument count to
 * one ScriptStep. The first bad line ends parsing, its message prefixed with its line number.
 * parse_finite reads every number, rejecting trailing text and values that are not finite.
 */
#include "event_script.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "frescoline-base/utf8.hpp"

namespace bw {

namespace {

namespace ie = fl::input_event;
namespace key = fl::editor_key;

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Only nonempty runs are kept, so leading, trailing or repeated separators give no empty
        // words, and a CRLF line's '\r' is dropped.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<uint8_t> button(std::string_view text) {
    // Each button is taken by name or by its digit, 0 to 2.
    if (text == "left" || text == "0") return 0;
    if (text == "right" || text == "1") return 1;
    if (text == "middle" || text == "2") return 2;
    return std::nullopt;
}

std::optional<fl::EditorKey> key_code(std::string_view text) {
    static const std::pair<std::string_view, fl::EditorKey> NAMES[] = {
        {"enter", key::ENTER},        {"escape", key::ESCAPE},   {"backspace", key::BACKSPACE},
        {"delete", key::DELETE},      {"tab", key::TAB},         {"up", key::ARROW_UP},
        {"down", key::ARROW_DOWN},    {"left", key::ARROW_LEFT}, {"right", key::ARROW_RIGHT},
        {"home", key::HOME},          {"end", key::END},         {"pageup", key::PAGE_UP},
        {"pagedown", key::PAGE_DOWN},
    };
    // Names are tried first, so "left" is the arrow key, not a letter. Any other text must be
    // exactly one valid UTF-8 code point: "a" gives its code point, "ab" is rejected.
    for (const auto& [name, code] : NAMES)
        if (text == name) return code;
    const fl::utf8::Decoded d = fl::utf8::decode_at(text, 0);
    if (!text.empty() && d.valid && d.length == text.size()) return fl::EditorKey(d.code_point);
    return std::nullopt;
}

fl::Result<ScriptStep> parse_line(const std::vector<std::string_view>& w) {
    const std::string_view verb = w[0];
    // Words 1 and 2 are x and y; either failing to parse gives no position.
    const auto position = [&]() -> std::optional<fl::Position> {
        if (w.size() < 3) return std::nullopt;
        const auto x = parse_finite(w[1]), y = parse_finite(w[2]);
        if (!x || !y) return std::nullopt;
        return fl::Position{*x, *y};
    };
    if (verb == "move" && w.size() == 3) {
        if (const auto p = position()) return ScriptStep{ie::PointerMoved{{}, *p}};
    } else if ((verb == "press" || verb == "release") && (w.size() == 3 || w.size() == 4)) {
        const auto p = position();
        // Without a fourth word the button is 0, the left one.
        const auto b = w.size() == 4 ? button(w[3]) : std::optional<uint8_t>(0);
        if (p && b) {
            const fl::MouseButton mb{*b, 0};
            if (verb == "press") return ScriptStep{ie::ButtonDown{{}, *p, mb}};
            return ScriptStep{ie::ButtonUp{{}, *p, mb}};
        }
    } else if (verb == "wheel" && w.size() == 4) {
        const auto p = position();
        // The wheel moves only vertically, by dy; the horizontal amount is 0.
        if (const auto dy = parse_finite(w[3]); p && dy)
            return ScriptStep{ie::Wheel{{}, *p, 0, *dy}};
    } else if (verb == "key" && (w.size() == 2 || (w.size() == 3 && w[2] == "up"))) {
        // A bare key is a press; a third word "up" makes it a release.
        if (const auto k = key_code(w[1])) return ScriptStep{ie::Key{*k, {}, w.size() == 2}};
        return fl::error(fmt::format("\"{}\" is neither a key name nor one character", w[1]));
    } else if (verb == "wait" && w.size() == 2) {
        // Negative waits are rejected; zero is accepted.
        if (const auto ms = parse_finite(w[1]); ms && *ms >= 0) return ScriptStep{ScriptWait{*ms}};
    } else if (verb != "move" && verb != "press" && verb != "release" && verb != "wheel" &&
               verb != "key" && verb != "wait") {
        // Only an unknown verb reaches this branch; a known verb with wrong arguments falls
        // through to the next message.
        return fl::error(fmt::format("unknown event \"{}\"", verb));
    }
    // A known verb reaches here with the wrong word count or with arguments that do not parse.
    return fl::error(fmt::format("\"{}\" needs other arguments", verb));
}

}  // namespace

std::optional<float> parse_finite(std::string_view text) {
    float v = 0;
    // std::from_chars ignores the locale; the word must be consumed whole, so "1.5x" fails, and
    // "inf" or "nan" parse but are then rejected as not finite.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

fl::Result<std::vector<ScriptStep>> parse_event_script(std::string_view text) {
    std::vector<ScriptStep> steps;
    size_t line_no = 0;
    while (!text.empty()) {
        ++line_no;
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // A last line without a newline is still read; a final newline leaves the text empty and
        // ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        const auto words = words_of(line);
        // words[0] is never empty, because words_of keeps only nonempty words.
        if (words.empty() || words[0].front() == '#') continue;
        auto step = parse_line(words);
        // Line numbers start at 1 and count blank and comment lines too.
        if (!step) return fl::error(fmt::format("line {}: {}", line_no, step.error_message()));
        steps.push_back(std::move(*step));
    }
    return steps;
}

}  // namespace bw
