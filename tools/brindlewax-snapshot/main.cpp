// Draws the instrument's editor frame into a PNG without a window: the editor
// state as the plug-in builds it, with a saved state or a preset applied and
// the chosen pages shown.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/editor_layout.hpp"
#include "brindlewax/factory_presets.hpp"
#include "event_script.hpp"
#include "factory_choice.hpp"
#include "frescoline-base/result.hpp"
#include "frescoline-clap/editor_size.hpp"
#include "frescoline-clap/state_blob.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline-host-native/display_scale.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/preset.hpp"
#include "live_harness.hpp"
#include "note_player.hpp"
#include "output_file.hpp"
#include "run_inputs.hpp"
#include "shown_text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"
#include "user_file.hpp"

namespace {

// main prints the event verbs right after this text, so its last sentence leads into that list.
const char* const USAGE =
    "usage: brindlewax-snapshot --out FILE.png [options]\n"
    "Draws the editor's frame without a window into FILE.png (- for standard output),\n"
    "written whole or not at all, never over a file the run reads nor as a preset of the\n"
    "--store folder or of the plug-in's own preset folder.\n"
    "  --zoom Z           editor zoom: 0.75, 1, 1.25, 1.5 or 2 (default: the state's, else 1)\n"
    "  --scale S          host scale from 0.25 to 4 (default 1); the frame is drawn at\n"
    "                     zoom x scale\n"
    "  --state FILE       a saved plug-in state\n"
    "  --preset FILE      a preset file\n"
    "  --factory C/NAME   a factory preset by category and name, e.g. \"Pad/Amber Glass\"\n"
    "                     (an unknown name lists them all)\n"
    "  --page GROUP=N     show page N of a page group, counted from 1: fx=2 is the\n"
    "                     second page of the effects (repeatable)\n"
    "  --status TEXT      a status text in the badge\n"
    "  --events FILE      input to play before drawing, one event a line (below);\n"
    "                     positions in logical editor pixels; tooltips and overlays are drawn\n"
    "  --store DIR        user presets in this preset folder, which must exist, as the\n"
    "                     plug-in keeps them\n"
    "                     (default: a memory store that starts empty)\n"
    "  --notes LIST       KEY:START:LENGTH[:VELOCITY],... (MIDI key, seconds, seconds,\n"
    "                     0..1) played through the engine before the input\n"
    "  --at SECONDS       how long the notes play before the frame is drawn (default 1)\n"
    "  --help             this text\n"
    "Files named by --state, --preset and --events may be regular files, pipes or FIFOs\n"
    "(- for standard input), at most 16 MiB; files dropped must be regular files, as the\n"
    "plug-in takes them. Events, one a line (brindlewax-gui-host plays the same scripts;\n"
    "its own verbs, such as notes and screenshot, are refused here with what this tool\n"
    "has instead):\n";

// Long enough for any release tail.
constexpr double MAX_AT_SECONDS = 600.0;

// Filled by parse_options. An empty optional means the option was not given; run then falls back
// to zoom 1 or the state's zoom, and to 1 second for at.
struct Options {
    std::string out;
    std::optional<float> zoom;
    float scale = 1.0f;
    std::optional<std::string> state;
    std::optional<std::string> preset;
    std::optional<std::string> factory;
    std::vector<std::pair<std::string, uint16_t>> pages;
    std::optional<std::string> status;
    std::optional<std::string> events;
    std::optional<std::string> store;
    std::vector<bw::render::Note> notes;
    std::optional<double> at;
    bool help = false;
};

// The options read_command_line accepts, each with the word shown for its value. An option listed
// here with no branch in parse_options would be accepted and ignored.
constexpr bw::OptionSpec OPTIONS[] = {
    {"--out", "FILE.png (- for standard output)"},
    {"--zoom", bw::ZOOM_WORDS},
    {"--scale", "a scale from 0.25 to 4"},
    {"--state", "a saved state FILE"},
    {"--preset", "a preset FILE"},
    {"--factory", "a factory preset C/NAME"},
    {"--page", "GROUP=N"},
    {"--status", "a TEXT"},
    {"--events", "an events FILE"},
    {"--store", "a preset folder DIR"},
    {"--notes", "KEY:START:LENGTH[:VELOCITY],..."},
    {"--at", "a time in SECONDS"},
};

// Each page asked for is one of the layout's: a word of the command line, checked with it.
fl::Result<void> check_pages(const fl::EditorLayout& layout,
                             const std::vector<std::pair<std::string, uint16_t>>& pages) {
    // The first unknown group or out-of-range page fails the whole run. For example, with a group
    // of three pages, fx=3 passes and fx=4 fails with "page group fx has pages 1 to 3".
    for (const auto& [name, page] : pages) {
        const auto group = fl::find_page_group(layout, name);
        if (!group) {
            std::string names;
            // Joins every group name with ", ", so the message shows what exists.
            for (const fl::PageGroupSpec& g : layout.page_groups)
                names += fmt::format("{}{}", names.empty() ? "" : ", ", g.name);
            return fl::error(
                fmt::format("no page group {}: there are {}", bw::quoted(name), names));
        }
        const size_t count = layout.page_groups[*group].pages.size();
        // Page 0 was already refused by parse_options, so only the upper bound is checked here.
        if (page > count)
            return fl::error(
                fmt::format("page group {} has pages 1 to {}", bw::quoted(name), count));
    }
    return {};
}

fl::Result<Options> parse_options(int argc, char** argv) {
    auto line = bw::read_command_line(bw::arguments(argc, argv), OPTIONS);
    if (!line) return fl::error(line.error_message());
    Options o;
    // With --help, the values given alongside are not checked at all.
    if (line->help) {
        o.help = true;
        return o;
    }
    bool out_given = false;
    // A repeated option overwrites its earlier value, except --page, which appends one entry each
    // time.
    for (const bw::GivenOption& given : line->options) {
        const std::string_view a = given.name;
        const std::string_view v = given.value;
        if (a == "--out") {
            o.out = std::string(v);
            out_given = true;
        } else if (a == "--zoom") {
            auto zoom = bw::zoom_option(v);
            if (!zoom) return fl::error(zoom.error_message());
            o.zoom = *zoom;
        } else if (a == "--scale") {
            const auto s = bw::number_word("--scale", v);
            if (!s) return fl::error(s.error_message());
            // The word is first checked as a number, then against the host-scale range, so "abc"
            // and "9" fail with different messages.
            if (!fl::usable_host_scale(*s))
                return fl::error(fmt::format("--scale {} is not a scale from {} to {}",
                                             bw::shown_word(v), fl::MIN_HOST_SCALE,
                                             fl::MAX_HOST_SCALE));
            o.scale = static_cast<float>(*s);
        } else if (a == "--state") {
            o.state = std::string(v);
        } else if (a == "--preset") {
            o.preset = std::string(v);
        } else if (a == "--factory") {
            o.factory = std::string(v);
        } else if (a == "--page") {
            // The value splits at the first '='. The rest must be only digits and fit uint16_t,
            // with no sign and no trailing text, and must not be 0. fx=2 gives (fx, 2), while fx,
            // fx=0, fx=2x and fx=70000 all fail.
            const size_t eq = v.find('=');
            uint16_t n = 0;
            const std::string_view number = eq == v.npos ? "" : v.substr(eq + 1);
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
            if (eq == v.npos || ec != std::errc() || end != number.data() + number.size() || n == 0)
                return fl::error(
                    fmt::format("--page {} is not GROUP=N with N from 1", bw::shown_word(v)));
            o.pages.emplace_back(std::string(v.substr(0, eq)), n);
        } else if (a == "--status") {
            o.status = std::string(v);
        } else if (a == "--events") {
            o.events = std::string(v);
        } else if (a == "--store") {
            o.store = std::string(v);
        } else if (a == "--notes") {
            auto notes = bw::render::parse_notes(v);
            if (!notes) return fl::error(fmt::format("--notes: {}", notes.error_message()));
            o.notes = std::move(*notes);
        } else if (a == "--at") {
            const auto at = bw::number_word("--at", v);
            if (!at) return fl::error(at.error_message());
            // Written as !(*at >= 0) so that NaN fails too, which a plain *at < 0 test would let
            // through.
            if (!(*at >= 0) || *at > MAX_AT_SECONDS)
                return fl::error(fmt::format("--at {} is not a time from 0 to {} s",
                                             bw::shown_word(v), MAX_AT_SECONDS));
            o.at = *at;
        }
    }
    // Rules across options are checked only after every option is read, so command-line order
    // doesn't matter.
    if (auto out = bw::check_given_output("--out", "FILE.png", out_given, o.out); !out)
        return fl::error(out.error_message());
    const bw::PathWord paths[] = {{"--out", o.out},
                                  {"--state", o.state},
                                  {"--preset", o.preset},
                                  {"--events", o.events},
                                  {"--store", o.store, "a folder name"}};
    if (auto named = bw::check_path_words(paths); !named) return fl::error(named.error_message());
    // An unknown factory name fails here, before any file is read or anything is drawn.
    if (o.factory) {
        if (auto f = bw::factory_preset_named(*o.factory); !f) return fl::error(f.error_message());
    }
    // Checked against the static layout, so --page words fail before any editor is built.
    if (auto pages = check_pages(bw::editor_layout(), o.pages); !pages)
        return fl::error(pages.error_message());
    // --at only bounds note playback, so it is refused without notes.
    if (o.at && o.notes.empty()) return fl::error("--at needs --notes");
    // Counts the loads given; more than one of a state, a preset or a factory preset is refused.
    if (int(o.state.has_value()) + int(o.preset.has_value()) + int(o.factory.has_value()) > 1)
        return fl::error("--state, --preset and --factory exclude each other");
    // Options not given become empty names, so check_standard_input sees all three inputs that may
    // name standard input.
    const bw::NamedFile inputs[] = {{"--state", o.state.value_or("")},
                                    {"--preset", o.preset.value_or("")},
                                    {"--events", o.events.value_or("")}};
    if (auto one = bw::check_standard_input(inputs); !one) return fl::error(one.error_message());
    return o;
}

// Loads a saved state as the plug-in's state extension does; answers its zoom.
fl::Result<std::optional<float>> load_state(fl::EditorState& editor, const std::string& path) {
    // The order matters: read the file, decode it as a saved state, pull pending host changes,
    // replace every value at once, then restore the entries.
    auto bytes = bw::read_user_file(path);
    if (!bytes) return fl::error(bytes.error_message());
    auto data = bw::saved_state(*bytes, path);
    if (!data) return fl::error(data.error_message());
    editor.pull_host_changes();
    editor.apply_host_values(fl::IncomingValues{fl::IncomingValues::All{std::move(data->values)}});
    editor.restore_entries(data->entries);
    // Possibly empty; load_options uses it only when --zoom was not given.
    return data->zoom;
}

fl::Result<void> load_factory(fl::EditorState& editor, std::string_view wanted) {
    auto f = bw::factory_preset_named(wanted);
    if (!f) return fl::error(f.error_message());
    // The factory text is parsed as a preset file is. It is renamed to its catalogue name, and the
    // editor's place records its factory category.
    auto preset = fl::parse_preset((*f)->text);
    if (!preset) return fl::error(preset.error_message());
    preset->name = std::string((*f)->name);
    editor.apply_preset(*preset);
    editor.place = fl::PresetPlace{fl::PresetPlace::Factory{(*f)->category}};
    return {};
}

void show_pages(fl::EditorState& editor, const Options& o) {
    // Dereferences find_page_group unchecked and subtracts 1. Both rely on check_pages and
    // parse_options having accepted every entry, so fx=2 selects page index 1.
    for (const auto& [name, page] : o.pages)
        editor.select_page(*fl::find_page_group(editor.layout(), name),
                           static_cast<uint16_t>(page - 1));
}

// Loads what the options ask for into the editor; answers the zoom to draw at.
fl::Result<float> load_options(fl::EditorState& editor, const Options& o) {
    // Zoom precedence is --zoom, then the saved state's zoom, then 1; a preset or factory preset
    // leaves it to the other two. At most one branch loads, as parse_options refused combinations.
    std::optional<float> zoom = o.zoom;
    if (o.state) {
        auto stored = load_state(editor, *o.state);
        if (!stored) return fl::error(stored.error_message());
        if (!zoom) zoom = stored.value();
    } else if (o.preset) {
        auto text = bw::read_preset_file(*o.preset);
        if (!text) return fl::error(text.error_message());
        auto name = editor.load_preset_text(*text);
        // A text the editor refuses is reported through refusal_of with the preset's path.
        if (!name) return fl::error(bw::refusal_of(*o.preset, name.error_message()));
    } else if (o.factory) {
        if (auto loaded = load_factory(editor, *o.factory); !loaded)
            return fl::error(loaded.error_message());
    }
    // Pages are selected last, after any load.
    show_pages(editor, o);
    return zoom.value_or(1.0f);
}

fl::Result<void> write_png(const fl::OwnedPixmap& frame, bw::OutputFile& out,
                           const bw::RunInputs& inputs) {
    // The whole frame is encoded, then its bytes go to write_checked_output as chars along with
    // the run's inputs.
    auto png = fl::encode_png(frame);
    if (!png) return fl::error(png.error_message());
    return bw::write_checked_output(out, "--out", inputs,
                                    {reinterpret_cast<const char*>(png->data()), png->size()});
}

// The picture never lands on a preset: neither one of the --store folder the editor lists and
// saves into, nor one of the person's own that the plug-in keeps.
fl::Result<void> keep_off_presets(bw::RunInputs& inputs, const Options& o) {
    // The --store folder and, when one is found, the plug-in's own preset folder join the inputs
    // before --out is checked against them.
    if (o.store) inputs.add_editor_folder("the --store folder", *o.store);
    if (auto own = bw::plugin_preset_folder(bw::MAKER_NAME, bw::PRODUCT_NAME))
        inputs.add_editor_folder("the plug-in's preset folder", *own);
    return inputs.check_output("--out", o.out);
}

// The window's own verbs have no meaning here: say where they are played, and what this
// tool has instead.
std::optional<std::string> refuse_gui_host_verbs(const std::vector<bw::ScriptStep>& steps) {
    // Returns at the first tool-verb step, so only one refusal is reported. A verb found in
    // GUI_HOST_VERBS also names this tool's alternative; other verbs get only the line and the
    // verb.
    for (const bw::ScriptStep& step : steps) {
        const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action);
        if (!own) continue;
        const std::string& verb = own->words[0];
        std::string_view instead;
        for (const bw::GuiHostVerb& v : bw::GUI_HOST_VERBS)
            if (v.verb == verb) instead = v.snapshot_instead;
        return fmt::format(
            "line {}: {} is played only by brindlewax-gui-host{}", step.line, bw::quoted(verb),
            instead.empty() ? std::string() : fmt::format("; brindlewax-snapshot has {}", instead));
    }
    return std::nullopt;
}

