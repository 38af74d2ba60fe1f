#pragma once
#include <string>

namespace fl {

// Shortest text that reads back to the same float ("0.1", "1", "-0", "1e+20").
std::string shortest_float_text(float v);
std::string shortest_double_text(double v);

// Fixed notation with exactly `decimals` digits after the point, correctly
// rounded from the value; no point when decimals is 0.
std::string fixed_text(double v, int decimals);

}  // namespace fl
