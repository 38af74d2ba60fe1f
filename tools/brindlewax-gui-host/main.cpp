// Opens the instrument's editor in a window of its own, as a host does, plays
// a file of input and host events and writes screenshots of the editor.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_script.hpp"
#include "frescoline-core/png.hpp"
#include "gui_host.hpp"
#include "user_file.hpp"
#include "x_input.hpp"

namespace {

const char* const USAGE =
    "usage: brindlewax-gui-host MODULE [options]\n"
    "  --zoom Z            editor zoom before opening: 0.75, 1, 1.25, 1.5 or 2 (default 1)\n"
    "  --drive D           what the host offers: both (default), timers, fds or neither\n"
    "  --events FILE       events to play, one a line (see below)\n"
    "  --screenshot FILE   the editor's pixels as a PNG once the events are played\n"
    "  --idle S            then stays idle S seconds (at most 600) and prints presents\n"
    "                      and CPU time\n"
    "The events file must be a regular file of at most 16 MiB. Events, one a line, at\n"
    "window pixels: those of the gui host\n"
    "  down | up                   the left button at the pointer\n"
    "  size W H | scale S | hide | close | open | screenshot FILE\n"
    "  show                        and prints the hidden spell's presents and CPU time\n"
    "  notes KEY...                starts audio and holds these MIDI keys\n"
    "and those of every test tool, drops through XDND from a window of the gui host's own:\n";

// The gui host's own verbs; the rest are the shared input verbs.
constexpr std::string_view HOST_VERBS[] = {"down", "up",    "size", "scale",      "hide",
                                           "show", "close", "open", "screenshot", "notes"};

using bw::gui_host::Drive;
using bw::gui_host::GuiHost;
using bw::gui_host::XInputPlayer;

struct Options {
    std::string module;
    double zoom = 1;
    Drive drive = Drive::fds_and_timers;
    std::optional<std::string> events;
    std::optional<std::string> screenshot;
    double idle_seconds = 0;
};

std::optional<double> number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool parse(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.module = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--zoom" && number(v)) {
            o.zoom = *number(v);
        } else if (a == "--drive") {
            if (v == "both")
                o.drive = Drive::fds_and_timers;
            else if (v == "timers")
                o.drive = Drive::timers_only;
            else if (v == "fds")
                o.drive = Drive::fds_only;
            else if (v == "neither")
                o.drive = Drive::neither;
            else
                return false;
        } else if (a == "--events") {
            o.events = v;
        } else if (a == "--screenshot") {
            o.screenshot = v;
        } else if (a == "--idle" && number(v) && *number(v) >= 0 &&
                   *number(v) <= bw::MAX_SCRIPT_WAIT_MS / 1000) {
            o.idle_seconds = *number(v);
        } else {
            return false;
        }
    }
    return argc % 2 == 0;
}

