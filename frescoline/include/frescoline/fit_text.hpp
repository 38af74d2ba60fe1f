#pragma once
// Fitting one-line texts and messages into the boxes that show them: a message
// wraps at spaces onto the lines it is given, and what still does not fit is
// shortened inside its quoted name (a path in its middle, keeping the file
// name) with "…", so the sentence keeps its start and its end.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-text/text_engine.hpp"

namespace fl {

// Width of a text in logical pixels.
using MeasureText = std::function<float(std::string_view)>;

// The 11 px text of the widgets, measured at the device scale.
MeasureText widget_text_measure(const TextEngine& engine, float scale);

// The text whole when it fits the width, else its start and "…".
std::string fit_line(std::string_view text, float width, const MeasureText& measure);

// The text on the fewest of the given line layouts it fits (each a list of
// line widths, top first); on the last one shortened when it fits none. The
// answer holds one text per line used and which layout was taken.
struct FittedMessage {
    std::vector<std::string> lines;
    size_t layout = 0;
};
FittedMessage fit_message(std::string_view text, std::span<const std::vector<float>> layouts,
                          const MeasureText& measure);

// The quoted name's kept start and "…", or for a path its start, "…" and its
// end with the whole file name when there is room for it; `keep` counts the
// characters kept.
std::string shorten_name(std::string_view name, size_t keep);

}  // namespace fl
