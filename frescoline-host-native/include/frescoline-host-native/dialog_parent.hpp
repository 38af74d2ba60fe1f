#pragma once
// What zenity's dialogs need of the editor's window: the host's top-level
// window they belong to, and a look at their own windows through the X
// server (found by _NET_WM_PID), to mark them transient for it and to see
// whether they hold the keyboard. [main-thread]
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace fl {

class X11Window;

enum class DialogFocus : uint8_t { held, elsewhere, gone };

class DialogParent {
public:
    virtual ~DialogParent() = default;
    // The host's top-level window, for zenity's --attach; none once the editor window is gone.
    virtual std::optional<unsigned long> top_level() = 0;
    // The mapped top-level window of process pid; none while it has none.
    virtual std::optional<unsigned long> window_of(pid_t pid) = 0;
    // Sets WM_TRANSIENT_FOR of window to the host's top-level window.
    virtual void make_transient(unsigned long window) = 0;
    // Whether the keyboard focus is on window or inside it, elsewhere, or window is gone.
    virtual DialogFocus focus_of(unsigned long window) = 0;
};

// The dialogs' parent through the editor's window and its connection.
std::shared_ptr<DialogParent> make_x11_dialog_parent(std::weak_ptr<X11Window> window);

}  // namespace fl
