#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// One "p<id> = value" line of a preset.
struct PresetValue {
    ParamId id = 0;
    float value = 0.0f;
    bool operator==(const PresetValue&) const = default;
};

// A parsed preset. Values are keyed by parameter id in file order; an id may repeat.
struct Preset {
    std::string name;
    std::vector<PresetValue> values;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;
};

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    bool operator==(const Version&) const = default;
};

inline constexpr uint32_t PRESET_FORMAT = 1;

// Metadata goes on one line: pieces between CR/LF, trimmed, empty ones dropped, joined by a space.
std::string one_line(std::string_view text);

// The value as the shortest positional decimal that reads back as the same float.
std::string preset_number_text(float value);

std::string write_preset(const Preset& preset, std::span<const ParamSpec> specs);

Result<Preset> parse_preset(std::string_view text);

// An error message when a preset of (product, version) must not be applied here.
std::optional<std::string> check_preset_compat(const std::optional<std::string>& product,
                                               const std::optional<std::string>& version,
                                               std::string_view our_product,
                                               std::string_view our_version);

std::optional<Version> parse_version(std::string_view text);

// One plain value per ParamSpec, in table order; a parameter the preset doesn't mention takes its
// default.
std::vector<float> preset_values(const Preset& preset, std::span<const ParamSpec> specs);

}  // namespace fl
