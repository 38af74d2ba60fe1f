// The instrument as the plug-in core builds it.
#include "brindlewax/plugin.hpp"

#include <memory>
#include <string_view>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/engine_snapshot.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/artwork.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/factory_presets.hpp"

namespace bw {
namespace {

// The engine behind the core's engine interface; every call forwards as is.
class PluginEngineAdapter final : public fl::PluginEngine {
public:
    // Takes sole ownership of the engine, so the engine is destroyed together with the adapter.
    explicit PluginEngineAdapter(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

    void set_param(uint32_t index, float value) override { engine_->set_param(index, value); }
    void request_reset() override { engine_->request_reset(); }
    void reset() override { engine_->reset(); }
    void handle_event(const fl::EngineMessage& m) override { engine_->handle_event(m); }
    void set_transport(double tempo, bool playing) override {
        engine_->set_transport(tempo, playing);
    }
    void process(std::span<float* const> channels, uint32_t frames) override {
        engine_->process(channels, frames);
    }
    void publish_meters(fl::MeterSink& sink) override { engine_->publish_meters(sink); }
    void publish_frame(fl::FrameSink& sink) override { engine_->publish_frame(sink); }

private:
    std::unique_ptr<Engine> engine_;
};

// Engine factory for the plug-in core. It creates an Engine for the sample rate and wraps it in
// the adapter; when creation fails it returns the engine's error message instead.
fl::Result<std::unique_ptr<fl::PluginEngine>> make_engine(float sample_rate) {
    auto engine = Engine::create(sample_rate);
    if (!engine.ok()) return fl::error(engine.error_message());
    // Converts the adapter pointer to the base interface type so that it fits the factory's result
    // type.
    return std::unique_ptr<fl::PluginEngine>(
        std::make_unique<PluginEngineAdapter>(std::move(engine).value()));
}

// constexpr with static storage, so the feature tags stay valid for the program's lifetime, as
// long as the description that lists them.
constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

}  // namespace

const fl::PluginDescription& plugin_description() {
    // A function-local static, initialised once on the first call with thread-safe initialisation
    // and kept until program exit, so every caller gets the same object.
    static const fl::PluginDescription description{
        .plugin_id = PLUGIN_ID,
        .maker = MAKER_NAME,
        .product = PRODUCT_NAME,
        .version = PRODUCT_VERSION,
        .build_tag = BW_BUILD_TAG,
        .product_key = "brindlewax",
        .features = FEATURES,
        .params = param_table(),
        .factory_presets = factory_presets(),
        .build_editor = &build_instrument_editor,
        .frame_words = EngineSnapshot::WORDS,
        .make_engine = &make_engine,
        .faceplate = faceplate_layer(),
    };
    return description;
}

}  // namespace bw
