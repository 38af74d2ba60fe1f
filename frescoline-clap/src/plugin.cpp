/*
 * Implements the CLAP plugin object. Each host callback reaches its PluginInstance through
 * plugin_data, and ready refuses and logs the call unless the instance is Ready. init builds the
 * parameter lookup, the bridge, the editor with its preset store, and the link, and only then
 * marks the instance Ready. activate moves the link into a new PluginProcessor with a fresh
 * engine, and deactivate moves it back, so main_ holds the link only while inactive. start and
 * stop processing toggle a shared flag, and destroy tears down the parts in dependency order and
 * deletes the instance.
 */
#include "frescoline-clap/plugin.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "plugin_instance.hpp"

namespace fl {
namespace {

// The event capacity of the ring passed to NativeBridge::create in init.
constexpr uint64_t BRIDGE_RING_EVENTS = 1024;

// No exception crosses into the host: a throwing callback answers with its fallback.
template <typename T, typename F>
T guarded(const clap_plugin_t* plugin, T fallback, F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        // any, not ready, is used here, so failures during init, before the instance is Ready, are
        // still logged.
        if (PluginInstance* self = PluginInstance::any(plugin)) self->fail(e.what());
    } catch (...) {
        if (PluginInstance* self = PluginInstance::any(plugin)) self->fail("unexpected failure");
    }
    return fallback;
}

// [main-thread]
bool cb_init(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::any(p);
    // init uses any because the instance is still Created at this point, and ready would refuse
    // it.
    return self != nullptr && guarded(p, false, [&] { return self->init(); });
}

// [main-thread]
void cb_destroy(const clap_plugin_t* p) {
    // Destroy needs no Ready state, so an instance whose init failed can still be freed.
    if (PluginInstance* self = PluginInstance::any(p)) self->destroy();
}

// [main-thread & !active]
bool cb_activate(const clap_plugin_t* p, double sample_rate, uint32_t, uint32_t) {
    PluginInstance* self = PluginInstance::ready(p, "activate");
    return self != nullptr && guarded(p, false, [&] { return self->activate(sample_rate); });
}

// [main-thread & active]
void cb_deactivate(const clap_plugin_t* p) {
    if (PluginInstance* self = PluginInstance::ready(p, "deactivate")) {
        guarded(p, 0, [&] {
            self->deactivate();
            return 0;
        });
    }
}

// [audio-thread & active & !processing]
bool cb_start_processing(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::ready(p, "start_processing");
    // Not guarded: start_processing only checks the processor and stores a flag.
    return self != nullptr && self->start_processing();
}

// [audio-thread & active & processing]
void cb_stop_processing(const clap_plugin_t* p) {
    if (PluginInstance* self = PluginInstance::ready(p, "stop_processing")) self->stop_processing();
}

// [audio-thread & active]
void cb_reset(const clap_plugin_t* p) {
    if (PluginInstance* self = PluginInstance::ready(p, "reset")) self->reset();
}

// [audio-thread & active & processing]
clap_process_status cb_process(const clap_plugin_t* p, const clap_process_t* process) {
    PluginInstance* self = PluginInstance::ready(p, "process");
    // CLAP_PROCESS_ERROR is also returned when ready refuses the call.
    return self != nullptr ? self->process(process) : CLAP_PROCESS_ERROR;
}

// [thread-safe]
const void* cb_get_extension(const clap_plugin_t* p, const char* id) {
    PluginInstance* self = PluginInstance::ready(p, "get_extension");
    return self != nullptr ? self->get_extension(id) : nullptr;
}

// [main-thread]
void cb_on_main_thread(const clap_plugin_t*) {}

}  // namespace

// A missing host or descriptor yields no instance.
const clap_plugin_t* create_plugin_instance(const PluginDescription& description,
                                            const clap_plugin_descriptor_t* descriptor,
                                            const clap_host_t* host) {
    if (host == nullptr || descriptor == nullptr) return nullptr;
    // The instance owns itself; it is freed only by destroy, through delete this.
    return (new PluginInstance(description, descriptor, host))->clap();
}

