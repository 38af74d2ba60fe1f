#pragma once
// What the editor tests ask of the X server's top-level windows and of a window manager there.
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bw::host {

// An openbox configuration in `folder` that binds no buttons and no keys; answers its path.
// openbox's own button bindings grab the pointer on every press until it passes the press on,
// so that keys played meanwhile reach the editor before the press and the moves after it.
std::filesystem::path openbox_config(const std::filesystem::path& folder);

// Once a window manager takes the windows shown on `d`: it owns the screen, and a window shown
// now is framed (one shown as it starts may stay unframed). False when either takes `limit`.
bool frames_new_windows(::Display* d, std::chrono::milliseconds limit);

// Asks `done` every 10 ms until it holds, for `limit` at most (a bound for a hang); false then.
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// The window that holds `w`: the root, or a window manager's frame; None when `w` is gone.
Window parent_of(::Display* d, Window w);

// A window list property of `w` (such as _NET_CLIENT_LIST).
std::vector<unsigned long> window_list(::Display* d, Window w, const char* name);

// A top-level window (a child of the root, or a client a window manager framed) named so.
Window window_named(::Display* d, Window under, const char* name, int depth = 2);

// Asks the window named so on `display` to close, as a window manager does; false when there
// is none.
bool ask_to_close(const std::string& display, const char* name);

}  // namespace bw::host