// The frame the editor window shows, displays and all, through the live
// editor; after the input of an event file when one is given.
fl::Result<void> run(const Options& o) {
    // The script is read first, as the files it drops are inputs too; the output and the
    // store are checked before anything is drawn. A signal meanwhile ends it as one later does.
    bw::clean_up_on_signals();
    // Without --events, steps stay empty and the input loop below does nothing.
    std::vector<bw::ScriptStep> steps;
    if (o.events) {
        auto text = bw::read_user_file(*o.events);
        if (!text) return fl::error(text.error_message());
        const std::vector<std::string_view> host_verbs = bw::gui_host_verbs();
        auto parsed = bw::parse_event_script(*text, host_verbs);
        if (!parsed)
            return fl::error(
                fmt::format("{} {}", bw::input_name(*o.events), parsed.error_message()));
        steps = std::move(*parsed);
        if (auto refused = refuse_gui_host_verbs(steps))
            return fl::error(fmt::format("{} {}", bw::input_name(*o.events), *refused));
    }
    const bw::NamedFile named[] = {{"--state", o.state.value_or("")},
                                   {"--preset", o.preset.value_or("")},
                                   {"--events", o.events.value_or("")}};
    bw::RunInputs inputs(named);
    // Files the script drops join the inputs, so the output cannot be prepared over one of them.
    inputs.add_drops(steps, "--events");
    if (o.store) {
        // The store folder must already be usable before it is registered or opened.
        if (auto usable = bw::check_folder("--store", *o.store); !usable) return usable;
        inputs.add_preset_folder("--store", *o.store);
    }
    // Prepared against every input file, including dropped ones, before any editor work starts.
    auto out = bw::OutputFile::prepare("--out", o.out, inputs.files());
    if (!out) return fl::error(out.error_message());
    if (auto kept = keep_off_presets(inputs, o); !kept) return kept;
    bw::LiveHarness harness;
    // The folder store replaces the harness's default before load_options runs, so loading already
    // sees it.
    if (o.store)
        harness.editor().set_preset_store(std::make_unique<fl::FolderPresetStore>(*o.store),
                                          bw::factory_presets());
    auto zoom = load_options(harness.editor(), o);
    if (!zoom) return fl::error(zoom.error_message());
    // The frame is drawn at zoom times host scale, so zoom 1.5 at --scale 2 draws at 3.
    harness.live().set_scale(*zoom * o.scale);
    harness.live().set_status(o.status);
    // A first tick runs once the settings are in place and before any notes or input.
    harness.tick();
    if (!o.notes.empty()) {
        bw::NotePlayer player(harness.editor().model.values(), o.notes, harness.telemetry());
        double played = 0;
        // Each callback waits the harness by the audio time since the previous one, so the waits
        // add up to the played time. At --at 1, calls come at 16, 32 and so on up to 992 ms, then
        // a final call at 1000 waits 8 ms.
        player.play_until(o.at.value_or(1.0), [&](double now_ms) {
            harness.wait(now_ms - played);
            played = now_ms;
        });
    }
    // Steps play in script order: a wait advances the harness, and every other step moves its
    // input payload into the harness.
    for (bw::ScriptStep& step : steps) {
        if (auto* wait = std::get_if<bw::ScriptWait>(&step.action))
            harness.wait(wait->ms);
        else
            harness.input(std::move(std::get<fl::InputPayload>(step.action)));
    }
    // Drawn once after all notes and input, so the PNG shows only the final state.
    harness.render();
    return write_png(harness.frame(), *out, inputs);
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    auto options = parse_options(argc, argv);
    // Option faults go through usage_error; faults while running print the message and return 1.
    if (!options) return bw::usage_error("brindlewax-snapshot", options.error_message());
    if (options->help) {
        // Help is the usage text followed by the event script verbs, and exits with 0.
        std::printf("%s%s", USAGE, bw::EVENT_SCRIPT_VERBS);
        return 0;
    }
    if (auto done = run(options.value()); !done) {
        std::fprintf(stderr, "brindlewax-snapshot: %s\n", done.error_message().c_str());
        return 1;
    }
    return 0;
}
