#pragma once
// The input sequence a snapshot plays before it draws, one event a line:
//   move X Y | press X Y [BUTTON] | release X Y [BUTTON] | wheel X Y DY
//   key NAME|CHAR [up] | wait MS
// Positions are logical editor pixels; BUTTON is left, right, middle or 0..2;
// NAME is enter, escape, backspace, delete, tab, up, down, left, right, home,
// end, pageup or pagedown. Blank lines and lines starting with # are skipped.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline/editor/input_event.hpp"

namespace bw {

struct ScriptWait {
    double ms = 0;
};

// An input event, or time passing.
using ScriptStep = std::variant<fl::InputPayload, ScriptWait>;

// A finite number written whole, or none.
std::optional<float> parse_finite(std::string_view text);

// The steps, or the first line's fault as "line N: ...".
fl::Result<std::vector<ScriptStep>> parse_event_script(std::string_view text);

}  // namespace bw
