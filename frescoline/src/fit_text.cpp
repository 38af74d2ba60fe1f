#include "frescoline/fit_text.hpp"

#include <optional>

#include "frescoline-base/utf8.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

// Byte offsets of every character start, and the text's end.
std::vector<size_t> char_starts(std::string_view text) {
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos < text.size()) {
        starts.push_back(pos);
        pos += utf8::decode_at(text, pos).length;
    }
    starts.push_back(text.size());
    return starts;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The largest n in [0, most] for which fits(n) holds, fits(0) assumed.
template <typename F>
size_t largest_fitting(size_t most, F&& fits) {
    size_t lo = 0, hi = most;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        const size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space - start));
        if (space == std::string_view::npos) return words;
        start = space + 1;
    }
}

// Greedy wrapping at spaces; none when a word or the rest does not fit. With
// `force`, a word too wide for its line and whatever is left for the last line
// are cut at their ends instead.
std::optional<std::vector<std::string>> wrap(std::string_view text, std::span<const float> widths,
                                             const MeasureText& measure, bool force) {
    std::vector<std::string> lines;
    const std::vector<std::string_view> words = words_of(text);
    std::string line;
    bool started = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const float width = widths[lines.size()];
        std::string candidate =
            started ? line + ' ' + std::string(words[i]) : std::string(words[i]);
        if (measure(candidate) <= width) {
            line = std::move(candidate);
            started = true;
            continue;
        }
        if (force && (!started || lines.size() + 1 == widths.size())) {
            // A word too wide for a line of its own, or the last line: the rest is cut here.
            std::string rest = line;
            for (size_t j = i; j < words.size(); ++j) {
                if (started || j > i) rest += ' ';
                rest += words[j];
            }
            lines.push_back(fit_line(rest, width, measure));
            return lines;
        }
        if (!started) return std::nullopt;
        lines.push_back(std::move(line));
        line.clear();
        started = false;
        if (lines.size() == widths.size()) return std::nullopt;
        --i;  // the word starts the next line
    }
    lines.push_back(std::move(line));
    return lines;
}

bool looks_like_path(std::string_view name) {
    if (name.starts_with('/') || name.starts_with('~') || name.starts_with("\\\\")) return true;
    return name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

// The first quoted name: its bytes between the quotation marks.
std::optional<std::pair<size_t, size_t>> quoted_span(std::string_view text) {
    const size_t curly = text.find("\u201c");
    const size_t straight = text.find('"');
    if (curly != std::string_view::npos &&
        (straight == std::string_view::npos || curly < straight)) {
        const size_t begin = curly + std::string_view("\u201c").size();
        const size_t end = text.find("\u201d", begin);
        if (end != std::string_view::npos) return std::pair{begin, end};
    }
    if (straight != std::string_view::npos) {
        const size_t end = text.find('"', straight + 1);
        if (end != std::string_view::npos) return std::pair{straight + 1, end};
    }
    return std::nullopt;
}

// The name a message may be shortened in: the first quoted one, else a path
// that starts a word and runs to the last ": " ("/a/b c.preset: Permission denied").
std::optional<std::pair<size_t, size_t>> shortenable_span(std::string_view text) {
    if (auto quoted = quoted_span(text)) return quoted;
    for (size_t start = 0; start < text.size();) {
        if (looks_like_path(text.substr(start)) && text.size() - start > 1) {
            const size_t colon = text.rfind(": ");
            const size_t end =
                colon != std::string_view::npos && colon > start ? colon : text.size();
            return std::pair{start, end};
        }
        const size_t space = text.find(' ', start);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return std::nullopt;
}

// How many of a name's last characters say which it is: a path's file name with the slash
// before it, else the whole name.
size_t telling_chars(std::string_view name) {
    const size_t count = utf8::count_code_points(name);
    if (!looks_like_path(name)) return count;
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : utf8::count_code_points(name.substr(slash));
}

}  // namespace

MeasureText widget_text_measure(const TextEngine& engine, float scale) {
    return [&engine, scale](std::string_view text) {
        return TextEngine::measure(engine.cache(), *engine.face(), text, widget_paint::TEXT_SIZE,
                                   scale);
    };
}

std::string fit_line(std::string_view text, float width, const MeasureText& measure) {
    if (text.empty() || measure(text) <= width) return std::string(text);
    const std::vector<size_t> starts = char_starts(text);
    auto cut = [&](size_t keep) {
        return std::string(trim_end(text.substr(0, starts[keep]))) + std::string(ELLIPSIS);
    };
    return cut(largest_fitting(starts.size() - 2,
                               [&](size_t keep) { return measure(cut(keep)) <= width; }));
}

std::string shorten_name(std::string_view name, size_t keep) {
    const std::vector<size_t> starts = char_starts(name);
    const size_t count = starts.size() - 1;
    if (keep >= count) return std::string(name);
    if (!looks_like_path(name))
        return std::string(trim_end(name.substr(0, starts[keep]))) + std::string(ELLIPSIS);
    const size_t tail = std::min(keep, telling_chars(name));
    const size_t head = keep - tail;
    return std::string(name.substr(0, starts[head])) + std::string(ELLIPSIS) +
           std::string(name.substr(starts[count - tail]));
}

FittedMessage fit_message(std::string_view text, std::span<const std::vector<float>> layouts,
                          const MeasureText& measure) {
    for (size_t i = 0; i < layouts.size(); ++i)
        if (auto lines = wrap(text, layouts[i], measure, false)) return {std::move(*lines), i};
    const size_t last = layouts.size() - 1;
    const std::span<const float> widths = layouts[last];
    std::string base(text);
    if (const auto span = shortenable_span(text)) {
        const std::string_view name = text.substr(span->first, span->second - span->first);
        auto with = [&](size_t keep) {
            return std::string(text.substr(0, span->first)) + shorten_name(name, keep) +
                   std::string(text.substr(span->second));
        };
        auto fits = [&](size_t keep) {
            return wrap(with(keep), widths, measure, false).has_value();
        };
        const size_t count = utf8::count_code_points(name);
        if (count > 0 && fits(0)) {
            const size_t keep = largest_fitting(count - 1, fits);
            return {*wrap(with(keep), widths, measure, false), last};
        }
        // The end is cut, but after the name, which says what the message is about: as much of
        // it as is shown whole up to its closing word, a path's file name first.
        const std::string_view after = text.substr(span->second);
        const std::string_view closing = after.substr(0, after.find(' '));
        auto shown_whole = [&](size_t keep) {
            const std::string upto = std::string(text.substr(0, span->first)) +
                                     shorten_name(name, keep) + std::string(closing);
            const std::vector<std::string> lines = *wrap(with(keep), widths, measure, true);
            std::string joined;
            for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
            return joined.starts_with(upto);
        };
        base = with(largest_fitting(telling_chars(name), shown_whole));
    }
    // Not even the shortest name lets it fit: its end is cut.
    return {*wrap(base, widths, measure, true), last};
}

}  // namespace fl
