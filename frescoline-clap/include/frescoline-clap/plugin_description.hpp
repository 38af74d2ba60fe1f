#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "frescoline-clap/plugin_engine.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

class EditorState;
class ParamPort;
struct FactoryPreset;

// The static description of one instrument; the plug-in core is built over it.
struct PluginDescription {
    std::string_view plugin_id;
    std::string_view maker;
    std::string_view product;
    std::string_view version;
    // The short revision and time of day of the build, "0123abc 14:05".
    std::string_view build_tag = "0000000 00:00";
    std::string_view product_key;
    std::span<const std::string_view> features;
    std::span<const ParamSpec> params;
    std::span<const FactoryPreset> factory_presets;
    // [main-thread] Called once by init with the editor's end of the bridge.
    EditorState (*build_editor)(std::unique_ptr<ParamPort> port);
    uint64_t frame_words;
    EngineFactory make_engine;
    // The editor's background, the image its controls and page images sit on.
    AssetLayer faceplate{};
};

}  // namespace fl
