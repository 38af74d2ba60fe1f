/*
 * Shared parameter table for the preset tests, with two continuous, two stepped and one toggle
 * parameter. Ids 0, 12, 15, 16 and 33 sit at positions 0 to 4, so tests can tell lookup by id from
 * lookup by position.
 */
#pragma once
#include <array>
#include <string_view>

#include "frescoline-model/param_spec.hpp"

namespace fl::testing {

// A small parameter table with every kind, ids deliberately not equal to positions.
inline constexpr std::array<std::string_view, 3> SHAPE_LABELS = {"Lin", "Exp", "Log"};
inline constexpr std::array<std::string_view, 18> DIVISION_LABELS = {
    "1/1",   "1/2",   "1/4",  "1/8",  "1/16", "1/32", "1/2D",  "1/4D",  "1/8D",
    "1/16D", "1/32D", "1/1T", "1/2T", "1/4T", "1/8T", "1/16T", "1/32T", "2/1"};

// Defaults in table order are 0.01, 1, 0, 2 and 20. preset_values is expected to return exactly
// these for a preset that names no values.
inline const std::array<ParamSpec, 5> TEST_SPECS = {
    ParamSpec::continuous("Amp Attack", 0.001f, 10.0f, 0.01f)
        .with_taper(Taper::Skewed, 0.1f)
        .with_unit("s")
        .with_decimals(3)
        .with_id(0),
    ParamSpec::stepped("Amp Shape", SHAPE_LABELS, 1.0f).with_id(12),
    ParamSpec::toggle("LFO 1 Sync", 0.0f).with_id(15),
    ParamSpec::stepped("LFO 1 Division", DIVISION_LABELS, 2.0f).with_id(16),
    ParamSpec::continuous("HP Cutoff", 20.0f, 18000.0f, 20.0f)
        .with_taper(Taper::Skewed, 1000.0f)
        .with_unit("Hz")
        .with_id(33),
};

}  // namespace fl::testing
