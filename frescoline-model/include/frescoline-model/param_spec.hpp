#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fl {

// A record's position in its table.
using ParamIndex = uint32_t;
// The id hosts, presets and saved states store.
using ParamId = uint32_t;
// The id of a record that was given none; such a table is refused.
inline constexpr ParamId NO_PARAM_ID = 0xFFFFFFFFu;

// How a normalized 0..1 position maps onto the range.
enum class Taper : uint32_t {
    Linear = 0,
    // Maps like Linear; marks a range whose neutral point is the middle.
    BipolarLinear = 1,
    Skewed = 2,
    BipolarSkewed = 3,
};

// Continuous, Stepped (one label per step) or Toggle (no labels, or an off/on pair).
struct ParamKind {
    enum class Tag : uint8_t { Continuous, Stepped, Toggle };

    Tag tag = Tag::Continuous;
    std::span<const std::string_view> labels;

    static constexpr ParamKind continuous() { return {Tag::Continuous, {}}; }
    static constexpr ParamKind stepped(std::span<const std::string_view> labels) {
        return {Tag::Stepped, labels};
    }
    static constexpr ParamKind toggle() { return {Tag::Toggle, {}}; }
    static constexpr ParamKind toggle(std::span<const std::string_view, 2> off_on) {
        return {Tag::Toggle, off_on};
    }

    constexpr bool is_continuous() const { return tag == Tag::Continuous; }
    constexpr bool is_stepped() const { return tag == Tag::Stepped; }
    constexpr bool is_toggle() const { return tag == Tag::Toggle; }

    // Number of label texts a value can show: the steps of a Stepped kind, 2 for a Toggle.
    constexpr size_t label_count() const {
        switch (tag) {
            case Tag::Stepped:
                return labels.size();
            case Tag::Toggle:
                return 2;
            case Tag::Continuous:
                break;
        }
        return 0;
    }
    // Label i, with "Off"/"On" for a Toggle without labels; empty past the labels.
    constexpr std::string_view label(size_t i) const {
        if (i >= label_count()) return {};
        if (tag == Tag::Toggle && labels.size() != 2) return i == 0 ? "Off" : "On";
        return labels[i];
    }

    friend constexpr bool operator==(const ParamKind& a, const ParamKind& b) {
        if (a.tag != b.tag || a.labels.size() != b.labels.size()) return false;
        for (size_t i = 0; i < a.labels.size(); ++i)
            if (a.labels[i] != b.labels[i]) return false;
        return true;
    }
};

// A display map and its inverse, applied around text conversion.
struct DisplayMap {
    float (*to_display)(float);
    float (*from_display)(float);
};

// The description of one parameter. [thread-safe] Records are immutable; the
// operations keep no state and only format allocates.
struct ParamSpec {
    ParamKind kind;
    Taper taper = Taper::Linear;
    float centre = 0.0f;  // used by Skewed and BipolarSkewed only
    std::string_view name;
    std::string_view unit;  // empty when none
    std::optional<DisplayMap> display;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    ParamId id = NO_PARAM_ID;
    bool automatable = true;
    uint8_t decimals = 0;

    static constexpr ParamSpec continuous(std::string_view name, float min, float max,
                                          float default_value) {
        ParamSpec s;
        s.name = name;
        s.min = min;
        s.max = max;
        s.default_value = default_value;
        return s;
    }
    static constexpr ParamSpec stepped(std::string_view name,
                                       std::span<const std::string_view> labels,
                                       float default_value) {
        ParamSpec s;
        s.kind = ParamKind::stepped(labels);
        s.name = name;
        s.min = 0.0f;
        s.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
        s.default_value = default_value;
        return s;
    }
    static constexpr ParamSpec toggle(std::string_view name, float default_value) {
        ParamSpec s;
        s.kind = ParamKind::toggle();
        s.name = name;
        s.min = 0.0f;
        s.max = 1.0f;
        s.default_value = default_value;
        return s;
    }

    constexpr ParamSpec with_id(ParamId n) const {
        ParamSpec s = *this;
        s.id = n;
        return s;
    }
    constexpr ParamSpec with_unit(std::string_view u) const {
        ParamSpec s = *this;
        s.unit = u;
        return s;
    }
    constexpr ParamSpec with_taper(Taper t, float c = 0.0f) const {
        ParamSpec s = *this;
        s.taper = t;
        s.centre = c;
        return s;
    }
    constexpr ParamSpec with_decimals(uint8_t d) const {
        ParamSpec s = *this;
        s.decimals = d;
        return s;
    }
    constexpr ParamSpec with_automatable(bool a) const {
        ParamSpec s = *this;
        s.automatable = a;
        return s;
    }
    constexpr ParamSpec with_display(DisplayMap m) const {
        ParamSpec s = *this;
        s.display = m;
        return s;
    }

    // Control position 0..1 to a plain value in the range.
    float plain_from_normalized(float x) const;
    // Plain value to a control position 0..1.
    float normalized_from_plain(float v) const;
    // Limits v to min..max (NaN passes) and rounds it unless Continuous; allocates nothing.
    float clamp(float v) const;
    // Value to text: a label, or fixed notation with the unit after a blank.
    std::string format(float v) const;
    // Text to a plain value; none when the text cannot be read as a value.
    std::optional<float> parse(std::string_view text) const;
};

}  // namespace fl
