// Renders notes through the instrument offline and writes a 32-bit float stereo WAV.
// Prints each channel's peak and RMS.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brindlewax-engine/effects_chain.hpp"
#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/editor_builder.hpp"
#include "engine_renderer.hpp"
#include "factory_choice.hpp"
#include "frescoline/preset.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "plugin_renderer.hpp"
#include "shown_text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"
#include "user_file.hpp"
#include "wav_writer.hpp"

namespace {

using namespace bw::render;

// A linear level of 0, as from a silent render, gives negative infinity here, which the report
// prints as -inf dBFS.
double decibels(double linear) {
    return 20.0 * std::log10(linear);
}

// Reads the preset file and gives its values in the table's parameter order, one per index, which
// is the order load_params sets them in.
fl::Result<std::vector<float>> preset_file_values(const std::string& path) {
    fl::Result<fl::Preset> preset = bw::preset_file(path);
    if (!preset) return fl::error(preset.error_message());
    return fl::preset_values(*preset, bw::param_table());
}

// A linear search of the table by id, giving the index that set_param takes. An unknown id gives
// nullopt, and each caller turns that into an error.
std::optional<uint32_t> index_of(fl::ParamId id) {
    const bw::ParamTable& table = bw::param_table();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) return i;
    }
    return std::nullopt;
}

// Looks the factory preset up by category and name, parses its text as a preset file's text and
// gives its values in table order.
fl::Result<std::vector<float>> factory_values(std::string_view wanted) {
    fl::Result<const fl::FactoryPreset*> f = bw::factory_preset_named(wanted);
    if (!f) return fl::error(f.error_message());
    fl::Result<fl::Preset> preset = fl::parse_preset((*f)->text);
    if (!preset) return fl::error(preset.error_message());
    return fl::preset_values(*preset, bw::param_table());
}

// Automation goes to the plug-in by id: one it lacks would be dropped unheard.
fl::Result<void> check_automation_ids(const Options& o) {
    for (const Automation& a : o.automate) {
        if (!index_of(a.id)) return fl::error("no parameter has the id " + std::to_string(a.id));
    }
    return fl::success();
}

// Said here with the rate as given: the engine takes it as a float, which would
// print a large one rounded.
fl::Result<void> check_rate(uint32_t rate) {
    // A rate that supports_sample_rate accepts must also be at most the engine's MAX_SAMPLE_RATE,
    // which is compared here as a whole number of hertz.
    const auto highest = static_cast<uint32_t>(bw::Engine::MAX_SAMPLE_RATE);
    if (!bw::Fx::supports_sample_rate(static_cast<float>(rate)))
        return fl::error(
            fmt::format("the sample rate {} Hz is below the lowest supported rate of {:.1f} Hz",
                        rate, bw::Fx::MIN_SAMPLE_RATE));
    if (rate <= highest) return fl::success();
    return fl::error(fmt::format(
        "the sample rate {} Hz is above the highest supported rate of {} Hz", rate, highest));
}

// Each --set id must name a parameter. load_params looks the ids up again, but this check runs
// before any file is read or any output is prepared.
fl::Result<void> check_set_ids(const Options& o) {
    for (const auto& [id, value] : o.sets) {
        if (!index_of(id)) return fl::error("no parameter has the id " + std::to_string(id));
    }
    return fl::success();
}

// Only the lookup by name is tried here, so a wrong --factory is a usage error. The preset's text
// is parsed later, in read_inputs.
fl::Result<void> check_factory(const Options& o) {
    if (!o.factory) return fl::success();
    auto f = bw::factory_preset_named(*o.factory);
    if (!f) return fl::error(f.error_message());
    return fl::success();
}

// What the run reads, read once: a render may be made twice from them.
struct Inputs {
    // Values in table order. Each stays empty when its option is not given, and load_params then
    // sets nothing from it.
    std::vector<float> factory, preset;
    // The raw bytes of the --load-state file, handed unchanged to the plug-in session.
    std::string state;
};

// Reads the factory preset, then the preset file, then the saved state, and stops at the first
// failure. --preset and --factory exclude each other, so at most one of the two value vectors is
// filled.
fl::Result<Inputs> read_inputs(const Options& o) {
    Inputs in;
    if (o.factory) {
        auto values = factory_values(*o.factory);
        if (!values) return fl::error(values.error_message());
        in.factory = std::move(*values);
    }
    if (o.preset) {
        auto values = preset_file_values(*o.preset);
        if (!values) return fl::error(values.error_message());
        in.preset = std::move(*values);
    }
    if (o.load_state) {
        auto bytes = bw::read_user_file(*o.load_state);
        if (!bytes) return fl::error(bytes.error_message());
        // Refused here in one line, before the plug-in would say it in several.
        if (auto state = bw::saved_state(*bytes, *o.load_state); !state)
            return fl::error(state.error_message());
        // The bytes are kept rather than the parsed state, because the plug-in reads them itself
        // when its renderer starts.
        in.state = std::move(*bytes);
    }
    return in;
}

