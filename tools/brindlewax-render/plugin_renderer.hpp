#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/plugin.h"
#include "frescoline-base/result.hpp"
#include "renderer.hpp"

namespace bw::render {

// A parameter change at an absolute frame, sent to the plug-in as a host event.
struct AutomationPoint {
    uint64_t frame = 0;
    uint32_t id = 0;
    double value = 0.0;
};

struct PluginSession {
    std::string path;  // the module to load
    float sample_rate = 48000.0f;
    uint32_t max_block = 256;
    std::vector<AutomationPoint> automation;  // sorted by frame
    // A saved state to load before the parameters: its name, and its bytes as read.
    std::optional<std::string> load_state;
    std::string state_bytes;
};

// Drives a built plug-in module through its CLAP entry as a host does: init, factory,
// create, init, state load and parameter flush, activate, start processing, then one
// process call per block with note and parameter events at their frames.
class PluginRenderer : public Renderer {
public:
    static fl::Result<std::unique_ptr<PluginRenderer>> open(PluginSession session);
    ~PluginRenderer() override;

    // Parameter values by table index, flushed to the plug-in before activation.
    void set_param(uint32_t index, float value) override;
    fl::Result<void> start() override;
    void process(std::span<const NoteEvent> events, std::span<float> left,
                 std::span<float> right) override;

    // The plug-in's saved state as it is now.
    fl::Result<std::vector<uint8_t>> save_state();

private:
    struct Host;
    explicit PluginRenderer(PluginSession session);

    PluginSession session_;
    std::unique_ptr<Host> host_;
    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    std::vector<std::pair<uint32_t, float>> pending_;  // (index, value) until start
    uint64_t position_ = 0;
    size_t next_point_ = 0;
};

}  // namespace bw::render
