// render-presets OUT_FOLDER [CATEGORY/NAME...]
// Plays each factory preset (or the named ones) through the engine at 48 kHz with a phrase that
// suits its category, writes "NN Category - Name.wav" and, with sox on the PATH, a spectrogram
// PNG beside it, and prints one line of measurements per preset.
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/factory_presets.hpp"
#include "engine_renderer.hpp"
#include "factory_choice.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/testing/fft.hpp"
#include "frescoline/preset.hpp"
#include "output_file.hpp"
#include "shown_text.hpp"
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
    double length;              // seconds, tail included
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

Audio render(const fl::FactoryPreset& factory, const Phrase& phrase) {
    auto preset = fl::parse_preset(factory.text);
    if (!preset) fl::fatalf("{}: {}", factory.name, preset.error_message());
    const std::vector<float> values = fl::preset_values(*preset, bw::param_table());
    auto created = bw::render::make_engine_renderer(RATE);
    if (!created) fl::fatalf("engine: {}", created.error_message());
    bw::render::Renderer& renderer = **created;
    for (uint32_t i = 0; i < values.size(); ++i) renderer.set_param(i, values[i]);
    if (auto started = renderer.start(); !started)
        fl::fatalf("engine: {}", started.error_message());

    std::vector<bw::render::TimedEvent> events;
    auto frame = [](double seconds) { return static_cast<uint64_t>(seconds * RATE); };
    for (const Note& n : phrase.notes) {
        events.push_back({frame(n.on), {0, true, n.key, n.velocity}});
        events.push_back({frame(n.off), {0, false, n.key, 0.0f}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return bw::render::render_timeline(renderer, events, frame(phrase.length), BLOCK);
}

// Measurements of one render: what the ear would judge first.
struct Measures {
    float peak = 0;          // largest |sample|
    double rms_db = -200;    // over the held part
    double attack_ms = 0;    // from the first note to 90 % of the first 300 ms's peak
    double tail_s = 0;       // last moment above -60 dB of the peak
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
            m.tail_s = static_cast<double>(i) / RATE;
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

// sox draws the spectrogram; started with an argument list, never through a shell.
bool spectrogram(const std::filesystem::path& wav, const std::filesystem::path& png,
                 const std::string& title) {
    std::vector<std::string> args = {"sox", wav.string(), "-n",  "spectrogram", "-x",
                                     "900", "-y",         "257", "-z",          "100",
                                     "-t",  title,        "-o",  png.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

const char* const USAGE =
    "usage: render-presets OUT_FOLDER [CATEGORY/NAME...]\n"
    "Plays each factory preset (or those named, e.g. \"Pad/Amber Glass\"; an unknown name\n"
    "lists them all) through the engine at 48 kHz and writes\n"
    "\"NN Category - Name.wav\" into OUT_FOLDER (made when missing), with sox on the PATH a\n"
    "spectrogram PNG beside it, and prints one line of measurements per preset.\n";

}  // namespace

int main(int argc, char** argv) {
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
    const std::filesystem::path out(line->words[0]);
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (auto usable = bw::check_folder("OUT_FOLDER", out.string()); !usable)
        return bw::failure("render-presets", usable.error_message());
    int failures = 0;
    fmt::print("{:<26} {:>6} {:>7} {:>7} {:>6} {:>7} {:>5} {:>5} {:>5} {:>7}\n", "preset", "peak",
               "rms dB", "atk ms", "tail s", "cntr Hz", "low", "move", "side", "to -6dB");
    const auto& table = bw::factory_presets();
    for (size_t i = 0; i < table.size(); ++i) {
        const fl::FactoryPreset& f = table[i];
        if (!only.empty() && std::find(only.begin(), only.end(), &f) == only.end()) continue;
        const Phrase phrase = phrase_for(f.category);
        const Audio audio = render(f, phrase);
        const Measures m = measure(audio, phrase);
        const std::string stem = fmt::format("{:02} {} - {}", i, f.category, f.name);
        const std::filesystem::path wav = out / (stem + ".wav");
        if (auto written = write_wav(wav.string(), audio); !written) {
            std::fprintf(stderr, "render-presets: %s\n", written.error_message().c_str());
            ++failures;
        }
        if (!spectrogram(wav, out / (stem + ".png"), stem)) {
            std::fprintf(stderr, "no spectrogram for %s (is sox installed?)\n", stem.c_str());
        }
        const bool bad = !m.finite || m.peak > 1.0f || m.peak < 1e-4f;
        if (bad) ++failures;
        fmt::print(
            "{:<26} {:6.3f} {:7.1f} {:7.1f} {:6.2f} {:7.0f} {:5.2f} {:5.1f} {:5.2f} {:+7.1f}{}\n",
            fmt::format("{}/{}", f.category, f.name), m.peak, m.rms_db, m.attack_ms, m.tail_s,
            m.centroid_hz, m.low_share, m.movement_db, m.side_share,
            20 * std::log10(0.5 / std::max(m.peak, 1e-6f)),
            bad ? "  <- not finite, clipping or silent" : "");
    }
    return failures == 0 ? 0 : 1;
}
