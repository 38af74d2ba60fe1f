/*
 * Reads and writes the line-based preset text: a header, a format line, optional text fields, a
 * name, and one `p<id> = number` line per parameter value. write_preset flattens each text field
 * to one line and annotates each value with its parameter's name, which parse_preset drops as a
 * comment. Numbers are written in fixed notation and read back by a strict parser that maps
 * overflow to infinity and underflow to zero. parse_version and check_preset_compat decide whether
 * a parsed preset suits this product and version. preset_values turns a preset into one clamped
 * value per parameter spec.
 */
#include "frescoline/preset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "frescoline-base/unicode.hpp"
#include "frescoline-base/utf8.hpp"
#include "text_lines.hpp"

namespace fl {

namespace detail {

// Accepts one optional '+' followed only by decimal digits. It stops at the first value above the
// uint32_t maximum, so "4294967296" gives nullopt; empty text or a lone "+" also give nullopt.
std::optional<uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace detail

namespace {

constexpr std::string_view PRESET_HEADER = "# frescoline preset";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Which way a number that doesn't fit a float went (digits, point, exponent; no sign):
// true when its magnitude is at least 1, so it overflowed rather than underflowed.
bool magnitude_at_least_one(std::string_view s) {
    // lead ends as the decimal exponent of the first non-zero digit. Integer digits set it to
    // their count less one; otherwise it is minus that digit's place after the point. "123.4e-2"
    // gives 2 + (-2) = 0, so true (1.234), while "0.05" gives -2, so false.
    bool point = false, found = false;
    int64_t lead = 0;           // decimal exponent of the first non-zero digit
    int64_t int_from_lead = 0;  // integer digits from that digit on
    int64_t frac_pos = 0;
    size_t i = 0;
    for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            point = true;
            continue;
        }
        if (point) ++frac_pos;
        if (!found && s[i] != '0') {
            found = true;
            lead = -frac_pos;
        }
        if (found && !point) ++int_from_lead;
    }
    if (!found) return false;
    if (int_from_lead > 0) lead = int_from_lead - 1;
    int64_t exponent = 0;
    if (i < s.size()) {  // 'e' or 'E'
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        // The caller has already checked these digits. The clamp at 2^40 keeps a huge exponent
        // from overflowing int64_t while staying far beyond any float range.
        for (; i < s.size(); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t{1} << 40);
        if (negative) exponent = -exponent;
    }
    return lead + exponent >= 0;
}

// An optional sign, digits with an optional point (a digit on at least one side), an optional
// exponent; or "inf"/"infinity" in any case. NaN is refused. Rounds to the nearest float.
std::optional<float> read_preset_number(std::string_view text) {
    bool negative = false;
    std::string_view s = text;
    // The sign is removed here because std::from_chars does not accept a leading '+'. It is
    // applied again at the end, so "-0" gives -0.0f.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (detail::equals_ignoring_ascii_case(s, "inf") ||
        detail::equals_ignoring_ascii_case(s, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    // These checks apply the grammar described above before from_chars runs. That refuses "nan"
    // (no digits) and forms such as "1e" or ".", which from_chars would read only in part.
    size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    float v = 0.0f;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // When the value is out of range, magnitude_at_least_one picks the side: "1e60" gives infinity
    // and "1e-60" gives zero, with the sign applied below.
    if (ec == std::errc::result_out_of_range) {
        v = magnitude_at_least_one(s) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out;
    size_t start = 0;
    // The loop runs while start <= size, so the text after the last break, or an empty text, still
    // forms a piece. "\r\n" leaves an empty piece between its two characters, which is skipped, so
    // "a\r\n  b " becomes "a b".
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = unicode::trim(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!out.empty()) out += ' ';
            out += piece;
        }
        start = end + 1;
    }
    return out;
}

std::string preset_number_text(float value) {
    // Fixed notation at the shortest round-trip precision: never an exponent.
    char buf[64];
    // Infinity comes out as "inf", which read_preset_number accepts.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string write_preset(const Preset& preset, std::span<const ParamSpec> specs) {
    std::string out;
    out += PRESET_HEADER;
    out += "\nformat = 1\n";
    // An absent text field, or one that flattens to nothing, writes no line.
    auto meta = [&out](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        std::string flat = one_line(*value);
        if (flat.empty()) return;
        fmt::format_to(std::back_inserter(out), "{} = {}\n", key, flat);
    };
    meta("product", preset.product);
    meta("version", preset.version);
    // The name line is written even when the name is empty, since parse_preset requires one.
    fmt::format_to(std::back_inserter(out), "name = {}\n", one_line(preset.name));
    meta("category", preset.category);
    meta("author", preset.author);
    meta("comment", preset.comment);
    for (const PresetValue& v : preset.values) {
        fmt::format_to(std::back_inserter(out), "p{} = {}", v.id, preset_number_text(v.value));
        // Only the first spec with a matching id annotates the line, and a value whose id matches
        // no spec gets no annotation. Kinds that aren't continuous also show the spec's formatted
        // value after a colon.
        for (const ParamSpec& spec : specs) {
            if (spec.id != v.id) continue;
            fmt::format_to(std::back_inserter(out), "  # {}", spec.name);
            if (!spec.kind.is_continuous())
                fmt::format_to(std::back_inserter(out), ": {}", spec.format(v.value));
            break;
        }
        out += '\n';
    }
    return out;
}

Result<Preset> parse_preset(std::string_view text) {
    // Some editors start a text with one; it would pass for part of the first key, unseen.
    if (text.starts_with("\xEF\xBB\xBF")) return error("the text starts with a byte-order mark");
    Preset preset;
    bool name_seen = false;
    detail::LineReader lines(text);
    while (auto line = lines.next()) {
        const uint64_t n = lines.number();
        // Comments too: a stored preset must read back, and the store reads only UTF-8. The
        // line's bytes are not shown, so the message itself stays valid text.
        if (!utf8::is_valid(*line))
            return error(fmt::format("line {}: the text is not valid UTF-8", n));
        // Everything from the first '#' on is a comment when the key and number values are read.
        const size_t hash = line->find('#');
        const std::string_view content = unicode::trim(line->substr(0, hash));
        if (content.empty()) continue;
        const size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return error(fmt::format("line {}: expected `key = value`, found \"{}\"", n, content));
        const std::string_view key = unicode::trim(content.substr(0, eq));
        const std::string_view value = unicode::trim(content.substr(eq + 1));

        // Text fields take the whole rest of the line: a name may hold a "#".
        std::optional<std::string>* field = nullptr;
        if (key == "product") field = &preset.product;
        if (key == "version") field = &preset.version;
        if (key == "category") field = &preset.category;
        if (key == "author") field = &preset.author;
        if (key == "comment") field = &preset.comment;
        // The value is cut again from the raw line at its first '='. That is the key's '=',
        // because the key comes before any '#'. A repeated field keeps its last value.
        if (field || key == "name") {
            std::string whole(unicode::trim(line->substr(line->find('=') + 1)));
            if (field) {
                *field = std::move(whole);
            } else {
                preset.name = std::move(whole);
                name_seen = true;
            }
            continue;
        }
        if (key == "format") {
            // A missing or unreadable number is nullopt, which never equals PRESET_FORMAT, so it
            // is refused too. A format line is not required.
            if (detail::read_u32(value) != PRESET_FORMAT)
                return error(fmt::format(
                    "line {}: preset format \"{}\" is not supported (this build reads format {})",
                    n, value, PRESET_FORMAT));
            continue;
        }
        // Keys such as "p12" or "p+12" carry values. A repeated id is kept twice, and
        // preset_values uses the first. "p" alone or "px" fall through to the unknown-key error.
        if (key.size() > 1 && key.front() == 'p') {
            if (auto id = detail::read_u32(key.substr(1))) {
                auto number = read_preset_number(value);
                if (!number) return error(fmt::format("line {}: \"{}\" is not a number", n, value));
                preset.values.push_back({*id, *number});
                continue;
            }
        }
        return error(fmt::format(
            "line {}: unknown key \"{}\" (expected `format`, `product`, `version`, `name`, "
            "`category`, `author`, `comment` or `p<id>`)",
            n, key));
    }
    if (!name_seen) return error("no `name = ...` line");
    return preset;
}

std::optional<Version> parse_version(std::string_view text) {
    text = unicode::trim(text);
    uint64_t parts[3] = {};
    size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        // Each of the first two parts must end at '.', '+' or '-'. The third ends at the next such
        // character or at the end, and anything after it is ignored. So "1.4.2-rc1" gives {1, 4},
        // while "1.4" fails.
        size_t end = text.find_first_of(".+-", start);
        if (end == std::string_view::npos) {
            if (k < 2) return std::nullopt;
            end = text.size();
        }
        std::string_view piece = text.substr(start, end - start);
        if (piece.empty()) return std::nullopt;
        uint64_t v = 0;
        for (char c : piece) {
            if (!is_digit(c)) return std::nullopt;
            const uint64_t d = static_cast<uint64_t>(c - '0');
            // A part that would overflow uint64_t is refused before the multiply.
            if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
            v = v * 10 + d;
        }
        parts[k] = v;
        start = end + 1;
    }
    // The patch part is checked but not returned.
    return Version{parts[0], parts[1]};
}

