// Renders notes through the instrument offline and writes a 32-bit float stereo WAV.
// Prints each channel's peak and RMS.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/factory_presets.hpp"
#include "engine_renderer.hpp"
#include "frescoline/preset.hpp"
#include "options.hpp"
#include "plugin_renderer.hpp"
#include "user_file.hpp"

namespace {

using namespace bw::render;

struct ChannelStats {
    float peak = 0.0f;
    double sum_squares = 0.0;
};

double decibels(double linear) {
    return 20.0 * std::log10(linear);
}

fl::Result<std::vector<float>> preset_file_values(const std::string& path) {
    auto text = bw::read_user_file(path);
    if (!text) return fl::error(text.error_message());
    fl::Result<fl::Preset> preset = fl::parse_preset(*text);
    if (!preset) return fl::error("\"" + path + "\": " + preset.error_message());
    return fl::preset_values(*preset, bw::param_table());
}

std::optional<uint32_t> index_of(fl::ParamId id) {
    const bw::ParamTable& table = bw::param_table();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) return i;
    }
    return std::nullopt;
}

fl::Result<std::vector<float>> factory_values(std::string_view wanted) {
    for (const fl::FactoryPreset& f : bw::factory_presets()) {
        if (fmt::format("{}/{}", f.category, f.name) != wanted) continue;
        fl::Result<fl::Preset> preset = fl::parse_preset(f.text);
        if (!preset) return fl::error(preset.error_message());
        return fl::preset_values(*preset, bw::param_table());
    }
    return fl::error(fmt::format("no factory preset \"{}\"", wanted));
}

fl::Result<void> load_params(const Options& o, Renderer& r) {
    if (o.factory) {
        fl::Result<std::vector<float>> values = factory_values(*o.factory);
        if (!values) return fl::error(values.error_message());
        for (uint32_t i = 0; i < values->size(); ++i) r.set_param(i, (*values)[i]);
    }
    if (o.preset) {
        fl::Result<std::vector<float>> values = preset_file_values(*o.preset);
        if (!values) return fl::error(values.error_message());
        for (uint32_t i = 0; i < values->size(); ++i) r.set_param(i, (*values)[i]);
    }
    for (const auto& [id, value] : o.sets) {
        const std::optional<uint32_t> index = index_of(id);
        if (!index) return fl::error("no parameter has the id " + std::to_string(id));
        r.set_param(*index, value);
    }
    return fl::success();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "brindlewax-render: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    fl::Result<Options> parsed = parse_options(args);
    if (!parsed) {
        std::fprintf(stderr, "brindlewax-render: %s\n%s", parsed.error_message().c_str(), USAGE);
        return 2;
    }
    const Options& o = *parsed;
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    std::unique_ptr<Renderer> made;
    PluginRenderer* plugin = nullptr;
    if (o.plugin) {
        PluginSession session{*o.plugin, static_cast<float>(o.rate), o.block, {}, o.load_state};
        for (const Automation& a : o.automate) {
            session.automation.push_back(
                {static_cast<uint64_t>(std::llround(a.time * o.rate)), a.id, a.value});
        }
        std::stable_sort(
            session.automation.begin(), session.automation.end(),
            [](const AutomationPoint& a, const AutomationPoint& b) { return a.frame < b.frame; });
        fl::Result<std::unique_ptr<PluginRenderer>> opened =
            PluginRenderer::open(std::move(session));
        if (!opened) return fail(opened.error_message());
        plugin = opened->get();
        made = std::move(opened).value();
    } else {
        fl::Result<std::unique_ptr<Renderer>> engine =
            make_engine_renderer(static_cast<float>(o.rate));
        if (!engine) return fail(engine.error_message());
        made = std::move(engine).value();
    }
    Renderer& renderer = *made;
    if (fl::Result<void> loaded = load_params(o, renderer); !loaded) {
        return fail(loaded.error_message());
    }
    if (fl::Result<void> started = renderer.start(); !started) {
        return fail(started.error_message());
    }

    const uint64_t frames = total_frames(o);
    const std::vector<TimedEvent> timeline = note_timeline(o.notes, o.rate, frames);
    const StereoAudio audio = render_timeline(renderer, timeline, frames, o.block);
    if (fl::Result<void> written = write_wav(o.out, o.rate, audio); !written) {
        return fail(written.error_message());
    }
    std::array<ChannelStats, 2> stats{};
    for (size_t c = 0; c < 2; ++c) {
        for (const float x : c == 0 ? audio.left : audio.right) {
            stats[c].peak = std::fmax(stats[c].peak, std::fabs(x));
            stats[c].sum_squares += static_cast<double>(x) * x;
        }
    }
    if (plugin != nullptr && o.save_state) {
        if (fl::Result<void> saved = plugin->save_state(*o.save_state); !saved) {
            return fail(saved.error_message());
        }
    }

    std::printf("%s: %llu frames at %u Hz, block %u\n", o.out.c_str(),
                static_cast<unsigned long long>(frames), o.rate, o.block);
    const char* names[2] = {"left", "right"};
    for (size_t c = 0; c < 2; ++c) {
        const double rms =
            frames ? std::sqrt(stats[c].sum_squares / static_cast<double>(frames)) : 0.0;
        std::printf("%-5s peak %.6f (%.2f dBFS)  rms %.6f (%.2f dBFS)\n", names[c], stats[c].peak,
                    decibels(stats[c].peak), rms, decibels(rms));
    }
    return 0;
}
