/*
 * Turns the render tool's command line into Options. read_command_line splits the line into named
 * options, each value is parsed and range-checked, and then the combination is checked: the output
 * is given, --preset and --factory are not both used, the plug-in options come only with --plugin,
 * and standard output is used once. The file also holds the usage text, default_length, which
 * works from the notes' latest end, and note_timeline, which builds the sorted list of on and off
 * events that both renderers play.
 */
#include "options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "output_file.hpp"
#include "shown_text.hpp"
#include "tool_options.hpp"

namespace bw::render {

// This text states ranges that the parsers below check in code, so a change to one must be made in
// the other.
const char* const USAGE =
    "usage: brindlewax-render --out FILE.wav [options]\n"
    "  --out FILE.wav     the WAV file to write; - writes it to standard output and the\n"
    "                     report to standard error\n"
    "  --rate HZ          sample rate (default 48000)\n"
    "  --block N          host block size in frames (default 256)\n"
    "  --seconds S        exact length, 0..3600 (every note must end by 3600); notes that\n"
    "                     start and automation that comes at or after it are named on\n"
    "                     standard error. Default: until the sound has ended, at least\n"
    "                     2 s past the last note's end: once the output has stayed below\n"
    "                     -90 dBFS for 4.1 s after that end (longer than the delay's\n"
    "                     longest repeat), the render ends 100 ms into that quiet; at\n"
    "                     most 900 s past the last note's end and 3600 in all, and a\n"
    "                     sound the limit cuts is named on standard error\n"
    "  --notes LIST       KEY:START:LENGTH[:VELOCITY],... (MIDI key, seconds, seconds,\n"
    "                     velocity 0..1, default 0.8)\n"
    "  --set ID=VALUE     a parameter's plain value by id (repeatable; after the preset)\n"
    "  --preset FILE      a preset file (not with --factory)\n"
    "  --factory C/NAME   a factory preset by category and name, e.g. \"Pad/Slow Tide\"\n"
    "  --plugin [PATH]    render through the plug-in module (default: the built one)\n"
    "  --automate LIST    ID:TIME:VALUE,... parameter changes at times in seconds (--plugin)\n"
    "  --load-state FILE  load a saved plug-in state before the parameters (--plugin)\n"
    "  --save-state FILE  save the plug-in's state after rendering (--plugin)\n"
    "  --help             this text\n"
    "Prints the peak and RMS of each channel (on standard error when the WAV goes to\n"
    "standard output, by any name). A file is written whole or not at all, into its folder\n"
    "(through a link, into the file it leads to), never over a file the run reads nor\n"
    "twice in one run; standard output, a pipe or a device is written as it renders. The\n"
    "WAV is RF64 when it is larger than 4 GiB.\n";

namespace {

// The whole text must parse: "12x" fails because from_chars stops short, and "-1" fails for an
// unsigned type. Floating types also refuse the infinities and NaN that from_chars accepts when
// spelled "inf" and "nan".
template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

// Always yields at least one part: "a,,b" gives "a", "", "b", and "" gives a single empty part.
// That is why parse_notes and parse_automation test for empty text first, and why a trailing comma
// makes a bad empty piece.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (true) {
        const size_t to = text.find(at, from);
        // With to equal to npos, substr takes the rest of the text.
        parts.push_back(text.substr(from, to == std::string_view::npos ? to : to - from));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

// Every note ends within the longest render, so that no note can make a render longer.
std::optional<std::string> past_the_longest_render(std::string_view text, double end) {
    // end is start plus length. Each is already at most MAX_SECONDS, but their sum can reach twice
    // that.
    if (end <= MAX_SECONDS) return std::nullopt;
    return fmt::format("note \"{}\" ends at {} s, past the {} s a render may last", text, end,
                       MAX_SECONDS);
}

fl::Result<Note> parse_note(std::string_view text) {
    const std::vector<std::string_view> f = split(text, ':');
    if (f.size() != 3 && f.size() != 4) {
        return fl::error(fmt::format("note {} is not KEY:START:LENGTH[:VELOCITY]", quoted(text)));
    }
    const std::optional<uint32_t> key = number<uint32_t>(f[0]);
    const std::optional<double> start = number<double>(f[1]);
    const std::optional<double> length = number<double>(f[2]);
    // Velocity defaults to 0.8 when the fourth field is absent, so "60:1:0.5" is key 60 from 1 s
    // for 0.5 s at velocity 0.8.
    const std::optional<float> velocity =
        f.size() == 4 ? number<float>(f[3]) : std::optional<float>(0.8f);
    if (!key || *key > 127)
        return fl::error(fmt::format("note {}: key is not 0..127", quoted(text)));
    // All four fields are parsed before any is checked. A negative or over-limit start or length
    // gets one shared message.
    if (!start || *start < 0.0 || *start > MAX_SECONDS || !length || *length < 0.0 ||
        *length > MAX_SECONDS) {
        return fl::error(
            fmt::format("note {}: start and length must be 0..{} s", quoted(text), MAX_SECONDS));
    }
    if (!velocity || *velocity < 0.0f || *velocity > 1.0f) {
        return fl::error(fmt::format("note {}: velocity is not 0..1", quoted(text)));
    }
    if (auto past = past_the_longest_render(text, *start + *length)) return fl::error(*past);
    return Note{static_cast<uint8_t>(*key), *start, *length, *velocity};
}

// The text is split at the first '=' only: in "12=3=4" the value is "3=4", which then fails to
// parse.
fl::Result<std::pair<fl::ParamId, float>> parse_set(std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return fl::error(fmt::format("--set {} is not ID=VALUE", quoted(text)));
    }
    const std::optional<fl::ParamId> id = number<fl::ParamId>(text.substr(0, eq));
    const std::optional<float> value = number<float>(text.substr(eq + 1));
    if (!id || !value) {
        return fl::error(
            fmt::format("--set {}: want a parameter id and a finite value", quoted(text)));
    }
    return std::pair{*id, *value};
}

}  // namespace

