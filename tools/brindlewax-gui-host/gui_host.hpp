#pragma once
// A CLAP host with a window: it loads a module, offers "clap.posix-fd-support"
// and "clap.timer-support" (or only one, or neither), makes a top-level X
// window and opens the plug-in's editor inside it. It counts what the plug-in
// holds of it (timers, descriptors), the frames the editor presents (through
// the X damage extension) and the plug-in's CPU time on the host's thread.
// Used by the host tests and by the brindlewax-gui-host tool.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "frescoline-clap/clap_ext.hpp"

namespace bw::gui_host {

enum class Drive : uint8_t { fds_and_timers, timers_only, fds_only, neither };

// A parameter event the plug-in reported at a flush.
struct ParamEvent {
    uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    uint32_t param_id;
    double value;
};

class GuiHost {
public:
    // display: null for $DISPLAY. Stops the process when the module does not load.
    GuiHost(const std::string& module_path, Drive drive, const char* display = nullptr,
            int width = 1120, int height = 570);
    // The host, or none and why: no X display, a module that does not load.
    static std::unique_ptr<GuiHost> start(const std::string& module_path, Drive drive,
                                          std::string& why, int width = 1120, int height = 570);
    ~GuiHost();
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    const clap_plugin_params_t* params() const { return params_; }
    ::Display* display() const { return display_; }
    Window parent() const { return parent_; }

    // Loads a saved state through the plug-in's clap.state; false when it refuses it.
    bool load_state(std::span<const uint8_t> bytes);
    // A screen pixel off the window, as it is placed now; none when the window covers the screen.
    std::optional<std::pair<int, int>> point_off_window() const;

    // create, set_parent and show; answers set_parent's result.
    bool open_editor();
    // set_parent again on the same parent, without destroy.
    bool reparent();
    void close_editor();  // gui destroy
    // gui set_size, then the parent takes the editor's size as a host's window does.
    bool set_size(uint32_t width, uint32_t height);
    void fit_parent();

    // The plug-in's child window of the parent; None when there is none.
    Window child() const;
    std::optional<std::pair<int, int>> child_size() const;
    // The child's pixels as 0x00RRGGBB words: all of them, on the screen or not, where the
    // server has the Composite extension.
    std::vector<uint32_t> read_child();

    // Runs the host's loop: ready descriptors, due timers, flushes. Ends early once
    // `interrupted` is set (a signal handler may set it).
    void pump_for(std::chrono::milliseconds time);
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

    // Activates the plug-in (once) and, from then on, the loop processes a block
    // every block period as an audio thread would, holding these notes too.
    bool start_audio(std::vector<int16_t> held_keys);
    uint64_t blocks_processed = 0;

    // The host destroys the plug-in without the editor's destroy first.
    void destroy_plugin();
    // The host destroys its window under the open editor.
    void destroy_parent();

    // XTest pointer input at parent coordinates, wherever the parent is now.
    void move_pointer(int x, int y);
    void move_root_pointer(int x, int y);
    // The screen's pixel under a pixel of the parent, as the parent is placed now (a window
    // manager may have framed or moved it).
    std::pair<int, int> root_point(int x, int y) const;
    std::pair<int, int> screen_size() const;
    void button(bool down);
    void set_xft_dpi(std::optional<double> dpi);

    // What the plug-in holds of the host now, and counters since the start.
    size_t timers_held() const { return timers_.size(); }
    size_t fds_held() const { return fds_.size(); }
    // The shortest period of the timers held, 0 when none is.
    uint32_t timer_period_ms() const;
    uint64_t timers_registered = 0;
    uint64_t timer_calls = 0;  // on_timer calls: a measure of work done, unlike time passed
    // The window manager asked the window to close (WM_DELETE_WINDOW); the loop ends early then.
    bool close_requested = false;
    uint64_t presents = 0;     // damage reports on the child window
    double plugin_cpu_ms = 0;  // CPU time inside the plug-in's callbacks on this thread
    uint64_t flush_requests = 0;
    std::vector<std::string> log;
    std::vector<ParamEvent> param_events;  // reported at the host's flushes
    uint64_t resize_requests = 0;
    // X errors on the host's connections, over the process's life.
    static uint64_t x_errors;
    static std::atomic<bool> interrupted;

    // The file descriptors this process has open.
    static size_t open_fd_count();

private:
    GuiHost(Drive drive) : drive_(drive) {}
    // Opens the display, the window and the plug-in; answers why not, or an empty text.
    std::string open(const std::string& module_path, const char* display, int width, int height);

    struct Timer {
        uint32_t period_ms;
        std::chrono::steady_clock::time_point due;
    };
    static const void* get_extension(const clap_host_t* h, const char* id);
    static GuiHost& of(const clap_host_t* h) { return *static_cast<GuiHost*>(h->host_data); }
    // Title, class, pid and the close protocol, for window managers.
    void name_window();
    void track_damage();
    void drain_host_events();
    void flush_params();
    void process_due_blocks();
    template <typename F>
    void timed(F&& call);

    Drive drive_;
    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_timer_support_t* plugin_timer_ = nullptr;
    const clap_plugin_posix_fd_support_t* plugin_fd_ = nullptr;
    ::Display* display_ = nullptr;
    Window parent_ = None;
    bool composited_ = false;  // the parent's pixels are kept off the screen too
    Atom wm_protocols_ = None;
    Atom wm_delete_window_ = None;
    int damage_event_ = 0;
    Damage damage_ = 0;
    Window damaged_child_ = None;
    std::map<clap_id, Timer> timers_;
    clap_id next_timer_ = 1;
    std::map<int, clap_posix_fd_flags_t> fds_;
    bool flush_wanted_ = false;
    bool audio_ = false;
    std::vector<int16_t> held_keys_;
    std::chrono::steady_clock::time_point next_block_;
    std::vector<float> left_, right_;
    bool created_ = false;
};

}  // namespace bw::gui_host
