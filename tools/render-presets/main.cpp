// render-presets OUT_FOLDER [CATEGORY/NAME...]
// Plays each factory preset (or the named ones) through the engine at 48 kHz with a phrase that
// suits its category, writes "NN Category - Name.wav" and, with sox on the PATH, a spectrogram
// PNG beside it, and prints one line of measurements per preset. Each render lasts until its
// sound has ended, by brindlewax-render's rule.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/factory_presets.hpp"
#include "engine_renderer.hpp"
#include "factory_choice.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/file_io.hpp"
#include "frescoline-base/testing/fft.hpp"
#include "frescoline/preset.hpp"
#include "output_file.hpp"
#include "shown_text.hpp"
#include "sound_end.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"
#include "wav_writer.hpp"

extern char** environ;

namespace {

constexpr float RATE = 48000.0f;
constexpr uint32_t BLOCK = 512;

struct Note {
    double on;   // seconds
    double off;  // seconds
    uint8_t key;
    float velocity;
};

struct Phrase {
    std::vector<Note> notes;
    double length;              // seconds, tail included, at the least
    double held_from, held_to;  // the part where notes sound, for the spectrum and movement
};

// Bass: a tight low riff. Keys: a struck chord and two single notes. Lead: a legato line high
// up. Pad: a long chord with its release. Texture: a held fifth.
Phrase phrase_for(std::string_view category) {
    if (category == "Bass")
        return {{{0.0, 0.22, 36, 0.9f},
                 {0.25, 0.47, 36, 0.7f},
                 {0.5, 0.72, 43, 0.9f},
                 {0.75, 1.6, 39, 0.8f}},
                2.4,
                0.75,
                1.55};
    if (category == "Keys")
        return {{{0.0, 1.6, 60, 0.8f},
                 {0.0, 1.6, 64, 0.8f},
                 {0.0, 1.6, 67, 0.8f},
                 {2.0, 2.5, 72, 0.9f},
                 {2.6, 3.1, 76, 0.6f}},
                4.5,
                0.05,
                1.5};
    if (category == "Lead")
        return {{{0.0, 0.45, 72, 0.9f},
                 {0.4, 0.85, 74, 0.8f},
                 {0.8, 1.25, 76, 0.8f},
                 {1.2, 2.6, 79, 0.9f}},
                3.6,
                1.3,
                2.5};
    if (category == "Pad")
        return {{{0.0, 5.0, 48, 0.7f},
                 {0.0, 5.0, 55, 0.7f},
                 {0.0, 5.0, 60, 0.7f},
                 {0.0, 5.0, 64, 0.7f}},
                9.0,
                2.5,
                5.0};
    if (category == "Texture") return {{{0.0, 6.0, 60, 0.8f}, {0.0, 6.0, 67, 0.8f}}, 8.5, 1.5, 6.0};
    return {{{0.0, 1.0, 60, 0.8f}}, 2.0, 0.1, 1.0};
}

using Audio = bw::render::StereoAudio;

uint64_t frame(double seconds) {
    return static_cast<uint64_t>(seconds * RATE);
}

double last_off(const Phrase& phrase) {
    double off = 0.0;
    for (const Note& n : phrase.notes) off = std::max(off, n.off);
    return off;
}

std::unique_ptr<bw::render::Renderer> started(const std::vector<float>& values) {
    auto created = bw::render::make_engine_renderer(RATE);
    if (!created) fl::fatalf("engine: {}", created.error_message());
    std::unique_ptr<bw::render::Renderer> renderer = std::move(created).value();
    for (uint32_t i = 0; i < values.size(); ++i) renderer->set_param(i, values[i]);
    if (auto on = renderer->start(); !on) fl::fatalf("engine: {}", on.error_message());
    return renderer;
}

struct Rendered {
    Audio audio;
    bw::render::SoundEnd end;
};

// The phrase, then its tail until the sound has ended, found by a render of its own.
Rendered render(const fl::FactoryPreset& factory, const Phrase& phrase) {
    auto preset = fl::parse_preset(factory.text);
    if (!preset) fl::fatalf("{}: {}", factory.name, preset.error_message());
    const std::vector<float> values = fl::preset_values(*preset, bw::param_table());

    std::vector<bw::render::TimedEvent> events;
    for (const Note& n : phrase.notes) {
        events.push_back({frame(n.on), {0, true, n.key, n.velocity}});
        events.push_back({frame(n.off), {0, false, n.key, 0.0f}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    bw::render::Length bounds = bw::render::length_after(last_off(phrase), RATE);
    bounds.shortest = std::max(bounds.shortest, frame(phrase.length));
    bounds.longest = std::max(bounds.longest, bounds.shortest);
    Rendered r;
    r.end = bw::render::find_sound_end(*started(values), events, bounds, RATE, BLOCK);
    r.audio = bw::render::render_timeline(*started(values), events, r.end.frames, BLOCK);
    return r;
}

// Measurements of one render: what the ear would judge first.
struct Measures {
    float peak = 0;          // largest |sample|
    double rms_db = -200;    // over the held part
    double attack_ms = 0;    // from the first note to 90 % of the first 300 ms's peak
    double tail_s = 0;       // last moment above -60 dB of the peak, past the last note-off
    double centroid_hz = 0;  // spectral centroid of the held part
    double low_share = 0;    // share of held energy below 250 Hz
    double movement_db = 0;  // spread of 50 ms RMS levels over the held part
    double side_share = 0;   // share of side energy: stereo width
    bool finite = true;
};

using fl::testing::fft;

Measures measure(const Audio& audio, const Phrase& phrase) {
    Measures m;
    const size_t n = audio.left.size();
    for (size_t i = 0; i < n; ++i) {
        const float l = audio.left[i], r = audio.right[i];
        if (!std::isfinite(l) || !std::isfinite(r)) m.finite = false;
        m.peak = std::max({m.peak, std::fabs(l), std::fabs(r)});
    }
    const size_t from = static_cast<size_t>(phrase.held_from * RATE);
    const size_t to = std::min(n, static_cast<size_t>(phrase.held_to * RATE));
    double energy = 0, side = 0;
    for (size_t i = from; i < to; ++i) {
        const double l = audio.left[i], r = audio.right[i];
        energy += 0.5 * (l * l + r * r);
        side += 0.25 * (l - r) * (l - r);
    }
    if (to > from && energy > 0) {
        m.rms_db = 10 * std::log10(energy / static_cast<double>(to - from));
        m.side_share = side / energy;
    }

    float early_peak = 0;
    const size_t early = std::min(n, static_cast<size_t>(0.3 * RATE));
    for (size_t i = 0; i < early; ++i) early_peak = std::max(early_peak, std::fabs(audio.left[i]));
    for (size_t i = 0; i < early; ++i)
        if (std::fabs(audio.left[i]) >= 0.9f * early_peak && early_peak > 0) {
            m.attack_ms = 1000.0 * static_cast<double>(i) / RATE;
            break;
        }
    const float floor = m.peak * 0.001f;
    for (size_t i = n; i-- > 0;)
        if (std::fabs(audio.left[i]) > floor || std::fabs(audio.right[i]) > floor) {
            m.tail_s = std::max(0.0, static_cast<double>(i) / RATE - last_off(phrase));
            break;
        }

    // Averaged spectra of Hann-windowed 4096-sample frames across the held part.
    const size_t size = 4096;
    std::vector<double> power(size / 2, 0.0);
    for (size_t start = from; start + size <= to; start += size / 2) {
        std::vector<std::complex<double>> frame(size);
        for (size_t i = 0; i < size; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / size);
            frame[i] = w * 0.5 * (audio.left[start + i] + audio.right[start + i]);
        }
        fft(frame);
        for (size_t k = 0; k < size / 2; ++k) power[k] += std::norm(frame[k]);
    }
    double total = 0, weighted = 0, low = 0;
    for (size_t k = 1; k < size / 2; ++k) {
        const double hz = static_cast<double>(k) * RATE / size;
        total += power[k];
        weighted += power[k] * hz;
        if (hz < 250) low += power[k];
    }
    if (total > 0) {
        m.centroid_hz = weighted / total;
        m.low_share = low / total;
    }

    std::vector<double> levels;
    const size_t hop = static_cast<size_t>(0.05 * RATE);
    for (size_t start = from; start + hop <= to; start += hop) {
        double e = 0;
        for (size_t i = start; i < start + hop; ++i) e += audio.left[i] * audio.left[i];
        levels.push_back(10 * std::log10(e / static_cast<double>(hop) + 1e-20));
    }
    if (levels.size() > 1) {
        double mean = 0, var = 0;
        for (double v : levels) mean += v;
        mean /= static_cast<double>(levels.size());
        for (double v : levels) var += (v - mean) * (v - mean);
        m.movement_db = std::sqrt(var / static_cast<double>(levels.size()));
    }
    return m;
}

// What sox answered: its picture on standard output, its words on standard error.
struct SoxRun {
    bool started = false;
    int error = 0;  // why it could not start
    bool ok = false;
    std::string picture, said;
};

// A path as another program's word: one that starts with "-" would be read as an option, and
// sox has no end of options for every form of its command line.
std::string path_word(const std::filesystem::path& path) {
    return path.is_relative() && path.native().starts_with('-') ? "./" + path.string()
                                                                : path.string();
}

// sox draws the spectrogram to its standard output; started with an argument list, never
// through a shell.
SoxRun run_sox(const std::filesystem::path& wav, const std::string& title) {
    std::vector<std::string> args = {
        "sox", path_word(wav), "-n",  "spectrogram", "-x",  "900", "-y",
        "257", "-z",           "100", "-t",          title, "-o",  "-"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SoxRun run;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run.error = errno, run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        run.error = errno;
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = 0;
    run.error = posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    run.started = run.error == 0;
    pollfd from[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.picture, &run.said};
    for (int open = run.started ? 2 : 0; open > 0;) {
        if (::poll(from, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (from[i].fd < 0 || from[i].revents == 0) continue;
            char buf[1 << 16];
            const ssize_t n = ::read(from[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            from[i].fd = -1;
            --open;
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (!run.started) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// sox's last line of words, for a message of one line.
std::string last_line(std::string said) {
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    const size_t at = said.rfind('\n');
    return bw::shown(at == std::string::npos ? said : said.substr(at + 1));
}

fl::Result<void> write_wav(const std::string& path, const Audio& audio) {
    auto out = bw::OutputFile::prepare("OUT_FOLDER", path);
    if (!out) return fl::error(out.error_message());
    auto fd = out->open();
    if (!fd) return fl::error(fd.error_message());
    auto written =
        bw::render::write_wav(*fd, bw::quoted_path(path), static_cast<uint32_t>(RATE), audio);
    if (!written) return written;
    return out->commit();
}

fl::Result<void> write_file(const std::string& path, std::string_view bytes) {
    auto out = bw::OutputFile::prepare("OUT_FOLDER", path);
    if (!out) return fl::error(out.error_message());
    return bw::write_output(*out, bytes);
}

// "NN Category - Name", NN its place in the factory table.
std::string file_stem(const fl::FactoryPreset& f) {
    const auto& table = bw::factory_presets();
    const size_t i = static_cast<size_t>(&f - table.data());
    return fmt::format("{:02} {} - {}", i, f.category, f.name);
}

const char* const USAGE =
    "usage: render-presets OUT_FOLDER [CATEGORY/NAME...]\n"
    "Plays each factory preset (or those named, e.g. \"Pad/Amber Glass\"; an unknown name\n"
    "lists them all) through the engine at 48 kHz and writes\n"
    "\"NN Category - Name.wav\" into OUT_FOLDER (made when missing), with sox on the PATH a\n"
    "spectrogram PNG beside it, and prints one line of measurements per preset. Each\n"
    "render plays its phrase and then lasts until its sound has ended, by the rule of\n"
    "brindlewax-render (see its --help); a preset still sounding at the limit, 900 s past\n"
    "its last note, is flagged in its row. \"tail s\" is the time from the phrase's last\n"
    "note-off to the last moment above -60 dB of the peak. A file that cannot be written\n"
    "is named with the system's reason; a WAV not written gets no spectrogram and no row.\n";

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    const auto line = bw::read_command_line(bw::arguments(argc, argv), {}, SIZE_MAX);
    if (!line) return bw::usage_error("render-presets", line.error_message());
    if (line->help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (line->words.empty()) return bw::usage_error("render-presets", "OUT_FOLDER is missing");
    if (auto named = bw::check_path_word("OUT_FOLDER", line->words[0], "a folder name"); !named)
        return bw::usage_error("render-presets", named.error_message());
    // Every name is checked before anything is made or rendered.
    std::vector<const fl::FactoryPreset*> only;
    for (std::string_view wanted : std::span(line->words).subspan(1)) {
        auto named = bw::factory_preset_named(wanted);
        if (!named) return bw::usage_error("render-presets", named.error_message());
        only.push_back(*named);
    }
    const std::filesystem::path named(line->words[0]);
    bw::NewFolders folders(named);
    if (const int err = folders.make(); err != 0)
        return bw::failure("render-presets",
                           fmt::format("cannot make the folder {}: {}",
                                       bw::quoted_path(named.string()), fl::os_error(err)));
    // As named, unless the name goes through a folder it did not need ("new/../out").
    std::error_code looked;
    const std::filesystem::path out =
        std::filesystem::is_directory(named, looked) ? named : folders.path();
    // A refusal takes back the folders made for it.
    const auto refuse = [&](const std::string& why) {
        folders.take_back();
        return bw::failure("render-presets", why);
    };
    if (auto usable = bw::check_folder("OUT_FOLDER", out.string()); !usable)
        return refuse(usable.error_message());
    // Every file the run writes is checked before the first render, so a folder that may not
    // be written is one refusal and no table.
    std::vector<const fl::FactoryPreset*> chosen;
    for (const fl::FactoryPreset& f : bw::factory_presets())
        if (only.empty() || std::find(only.begin(), only.end(), &f) != only.end())
            chosen.push_back(&f);
    for (const fl::FactoryPreset* f : chosen) {
        for (const char* kind : {".wav", ".png"}) {
            const std::string path = (out / (file_stem(*f) + kind)).string();
            if (auto ready = bw::OutputFile::prepare("OUT_FOLDER", path); !ready)
                return refuse(ready.error_message());
        }
    }
    int failures = 0;
    std::string sox_missing;  // why sox could not start, once
    fmt::print("{:<26} {:>6} {:>7} {:>7} {:>6} {:>7} {:>5} {:>5} {:>5} {:>7}\n", "preset", "peak",
               "rms dB", "atk ms", "tail s", "cntr Hz", "low", "move", "side", "to -6dB");
    for (const fl::FactoryPreset* chosen_preset : chosen) {
        const fl::FactoryPreset& f = *chosen_preset;
        const Phrase phrase = phrase_for(f.category);
        const Rendered rendered = render(f, phrase);
        const Audio& audio = rendered.audio;
        const std::string stem = file_stem(f);
        const std::filesystem::path wav = out / (stem + ".wav");
        if (auto written = write_wav(wav.string(), audio); !written) {
            bw::failure("render-presets", written.error_message());
            ++failures;
            continue;
        }
        if (sox_missing.empty()) {
            const SoxRun sox = run_sox(wav, stem);
            const std::string png = (out / (stem + ".png")).string();
            if (!sox.started) {
                sox_missing = sox.error == ENOENT ? "sox is not on the PATH"
                                                  : "cannot start sox: " + fl::os_error(sox.error);
                bw::failure("render-presets", "no spectrograms: " + sox_missing);
            } else if (!sox.ok) {
                bw::failure("render-presets",
                            fmt::format("no spectrogram {}: sox: {}", bw::quoted_path(png),
                                        last_line(sox.said)));
                ++failures;
            } else if (auto drawn = write_file(png, sox.picture); !drawn) {
                bw::failure("render-presets", drawn.error_message());
                ++failures;
            }
        }
        const Measures m = measure(audio, phrase);
        const bool bad = !m.finite || m.peak > 1.0f || m.peak < 1e-4f;
        if (bad) ++failures;
        std::string flags = bad ? "  <- not finite, clipping or silent" : "";
        if (rendered.end.cut)
            flags += fmt::format("  <- still sounding at {:.1f} dBFS at the limit",
                                 rendered.end.level_dbfs);
        fmt::print(
            "{:<26} {:6.3f} {:7.1f} {:7.1f} {:6.2f} {:7.0f} {:5.2f} {:5.1f} {:5.2f} {:+7.1f}{}\n",
            fmt::format("{}/{}", f.category, f.name), m.peak, m.rms_db, m.attack_ms, m.tail_s,
            m.centroid_hz, m.low_share, m.movement_db, m.side_share,
            20 * std::log10(0.5 / std::max(m.peak, 1e-6f)), flags);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