// An empty list gives no points. Otherwise every comma-separated piece must have exactly three
// fields, or the whole list fails. Values are not range-checked here, and ids are checked against
// the table in main.
fl::Result<std::vector<Automation>> parse_automation(std::string_view text) {
    std::vector<Automation> points;
    if (text.empty()) return points;
    for (std::string_view piece : split(text, ',')) {
        const std::vector<std::string_view> f = split(piece, ':');
        // A wrong field count leaves all three empty, so one message covers it along with bad
        // numbers and times.
        const auto id = f.size() == 3 ? number<fl::ParamId>(f[0]) : std::nullopt;
        const auto time = f.size() == 3 ? number<double>(f[1]) : std::nullopt;
        const auto value = f.size() == 3 ? number<double>(f[2]) : std::nullopt;
        if (!id || !time || !value || *time < 0.0 || *time > MAX_SECONDS) {
            return fl::error(fmt::format("automation {} is not ID:TIME:VALUE", quoted(piece)));
        }
        points.push_back({*id, *time, *value});
    }
    return points;
}

// The first bad piece fails the whole option, and its message is returned. Each --notes option
// adds to the notes already given.
fl::Result<std::vector<Note>> parse_notes(std::string_view text) {
    std::vector<Note> notes;
    if (text.empty()) return notes;
    for (std::string_view piece : split(text, ',')) {
        fl::Result<Note> note = parse_note(piece);
        if (!note) return fl::error(note.error_message());
        notes.push_back(*note);
    }
    return notes;
}

namespace {

// The third field lets --plugin be given without a value, in which case parse_options uses
// BW_DEFAULT_PLUGIN.
constexpr OptionSpec OPTIONS[] = {
    {"--out", "FILE.wav (- for standard output)"},
    {"--rate", "a sample rate in Hz"},
    {"--block", "a block size in frames"},
    {"--seconds", "a length in seconds"},
    {"--notes", "KEY:START:LENGTH[:VELOCITY],..."},
    {"--set", "ID=VALUE"},
    {"--preset", "a preset FILE"},
    {"--factory", "a factory preset C/NAME"},
    {"--plugin", "a module PATH", true},
    {"--automate", "ID:TIME:VALUE,..."},
    {"--save-state", "FILE"},
    {"--load-state", "FILE"},
};

}  // namespace