// Sets factory values, then preset values, then each --set in command-line order, so a later
// source wins for the same index. For the plug-in these values are only queued until start.
fl::Result<void> load_params(const Options& o, const Inputs& in, Renderer& r) {
    for (const std::vector<float>* values : {&in.factory, &in.preset})
        for (uint32_t i = 0; i < values->size(); ++i) r.set_param(i, (*values)[i]);
    for (const auto& [id, value] : o.sets) {
        const std::optional<uint32_t> index = index_of(id);
        if (!index) return fl::error("no parameter has the id " + std::to_string(id));
        r.set_param(*index, value);
    }
    return fl::success();
}

// Prints the message under the tool's name and gives exit status 1, which run returns.
int fail(const std::string& message) {
    std::fprintf(stderr, "brindlewax-render: %s\n", message.c_str());
    return 1;
}

void warn(const std::string& message) {
    std::fprintf(stderr, "brindlewax-render: %s\n", message.c_str());
}

// With --plugin, plugin points at the same object that renderer owns, so that save_state can be
// reached after rendering. It owns nothing, and it stays null for the engine.
struct Made {
    std::unique_ptr<Renderer> renderer;
    PluginRenderer* plugin = nullptr;
};

// A renderer with its parameters loaded, started: the engine, or the module with --plugin.
fl::Result<Made> make_renderer(const Options& o, const Inputs& in) {
    Made made;
    if (o.plugin) {
        // The automation list starts empty and is filled below. The load-state path and its bytes
        // are carried into the session for start to use.
        PluginSession session{*o.plugin, static_cast<float>(o.rate), o.block, {}, o.load_state,
                              in.state};
        for (const Automation& a : o.automate) {
            // Seconds become frames by rounding to the nearest frame: a time of 0.5 s at 48000 Hz
            // is frame 24000.
            session.automation.push_back(
                {static_cast<uint64_t>(std::llround(a.time * o.rate)), a.id, a.value});
        }
        // The sort is stable, so points on the same frame keep their command-line order. The
        // plug-in renderer walks this list once, front to back, and relies on it being in frame
        // order.
        std::stable_sort(
            session.automation.begin(), session.automation.end(),
            [](const AutomationPoint& a, const AutomationPoint& b) { return a.frame < b.frame; });
        fl::Result<std::unique_ptr<PluginRenderer>> opened =
            PluginRenderer::open(std::move(session));
        if (!opened) return fl::error(opened.error_message());
        // The raw pointer is taken before the move below, which empties opened.
        made.plugin = opened->get();
        made.renderer = std::move(opened).value();
    } else {
        fl::Result<std::unique_ptr<Renderer>> engine =
            make_engine_renderer(static_cast<float>(o.rate));
        if (!engine) return fl::error(engine.error_message());
        made.renderer = std::move(engine).value();
    }
    // Parameters are set before start, because the plug-in renderer sends its queued values only
    // when it starts.
    if (auto loaded = load_params(o, in, *made.renderer); !loaded)
        return fl::error(loaded.error_message());
    if (auto started = made.renderer->start(); !started) return fl::error(started.error_message());
    return made;
}

// The render's length: as given, or until the sound has ended, found by a render of its
// own that keeps nothing (the engine gives the same samples every time).
fl::Result<SoundEnd> render_length(const Options& o, const Inputs& in) {
    // With --seconds no probe render is made: 2 s at 44100 Hz gives exactly 88200 frames.
    if (o.seconds) return SoundEnd{static_cast<uint64_t>(std::llround(*o.seconds * o.rate))};
    const Length bounds = default_length(o);
    // When default_length marks the bounds silent, the shortest length is used and no probe is
    // rendered.
    if (bounds.silent) return SoundEnd{bounds.shortest};
    // The probe gets a renderer of its own, so the real render later starts fresh with the same
    // parameters.
    fl::Result<Made> made = make_renderer(o, in);
    if (!made) return fl::error(made.error_message());
    // Events at or past the longest bound are dropped from the probe's timeline.
    const std::vector<TimedEvent> timeline = note_timeline(o.notes, o.rate, bounds.longest);
    SoundEnd end = find_sound_end(*made->renderer, timeline, bounds, o.rate, o.block);
    // A sound cut by the limit is not an error: the render goes on at the limit's length and says
    // so on standard error.
    if (end.cut) warn(cut_message(end, bounds, o.rate));
    return end;
}

// What the render's length leaves out is said, so that a shorter render is no surprise.
void say_what_is_left_out(const Options& o, uint64_t frames) {
    // Uses the same rounding as note_timeline, so the notes warned of here are exactly the notes
    // whose on event that timeline drops.
    const auto frame = [&](double s) { return static_cast<uint64_t>(std::llround(s * o.rate)); };
    const double end = static_cast<double>(frames) / o.rate;
    for (const Note& n : o.notes) {
        // A note that starts before the end is kept, even when the end cuts it short, and gets no
        // warning.
        if (frame(n.start) < frames) continue;
        warn(fmt::format(
            "note {}:{}:{} starts at {} s, not before the render's end at {} s; it is "
            "not heard",
            n.key, n.start, n.length, bw::shown_seconds(n.start), bw::shown_seconds(end)));
    }
    for (const Automation& a : o.automate) {
        if (frame(a.time) < frames) continue;
        warn(
            fmt::format("automation {}:{}:{} comes at {} s, not before the render's end at {} s; "
                        "it is not sent",
                        a.id, a.time, a.value, bw::shown_seconds(a.time), bw::shown_seconds(end)));
    }
}

