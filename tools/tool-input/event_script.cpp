#include "event_script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "frescoline-base/utf8.hpp"

namespace bw {

namespace {

namespace ie = fl::input_event;
namespace key = fl::editor_key;

using Words = std::vector<std::string_view>;

Words words_of(std::string_view line) {
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The X numbering of buttons, as the editor's kinds: 0 left, 1 right, 2 middle.
std::optional<fl::MouseButton> button(std::string_view text) {
    if (text == "left" || text == "1") return fl::MouseButton{fl::MouseButtonKind::left, 0};
    if (text == "middle" || text == "2") return fl::MouseButton{fl::MouseButtonKind::middle, 0};
    if (text == "right" || text == "3") return fl::MouseButton{fl::MouseButtonKind::right, 0};
    return std::nullopt;
}

// Adds one modifier name; false when the text names none. Control sets both the control and
// the command flag, as the window shell does.
bool add_modifier(std::string_view name, fl::Modifiers& m) {
    if (name == "shift") {
        m.shift = 1;
    } else if (name == "ctrl" || name == "control") {
        m.ctrl = 1;
        m.command = 1;
    } else if (name == "alt") {
        m.alt = 1;
    } else {
        return false;
    }
    return true;
}

// "shift", "ctrl+alt", ...
std::optional<fl::Modifiers> modifiers(std::string_view text) {
    fl::Modifiers m;
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        if (!add_modifier(text.substr(start, plus - start), m)) return std::nullopt;
        if (plus == std::string_view::npos) return m;
        start = plus + 1;
    }
}

std::optional<fl::EditorKey> key_code(std::string_view text) {
    static const std::pair<std::string_view, fl::EditorKey> NAMES[] = {
        {"enter", key::ENTER},
        {"escape", key::ESCAPE},
        {"backspace", key::BACKSPACE},
        {"delete", key::DELETE},
        {"tab", key::TAB},
        {"up", key::ARROW_UP},
        {"down", key::ARROW_DOWN},
        {"left", key::ARROW_LEFT},
        {"right", key::ARROW_RIGHT},
        {"home", key::HOME},
        {"end", key::END},
        {"pageup", key::PAGE_UP},
        {"pagedown", key::PAGE_DOWN},
        {"space", ' '},
    };
    for (const auto& [name, code] : NAMES)
        if (text == name) return code;
    const fl::utf8::Decoded d = fl::utf8::decode_at(text, 0);
    if (!text.empty() && d.valid && d.length == text.size()) return fl::EditorKey(d.code_point);
    return std::nullopt;
}

// Reads lines one at a time, keeping where the pointer is for the drops.
class LineParser {
public:
    fl::Result<void> parse(const Words& w, uint64_t line, std::vector<ScriptStep>& out);
    double waited_ms = 0;

private:
    std::optional<fl::Position> position(const Words& w) const;
    // BUTTON and MODS in any order after the position, each at most once.
    bool button_and_modifiers(const Words& w, size_t from, fl::MouseButton& b,
                              fl::Modifiers& m) const;

