/*
 * Turns the text of an event script into a list of steps, each stamped with its line number.
 * parse_event_script drops a leading byte-order mark, splits the text at newlines, skips blank
 * lines and lines whose first non-blank character is '#', and splits each remaining line into
 * words with words_of. A line whose first word is one of the caller's tool verbs is kept as words;
 * any other goes to one LineParser, which dispatches on the first word through its VERBS table and
 * emits input events. The parser carries the pointer position and the total waited across lines,
 * so a drop lands where the last pointer verb left the pointer. The first bad line ends the parse
 * with an error prefixed by its line number.
 */
#include "event_script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "frescoline-base/utf8.hpp"
#include "shown_text.hpp"

namespace bw {

namespace {

namespace ie = fl::input_event;
namespace key = fl::editor_key;

using Words = std::vector<std::string>;

// Words split at blanks; a double-quoted stretch is part of its word, blanks and all, with \"
// and \\ inside standing for a quote and a backslash.
fl::Result<Words> words_of(std::string_view line) {
    Words words;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) break;
        std::string word;
        while (i < line.size() && !blank(line[i])) {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            // After an opening quote, a backslash escapes only a quote or another backslash; any
            // other backslash is kept. For example, a"b c"d is the single word ab cd.
            for (++i;; ++i) {
                // A quote left open fails the whole line.
                if (i == line.size()) return fl::error("a quote is not closed");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word += line[i];
            }
            // Skips the closing quote; the word goes on if no blank follows.
            ++i;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The script's words for the X buttons 1, 2 and 3, as the editor's buttons.
std::optional<fl::MouseButton> button(std::string_view text) {
    if (text == "left" || text == "1") return fl::MouseButton::left;
    if (text == "middle" || text == "2") return fl::MouseButton::middle;
    if (text == "right" || text == "3") return fl::MouseButton::right;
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

// Lists shown in error messages; they must name the same words that add_modifier and button
// accept.
constexpr std::string_view MODIFIER_WORDS = "shift, ctrl, alt";
constexpr std::string_view BUTTON_WORDS = "1, 2 or 3 or left, middle, right";

std::string not_a_modifier(std::string_view name) {
    return fmt::format("{} is not a modifier: {}", quoted(name), MODIFIER_WORDS);
}

std::string not_a_button(std::string_view word) {
    return fmt::format("{} is not a button: {}", quoted(word), BUTTON_WORDS);
}

// "shift", "ctrl+alt", ...
fl::Result<fl::Modifiers> modifiers(std::string_view text) {
    // Each piece between plus signs must be a modifier name, so an empty piece, as in ctrl+ or an
    // empty word, fails; repeats such as shift+shift are allowed. For ctrl+alt the first piece is
    // ctrl, and alt, the rest after the plus, is read once find returns npos.
    fl::Modifiers m;
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        const std::string_view name = text.substr(start, plus - start);
        if (!add_modifier(name, m)) return fl::error(not_a_modifier(name));
        if (plus == std::string_view::npos) return m;
        start = plus + 1;
    }
}

// Key names are tried first, so left is the arrow key; otherwise the text must be exactly one
// valid UTF-8 character, whose code point is the key, so ab and the empty word give nothing.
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

// "[MODS+]KEY": the key, with its modifiers added to M.
fl::Result<fl::EditorKey> modified_key(std::string_view word, fl::Modifiers& m) {
    // Worked: ctrl+shift+a adds ctrl, then shift, leaves a, and shift turns it into A; ctrl++ adds
    // ctrl and leaves the key +.
    std::string_view name = word;
    // A "+" is a modifier's end only when something follows it: "key +" is the plus key.
    for (size_t plus = name.find('+'); plus != std::string_view::npos && plus + 1 < name.size();
         plus = name.find('+')) {
        // A leading plus does not end a modifier: the rest, plus included, goes to key_code as the
        // key name.
        if (plus == 0) break;
        if (!add_modifier(name.substr(0, plus), m))
            return fl::error(not_a_modifier(name.substr(0, plus)));
        name.remove_prefix(plus + 1);
    }
    auto k = key_code(name);
    if (!k)
        return fl::error(fmt::format("{} is neither a key name nor one character", quoted(word)));
    // Shift gives a letter's capital on every keyboard.
    if (m.shift && *k >= 'a' && *k <= 'z') *k = *k - 'a' + 'A';
    return *k;
}

// Clicks of one wheel line: a whole number within MAX_WHEEL_CLICKS.
fl::Result<int> wheel_clicks(std::string_view word) {
    // The bound is symmetric, so a negative count turns the other way; fractions fail in
    // parse_whole.
    constexpr auto MOST = static_cast<int>(MAX_WHEEL_CLICKS);
    const auto v = parse_whole(word, -MOST, MOST);
    if (!v)
        return fl::error(fmt::format("{} is not a whole number of clicks from {} to {}",
                                     quoted(word), -MOST, MOST));
    return *v;
}

// Far beyond any editor window, near enough that every position stays a finite pixel.
constexpr double MAX_POSITION = 1e6;

// w[0] is the verb; parse_event_script only hands over lines with at least one word.
fl::Error takes(const Words& w, std::string_view form) {
    return fl::error(fmt::format("{} takes {}", quoted(w[0]), form));
}

// The error for a word after a position that is neither a button nor a modifier.
fl::Error neither_button_nor_modifier(std::string_view word, bool takes_button,
                                      const fl::Result<fl::Modifiers>& mods) {
    // Chooses the clearest message: a number where a button may stand is a bad button; a plain
    // word with no plus, where a button may stand, names both lists; otherwise the modifiers error
    // names the bad piece, e.g. ctrl+foo reports foo.
    const bool number = parse_finite(word).has_value();
    if (takes_button && number) return fl::error(not_a_button(word));
    if (takes_button && word.find('+') == std::string_view::npos)
        return fl::error(fmt::format("{} is neither a button ({}) nor a modifier ({})",
                                     quoted(word), BUTTON_WORDS, MODIFIER_WORDS));
    return fl::error(mods.error_message());
}

// Where one line's steps go, each stamped with the line.
struct Emit {
    // line stamps each step; out is the caller's vector, which must outlive the Emit.
    uint64_t line;
    std::vector<ScriptStep>& out;
    void operator()(decltype(ScriptStep::action) action) const {
        out.push_back({line, std::move(action)});
    }
};

// Reads lines one at a time, keeping where the pointer is for the drops.
class LineParser {
public:
    fl::Result<void> parse(const Words& w, uint64_t line, std::vector<ScriptStep>& out);
    // Running total of every wait so far; one parser serves one whole script, so the total limit
    // covers all of its lines.
    double waited_ms = 0;

private:
    using Verb = fl::Result<void> (LineParser::*)(const Words&, const Emit&);
    struct VerbEntry {
        std::string_view word;
        Verb read;
    };
    // Searched in order, and the first match handles the line; double is the word for
    // double_click.
    static const VerbEntry VERBS[];

    fl::Result<void> move(const Words& w, const Emit& emit);
    fl::Result<void> press(const Words& w, const Emit& emit) {
        return buttons(w, emit, 1, true, false);
    }
    fl::Result<void> release(const Words& w, const Emit& emit) {
        return buttons(w, emit, 1, false, true);
    }
    fl::Result<void> click(const Words& w, const Emit& emit) {
        return buttons(w, emit, 1, true, true);
    }
    // Two rounds: down, up, down, up, all at one position.
    fl::Result<void> double_click(const Words& w, const Emit& emit) {
        return buttons(w, emit, 2, true, true);
    }
    fl::Result<void> wheel(const Words& w, const Emit& emit);
    fl::Result<void> key(const Words& w, const Emit& emit);
    fl::Result<void> drop(const Words& w, const Emit& emit);
    fl::Result<void> wait(const Words& w, const Emit& emit);

    // TIMES rounds of a press (when DOWN) and a release (when UP).
    fl::Result<void> buttons(const Words& w, const Emit& emit, int times, bool down, bool up);
    fl::Result<fl::Position> position(const Words& w, std::string_view form) const;
    // The position, BUTTON (where the verb takes one) and MODS; the pointer moves there.
    fl::Result<fl::Position> pointed(const Words& w, bool takes_button,
                                     std::optional<fl::MouseButton>& b, fl::Modifiers& m);
    // BUTTON and MODS in any order after the position, each at most once.
    fl::Result<void> button_and_modifiers(const Words& w, size_t from, bool takes_button,
                                          std::optional<fl::MouseButton>& b,
                                          fl::Modifiers& m) const;

    // Starts value-initialized and is updated by move, the button verbs and wheel, but not by key,
    // drop or wait; a drop before any of those lands at this starting position.
    fl::Position pointer_{};
};

const LineParser::VerbEntry LineParser::VERBS[] = {
    {"move", &LineParser::move},
    {"press", &LineParser::press},
    {"release", &LineParser::release},
    {"click", &LineParser::click},
    {"double", &LineParser::double_click},
    {"wheel", &LineParser::wheel},
    {"key", &LineParser::key},
    {"drop", &LineParser::drop},
    {"wait", &LineParser::wait},
};

fl::Result<void> LineParser::parse(const Words& w, uint64_t line, std::vector<ScriptStep>& out) {
    for (const VerbEntry& verb : VERBS)
        if (w[0] == verb.word) return (this->*verb.read)(w, Emit{line, out});
    return fl::error(fmt::format("unknown event {}", quoted(w[0])));
}

// Needs the verb and two numbers; words past X and Y are left to the caller. Each number must be
// finite and within MAX_POSITION before it is narrowed to float.
fl::Result<fl::Position> LineParser::position(const Words& w, std::string_view form) const {
    if (w.size() < 3) return takes(w, form);
    double xy[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        const auto v = parse_finite(w[1 + i]);
        if (!v || std::fabs(*v) > MAX_POSITION)
            return fl::error(fmt::format("{} is not a position in pixels", quoted(w[1 + i])));
        xy[i] = *v;
    }
    return fl::Position{static_cast<float>(xy[0]), static_cast<float>(xy[1])};
}

fl::Result<void> LineParser::button_and_modifiers(const Words& w, size_t from, bool takes_button,
                                                  std::optional<fl::MouseButton>& b,
                                                  fl::Modifiers& m) const {
    bool have_mods = false;
    // Each word is tried as a button before a modifier, so 1, 2 and 3 are buttons. Modifiers come
    // in one word: shift alt fails where shift+alt succeeds.
    for (size_t i = from; i < w.size(); ++i) {
        const std::string_view word = w[i];
        if (const auto pressed = button(word)) {
            if (!takes_button) return fl::error(fmt::format("{} takes no button", quoted(w[0])));
            if (b) return fl::error(fmt::format("{} is a second button", quoted(word)));
            b = *pressed;
            continue;
        }
        auto mods = modifiers(word);
        if (!mods) return neither_button_nor_modifier(word, takes_button, mods);
        if (have_mods)
            return fl::error(
                fmt::format("{} is a second MODS word: join modifiers with +", quoted(word)));
        m = *mods;
        have_mods = true;
    }
    return {};
}

fl::Result<fl::Position> LineParser::pointed(const Words& w, bool takes_button,
                                             std::optional<fl::MouseButton>& b, fl::Modifiers& m) {
    const auto p = position(w, takes_button ? "X Y [BUTTON] [MODS]" : "X Y [MODS]");
    if (!p) return p;
    if (auto rest = button_and_modifiers(w, 3, takes_button, b, m); !rest)
        return fl::error(rest.error_message());
    // The pointer moves only after the position and every trailing word have been read.
    pointer_ = *p;
    return p;
}

fl::Result<void> LineParser::move(const Words& w, const Emit& emit) {
    std::optional<fl::MouseButton> none;
    fl::Modifiers m{};
    // No button is taken, so a button word after the position is an error.
    const auto p = pointed(w, false, none, m);
    if (!p) return fl::error(p.error_message());
    emit(ie::PointerMoved{m, *p});
    return {};
}

fl::Result<void> LineParser::buttons(const Words& w, const Emit& emit, int times, bool down,
                                     bool up) {
    std::optional<fl::MouseButton> named;
    fl::Modifiers m{};
    const auto p = pointed(w, true, named, m);
    if (!p) return fl::error(p.error_message());
    // Without a button word, the left button is used.
    const fl::MouseButton b = named.value_or(fl::MouseButton::left);
    for (int i = 0; i < times; ++i) {
        if (down) emit(ie::ButtonDown{m, *p, b});
        if (up) emit(ie::ButtonUp{m, *p, b});
    }
    return {};
}

// Worked: wheel 10 20 -3 shift reads DY -3; shift is no number, so it is MODS, and three Wheel
// events of -1 follow. wheel 10 20 1 2 reads DX 2. A fourth number that is not whole passes the
// parse_finite test and then fails as DX.
fl::Result<void> LineParser::wheel(const Words& w, const Emit& emit) {
    constexpr std::string_view FORM = "X Y DY [DX] [MODS]";
    const auto p = position(w, FORM);
    if (!p) return fl::error(p.error_message());
    if (w.size() < 4) return takes(w, FORM);
    const auto dy = wheel_clicks(w[3]);
    if (!dy) return fl::error(dy.error_message());
    size_t next = 4;
    int dx = 0;
    // A fourth number is DX; a word that is no number is MODS.
    if (w.size() > 4 && parse_finite(w[4])) {
        const auto x = wheel_clicks(w[4]);
        if (!x) return fl::error(x.error_message());
        dx = *x;
        next = 5;
    }
    fl::Modifiers m{};
    // At most one word may follow DY and DX, and it must be MODS.
    if (w.size() > next + 1) return takes(w, FORM);
    if (w.size() == next + 1) {
        const auto mods = modifiers(w[next]);
        if (!mods) return fl::error(mods.error_message());
        m = *mods;
    }
    pointer_ = *p;
    // One event a click, as the X server sends a wheel's turn.
    for (int i = 0; i < std::abs(*dy); ++i) emit(ie::Wheel{m, *p, 0, *dy > 0 ? 1.0f : -1.0f});
    // All vertical steps come before all horizontal ones; a zero count emits none.
    for (int i = 0; i < std::abs(dx); ++i) emit(ie::Wheel{m, *p, dx > 0 ? 1.0f : -1.0f, 0});
    return {};
}

fl::Result<void> LineParser::key(const Words& w, const Emit& emit) {
    // With no third word the key goes down and then up; down or up alone gives one event.
    if (w.size() != 2 && w.size() != 3) return takes(w, "[MODS+]KEY [down|up]");
    const bool down = w.size() == 2 || w[2] == "down";
    const bool up = w.size() == 2 || w[2] == "up";
    if (!down && !up) return fl::error(fmt::format("{} is neither down nor up", quoted(w[2])));
    fl::Modifiers m{};
    const auto k = modified_key(w[1], m);
    if (!k) return fl::error(k.error_message());
    if (down) emit(ie::Key{*k, m, true});
    if (up) emit(ie::Key{*k, m, false});
    return {};
}

// Every file word is checked before any event is emitted; the paths go through as written and are
// dropped at the pointer's last position.
fl::Result<void> LineParser::drop(const Words& w, const Emit& emit) {
    if (w.size() < 2) return takes(w, "FILE...");
    for (size_t i = 1; i < w.size(); ++i) {
        if (auto named = check_script_path_word(w[0], w[i]); !named) return named;
        // On a command line "-" is standard input; a drop hands the editor files only.
        if (w[i] == "-")
            return fl::error("drop \"-\" is standard input, which cannot be dropped: name a file");
    }
    emit(ie::FilesDropped{std::vector<std::string>(w.begin() + 1, w.end()), pointer_});
    return {};
}

fl::Result<void> LineParser::wait(const Words& w, const Emit& emit) {
    if (w.size() != 2) return takes(w, "MS");
    const auto ms = parse_finite(w[1]);
    // Negative, non-numeric or non-finite times fail.
    if (!ms || *ms < 0) return fl::error(fmt::format("{} is not a time in ms", quoted(w[1])));
    if (*ms > MAX_SCRIPT_WAIT_MS)
        return fl::error(fmt::format("wait {} ms is longer than the {} s one line may wait",
                                     shown(w[1]), MAX_SCRIPT_WAIT_MS / 1000));
    // Both one line and the running total are held to MAX_SCRIPT_WAIT_MS; the messages show the
    // limit in whole seconds by dividing it by 1000.
    waited_ms += *ms;
    if (waited_ms > MAX_SCRIPT_WAIT_MS)
        return fl::error(fmt::format("the waits add up to more than the {} s a script may wait",
                                     MAX_SCRIPT_WAIT_MS / 1000));
    emit(ScriptWait{*ms});
    return {};
}

}  // namespace

std::optional<double> parse_finite(std::string_view text) {
    double v = 0;
    // The whole text must be the number: from_chars takes no leading blanks or plus sign, and
    // trailing text fails; inf and nan parse but are refused as not finite.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> parse_whole(std::string_view text, int lo, int hi) {
    const auto v = parse_finite(text);
    // The range is checked on the double before the cast, so the cast stays in range; 3.0 and 1e2
    // pass as 3 and 100, while 2.5 fails.
    if (!v || *v < lo || *v > hi || *v != std::trunc(*v)) return std::nullopt;
    return static_cast<int>(*v);
}

fl::Result<void> check_script_path_word(std::string_view verb, std::string_view word) {
    // Refuses only a word that is empty or made only of spaces and tabs.
    if (word.find_first_not_of(" \t") != std::string_view::npos) return {};
    return fl::error(fmt::format("{} {} is not a file name", verb, quoted(word)));
}

// One entry per dropped path, in script order, with the line of its drop step; other steps are
// skipped.
std::vector<ScriptDrop> script_drops(std::span<const ScriptStep> steps) {
    std::vector<ScriptDrop> drops;
    for (const ScriptStep& step : steps) {
        const auto* payload = std::get_if<fl::InputPayload>(&step.action);
        const auto* dropped = payload ? std::get_if<ie::FilesDropped>(payload) : nullptr;
        if (!dropped) continue;
        for (const std::string& path : dropped->paths) drops.push_back({step.line, path});
    }
    return drops;
}

fl::Result<std::vector<ScriptStep>> parse_event_script(
    std::string_view text, std::span<const std::string_view> tool_verbs) {
    std::vector<ScriptStep> steps;
    LineParser parser;
    uint64_t line_no = 0;
    // Editors on some systems start a text file with a byte-order mark; it is no word.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        ++line_no;
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // The last line needs no newline; a trailing newline ends the loop without an extra empty
        // line.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        const size_t first = line.find_first_not_of(" \t\r");
        // A '#' counts only as the first non-blank character; later on a line it is part of a
        // word.
        if (first == std::string_view::npos || line[first] == '#') continue;
        const auto words = words_of(line);
        if (!words) return fl::error(fmt::format("line {}: {}", line_no, words.error_message()));
        // Tool verbs are tested before the built-in verbs, so a tool verb with a built-in's name
        // takes its lines; those words are stored unparsed.
        if (std::find(tool_verbs.begin(), tool_verbs.end(), (*words)[0]) != tool_verbs.end()) {
            steps.push_back({line_no, ScriptToolVerb{*words}});
            continue;
        }
        if (auto parsed = parser.parse(*words, line_no, steps); !parsed)
            return fl::error(fmt::format("line {}: {}", line_no, parsed.error_message()));
    }
    return steps;
}

// The verb words of GUI_HOST_VERBS, in table order, in the form parse_event_script takes as
// tool_verbs.
std::vector<std::string_view> gui_host_verbs() {
    std::vector<std::string_view> verbs;
    for (const GuiHostVerb& v : GUI_HOST_VERBS) verbs.push_back(v.verb);
    return verbs;
}

}  // namespace bw
