#pragma once
// The input a test tool plays into the editor, one event a line, as a person
// gives it: brindlewax-snapshot plays it into the live editor, brindlewax-gui-host
// through the X server into the editor's window. Positions are logical editor
// pixels in both. EVENT_SCRIPT_VERBS is the one description of the verbs; both
// tools print it in their usage.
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
    "                              (negative: towards), DX clicks to the right; DY and DX\n"
    "                              are whole numbers from -100 to 100\n"
    "  key [MODS+]KEY [down|up]    a key is pressed and released; with \"down\" it stays\n"
    "                              down until a \"key KEY up\"\n"
    "  drop FILE...                files dropped where the pointer last was\n"
    "  wait MS                     time passes: at most 600000 ms a line and in all\n"
    "  X Y: logical editor pixels, the editor's pixels at zoom 1 whatever its zoom\n"
    "  BUTTON: 1, 2 or 3 or left, middle, right\n"
    "  MODS: shift, ctrl and alt joined by +, e.g. ctrl+shift\n"
    "  KEY: the character the key gives (shift+a is A) or one of enter, escape,\n"
    "    backspace, delete, tab, space, up, down, left, right, home, end, pageup,\n"
    "    pagedown\n"
    "  Words are split at spaces; a word in double quotes may hold spaces, with \\\"\n"
    "  for a quote and \\\\ for a backslash inside (drop \"My Presets/Warm Pad.preset\").\n"
    "  Blank lines and lines starting with # are skipped.\n";

// The verbs only brindlewax-gui-host plays, and what brindlewax-snapshot has
// instead where it has something.
struct GuiHostVerb {
    std::string_view verb;
    std::string_view snapshot_instead;  // empty: nothing
};
inline constexpr GuiHostVerb GUI_HOST_VERBS[] = {
    {"down", "press"},       {"up", "release"}, {"size", "--zoom"},
    {"scale", "--scale"},    {"hide", ""},      {"show", ""},
    {"close", ""},           {"open", ""},      {"notes", "--notes"},
    {"screenshot", "--out"},
};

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
std::optional<double> parse_finite(std::string_view text);
// A whole number from lo to hi, read as parse_finite reads it ("2.0" is 2), or none.
std::optional<int> parse_whole(std::string_view text, int lo, int hi);

// The steps, or the first line's fault as "line N: ...". Lines whose verb is
// one of tool_verbs become ScriptToolVerb steps.
fl::Result<std::vector<ScriptStep>> parse_event_script(
    std::string_view text, std::span<const std::string_view> tool_verbs = {});

// A file a drop line hands the editor, by the line that drops it.
struct ScriptDrop {
    uint64_t line = 0;
    std::string path;
};

// A file word of a script line, held to the command line's rule: one that is empty or only
// blanks names no file ("screenshot \" \" is not a file name").
fl::Result<void> check_script_path_word(std::string_view verb, std::string_view word);

// Every file the steps drop, in order.
std::vector<ScriptDrop> script_drops(std::span<const ScriptStep> steps);

// The gui host's own verbs, for the one tool that plays them.
std::vector<std::string_view> gui_host_verbs();

}  // namespace bw
