// Opens the instrument's editor in a window of its own, as a host does, plays
// a file of input and host events and writes screenshots of the editor; or,
// given nothing to play, take or time, stays open for a person until closed.
#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "event_script.hpp"
#include "factory_choice.hpp"
#include "frescoline-base/file_io.hpp"
#include "frescoline-clap/editor_size.hpp"
#include "frescoline-clap/state_blob.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline-host-native/display_scale.hpp"
#include "gui_host.hpp"
#include "module_file.hpp"
#include "output_file.hpp"
#include "run_inputs.hpp"
#include "shown_text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"
#include "user_file.hpp"
#include "x_input.hpp"

namespace {

const char* const USAGE =
    "usage: brindlewax-gui-host MODULE [options]\n"
    "Opens the editor of the CLAP module MODULE in a window of its own on $DISPLAY. With\n"
    "none of --events, --screenshot and --idle it stays open until its window is closed\n"
    "or it is interrupted.\n"
    "  --zoom Z            editor zoom before opening: 0.75, 1, 1.25, 1.5 or 2 (default 1)\n"
    "  --preset FILE       a preset file, loaded into the plug-in before the editor opens\n"
    "  --factory C/NAME    a factory preset by category and name, e.g. \"Pad/Amber Glass\"\n"
    "  --drive D           what the host offers: both (default), timers, fds or neither\n"
    "  --events FILE       events to play, one a line (see below); - reads them from\n"
    "                      standard input\n"
    "  --screenshot FILE   the editor's pixels as a PNG once the events are played (-:\n"
    "                      standard output, and the figures go to standard error)\n"
    "  --idle S            then stays idle S seconds (0 to 600) and prints presents\n"
    "                      and CPU time\n"
    "  --help              this text\n"
    "The events and preset files may be regular files, pipes or FIFOs, at most 16 MiB.\n"
    "Screenshots are written whole or not at all, never over a file the run reads or as a\n"
    "preset of the plug-in's preset folder, and never two into one file. When the events\n"
    "end, a line fails or a signal interrupts them, or the window is closed, the\n"
    "--screenshot is taken first, of the editor as it\n"
    "is then (once interrupted, only into a file: not to standard output, a pipe or a\n"
    "device, whose reader may be gone too); then keys and buttons still down are\n"
    "released, a held button's drag cancelled so that nothing is dropped or clicked.\n"
    "Events refused before any line plays take no screenshot.\n"
    "Events, one a line: the gui host's own\n"
    "  down | up                   the left button at the pointer\n"
    "  size W H                    the host sizes the editor to W x H window pixels\n"
    "  scale S                     the host's scale, from 0.25 to 4\n"
    "  hide | show                 and show prints the hidden spell's presents and CPU time\n"
    "  close | open                the editor is destroyed, or made and shown again\n"
    "  screenshot FILE             the editor's pixels as a PNG now\n"
    "  notes KEY...                starts audio and holds these MIDI keys (0 to 127)\n"
    "and those of every test tool, drops through XDND from a window of the gui host's own:\n";

using bw::gui_host::Drive;
using bw::gui_host::GuiHost;
using bw::gui_host::XInputPlayer;

// Where the spells' figures go: standard error once a screenshot goes to standard output.
std::FILE* report = nullptr;

struct Options {
    std::string module;
    float zoom = 1;
    Drive drive = Drive::fds_and_timers;
    std::optional<std::string> events;
    std::optional<std::string> screenshot;
    std::optional<double> idle_seconds;
    std::optional<std::string> preset;
    std::optional<std::string> factory;
    bool help = false;
    // Nothing to play, take or time: a window for a person, open until closed.
    bool stays_open() const { return !events && !screenshot && !idle_seconds; }
};

constexpr bw::OptionSpec OPTIONS[] = {
    {"--zoom", bw::ZOOM_WORDS},
    {"--drive", "both, timers, fds or neither"},
    {"--events", "an events FILE (- for standard input)"},
    {"--screenshot", "FILE.png (- for standard output)"},
    {"--idle", "a time from 0 to 600 s"},
    {"--preset", "a preset FILE"},
    {"--factory", "a factory preset C/NAME"},
};

fl::Result<Options> parse_options(int argc, char** argv) {
    auto line = bw::read_command_line(bw::arguments(argc, argv), OPTIONS, 1);
    if (!line) return fl::error(line.error_message());
    Options o;
    if (line->help) {
        o.help = true;
        return o;
    }
    if (!line->words.empty()) o.module = line->words[0];
    for (const bw::GivenOption& given : line->options) {
        const std::string_view a = given.name;
        const std::string_view v = given.value;
        if (a == "--zoom") {
            auto zoom = bw::zoom_option(v);
            if (!zoom) return fl::error(zoom.error_message());
            o.zoom = *zoom;
        } else if (a == "--drive") {
            constexpr std::pair<std::string_view, Drive> DRIVES[] = {
                {"both", Drive::fds_and_timers},
                {"timers", Drive::timers_only},
                {"fds", Drive::fds_only},
                {"neither", Drive::neither}};
            const auto* d = std::find_if(std::begin(DRIVES), std::end(DRIVES),
                                         [&](const auto& e) { return e.first == v; });
            if (d == std::end(DRIVES))
                return fl::error(fmt::format("--drive {} is not one of both, timers, fds, neither",
                                             bw::shown_word(v)));
            o.drive = d->second;
        } else if (a == "--events") {
            o.events = v;
        } else if (a == "--screenshot") {
            o.screenshot = v;
        } else if (a == "--idle") {
            const auto s = bw::number_word("--idle", v);
            if (!s) return fl::error(s.error_message());
            constexpr double MAX = bw::MAX_SCRIPT_WAIT_MS / 1000;
            if (*s < 0 || *s > MAX)
                return fl::error(
                    fmt::format("--idle {} is not a time from 0 to {} s", bw::shown_word(v), MAX));
            o.idle_seconds = *s;
        } else if (a == "--preset") {
            o.preset = v;
        } else if (a == "--factory") {
            o.factory = v;
        }
    }
    if (line->words.empty()) return fl::error("the MODULE to open is missing");
    if (o.preset && o.factory) return fl::error("--preset and --factory exclude each other");
    const bw::PathWord paths[] = {{"MODULE", o.module},
                                  {"--events", o.events},
                                  {"--screenshot", o.screenshot},
                                  {"--preset", o.preset}};
    if (auto named = bw::check_path_words(paths); !named) return fl::error(named.error_message());
    const bw::NamedFile inputs[] = {{"--preset", o.preset.value_or("")},
                                    {"--events", o.events.value_or("")}};
    if (auto one = bw::check_standard_input(inputs); !one) return fl::error(one.error_message());
    if (o.factory) {
        if (auto f = bw::factory_preset_named(*o.factory); !f) return fl::error(f.error_message());
    }
    return o;
}

// The preset folder the plug-in in the module lists and saves into, found as the plug-in finds
// it from its vendor and name; none when the module does not load (starting it says why).
std::optional<std::string> loaded_preset_folder(const std::string& module) {
    void* handle = dlopen(bw::module_file(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    std::optional<std::string> folder;
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (entry != nullptr && entry->init(module.c_str())) {
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin_descriptor_t* d = factory && factory->get_plugin_count(factory) > 0
                                                ? factory->get_plugin_descriptor(factory, 0)
                                                : nullptr;
        if (d != nullptr && d->vendor != nullptr && d->name != nullptr)
            folder = bw::plugin_preset_folder(d->vendor, d->name);
        entry->deinit();
    }
    dlclose(handle);
    return folder;
}

// Writes the editor's pixels into the output `option` names; answers why not.
std::optional<std::string> screenshot(GuiHost& host, bw::OutputFile& out, std::string_view option,
                                      const bw::RunInputs& read) {
    const Window child = host.child();
    if (child == None) return "no editor is open to take a screenshot of (it was closed)";
    XWindowAttributes a{};
    if (XGetWindowAttributes(host.display(), child, &a) && a.map_state != IsViewable)
        return "the editor is hidden: there is nothing on the screen to take";
    const auto size = host.child_size();
    const std::vector<uint32_t> words = host.read_child();
    if (!size || words.empty()) return "the editor's window could not be read";
    auto image = fl::OwnedPixmap::create(static_cast<uint32_t>(size->first),
                                         static_cast<uint32_t>(size->second));
    if (!image) return "no memory for the screenshot";
    auto bytes = image->bytes();
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[i * 4] = static_cast<uint8_t>(words[i] >> 16);
        bytes[i * 4 + 1] = static_cast<uint8_t>(words[i] >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(words[i]);
        bytes[i * 4 + 3] = 255;
    }
    auto png = fl::encode_png(*image);
    if (!png) return png.error_message();
    auto written = bw::write_checked_output(
        out, option, read, {reinterpret_cast<const char*>(png->data()), png->size()});
    if (!written) return written.error_message();
    return std::nullopt;
}

// True when writing into path may wait on a reader: standard output, a pipe, a device.
bool may_wait_on_a_reader(const std::string& path) {
    struct stat st {};
    return bw::names_standard_output(path) ||
           (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
}

// The screenshot asked for by --screenshot, once: at the script's end, on a failed line or on a
// signal, of the editor as it is then. Interrupted, it goes into a file only: a pipe's reader
// may have been interrupted too, and the tool would wait on it for good. Answers why not.
std::optional<std::string> final_screenshot(GuiHost& host, std::optional<bw::OutputFile>& shot,
                                            const bw::RunInputs& read) {
    if (!shot) return std::nullopt;
    // Returns at once when interrupted.
    host.pump_for(std::chrono::milliseconds(100));
    if (GuiHost::interrupted && may_wait_on_a_reader(shot->path())) return std::nullopt;
    auto failed = screenshot(host, *shot, "--screenshot", read);
    shot.reset();
    return failed;
}

// A hide starts a hidden spell and the show after it prints what the spell
// cost, as --idle does for an idle one, and how soon the shown frame came.
void hidden_spell(GuiHost& host, bool hide) {
    using Clock = std::chrono::steady_clock;
    struct Spell {
        Clock::time_point since;
        uint64_t presents;
        double cpu_ms;
    };
    static std::optional<Spell> spell;
    if (hide) {
        host.gui()->hide(host.plugin());
        if (!spell) spell = Spell{Clock::now(), host.presents, host.plugin_cpu_ms};
        return;
    }
    const uint64_t presents = host.presents;
    const Clock::time_point shown = Clock::now();
    host.gui()->show(host.plugin());
    if (!spell) return;
    const Spell s = *std::exchange(spell, std::nullopt);
    const double seconds = std::chrono::duration<double>(shown - s.since).count();
    const double cpu = host.plugin_cpu_ms - s.cpu_ms;
    std::fprintf(report, "hidden %.1f s: %llu presents, plug-in CPU %.1f ms (%.3f%% of a core)\n",
                 seconds, static_cast<unsigned long long>(presents - s.presents), cpu,
                 cpu / (seconds * 10.0));
    if (host.pump_until([&] { return host.presents > presents; },
                        std::chrono::milliseconds(1000))) {
        std::fprintf(report, "shown: first present after %.1f ms\n",
                     std::chrono::duration<double, std::milli>(Clock::now() - shown).count());
    } else {
        std::fprintf(report, "shown: no present within 1000 ms\n");
    }
}

// Plays one of the gui host's own verbs, or with no host only checks its words; answers an
// error text.
std::optional<std::string> play(GuiHost* host, XInputPlayer* input,
                                const std::vector<std::string>& words, const bw::RunInputs& read,
                                std::span<const bw::OutputFile* const> outputs = {}) {
    const std::string& verb = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const auto arity = [&](size_t n, std::string_view form) -> std::optional<std::string> {
        if (args.size() == n) return std::nullopt;
        return fmt::format("{} takes {}", bw::quoted(verb), form);
    };
    if (verb == "down" || verb == "up") {
        if (auto wrong = arity(0, "nothing more")) return wrong;
        if (host) input->button(1, verb == "down");
    } else if (verb == "size") {
        if (auto wrong = arity(2, "W H")) return wrong;
        uint32_t side[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            const auto v = bw::parse_whole(args[i], 1, 16384);
            if (!v)
                return fmt::format("{} is not a size in pixels from 1 to 16384",
                                   bw::quoted(args[i]));
            side[i] = static_cast<uint32_t>(*v);
        }
        if (host) host->set_size(side[0], side[1]);
    } else if (verb == "scale") {
        if (auto wrong = arity(1, "S")) return wrong;
        const auto s = bw::parse_finite(args[0]);
        if (!s || !fl::usable_host_scale(*s))
            return fmt::format("{} is not a scale from {} to {}", bw::quoted(args[0]),
                               fl::MIN_HOST_SCALE, fl::MAX_HOST_SCALE);
        if (!host) return std::nullopt;
        if (!host->gui()->set_scale(host->plugin(), *s))
            return fmt::format("the plug-in refused the scale {}", bw::shown(args[0]));
        host->fit_parent();
    } else if (verb == "hide" || verb == "show") {
        if (auto wrong = arity(0, "nothing more")) return wrong;
        if (host) hidden_spell(*host, verb == "hide");
    } else if (verb == "notes") {
        if (args.empty()) return "\"notes\" takes KEY...";
        std::vector<int16_t> keys;
        for (const std::string& a : args) {
            const auto k = bw::parse_whole(a, 0, 127);
            if (!k) return fmt::format("{} is not a MIDI key: 0 to 127", bw::quoted(a));
            keys.push_back(static_cast<int16_t>(*k));
        }
        if (host && !host->start_audio(std::move(keys))) return "the plug-in did not activate";
    } else if (verb == "close") {
        if (auto wrong = arity(0, "nothing more")) return wrong;
        if (host) host->close_editor();
    } else if (verb == "open") {
        if (auto wrong = arity(0, "nothing more")) return wrong;
        if (host && !host->open_editor()) return "the editor did not open";
    } else if (verb == "screenshot") {
        if (auto wrong = arity(1, "FILE")) return wrong;
        if (auto named = bw::check_script_path_word(verb, args[0]); !named)
            return named.error_message();
        auto out = bw::OutputFile::prepare("screenshot", args[0], read.files(), outputs);
        if (!out) return out.error_message();
        if (auto kept = read.check_output("screenshot", args[0]); !kept)
            return kept.error_message();
        if (!host) return std::nullopt;
        host->pump_for(std::chrono::milliseconds(100));
        return screenshot(*host, *out, "screenshot", read);
    }
    return std::nullopt;
}

// The gui host's own lines checked as the shared ones are, before any window opens: no
// screenshot line writes a file the run reads, that --screenshot writes or another line does.
std::optional<std::string> check_own_verbs(const std::vector<bw::ScriptStep>& steps,
                                           const bw::RunInputs& read, const bw::OutputFile* shot) {
    std::deque<bw::OutputFile> taken;
    std::vector<const bw::OutputFile*> others;
    if (shot) others.push_back(shot);
    for (const bw::ScriptStep& step : steps) {
        const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action);
        if (!own) continue;
        if (auto wrong = play(nullptr, nullptr, own->words, read, others))
            return fmt::format("line {}: {}", step.line, *wrong);
        if (own->words[0] != "screenshot") continue;
        // Under its line's name, as a later line's refusal names it.
        auto out = bw::OutputFile::prepare(fmt::format("line {}", step.line), own->words[1]);
        if (!out) return fmt::format("line {}: {}", step.line, out.error_message());
        others.push_back(&taken.emplace_back(std::move(*out)));
    }
    return std::nullopt;
}

// The first line the pointer cannot reach with the window placed as it is now, up to the
// first line that sizes or scales the editor (lines after it are checked as they play).
std::optional<std::string> check_reach(const XInputPlayer& input,
                                       const std::vector<bw::ScriptStep>& steps) {
    for (const bw::ScriptStep& step : steps) {
        if (const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action)) {
            const std::string& verb = own->words[0];
            if (verb == "size" || verb == "scale" || verb == "close" || verb == "open") break;
        } else if (const auto* payload = std::get_if<fl::InputPayload>(&step.action)) {
            if (auto wrong = input.unreachable(*payload))
                return fmt::format("line {}: {}", step.line, *wrong);
        }
    }
    return std::nullopt;
}

// Plays a script's steps; answers the first failure, naming its line, or the line that was
// playing when a signal came.
std::optional<std::string> play_script(GuiHost& host, XInputPlayer& input,
                                       const std::vector<bw::ScriptStep>& steps,
                                       const bw::RunInputs& read) {
    for (const bw::ScriptStep& step : steps) {
        std::optional<std::string> failed;
        if (const auto* wait = std::get_if<bw::ScriptWait>(&step.action)) {
            host.pump_for(std::chrono::milliseconds(static_cast<int64_t>(wait->ms)));
        } else {
            if (const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action))
                failed = play(&host, &input, own->words, read);
            else
                failed = input.play(std::get<fl::InputPayload>(step.action));
            if (!failed) host.pump_for(std::chrono::milliseconds(20));
        }
        if (GuiHost::interrupted) return fmt::format("line {}: interrupted", step.line);
        if (failed) return fmt::format("line {}: {}", step.line, *failed);
        // Closed from the window manager: the run ends here as if the script had.
        if (host.close_requested) break;
    }
    return std::nullopt;
}

// Each of the signals that end a process ends the tool by that signal, once what it holds is
// let go (main).
volatile std::sig_atomic_t ending_signal = 0;

void on_signal(int sig, siginfo_t* info, void*) {
    if (bw::is_own_file_size_signal(sig, info)) return;
    // An abort or a fault cannot wait for the loop: the keys are let go from here.
    if (sig == SIGABRT || bw::is_own_end(sig, info)) {
        XInputPlayer::let_go_in_abort();
        fl::remove_temporary_files();
        bw::end_by_signal(sig);
    }
    if (ending_signal == 0) ending_signal = sig;
    GuiHost::interrupted = true;
}

void take_signals() {
    struct sigaction a {};
    a.sa_sigaction = on_signal;
    a.sa_flags = SA_SIGINFO;
    sigemptyset(&a.sa_mask);
    bw::take_ending_signals(a);
}

// A broken pipe ends the tool silently.
int interrupted(const std::optional<std::string>& events, const std::string& why) {
    if (ending_signal != SIGPIPE)
        std::fprintf(
            stderr, "brindlewax-gui-host: %s\n",
            events ? fmt::format("{} {}", bw::input_name(*events), why).c_str() : why.c_str());
    return 128 + ending_signal;
}

// What the plug-in logged, each line shown safely under its name.
void say_plugin_log(const GuiHost& host) {
    for (const std::string& m : host.log)
        std::fprintf(stderr, "brindlewax-gui-host: the plug-in says: %s\n",
                     bw::shown(m, bw::SHOWN_MESSAGE_MOST).c_str());
}

int fail(const std::string& why) {
    std::fprintf(stderr, "brindlewax-gui-host: %s\n", why.c_str());
    return 1;
}

// The saved state that starts the plug-in from a preset, as the editor shows it once loaded.
fl::Result<std::vector<uint8_t>> preset_state(const Options& o) {
    fl::Preset preset;
    std::vector<fl::StateEntry> entries;
    if (o.factory) {
        auto f = bw::factory_preset_named(*o.factory);
        if (!f) return fl::error(f.error_message());
        auto parsed = fl::parse_preset((*f)->text);
        if (!parsed) return fl::error(parsed.error_message());
        preset = std::move(*parsed);
        preset.name = std::string((*f)->name);
        entries.emplace_back("preset.place", fmt::format("factory:{}", (*f)->category));
    } else {
        auto read = bw::preset_file(*o.preset);
        if (!read) return fl::error(read.error_message());
        preset = std::move(*read);
    }
    entries.emplace_back("preset.name", preset.name);
    if (preset.comment) entries.emplace_back("preset.comment", *preset.comment);
    return fl::write_state(bw::param_table(), fl::preset_values(preset, bw::param_table()), o.zoom,
                           entries);
}

}  // namespace