int run(int argc, char** argv) {
    fl::Result<Options> parsed = parse_options(bw::arguments(argc, argv));
    if (!parsed) return bw::usage_error("brindlewax-render", parsed.error_message());
    const Options& o = *parsed;
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    // Words of the command line that are wrong, though read whole.
    for (fl::Result<void> checked :
         {check_rate(o.rate), check_automation_ids(o), check_set_ids(o), check_factory(o)}) {
        // Every check in the list is evaluated when the list is built, but only the first failure
        // is reported.
        if (!checked) return bw::usage_error("brindlewax-render", checked.error_message());
    }

    // Every output is checked before anything is read or rendered.
    std::vector<bw::NamedFile> inputs = {{"--preset", o.preset.value_or("")},
                                         {"--load-state", o.load_state.value_or("")}};
    // The module is read by the run, so it joins the inputs that --out may not be written over.
    if (o.plugin) inputs.push_back({"--plugin", *o.plugin});
    auto out = bw::OutputFile::prepare("--out", o.out, inputs);
    if (!out) return fail(out.error_message());
    std::optional<bw::OutputFile> state_out;
    if (o.save_state) {
        // --save-state is also checked against --out, so that one run cannot write the same file
        // twice.
        const bw::OutputFile* others[] = {&*out};
        auto prepared = bw::OutputFile::prepare("--save-state", *o.save_state, inputs, others);
        if (!prepared) return fail(prepared.error_message());
        state_out.emplace(std::move(*prepared));
    }
    // With a file on standard output, the report goes beside the messages.
    std::FILE* report = out->to_standard_output() || (state_out && state_out->to_standard_output())
                            ? stderr
                            : stdout;

    // Inputs are read once, here, and shared by the length probe and the real render.
    fl::Result<Inputs> read = read_inputs(o);
    if (!read) return fail(read.error_message());
    fl::Result<SoundEnd> length = render_length(o, *read);
    if (!length) return fail(length.error_message());
    const uint64_t frames = length->frames;
    // The warnings use the final length, so they are given before the render begins.
    say_what_is_left_out(o, frames);
    fl::Result<Made> made = make_renderer(o, *read);
    if (!made) return fail(made.error_message());

    // The timeline is cut at the final length, so an event on the last frame or later is never
    // sent.
    const std::vector<TimedEvent> timeline = note_timeline(o.notes, o.rate, frames);
    fl::Result<int> fd = out->open();
    if (!fd) return fail(fd.error_message());
    fl::Result<std::unique_ptr<WavWriter>> wav =
        WavWriter::open(*fd, bw::output_name(o.out), o.rate, frames);
    if (!wav) return fail(wav.error_message());
    Levels levels;
    // Each rendered block is measured first and then written. The write's result becomes the
    // callback's result.
    fl::Result<void> rendered =
        render_timeline(*made->renderer, timeline, frames, o.block,
                        [&](std::span<const float> l, std::span<const float> r) {
                            levels.add(l, r);
                            return (*wav)->write(l, r);
                        });
    if (!rendered) return fail(rendered.error_message());
    if (fl::Result<void> closed = (*wav)->close(); !closed) return fail(closed.error_message());
    // Both files are whole before either takes its place.
    if (made->plugin != nullptr && state_out) {
        fl::Result<std::vector<uint8_t>> saved = made->plugin->save_state();
        if (!saved) return fail(saved.error_message());
        auto state_fd = state_out->open();
        if (!state_fd) return fail(state_fd.error_message());
        const std::string_view bytes(reinterpret_cast<const char*>(saved->data()), saved->size());
        if (auto written = state_out->write(bytes); !written) return fail(written.error_message());
    }
    if (auto committed = out->commit(); !committed) return fail(committed.error_message());
    if (state_out) {
        if (auto committed = state_out->commit(); !committed)
            return fail(committed.error_message());
    }

    // The report goes to stdout, or to stderr when a file is written to standard output, as chosen
    // above.
    std::fprintf(report, "%s: %llu frames at %u Hz, block %u\n", bw::reported_name(o.out).c_str(),
                 static_cast<unsigned long long>(frames), o.rate, o.block);
    const char* names[2] = {"left", "right"};
    for (size_t c = 0; c < 2; ++c) {
        // RMS is taken over the whole length: the square root of the sum of squares divided by the
        // frame count. A render of zero frames reports 0 rather than dividing by zero.
        const double rms =
            frames ? std::sqrt(levels.sum_squares[c] / static_cast<double>(frames)) : 0.0;
        std::fprintf(report, "%-5s peak %.6f (%.2f dBFS)  rms %.6f (%.2f dBFS)\n", names[c],
                     levels.peak[c], decibels(levels.peak[c]), rms, decibels(rms));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for this render");
    }
}
