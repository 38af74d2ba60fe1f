#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frescoline-base/result.hpp"
#include "wav_writer.hpp"

namespace bw::render {

// A note event inside one host block.
struct NoteEvent {
    uint32_t offset = 0;  // frames from the start of the block
    bool on = true;
    uint8_t key = 60;
    float velocity = 0.8f;
};

// A note event at an absolute frame.
struct TimedEvent {
    uint64_t frame = 0;
    NoteEvent event;
};

// What the render loop drives: the engine itself, or a built plug-in. Parameters are
// set first, then start, then blocks in order.
class Renderer {
public:
    virtual ~Renderer() = default;
    // A plain value by parameter index.
    virtual void set_param(uint32_t index, float value) = 0;
    // After the parameters, before the first block.
    virtual fl::Result<void> start() = 0;
    // One host block; events sorted by offset, every offset inside the block.
    virtual void process(std::span<const NoteEvent> events, std::span<float> left,
                         std::span<float> right) = 0;
};

// Stereo audio of a whole render.
struct StereoAudio {
    std::vector<float> left, right;
};

// Takes each rendered block, left and right, in frame order; an error ends the render.
using BlockSink =
    std::function<fl::Result<void>(std::span<const float> left, std::span<const float> right)>;

// Renders `frames` frames in host blocks of `block` frames, each event at its frame
// in the block that holds it; events sorted by frame, those at or past the end dropped.
// Only one block is held at a time.
fl::Result<void> render_timeline(Renderer& renderer, std::span<const TimedEvent> timeline,
                                 uint64_t frames, uint32_t block, const BlockSink& sink);

// The same render kept whole.
StereoAudio render_timeline(Renderer& renderer, std::span<const TimedEvent> timeline,
                            uint64_t frames, uint32_t block);

// Each channel's peak and sum of squares, added up sample by sample in frame order,
// so that the figures do not depend on how the render was cut into blocks.
struct Levels {
    std::array<float, 2> peak{};
    std::array<double, 2> sum_squares{};
    void add(std::span<const float> left, std::span<const float> right);
};

}  // namespace bw::render