// clap_ holds the descriptor, this as plugin_data (which any casts back), then the callbacks in
// the order the clap_plugin_t struct lists them.
PluginInstance::PluginInstance(const PluginDescription& description,
                               const clap_plugin_descriptor_t* descriptor, const clap_host_t* host)
    : clap_{descriptor,
            this,
            &cb_init,
            &cb_destroy,
            &cb_activate,
            &cb_deactivate,
            &cb_start_processing,
            &cb_stop_processing,
            &cb_reset,
            &cb_process,
            &cb_get_extension,
            &cb_on_main_thread},
      description_(description),
      log_(host) {
    main_ = std::make_unique<PluginMainThread>();
    main_->host = host;
}

// Performs no lifecycle check; callers that need a usable instance go through ready.
PluginInstance* PluginInstance::any(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return nullptr;
    return static_cast<PluginInstance*>(plugin->plugin_data);
}

PluginInstance* PluginInstance::ready(const clap_plugin_t* plugin, const char* callback) {
    PluginInstance* self = any(plugin);
    if (self == nullptr) return nullptr;
    // The acquire load pairs with the release store at the end of init, so a Ready instance is
    // seen fully built.
    const Life life = self->life_.load(std::memory_order_acquire);
    if (life == Life::Ready) return self;
    // Formatted on the stack: the refused call may be on the audio thread.
    char line[160];
    std::snprintf(line, sizeof line, "%s refused: %s", callback,
                  life == Life::Created  ? "the plug-in is not initialised"
                  : life == Life::Failed ? "the plug-in failed to initialise"
                                         : "the plug-in is being destroyed");
    // Uses the cached log extension, so no allocation happens on this path.
    self->log_.misbehaving(line);
    return nullptr;
}

const void* PluginInstance::host_extension(const char* id) const {
    // After destroy has reset main_, no host is known and nothing is found.
    const clap_host_t* host = main_ ? main_->host : nullptr;
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return host->get_extension(host, id);
}

