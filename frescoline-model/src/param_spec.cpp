/*
 * Converts param values between plain units and the normalized range 0 to 1 through a taper, and
 * limits and rounds values to each spec's range. Every conversion ends in limit_and_round, which
 * stops fatally on a spec whose min exceeds max and rounds non-continuous kinds to whole numbers.
 * Skewed tapers use two geometric halves meeting at centre when the range is positive, and
 * otherwise an exponential curve through 0, centre and max. format prefers a kind's labels, then
 * display conversion, fixed decimals and unit. parse accepts a label or a leading decimal number,
 * and accepts infinity only for specs with a display.
 */
#include "frescoline-model/param_spec.hpp"

#include <charconv>
#include <cmath>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/text.hpp"
#include "frescoline-base/unicode.hpp"

namespace fl {
namespace {

// Limits v to the record's range; a broken range is a fault of the table.
float limit(const ParamSpec& s, float v) {
    // The negated test also catches NaN bounds, which a plain min > max check would let through.
    if (!(s.min <= s.max))
        fatalf("min > max, or either was NaN: {} {}", shortest_float_text(s.min),
               shortest_float_text(s.max));
    return clamp_keep_nan(v, s.min, s.max);
}

float limit_and_round(const ParamSpec& s, float v) {
    const float c = limit(s, v);
    // Non-continuous kinds are rounded half away from zero after limiting: 2.5 becomes 3 and -2.5
    // becomes -3.
    return s.kind.is_continuous() ? c : round_half_away(c);
}

// The skew in two geometric halves around the centre needs a range above zero.
bool skew_is_regular(const ParamSpec& s) {
    // Both halves take logarithms of ratios to min and centre, so min must be positive and centre
    // strictly inside the range.
    return s.min > 0.0f && s.min < s.centre && s.centre < s.max;
}

bool bipolar_skew_is_regular(const ParamSpec& s) {
    // Together these make r = max / centre - 1 greater than 1, so the curve's logarithm and its
    // divisor r - 1 are both usable.
    return s.centre < 0.5f * s.max && s.max > 0.0f && s.centre > 0.0f;
}

// The exponential curve through 0, centre and max, with r = max / centre - 1.
double exp_curve(double centre, double max, double t) {
    const double r = max / centre - 1.0;
    // With k = centre / (r - 1), this is k (r^(2t) - 1). At t 0 it gives 0, at t 0.5 it gives k (r
    // - 1) = centre, and at t 1 it gives centre (r + 1) = max.
    return centre / (r - 1.0) * (std::exp(2.0 * std::log(r) * t) - 1.0);
}

double exp_curve_inverse(double centre, double max, double v) {
    const double r = max / centre - 1.0;
    const double k = centre / (r - 1.0);
    // Solves the same curve for t, so feeding it exp_curve's output returns the original t.
    return std::log(v / k + 1.0) / (2.0 * std::log(r));
}

bool ascii_equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// Reads an optional sign, digits and at most one point with digits on some
// side into the nearest f32. Huge numbers give infinity; none when the shape is wrong.
std::optional<float> read_decimal(std::string_view prefix) {
    bool negative = false;
    std::string_view body = prefix;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    size_t points = 0, digits = 0;
    // Records a non-zero integer digit, so that an out-of-range result can be told apart as
    // overflow or underflow.
    bool nonzero_before_point = false;
    for (char c : body) {
        if (c == '.') {
            ++points;
        } else {
            ++digits;
            if (points == 0 && c != '0') nonzero_before_point = true;
        }
    }
    // Rejects a bare sign, a lone point and text such as 1.2.3, while .5 and 5. pass.
    if (digits == 0 || points > 1) return std::nullopt;

    float value = 0.0f;
    const auto r =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        // Only a non-zero integer part can overflow; anything else is a tiny fraction.
        value = nonzero_before_point ? INFINITY : 0.0f;
    } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Fixed notation rounded half away from zero. fixed_text breaks exact ties to
// even; an f32 lies exactly halfway at d decimals only when it is an odd
// multiple of 2^-(d+1), and then its d+1 digits are exact and end in 5.
std::string fixed_half_away(float v, int decimals) {
    // Scaling by 2^(d+1) is exact in double. For v 0.125 and d 2 this gives 1, which is odd, so
    // 0.125 is a tie: fixed_text would give 0.12, and this path gives 0.13.
    const double scaled = std::ldexp(static_cast<double>(v), decimals + 1);
    if (!std::isfinite(scaled) || std::fmod(std::fabs(scaled), 2.0) != 1.0)
        return fixed_text(v, decimals);
    std::string text = fixed_text(std::fabs(v), decimals + 1);
    text.pop_back();
    // With no decimals the d+1 text looks like 9.5; dropping the 5 leaves a trailing point, which
    // goes too.
    if (decimals == 0) text.pop_back();
    size_t i = text.size();
    // Carries leftwards past 9s and the point: 9.5 at zero decimals becomes 9, then 0, and the 1
    // inserted in front gives 10.
    while (i > 0 && (text[i - 1] == '9' || text[i - 1] == '.')) {
        if (text[i - 1] == '9') text[i - 1] = '0';
        --i;
    }
    if (i == 0)
        text.insert(text.begin(), '1');
    else
        ++text[i - 1];
    // The sign goes back on last because the digits were built from |v|, so -2.5 gives -3.
    if (v < 0.0f) text.insert(text.begin(), '-');
    return text;
}

bool starts_with_inf(std::string_view text) {
    return text.size() >= 3 && ascii_equal_folded(text.substr(0, 3), "inf");
}

}  // namespace

float ParamSpec::plain_from_normalized(float x) const {
    const double t = clamp_keep_nan(x, 0.0f, 1.0f);
    const double lo = min, hi = max, c = centre;
    double p = (hi - lo) * t + lo;
    switch (taper) {
        case Taper::Linear:
        case Taper::BipolarLinear:
            break;
        case Taper::Skewed:
            if (skew_is_regular(*this)) {
                // Each half is geometric and t 0.5 lands on centre. With min 20, centre 200, max
                // 20000 and t 0.25, the result is 20 * 10^0.5, about 63.
                p = t <= 0.5 ? lo * std::pow(c / lo, 2.0 * t) : c * std::pow(hi / c, 2.0 * t - 1.0);
            } else {
                p = exp_curve(c, hi, t);
            }
            break;
        case Taper::BipolarSkewed:
            // An irregular bipolar spec keeps the linear value. Otherwise twice the distance from
            // the middle drives the curve, and the side of the middle sets the sign, so min plays
            // no part.
            if (bipolar_skew_is_regular(*this)) {
                const double m = exp_curve(c, hi, std::fabs(2.0 * t - 1.0));
                const double mm = std::fmin(hi, m);
                p = t < 0.5 ? -mm : mm;
            }
            break;
    }
    return limit_and_round(*this, static_cast<float>(p));
}

float ParamSpec::normalized_from_plain(float v) const {
    // An empty or inverted range maps every value to 0 before limit can stop on it.
    if (max - min <= 0.0f) return 0.0f;
    const double c = limit_and_round(*this, v);
    const double lo = min, hi = max, mid = centre;
    switch (taper) {
        case Taper::Linear:
        case Taper::BipolarLinear:
            break;
        case Taper::Skewed:
            if (skew_is_regular(*this)) {
                // Inverts the geometric halves. A value equal to centre gives 0.5 from either
                // branch.
                const double n = c <= mid ? 0.5 * std::log(c / lo) / std::log(mid / lo)
                                          : 0.5 * std::log(c / mid) / std::log(hi / mid) + 0.5;
                return static_cast<float>(n);
            }
            return clamp_keep_nan(static_cast<float>(exp_curve_inverse(mid, hi, c)), 0.0f, 1.0f);
        case Taper::BipolarSkewed:
            if (bipolar_skew_is_regular(*this)) {
                const float u = clamp_keep_nan(
                    static_cast<float>(exp_curve_inverse(mid, hi, std::fabs(c))), 0.0f, 1.0f);
                // Halving u puts each sign on one half of the control: c equal to -centre gives u
                // 0.5 and returns 0.25.
                const float g = u / 2.0f;
                return c < 0.0 ? 0.5f - g : 0.5f + g;
            }
            break;
    }
    return clamp_keep_nan(static_cast<float>((c - lo) / (hi - lo)), 0.0f, 1.0f);
}

float ParamSpec::clamp(float v) const {
    return limit_and_round(*this, v);
}

std::string ParamSpec::format(float v) const {
    if (!kind.is_continuous()) {
        const auto i = sat_cast<uint64_t>(round_half_away(clamp(v)));
        // A value whose rounded index has no label falls through to numeric text.
        if (i < kind.label_count()) return std::string(kind.label(i));
    }
    // Without a display, v is printed as given rather than clamped.
    const float w = display ? display->to_display(clamp(v)) : v;
    std::string text = fixed_half_away(w, decimals);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

std::optional<float> ParamSpec::parse(std::string_view text) const {
    if (!kind.is_continuous()) {
        // Labels match after trimming, ignoring ASCII case, so " OFF " matches a label off, and
        // the label's position becomes the value.
        const std::string_view trimmed = unicode::trim(text);
        for (size_t i = 0; i < kind.label_count(); ++i)
            if (ascii_equal_folded(trimmed, kind.label(i))) return static_cast<float>(i);
    }

    const std::string_view rest = unicode::trim_start(text);
    size_t end = 0;
    // Only a sign followed by digits and points forms the number; anything after it, such as a
    // unit, is ignored.
    if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) ++end;
    while (end < rest.size() && is_number_char(rest[end])) ++end;
    const std::string_view prefix = rest.substr(0, end);

    std::optional<float> number = read_decimal(prefix);
    if (!number || !std::isfinite(*number)) {
        if (!display) return std::nullopt;
        const bool bare_sign = prefix.empty() || prefix == "+" || prefix == "-";
        // Infinity is accepted only with a display and with at most a bare sign before it, so -inf
        // dB gives -INFINITY for from_display to map.
        if (!bare_sign || !starts_with_inf(rest.substr(end))) return std::nullopt;
        number = prefix == "-" ? -INFINITY : INFINITY;
    }
    float value = *number;
    if (kind.is_continuous() && display) value = display->from_display(value);
    // Returns none when from_display leaves the value infinite; the number is clamped only after
    // display conversion.
    if (!std::isfinite(value)) return std::nullopt;
    return clamp(value);
}

}  // namespace fl
