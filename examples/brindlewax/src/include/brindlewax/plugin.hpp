#pragma once
#include "frescoline-clap/plugin_description.hpp"

namespace bw {

inline constexpr const char* PLUGIN_ID = "labs.quillo.brindlewax";

// The instrument as the plug-in core sees it: names, parameter table, factory
// presets, editor builder, telemetry frame size and engine.
const fl::PluginDescription& plugin_description();

}  // namespace bw