int run(int argc, char** argv) {
    report = stdout;
    auto parsed_options = parse_options(argc, argv);
    if (!parsed_options)
        return bw::usage_error("brindlewax-gui-host", parsed_options.error_message());
    const Options& o = *parsed_options;
    if (o.help) {
        std::fputs(USAGE, stdout);
        std::fputs(bw::EVENT_SCRIPT_VERBS, stdout);
        return 0;
    }
    // The script is read, and it and the outputs checked whole, before any window opens.
    const bw::NamedFile named[] = {{"MODULE", o.module},
                                   {"--events", o.events.value_or("")},
                                   {"--preset", o.preset.value_or("")}};
    bw::clean_up_on_signals();
    std::vector<bw::ScriptStep> steps;
    if (o.events) {
        auto text = bw::read_user_file(*o.events);
        if (!text) return fail(text.error_message());
        const std::vector<std::string_view> verbs = bw::gui_host_verbs();
        auto parsed = bw::parse_event_script(*text, verbs);
        const std::string events = bw::input_name(*o.events);
        if (!parsed) return fail(fmt::format("{} {}", events, parsed.error_message()));
        steps = std::move(*parsed);
    }
    bw::RunInputs read(named);
    read.add_drops(steps, "--events");
    if (auto folder = loaded_preset_folder(o.module))
        read.add_editor_folder("the plug-in's preset folder", *folder);
    std::optional<bw::OutputFile> shot;
    if (o.screenshot) {
        auto prepared = bw::OutputFile::prepare("--screenshot", *o.screenshot, read.files());
        if (!prepared) return fail(prepared.error_message());
        if (auto kept = read.check_output("--screenshot", *o.screenshot); !kept)
            return fail(kept.error_message());
        shot.emplace(std::move(*prepared));
    }
    if (auto wrong = check_own_verbs(steps, read, shot ? &*shot : nullptr))
        return fail(fmt::format("{} {}", bw::input_name(o.events.value_or("")), *wrong));
    std::optional<std::vector<uint8_t>> start_state;
    if (o.preset || o.factory) {
        auto state = preset_state(o);
        if (!state) return fail(state.error_message());
        start_state = std::move(*state);
    }
    const auto to_standard_output = [](const bw::ScriptStep& step) {
        const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action);
        return own && own->words[0] == "screenshot" &&
               bw::names_standard_output(std::string(own->words[1]));
    };
    if ((shot && shot->to_standard_output()) ||
        std::any_of(steps.begin(), steps.end(), to_standard_output))
        report = stderr;
    // Ended by a signal, the tool still lets go of what it holds.
    take_signals();
    std::string why;
    const std::unique_ptr<GuiHost> started = GuiHost::start(o.module, o.drive, why);
    if (!started)
        return GuiHost::interrupted ? interrupted(std::nullopt, "interrupted") : fail(why);
    GuiHost& host = *started;
    if (start_state && !host.load_state(*start_state)) {
        say_plugin_log(host);
        return fail("the plug-in refused the preset's state");
    }
    // Destroyed before the host: it releases every key and button on every way out.
    XInputPlayer input(host);
    input.prepare_keys(steps);
    host.set_size(static_cast<uint32_t>(std::lround(fl::EDITOR_BASE_WIDTH * o.zoom)),
                  static_cast<uint32_t>(std::lround(fl::EDITOR_BASE_HEIGHT * o.zoom)));
    if (!host.open_editor()) {
        say_plugin_log(host);
        return fail("the editor did not open");
    }
    host.pump_for(std::chrono::milliseconds(200));
    std::optional<std::string> failed;
    if (!GuiHost::interrupted) {
        // Refused before any line is played: nothing to take a screenshot of.
        if (auto wrong = check_reach(input, steps))
            return fail(fmt::format("{} {}", bw::input_name(o.events.value_or("")), *wrong));
        failed = play_script(host, input, steps, read);
    }
    const bool cut_short = GuiHost::interrupted;
    if (!failed && !cut_short && o.stays_open()) {
        // A host's window: it draws and answers input until it is closed or interrupted.
        while (!host.close_requested && !GuiHost::interrupted)
            host.pump_for(std::chrono::milliseconds(60'000));
    }
    // The screenshot shows what the script left, a drag still held too, or what a failed line
    // or a signal did; then what is held is let go.
    const std::optional<std::string> not_taken = final_screenshot(host, shot, read);
    input.release_all();
    if (failed || GuiHost::interrupted) {
        const int status =
            failed && !cut_short
                ? fail(fmt::format("{} {}", bw::input_name(o.events.value_or("")), *failed))
            : failed ? interrupted(o.events, *failed)
                     : interrupted(std::nullopt, "interrupted");
        if (not_taken && ending_signal != SIGPIPE) fail(*not_taken);
        return status;
    }
    if (not_taken) return fail(*not_taken);
    host.pump_for(std::chrono::milliseconds(50));
    if (o.idle_seconds && *o.idle_seconds > 0 && !host.close_requested) {
        using Clock = std::chrono::steady_clock;
        // The first second settles; then nothing should change.
        host.move_pointer(5000, 5000);
        host.pump_for(std::chrono::milliseconds(1000));
        const uint64_t presents = host.presents;
        const double cpu = host.plugin_cpu_ms;
        const Clock::time_point since = Clock::now();
        host.pump_for(std::chrono::milliseconds(static_cast<int64_t>(*o.idle_seconds * 1000)));
        if (GuiHost::interrupted) return interrupted(std::nullopt, "interrupted");
        // A close ends the spell early: its figures are for the time it lasted.
        const double seconds =
            host.close_requested
                ? std::max(std::chrono::duration<double>(Clock::now() - since).count(), 1e-3)
                : *o.idle_seconds;
        std::fprintf(report, "idle %.1f s: %llu presents, plug-in CPU %.1f ms (%.3f%% of a core)\n",
                     seconds, static_cast<unsigned long long>(host.presents - presents),
                     host.plugin_cpu_ms - cpu, (host.plugin_cpu_ms - cpu) / (seconds * 10.0));
    }
    host.close_editor();
    return 0;
}

int main(int argc, char** argv) {
    bw::start_tool();
    const int status = run(argc, argv);
    // Only once everything is let go, so that the shell sees the death by the signal itself
    // and a loop of runs stops there.
    if (ending_signal != 0) {
        std::fflush(stdout);
        bw::end_by_signal(ending_signal);
    }
    return status;
}