std::optional<std::string> check_preset_compat(const std::optional<std::string>& product,
                                               const std::optional<std::string>& version,
                                               std::string_view our_product,
                                               std::string_view our_version) {
    if (product) {
        const std::string_view theirs = unicode::trim(*product);
        // Products match ignoring ASCII case, after trimming the whitespace around the preset's
        // product.
        if (!detail::equals_ignoring_ascii_case(theirs, our_product))
            return fmt::format("it is a preset for {}, not {}", theirs, our_product);
    }
    // A preset without a version is taken as "0.1.0". Only major and minor are compared. If our
    // own version fails to parse, a message is always returned, showing 0.0.
    const std::string_view v = version ? unicode::trim(*version) : std::string_view("0.1.0");
    const auto theirs = parse_version(v);
    if (!theirs) return fmt::format("its version \u201c{}\u201d isn't major.minor.patch", v);
    const auto ours = parse_version(our_version);
    if (ours && *ours == *theirs) return std::nullopt;
    const Version shown = ours.value_or(Version{});
    return fmt::format("it was made by {} {}; this is {}, which reads {}.{}.x", our_product, v,
                       our_version, shown.major, shown.minor);
}

// Produces one value per spec, in spec order: the first entry with that id, clamped by the spec,
// or else the spec's default. Entries with unknown ids are ignored.
std::vector<float> preset_values(const Preset& preset, std::span<const ParamSpec> specs) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& spec : specs) {
        float v = spec.default_value;
        for (const PresetValue& entry : preset.values) {
            if (entry.id == spec.id) {
                v = spec.clamp(entry.value);
                break;
            }
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace fl
