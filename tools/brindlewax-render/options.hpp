#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-model/param_spec.hpp"
#include "renderer.hpp"
#include "sound_end.hpp"

namespace bw::render {

struct Note {
    uint8_t key = 60;
    double start = 0.0;   // seconds
    double length = 0.0;  // seconds
    float velocity = 0.8f;
};

// A parameter's plain value from a time on, sent through the plug-in.
struct Automation {
    fl::ParamId id = 0;
    double time = 0.0;  // seconds
    double value = 0.0;
};

struct Options {
    std::string out;
    uint32_t rate = 48000;
    uint32_t block = 256;
    std::optional<double> seconds;  // default: the last note's end plus a tail
    std::vector<Note> notes;
    std::vector<std::pair<fl::ParamId, float>> sets;  // in command-line order
    std::optional<std::string> preset;
    std::optional<std::string> factory;  // "Category/Name" of a factory preset
    // Through a built plug-in module instead of the engine itself.
    std::optional<std::string> plugin;
    std::vector<Automation> automate;
    std::optional<std::string> save_state;
    std::optional<std::string> load_state;
    bool help = false;
};

inline constexpr uint32_t MAX_BLOCK = 1u << 20;

extern const char* const USAGE;

fl::Result<Options> parse_options(std::span<const std::string_view> args);

// "KEY:START:LENGTH[:VELOCITY],...".
fl::Result<std::vector<Note>> parse_notes(std::string_view text);

// "ID:TIME:VALUE,...".
fl::Result<std::vector<Automation>> parse_automation(std::string_view text);

// The bounds of the render's length without --seconds.
Length default_length(const Options& options);

// Every note's on and off in time order, offs first among equal times so that a key
// can strike again where it ended; events at or past `frames` are dropped.
std::vector<TimedEvent> note_timeline(std::span<const Note> notes, uint32_t rate, uint64_t frames);

}  // namespace bw::render