    fl::Position pointer_{};
};

std::optional<fl::Position> LineParser::position(const Words& w) const {
    if (w.size() < 3) return std::nullopt;
    const auto x = parse_finite(w[1]), y = parse_finite(w[2]);
    if (!x || !y) return std::nullopt;
    return fl::Position{*x, *y};
}

bool LineParser::button_and_modifiers(const Words& w, size_t from, fl::MouseButton& b,
                                      fl::Modifiers& m) const {
    bool have_button = false, have_mods = false;
    for (size_t i = from; i < w.size(); ++i) {
        if (const auto pressed = button(w[i]); pressed && !have_button) {
            b = *pressed;
            have_button = true;
        } else if (const auto mods = modifiers(w[i]); mods && !have_mods) {
            m = *mods;
            have_mods = true;
        } else {
            return false;
        }
    }
    return true;
}

fl::Result<void> LineParser::parse(const Words& w, uint64_t line, std::vector<ScriptStep>& out) {
    const std::string_view verb = w[0];
    const auto emit = [&](fl::InputPayload p) { out.push_back({line, std::move(p)}); };
    const auto wrong = [&] { return fl::error(fmt::format("\"{}\" needs other arguments", verb)); };

    if (verb == "move" || verb == "press" || verb == "release" || verb == "click" ||
        verb == "double") {
        const auto p = position(w);
        // A move takes no button.
        fl::MouseButton b{verb == "move" ? fl::MouseButtonKind::none : fl::MouseButtonKind::left,
                          0};
        fl::Modifiers m{};
        if (!p || !button_and_modifiers(w, 3, b, m) ||
            (verb == "move" && b.kind != fl::MouseButtonKind::none))
            return wrong();
        pointer_ = *p;
        if (verb == "move") {
            emit(ie::PointerMoved{m, *p});
            return {};
        }
        const int clicks = verb == "double" ? 2 : 1;
        for (int i = 0; i < clicks; ++i) {
            if (verb != "release") emit(ie::ButtonDown{m, *p, b});
            if (verb != "press") emit(ie::ButtonUp{m, *p, b});
        }
        return {};
    }
    if (verb == "wheel") {
        const auto p = position(w);
        const auto dy = w.size() > 3 ? parse_finite(w[3]) : std::nullopt;
        size_t next = 4;
        float dx = 0;
        if (w.size() > 4) {
            if (const auto x = parse_finite(w[4])) dx = *x, next = 5;
        }
        fl::Modifiers m{};
        if (w.size() > next + 1) return wrong();
        if (w.size() == next + 1) {
            const auto mods = modifiers(w[next]);
            if (!mods) return wrong();
            m = *mods;
        }
        const auto whole = [](float v) {
            return std::fabs(v) <= MAX_WHEEL_CLICKS && v == std::trunc(v);
        };
        if (!p || !dy || !whole(*dy) || !whole(dx)) return wrong();
        pointer_ = *p;
        // One event a click, as the X server sends a wheel's turn.
        for (int i = 0; i < static_cast<int>(std::fabs(*dy)); ++i)
            emit(ie::Wheel{m, *p, 0, *dy > 0 ? 1.0f : -1.0f});
        for (int i = 0; i < static_cast<int>(std::fabs(dx)); ++i)
            emit(ie::Wheel{m, *p, dx > 0 ? 1.0f : -1.0f, 0});
        return {};
    }
    if (verb == "key") {
        if (w.size() != 2 && !(w.size() == 3 && w[2] == "up")) return wrong();
        std::string_view name = w[1];
        fl::Modifiers m{};
        // A "+" is a modifier's end only when something follows it: "key +" is the plus key.
        for (size_t plus = name.find('+'); plus != std::string_view::npos && plus + 1 < name.size();
             plus = name.find('+')) {
            if (!add_modifier(name.substr(0, plus), m)) break;
            name.remove_prefix(plus + 1);
        }
        auto k = key_code(name);
        // Shift gives a letter's capital on every keyboard.
        if (k && m.shift && *k >= 'a' && *k <= 'z') *k = *k - 'a' + 'A';
        if (!k)
            return fl::error(fmt::format("\"{}\" is neither a key name nor one character", w[1]));
        emit(ie::Key{*k, m, w.size() == 2});
        return {};
    }
    if (verb == "drop") {
        if (w.size() < 2) return wrong();
        std::vector<std::string> paths(w.begin() + 1, w.end());
        emit(ie::FilesDropped{std::move(paths), pointer_});
        return {};
    }
    if (verb == "wait") {
        const auto ms = w.size() == 2 ? parse_finite(w[1]) : std::nullopt;
        if (!ms || *ms < 0) return wrong();
        if (*ms > MAX_SCRIPT_WAIT_MS)
            return fl::error(fmt::format("wait {} ms is longer than the {} s one line may wait",
                                         w[1], MAX_SCRIPT_WAIT_MS / 1000));
        waited_ms += *ms;
        if (waited_ms > MAX_SCRIPT_WAIT_MS)
            return fl::error(fmt::format("the waits add up to more than the {} s a script may wait",
                                         MAX_SCRIPT_WAIT_MS / 1000));
        out.push_back({line, ScriptWait{*ms}});
        return {};
    }
    return fl::error(fmt::format("unknown event \"{}\"", verb));
}

}  // namespace

std::optional<float> parse_finite(std::string_view text) {
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

fl::Result<std::vector<ScriptStep>> parse_event_script(
    std::string_view text, std::span<const std::string_view> tool_verbs) {
    std::vector<ScriptStep> steps;
    LineParser parser;
    uint64_t line_no = 0;
    while (!text.empty()) {
        ++line_no;
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        const Words words = words_of(line);
        if (words.empty() || words[0].front() == '#') continue;
        if (std::find(tool_verbs.begin(), tool_verbs.end(), words[0]) != tool_verbs.end()) {
            steps.push_back({line_no, ScriptToolVerb{{words.begin(), words.end()}}});
            continue;
        }
        if (auto parsed = parser.parse(words, line_no, steps); !parsed)
            return fl::error(fmt::format("line {}: {}", line_no, parsed.error_message()));
    }
    return steps;
}

}  // namespace bw
