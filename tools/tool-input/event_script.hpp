#pragma once
// The input a test tool plays into the editor, one event a line, as a person
// gives it: brindlewax-snapshot plays it into the live editor, brindlewax-gui-host
// through the X server into the editor's window. EVENT_SCRIPT_VERBS is the one
// description of the verbs; both tools print it in their usage.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline/editor/input_event.hpp"

namespace bw {

inline constexpr const char* EVENT_SCRIPT_VERBS =
    "  move X Y [MODS]             the pointer goes to X Y\n"
    "  press X Y [BUTTON] [MODS]   a button goes down at X Y (default: the left one)\n"
    "  release X Y [BUTTON] [MODS] and comes up\n"
    "  click X Y [BUTTON] [MODS]   press and release\n"
    "  double X Y [BUTTON] [MODS]  two clicks in a row: a double click\n"
    "  wheel X Y DY [DX] [MODS]    the wheel turns DY clicks away from the person\n"
    "                              (negative: towards), DX clicks to the right\n"
    "  key [MODS+]KEY [up]         a key goes down, or comes up with \"up\"\n"
    "  drop FILE...                files dropped where the pointer last was\n"
    "  wait MS                     time passes: at most 600000 ms a line and in all\n"
    "  BUTTON: 1 (left), 2 (middle), 3 (right) or left, middle, right\n"
    "  MODS: shift, ctrl and alt joined by +, e.g. ctrl+shift\n"
    "  KEY: the character the key gives (shift+a is A; no spaces) or one of enter,\n"
    "    escape, backspace, delete, tab, space, up, down, left, right, home, end,\n"
    "    pageup, pagedown\n"
    "  Words are split at spaces; blank lines and lines starting with # are skipped.\n";

// Most clicks one wheel line may turn, each way.
inline constexpr float MAX_WHEEL_CLICKS = 100;

// Longest time one wait line, and all of a script's waits together, may take.
inline constexpr double MAX_SCRIPT_WAIT_MS = 600000.0;

struct ScriptWait {
    double ms = 0;
};

// A verb of one tool's own, passed on word by word (the verb first).
struct ScriptToolVerb {
    std::vector<std::string> words;
};

struct ScriptStep {
    uint64_t line = 0;
    std::variant<fl::InputPayload, ScriptWait, ScriptToolVerb> action;
};

// A finite number written whole, or none.
std::optional<float> parse_finite(std::string_view text);

// The steps, or the first line's fault as "line N: ...". Lines whose verb is
// one of tool_verbs become ScriptToolVerb steps.
fl::Result<std::vector<ScriptStep>> parse_event_script(
    std::string_view text, std::span<const std::string_view> tool_verbs = {});

}  // namespace bw