// After --help nothing else on the line is parsed or checked.
fl::Result<Options> parse_options(std::span<const std::string_view> args) {
    auto line = read_command_line(args, OPTIONS);
    if (!line) return fl::error(line.error_message());
    Options o;
    if (line->help) {
        o.help = true;
        return o;
    }
    bool out_given = false;
    // A repeated single-valued option keeps its last value, while --notes, --set and --automate
    // add up in order.
    for (const GivenOption& given : line->options) {
        const std::string_view a = given.name;
        const std::string_view v = given.value;
        if (a == "--rate" || a == "--block" || a == "--seconds") {
            // number_word checks these three first, so its message comes before the range messages
            // below. The value is then parsed again in its own branch.
            if (auto n = number_word(a, v); !n) return fl::error(n.error_message());
        }
        if (a == "--plugin") {
            o.plugin = given.has_value ? std::string(v) : std::string(BW_DEFAULT_PLUGIN);
        } else if (a == "--out") {
            o.out = v;
            out_given = true;
        } else if (a == "--rate") {
            const std::optional<uint32_t> rate = number<uint32_t>(v);
            // Only 0 Hz is refused here. Lower and upper limits are left to check_rate in main.
            if (!rate || *rate == 0)
                return fl::error(fmt::format("--rate {} is not a rate", quoted(v)));
            o.rate = *rate;
        } else if (a == "--block") {
            const std::optional<uint32_t> block = number<uint32_t>(v);
            // The allowed range is 1 to MAX_BLOCK, that is up to 1048576 frames.
            if (!block || *block == 0 || *block > MAX_BLOCK) {
                return fl::error(fmt::format("--block {} is not 1..{}", quoted(v), MAX_BLOCK));
            }
            o.block = *block;
        } else if (a == "--seconds") {
            const std::optional<double> s = number<double>(v);
            if (!s || *s < 0.0 || *s > MAX_SECONDS) {
                return fl::error(fmt::format("--seconds {} is not 0..{}", quoted(v), MAX_SECONDS));
            }
            o.seconds = *s;
        } else if (a == "--notes") {
            fl::Result<std::vector<Note>> notes = parse_notes(v);
            if (!notes) return fl::error(notes.error_message());
            o.notes.insert(o.notes.end(), notes->begin(), notes->end());
        } else if (a == "--set") {
            fl::Result<std::pair<fl::ParamId, float>> set = parse_set(v);
            if (!set) return fl::error(set.error_message());
            o.sets.push_back(*set);
        } else if (a == "--preset") {
            o.preset = std::string(v);
        } else if (a == "--factory") {
            o.factory = std::string(v);
        } else if (a == "--automate") {
            fl::Result<std::vector<Automation>> points = parse_automation(v);
            if (!points) return fl::error(points.error_message());
            o.automate.insert(o.automate.end(), points->begin(), points->end());
        } else if (a == "--save-state") {
            o.save_state = std::string(v);
        } else if (a == "--load-state") {
            o.load_state = std::string(v);
        }
    }
    if (auto out = check_given_output("--out", "FILE.wav", out_given, o.out); !out)
        return fl::error(out.error_message());
    if (o.preset && o.factory) return fl::error("--preset and --factory exclude each other");
    const PathWord paths[] = {{"--out", o.out},
                              {"--preset", o.preset},
                              {"--plugin", o.plugin},
                              {"--save-state", o.save_state},
                              {"--load-state", o.load_state}};
    if (auto named = check_path_words(paths); !named) return fl::error(named.error_message());
    // An option that is not given goes in as an empty name.
    const NamedFile inputs[] = {{"--preset", o.preset.value_or("")},
                                {"--load-state", o.load_state.value_or("")}};
    if (auto one = check_standard_input(inputs); !one) return fl::error(one.error_message());
    if (!o.plugin && (!o.automate.empty() || o.save_state || o.load_state)) {
        return fl::error("--automate, --save-state and --load-state need --plugin");
    }
    // Compares an optional with "-". An absent --save-state never equals it.
    if (o.out == "-" && o.save_state == "-")
        return fl::error("--out and --save-state cannot both be standard output");
    return o;
}

// Without notes, length_after gets nullopt. Otherwise it gets the latest note end: notes 60:0:1
// and 64:0.5:2 end at 1 s and 2.5 s, giving 2.5 s.
Length default_length(const Options& o) {
    if (o.notes.empty()) return length_after(std::nullopt, o.rate);
    double end = 0.0;
    for (const Note& n : o.notes) end = std::max(end, n.start + n.length);
    return length_after(end, o.rate);
}

std::vector<TimedEvent> note_timeline(std::span<const Note> notes, uint32_t rate, uint64_t frames) {
    std::vector<TimedEvent> events;
    for (const Note& n : notes) {
        // Seconds become frames by rounding to the nearest frame: 1.00001 s at 48000 Hz is
        // 48000.48, which gives frame 48000.
        const auto at = [&](double s) { return static_cast<uint64_t>(std::llround(s * rate)); };
        events.push_back({at(n.start), NoteEvent{0, true, n.key, n.velocity}});
        // Off events carry velocity 0.
        events.push_back({at(n.start + n.length), NoteEvent{0, false, n.key, 0.0f}});
    }
    // The sort is stable, so two ons or two offs on one frame keep their note order.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        // On one frame an off sorts before an on, and two events of the same kind compare equal.
        return a.frame != b.frame ? a.frame < b.frame : (!a.event.on && b.event.on);
    });
    // Events are dropped after sorting. A note whose on is kept but whose off is dropped is still
    // sounding at the render's end.
    std::erase_if(events, [&](const TimedEvent& e) { return e.frame >= frames; });
    return events;
}

}  // namespace bw::render