bool screenshot(GuiHost& host, const std::string& path) {
    const auto size = host.child_size();
    const std::vector<uint32_t> words = host.read_child();
    if (!size || words.empty()) return false;
    auto image = fl::OwnedPixmap::create(static_cast<uint32_t>(size->first),
                                         static_cast<uint32_t>(size->second));
    if (!image) return false;
    auto bytes = image->bytes();
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[i * 4] = static_cast<uint8_t>(words[i] >> 16);
        bytes[i * 4 + 1] = static_cast<uint8_t>(words[i] >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(words[i]);
        bytes[i * 4 + 3] = 255;
    }
    auto png = fl::encode_png(*image);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return static_cast<bool>(out.flush());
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
    std::printf("hidden %.1f s: %llu presents, plug-in CPU %.1f ms (%.3f%% of a core)\n", seconds,
                static_cast<unsigned long long>(presents - s.presents), cpu,
                cpu / (seconds * 10.0));
    if (host.pump_until([&] { return host.presents > presents; },
                        std::chrono::milliseconds(1000))) {
        std::printf("shown: first present after %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - shown).count());
    } else {
        std::printf("shown: no present within 1000 ms\n");
    }
}

// Plays one of the gui host's own verbs; answers an error text.
std::optional<std::string> play(GuiHost& host, const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    auto arg = [&](size_t i) { return i < args.size() ? number(args[i]) : std::nullopt; };
    if (verb == "down" || verb == "up") {
        host.button(verb == "down");
    } else if (verb == "size" && arg(0) && arg(1)) {
        host.set_size(static_cast<uint32_t>(*arg(0)), static_cast<uint32_t>(*arg(1)));
    } else if (verb == "scale" && arg(0)) {
        host.gui()->set_scale(host.plugin(), *arg(0));
        host.fit_parent();
    } else if (verb == "hide" || verb == "show") {
        hidden_spell(host, verb == "hide");
    } else if (verb == "notes" && !args.empty()) {
        std::vector<int16_t> keys;
        for (size_t i = 0; i < args.size(); ++i) {
            if (!arg(i)) return fmt::format("\"{}\" is not a MIDI key", args[i]);
            keys.push_back(static_cast<int16_t>(*arg(i)));
        }
        if (!host.start_audio(std::move(keys))) return "the plug-in did not activate";
    } else if (verb == "close") {
        host.close_editor();
    } else if (verb == "open") {
        if (!host.open_editor()) return "the editor did not open";
    } else if (verb == "screenshot" && args.size() == 1) {
        host.pump_for(std::chrono::milliseconds(100));
        if (!screenshot(host, args[0])) return fmt::format("cannot write \"{}\"", args[0]);
    } else {
        return fmt::format("\"{}\" needs other arguments", verb);
    }
    return std::nullopt;
}

// Plays a script's steps; answers the first failure, naming its line.
std::optional<std::string> play_script(GuiHost& host, XInputPlayer& input,
                                       const std::vector<bw::ScriptStep>& steps) {
    for (const bw::ScriptStep& step : steps) {
        std::optional<std::string> failed;
        if (const auto* wait = std::get_if<bw::ScriptWait>(&step.action)) {
            host.pump_for(std::chrono::milliseconds(static_cast<int64_t>(wait->ms)));
            continue;
        }
        if (const auto* own = std::get_if<bw::ScriptToolVerb>(&step.action))
            failed = play(host, own->words);
        else
            failed = input.play(std::get<fl::InputPayload>(step.action));
        if (failed) return fmt::format("line {}: {}", step.line, *failed);
        host.pump_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        std::fputs(bw::EVENT_SCRIPT_VERBS, stderr);
        return 2;
    }
    // The script is read and checked whole before any window opens.
    std::vector<bw::ScriptStep> steps;
    if (o.events) {
        auto text = bw::read_user_file(*o.events);
        auto parsed =
            text ? bw::parse_event_script(*text, HOST_VERBS)
                 : fl::Result<std::vector<bw::ScriptStep>>(fl::error(text.error_message()));
        if (!parsed) {
            std::fprintf(stderr, "brindlewax-gui-host: %s%s\n",
                         text ? fmt::format("\"{}\" ", *o.events).c_str() : "",
                         parsed.error_message().c_str());
            return 1;
        }
        steps = std::move(*parsed);
    }
    GuiHost host(o.module, o.drive);
    XInputPlayer input(host);
    input.prepare_keys(steps);
    host.set_size(static_cast<uint32_t>(std::lround(1120 * o.zoom)),
                  static_cast<uint32_t>(std::lround(570 * o.zoom)));
    if (!host.open_editor()) {
        for (const std::string& m : host.log) std::fprintf(stderr, "plug-in: %s\n", m.c_str());
        std::fputs("brindlewax-gui-host: the editor did not open\n", stderr);
        return 1;
    }
    host.pump_for(std::chrono::milliseconds(200));
    if (auto failed = play_script(host, input, steps)) {
        std::fprintf(stderr, "brindlewax-gui-host: \"%s\" %s\n", o.events->c_str(),
                     failed->c_str());
        return 1;
    }
    if (o.screenshot) {
        host.pump_for(std::chrono::milliseconds(100));
        if (!screenshot(host, *o.screenshot)) {
            std::fprintf(stderr, "brindlewax-gui-host: cannot write \"%s\"\n",
                         o.screenshot->c_str());
            return 1;
        }
    }
    if (o.idle_seconds > 0) {
        // The first second settles; then nothing should change.
        host.move_pointer(5000, 5000);
        host.pump_for(std::chrono::milliseconds(1000));
        const uint64_t presents = host.presents;
        const double cpu = host.plugin_cpu_ms;
        host.pump_for(std::chrono::milliseconds(static_cast<int64_t>(o.idle_seconds * 1000)));
        std::printf("idle %.1f s: %llu presents, plug-in CPU %.1f ms (%.3f%% of a core)\n",
                    o.idle_seconds, static_cast<unsigned long long>(host.presents - presents),
                    host.plugin_cpu_ms - cpu, (host.plugin_cpu_ms - cpu) / (o.idle_seconds * 10.0));
    }
    host.close_editor();
    return 0;
}