// Allocates and writes to stderr, so it is called only from init and activate.
void PluginInstance::report(std::string_view detail) const {
    const std::string line = fmt::format("{}: {}\n", description_.plugin_id, detail);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void PluginInstance::fail(std::string_view message) const {
    // Copied into a std::string to get a zero-terminated text for the host log.
    const std::string text(message);
    log_.error(text.c_str());
}

void PluginInstance::request_flush_if_idle() {
    // While processing, no flush is requested from the host.
    if (shared_->is_processing()) return;
    const auto* params = static_cast<const clap_host_params_t*>(host_extension(CLAP_EXT_PARAMS));
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(main_->host);
}

bool PluginInstance::init() {
    // A second init, or an init after a failure, is refused without touching the built state.
    if (life_.load() != Life::Created) {
        log_.misbehaving("init refused: the plug-in was already initialised");
        return false;
    }
    auto lookup = ParamLookup::build(description_.params);
    // A bad table marks the instance Failed, so every later call through ready reports "failed to
    // initialise".
    if (!lookup.ok()) {
        report(lookup.error_message());
        fail("invalid parameter table (details on stderr)");
        life_.store(Life::Failed);
        return false;
    }
    shared_ = std::make_unique<PluginShared>(std::move(lookup).value());

    // The defaults seed the bridge, so the editor and the link start from the same values.
    std::vector<float> defaults;
    defaults.reserve(description_.params.size());
    for (const ParamSpec& spec : description_.params) defaults.push_back(spec.default_value);
    auto [port, half] =
        NativeBridge::create(defaults, BRIDGE_RING_EVENTS, description_.frame_words);

    main_->editor = SharedCell<EditorState>::make(
        description_.build_editor(std::make_unique<EditorPort>(std::move(port))));
    {
        // The mutable borrow ends at the closing brace, before the link is created.
        auto editor = main_->editor.borrow_mut();
        editor->identity = ProductInfo{description_.product, description_.version};
        std::unique_ptr<PresetStore> store;
        // User presets come from a folder when one is found; otherwise they are kept in memory.
        if (auto folder = user_preset_folder(description_.maker, description_.product)) {
            store = std::make_unique<FolderPresetStore>(std::move(*folder));
        } else {
            store = std::make_unique<MemoryPresetStore>();
        }
        editor->set_preset_store(std::move(store), description_.factory_presets);
    }
    main_->link.emplace(std::move(half));
    main_->host_scale = 1.0;
    main_->zoom = 1.0f;
    // Stored last, with release, so ready sees every part above in place.
    life_.store(Life::Ready, std::memory_order_release);
    return true;
}

void PluginInstance::destroy() {
    // Marked first, so calls through ready that arrive during teardown are refused.
    life_.store(Life::Destroying, std::memory_order_release);
    // A host that skipped the editor's destroy must not keep calling into freed memory.
    if (main_) close_editor(*this);
    // The processor holds a reference to *shared_, so it must go before shared_ does.
    processor_.reset();
    main_.reset();
    shared_.reset();
    // The instance is gone after this line; nothing may touch its members.
    delete this;
}

bool PluginInstance::activate(double sample_rate) {
    // A live processor or an empty link both mean the instance is already active.
    if (processor_ || !main_->link) {
        fail("activated twice");
        return false;
    }
    // A rate beyond the float range has no float value: it is refused as the infinity.
    float rate = std::numeric_limits<float>::quiet_NaN();
    // Examples: 48000 becomes 48000.0f; 1e39 is beyond the float range and becomes +INFINITY; NaN
    // stays NaN.
    if (std::fabs(sample_rate) <= std::numeric_limits<float>::max()) {
        rate = static_cast<float>(sample_rate);
    } else if (!std::isnan(sample_rate)) {
        rate = sample_rate > 0 ? INFINITY : -INFINITY;
    }
    auto engine = description_.make_engine(rate);
    if (!engine.ok()) {
        report(fmt::format("cannot activate at {} Hz: {}", sample_rate, engine.error_message()));
        fail("could not activate (details on stderr)");
        return false;
    }
    std::unique_ptr<PluginEngine> e = std::move(engine).value();
    ParamLink& link = *main_->link;
    // The new engine starts from the link's current values before its reset.
    for (ParamIndex i = 0; i < description_.params.size(); ++i) e->set_param(i, link.value(i));
    e->reset();
    processor_ = std::make_unique<PluginProcessor>(std::move(e), std::move(link), *shared_,
                                                   description_.params);
    // Empties the optional holding the moved-from link, so main_ no longer has one.
    main_->link.reset();
    return true;
}

void PluginInstance::deactivate() {
    if (!processor_) return;
    // The link comes back out of the processor before the processor is destroyed.
    main_->link.emplace(std::move(*processor_).release_link());
    processor_.reset();
    // Deactivation also ends processing, so the shared flag is cleared here.
    shared_->processing.store(0, std::memory_order_relaxed);
}

bool PluginInstance::start_processing() {
    if (!processor_) {
        log_.misbehaving("start_processing refused: the plug-in is not active");
        return false;
    }
    shared_->processing.store(1, std::memory_order_relaxed);
    return true;
}

void PluginInstance::stop_processing() {
    if (!processor_) {
        log_.misbehaving("stop_processing refused: the plug-in is not active");
        return;
    }
    shared_->processing.store(0, std::memory_order_relaxed);
}

void PluginInstance::reset() {
    if (!processor_) {
        log_.misbehaving("reset refused: the plug-in is not active");
        return;
    }
    processor_->reset();
}

clap_process_status PluginInstance::process(const clap_process_t* process) {
    if (!processor_ || process == nullptr) {
        log_.misbehaving("process refused: the plug-in is not active");
        return CLAP_PROCESS_ERROR;
    }
    const char* error = nullptr;
    // The processor may set error to a message, which is logged after the call.
    const clap_process_status status = processor_->process(*process, &error);
    if (error != nullptr) log_.error(error);
    return status;
}

// Unknown or null ids give no extension; ids are compared as exact strings.
const void* PluginInstance::get_extension(const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &STATE_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &NOTE_PORTS_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AUDIO_PORTS_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &LATENCY_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMER_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &POSIX_FD_EXTENSION;
    return nullptr;
}

}  // namespace fl
