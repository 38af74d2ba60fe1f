#pragma once
#include <memory>

#include "renderer.hpp"

namespace bw::render {

// Drives the engine directly, cutting each block at its event times as the plug-in's
// processor does.
fl::Result<std::unique_ptr<Renderer>> make_engine_renderer(float sample_rate);

}  // namespace bw::render
