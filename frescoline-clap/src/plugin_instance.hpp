#pragma once
// The plug-in instance behind the CLAP record, shared by the files that bind
// its callbacks and extensions.
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/host.h"
#include "clap/plugin.h"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-clap/clap_ext.hpp"
#include "frescoline-clap/param_link.hpp"
#include "frescoline-clap/plugin_description.hpp"
#include "frescoline-clap/plugin_shared.hpp"
#include "frescoline-clap/processor.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "host_log.hpp"

namespace fl {

struct GuiSession;

// Everything the host's main thread uses. [main-thread]
struct PluginMainThread {
    const clap_host_t* host;
    SharedCell<EditorState> editor;
    // The audio end of the bridge while inactive; none between activate and deactivate.
    std::optional<ParamLink> link;
    double host_scale = 1.0;
    float zoom = 1.0f;
    // The editor window, its host timer and descriptors; none until the host asks.
    std::shared_ptr<GuiSession> gui;
};

class PluginInstance {
public:
    enum class Life : uint8_t { Created, Ready, Failed, Destroying };

    // [main-thread] The factory's create_plugin.
    PluginInstance(const PluginDescription& description, const clap_plugin_descriptor_t* descriptor,
                   const clap_host_t* host);

    // [thread-safe]
    const clap_plugin_t* clap() const { return &clap_; }

    // [thread-safe] The instance behind a record when it is initialised and not
    // being destroyed; otherwise the refusal is logged with the callback's name.
    static PluginInstance* ready(const clap_plugin_t* plugin, const char* callback);
    // [thread-safe]
    static PluginInstance* any(const clap_plugin_t* plugin);

    // [thread-safe]
    const PluginDescription& description() const { return description_; }
    // [thread-safe]
    const HostLog& log() const { return log_; }
    // [thread-safe] The state both threads share, each through its own atomics.
    const PluginShared& shared() const { return *shared_; }
    // [main-thread]
    PluginMainThread& main() { return *main_; }
    // [main-thread] to build it at activate and drop it at deactivate; [audio-thread]
    // for every other use.
    PluginProcessor* processor() { return processor_.get(); }
    // [thread-safe]
    const void* host_extension(const char* id) const;

    // [thread-safe] One line on stderr: the plug-in id, a colon and a blank, the detail.
    void report(std::string_view detail) const;
    // [thread-safe] A failure a callback returns as text reaches the host's log.
    void fail(std::string_view message) const;

    // [main-thread] Asks the host for a parameter flush after editor edits, unless audio runs.
    void request_flush_if_idle();

    // [main-thread]
    bool init();
    // [main-thread]
    void destroy();
    // [main-thread & !active]
    bool activate(double sample_rate);
    // [main-thread & active]
    void deactivate();
    // [audio-thread & active & !processing]
    bool start_processing();
    // [audio-thread & active & processing]
    void stop_processing();
    // [audio-thread & active]
    void reset();
    // [audio-thread & active & processing]
    clap_process_status process(const clap_process_t* process);
    // [thread-safe]
    const void* get_extension(const char* id);

private:
    clap_plugin_t clap_;
    const PluginDescription& description_;
    HostLog log_;
    std::atomic<Life> life_{Life::Created};
    std::unique_ptr<PluginShared> shared_;
    std::unique_ptr<PluginMainThread> main_;
    std::unique_ptr<PluginProcessor> processor_;
};

// The extension tables, each defined beside the functions it points at.
extern const clap_plugin_params_t PARAMS_EXTENSION;
extern const clap_plugin_state_t STATE_EXTENSION;
extern const clap_plugin_audio_ports_t AUDIO_PORTS_EXTENSION;
extern const clap_plugin_note_ports_t NOTE_PORTS_EXTENSION;
extern const clap_plugin_latency_t LATENCY_EXTENSION;
extern const clap_plugin_gui_t GUI_EXTENSION;
extern const clap_plugin_timer_support_t TIMER_EXTENSION;
extern const clap_plugin_posix_fd_support_t POSIX_FD_EXTENSION;

// No exception crosses into the host: a callback whose body throws answers
// `fallback`, and the failure reaches the host's log.
template <typename T, typename F>
T guarded(PluginInstance& self, T fallback, F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        self.fail(e.what());
    } catch (...) {
        self.fail("unexpected failure");
    }
    return fallback;
}

// [main-thread] Closes the editor and gives back its host timer and descriptors.
void close_editor(PluginInstance& self);
// [main-thread] A zoom from a state load: taken at once while no window is
// open, else only when the host accepts the new window size. Answers whether
// it was taken.
bool zoom_after_load(PluginInstance& self, float zoom);

}  // namespace fl
