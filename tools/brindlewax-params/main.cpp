// Prints the instrument's parameter table as tab-separated text: one header
// line, then one row per parameter in index order.
#include <cstdio>
#include <string>
#include <string_view>

#include "brindlewax-engine/param_table.hpp"
#include "frescoline-base/text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"

namespace {

// Gives the kind column's word from the tag; a tag none of the three cases match falls out of the
// switch and reads "?".
std::string_view kind_name(const fl::ParamKind& kind) {
    switch (kind.tag) {
        case fl::ParamKind::Tag::Continuous:
            return "continuous";
        case fl::ParamKind::Tag::Stepped:
            return "stepped";
        case fl::ParamKind::Tag::Toggle:
            return "toggle";
    }
    return "?";
}

// The taper column holds the enumerator's own name; an unmatched value reads "?".
std::string_view taper_name(fl::Taper taper) {
    switch (taper) {
        case fl::Taper::Linear:
            return "Linear";
        case fl::Taper::BipolarLinear:
            return "BipolarLinear";
        case fl::Taper::Skewed:
            return "Skewed";
        case fl::Taper::BipolarSkewed:
            return "BipolarSkewed";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    const auto line = bw::read_command_line(bw::arguments(argc, argv), {});
    if (!line) return bw::usage_error("brindlewax-params", line.error_message());
    if (line->help) {
        std::fputs(
            "usage: brindlewax-params\n"
            "Prints the instrument's parameter table as tab-separated text.\n",
            stdout);
        return 0;
    }
    // From here on the run works: a signal ends it as it ends every tool.
    bw::clean_up_on_signals();
    // The twelve header columns are in the same order as the fields built for each row below, so
    // the two must change together.
    std::string out =
        "id\tname\tunit\tkind\ttaper\tcentre\tmin\tmax\tdefault\tautomatable\tdecimals\tlabels\n";
    for (const fl::ParamSpec& s : bw::param_table()) {
        std::string labels;
        // Labels are joined with '|' and no trailing separator, e.g. labels Off and On give
        // "Off|On"; a kind with no labels leaves the column empty.
        for (size_t i = 0; i < s.kind.labels.size(); ++i) {
            if (i) labels += '|';
            labels += s.kind.labels[i];
        }
        const std::string fields[] = {
            std::to_string(s.id),
            std::string(s.name),
            std::string(s.unit),
            std::string(kind_name(s.kind)),
            std::string(taper_name(s.taper)),
            fl::shortest_float_text(s.centre),
            fl::shortest_float_text(s.min),
            fl::shortest_float_text(s.max),
            fl::shortest_float_text(s.default_value),
            s.automatable ? "1" : "0",
            std::to_string(s.decimals),
            labels,
        };
        // A tab goes between fields only, so each row has eleven tabs and ends with its newline.
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i) out += '\t';
            out += fields[i];
        }
        out += '\n';
    }
    // The whole table is built in one string and written with a single fwrite.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
