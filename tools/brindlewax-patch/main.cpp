// brindlewax-patch --seed N: the random patch the editor makes from seed N, as its
// flavour, its name and the preset text a save would write.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/random_patch.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/random_names.hpp"
#include "shown_text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"

namespace {

constexpr const char* SEEDS = "N from 0 to 4294967295";
constexpr bw::OptionSpec OPTIONS[] = {{"--seed", SEEDS}};

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    const auto line = bw::read_command_line(bw::arguments(argc, argv), OPTIONS);
    if (!line) return bw::usage_error("brindlewax-patch", line.error_message());
    if (line->help) {
        std::printf(
            "usage: brindlewax-patch --seed N  (%s)\n"
            "Prints the random patch the editor makes from seed N: its flavour, its "
            "name\nand the preset text a save would write.\n",
            SEEDS);
        return 0;
    }
    if (line->options.empty())
        return bw::usage_error("brindlewax-patch", fmt::format("--seed N is required ({})", SEEDS));
    const std::string_view text = line->options.back().value;
    uint32_t seed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return bw::usage_error("brindlewax-patch",
                               fmt::format("{} is not a seed: {}", bw::quoted(text), SEEDS));
    // From here on the run works: a signal ends it as it ends every tool.
    bw::clean_up_on_signals();

    const auto& table = bw::param_table();
    std::vector<float> defaults;
    defaults.reserve(table.size());
    for (const fl::ParamSpec& spec : table) defaults.push_back(spec.clamp(spec.default_value));

    // The editor's own steps for a seed: the same state, the same patch, the same comment.
    uint64_t state = fl::splitmix64(seed);
    fl::RandomPatch patch = bw::random_patch(state, defaults, defaults);
    fl::Preset preset;
    preset.name = patch.name;
    preset.product = std::string(bw::PRODUCT_NAME);
    preset.version = std::string(bw::PRODUCT_VERSION);
    preset.comment =
        fmt::format("{}, seed {}", patch.label.value_or("Random"), fl::seed_code(seed));
    preset.values = fl::preset_value_pairs(table, std::move(patch.values));

    const std::string out = fmt::format("flavour: {}\nname: {}\n\n{}", patch.flavour.value_or(""),
                                        patch.name, fl::write_preset(preset, table));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
