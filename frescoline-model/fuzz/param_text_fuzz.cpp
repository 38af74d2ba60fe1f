// libFuzzer target for reading parameter values from text (host text, preset
// files). The first byte picks a record, the rest is the text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frescoline-model/param_spec.hpp"

namespace {

using fl::ParamSpec;
using fl::Taper;

// Labels for the stepped Shape record and the named states of the Stereo toggle.
constexpr std::string_view SHAPES[] = {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
constexpr std::string_view OFF_ON[] = {"Mono", "Stereo"};

float to_percent(float x) {
    return x * 100.0f;
}
float from_percent(float x) {
    return x / 100.0f;
}
// Rate displays as 1/x, so its minimum of 0 shows as infinity.
float reciprocal(float x) {
    return 1.0f / x;
}

// Returns a copy with only the kind replaced, giving the Stereo toggle its named states.
ParamSpec with_kind(ParamSpec s, fl::ParamKind kind) {
    s.kind = kind;
    return s;
}

const ParamSpec SPECS[] = {
    ParamSpec::continuous("Attack", 0.001f, 10.0f, 0.01f)
        .with_unit("s")
        .with_taper(Taper::Skewed, 0.1f)
        .with_decimals(3),
    ParamSpec::continuous("Amount", 0.0f, 100.0f, 0.0f).with_taper(Taper::Skewed, 10.0f),
    ParamSpec::continuous("Offset", -10.0f, 10.0f, 0.0f).with_taper(Taper::BipolarSkewed, 2.0f),
    ParamSpec::continuous("Volume", -60.0f, 6.0f, 0.0f).with_unit("dB").with_decimals(1),
    ParamSpec::continuous("Seed", 0.0f, 16777215.0f, 1.0f),
    ParamSpec::stepped("Shape", SHAPES, 0),
    ParamSpec::toggle("Sync", 0),
    with_kind(ParamSpec::toggle("Stereo", 0), fl::ParamKind::toggle(OFF_ON)),
    ParamSpec::continuous("Mix", 0.0f, 1.0f, 0.5f).with_display({to_percent, from_percent}),
    ParamSpec::continuous("Rate", 0.0f, 10.0f, 1.0f).with_display({reciprocal, reciprocal}),
};

// Traps, so libFuzzer records the input as a crash.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // data[0] mod 10 picks the record: byte 13 gives SPECS[3], Volume.
    const ParamSpec& spec = SPECS[data[0] % std::size(SPECS)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // Any parsed value must be finite and within the record's range.
    if (const auto v = spec.parse(text)) {
        check(std::isfinite(*v) && *v >= spec.min && *v <= spec.max);
        // Stepped and toggle values must be whole and survive format then parse unchanged.
        if (!spec.kind.is_continuous()) {
            check(*v == std::round(*v));
            check(spec.parse(spec.format(*v)) == *v);
        }
        const float n = spec.normalized_from_plain(*v);
        check(n >= 0.0f && n <= 1.0f);
        (void)spec.format(*v);
    }
    // With at least five bytes, the first four bytes of the text are also read as a raw float,
    // which may be NaN, infinite or far out of range.
    if (size >= 5) {
        float x;
        std::memcpy(&x, data + 1, sizeof x);
        (void)spec.format(x);
        const float c = spec.clamp(x);
        // Clamping must land in range for any float but NaN.
        check(std::isnan(x) || (c >= spec.min && c <= spec.max));
        // The float is used as a normalized value here without being limited to 0..1, yet the
        // plain result must still stay within the range.
        const float p = spec.plain_from_normalized(x);
        check(std::isnan(x) || (p >= spec.min && p <= spec.max));
        (void)spec.normalized_from_plain(x);
    }
    return 0;
}
