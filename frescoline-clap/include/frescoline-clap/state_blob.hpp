#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "frescoline-model/param_lookup.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// The saved plug-in state: "FSCL", a version, parameter values by id, from
// version 2 the editor zoom, from version 3 the editor's text entries. All
// numbers little-endian.
inline constexpr uint32_t STATE_VERSION = 3;
inline constexpr size_t STATE_TEXT_MAX = 65535;
// The longest state read. The longest this build writes is about 200 KB: every
// value, a page entry per page group and the preset's name, comment and
// folder at STATE_TEXT_MAX bytes each.
inline constexpr size_t STATE_BYTES_MAX = size_t{1} << 20;

using StateEntry = std::pair<std::string, std::string>;

struct StateData {
    std::vector<std::pair<ParamIndex, float>> values;  // ids in the table, in record order
    std::optional<float> zoom;                         // snapped to ZOOM_STEPS
    std::vector<StateEntry> entries;
};

struct StateError {
    enum class Kind { BadMagic, Newer, Truncated, TooLong };
    Kind kind;
    uint32_t version = 0;  // the version read, for Newer
    std::string message() const;
};

// One value per table row, in table order. Keys and values longer than
// STATE_TEXT_MAX bytes are cut at a character boundary.
std::vector<uint8_t> write_state(std::span<const ParamSpec> table, std::span<const float> values,
                                 float zoom, std::span<const StateEntry> entries);

// Reads versions 1 to 3 of at most STATE_BYTES_MAX bytes. Records whose id is not in the lookup are
// skipped; values are not examined; text is decoded with U+FFFD for invalid sequences.
std::variant<StateData, StateError> read_state(std::span<const uint8_t> bytes,
                                               const ParamLookup& lookup);

}  // namespace fl
