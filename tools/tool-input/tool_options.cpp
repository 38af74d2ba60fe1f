/*
 * Turns a tool's command line into checked options and words, and its failures into one line on
 * standard error with an exit status. arguments() drops the program name, and read_command_line
 * walks the rest once from left to right against the tool's OptionSpec list, stopping at the first
 * refusal. number_word, zoom_option and check_path_words then judge single values. usage_error and
 * failure are where a refusal ends up.
 */
#include "tool_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "event_script.hpp"
#include "frescoline-clap/editor_size.hpp"
#include "shown_text.hpp"

namespace bw {

fl::Result<double> number_word(std::string_view what, std::string_view word) {
    if (const auto v = parse_finite(word)) return *v;
    return fl::error(fmt::format("{} {} is not a number", what, shown_word(word)));
}

fl::Result<float> zoom_option(std::string_view text) {
    const auto z = parse_finite(text);
    // A word that is no number and a number outside fl::ZOOM_STEPS get the same message, which
    // lists every allowed zoom. The match is exact, so "1.50" is accepted when 1.5 is a step.
    if (!z || std::find(fl::ZOOM_STEPS.begin(), fl::ZOOM_STEPS.end(), *z) == fl::ZOOM_STEPS.end())
        return fl::error(fmt::format("--zoom {} is not one of the editor's zooms: {}",
                                     shown_word(text), ZOOM_WORDS));
    return static_cast<float>(*z);
}

namespace {

constexpr std::string_view SEE_HELP = " (see --help)";

// "-" alone is a word: standard input or output; so is a negative number.
bool looks_like_option(std::string_view arg) {
    // "-" is a word because of its size. "-2" is a word because it parses as a number. "-x" is an
    // option.
    return arg.size() > 1 && arg[0] == '-' && !parse_finite(arg);
}

}  // namespace

fl::Result<CommandLine> read_command_line(std::span<const std::string_view> args,
                                          std::span<const OptionSpec> specs, size_t most_words) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            // Returns at once, so arguments after --help are never checked, not even unknown ones.
            return line;
        }
        if (!looks_like_option(arg)) {
            // most_words defaults to 0, so a tool that allows no plain words refuses the first one
            // it meets.
            if (line.words.size() == most_words)
                return fl::error(fmt::format("unexpected word {}{}", quoted(arg), SEE_HELP));
            line.words.push_back(arg);
            continue;
        }
        // Only "--" options split at '='. "--zoom=1.5" gives the name "--zoom" and the value
        // "1.5", and "--out=" gives an empty value with has_value set.
        const size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, eq);
        // Reached only by "--help=..." forms, since a bare --help returned above.
        if (name == "--help") return fl::error(fmt::format("--help takes no value{}", SEE_HELP));
        const auto spec = std::find_if(specs.begin(), specs.end(),
                                       [&](const OptionSpec& s) { return s.name == name; });
        if (spec == specs.end())
            return fl::error(fmt::format("unknown option {}{}", shown(name), SEE_HELP));
        GivenOption given{spec->name, {}, false};
        if (eq != std::string_view::npos) {
            if (spec->value.empty())
                return fl::error(fmt::format("{} takes no value{}", spec->name, SEE_HELP));
            given.value = arg.substr(eq + 1);
            given.has_value = true;
        } else if (!spec->value.empty()) {
            // Only a leading "--" keeps the next word from being the value, so "-", "-1" or "-h"
            // right after an option is taken as its value. An optional-value option with no such
            // word is recorded without one.
            const bool next_is_value = i + 1 < args.size() && !args[i + 1].starts_with("--");
            if (next_is_value) {
                given.value = args[++i];
                given.has_value = true;
            } else if (!spec->value_optional) {
                return fl::error(fmt::format("{} needs a value: {}", spec->name, spec->value));
            }
        }
        // A repeated option is recorded once per occurrence.
        line.options.push_back(given);
    }
    return line;
}

fl::Result<void> check_path_word(std::string_view what, std::string_view word,
                                 std::string_view kind) {
    // Any character other than space or tab is enough, so "" and " \t" are refused.
    if (word.find_first_not_of(" \t") != std::string_view::npos) return {};
    return fl::error(fmt::format("{} {} is not {}{}", what, quoted(word), kind, SEE_HELP));
}

fl::Result<void> check_path_words(std::span<const PathWord> words) {
    for (const PathWord& w : words) {
        if (!w.word) continue;
        if (auto named = check_path_word(w.what, *w.word, w.kind); !named) return named;
    }
    return {};
}

std::vector<std::string_view> arguments(int argc, char** argv) {
    // With argc 0 the vector is empty rather than starting past the end.
    return std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc);
}

int failure(std::string_view tool, std::string_view message) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
                 static_cast<int>(message.size()), message.data());
    return 1;
}

int usage_error(std::string_view tool, std::string_view message) {
    // Adds " (see --help)" only when missing, so refusals from read_command_line are not doubled.
    // The status is 2 whatever failure returns.
    failure(tool, message.ends_with(SEE_HELP) ? std::string(message)
                                              : fmt::format("{}{}", message, SEE_HELP));
    return 2;
}

}  // namespace bw
