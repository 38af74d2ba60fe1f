#pragma once
#include <cstdint>
#include <span>

#include "frescoline-base/result.hpp"

namespace bw::render {

// A note event inside one host block.
struct NoteEvent {
    uint32_t offset = 0;  // frames from the start of the block
    bool on = true;
    uint8_t key = 60;
    float velocity = 0.8f;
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

}  // namespace bw::render
