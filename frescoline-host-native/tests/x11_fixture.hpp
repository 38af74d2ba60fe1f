#pragma once
// The X11 tests' stand-in for the host and the window host: a top-level
// "host" window on a connection of its own, and a handler that presents
// frames and records the editor input events it translates.
#include <gtest/gtest.h>
// Xlib's macros must come after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bw-test-support/xvfb.hpp"
#include "frescoline-host-native/input_translate.hpp"
#include "frescoline-host-native/presenter.hpp"
#include "frescoline-host-native/x11_surface.hpp"
#include "frescoline-host-native/x11_window.hpp"

// The editor's own Display and Pixmap stand beside Xlib's, as in the window host.
#include "frescoline/editor/display.hpp"

namespace fl::testing {

// A client connection of the test's own (the host, a clipboard owner, a drag source).
struct XClient {
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    ::Display* d = nullptr;
    Window root() const { return DefaultRootWindow(d); }
    Atom atom(const char* name) { return XInternAtom(d, name, False); }
    // The server's resource database text; none removes it.
    void set_resources(std::optional<std::string> text);
};

// The host's mapped top-level window at the screen's origin.
struct HostParent : XClient {
    explicit HostParent(int width = 800, int height = 600);
    ~HostParent();
    Window window = None;
    // The pixels of a window as 0x00RRGGBB words.
    std::vector<uint32_t> read_back(Window w, int width, int height);
};

class TestHandler final : public WindowHandler {
public:
    explicit TestHandler(X11Window& window);

    Result<void> on_frame() override;
    void on_host_paint(const PixelRect&) override { ++host_paints; }
    Result<void> on_resize(const WindowInfo& info) override;
    EventStatus on_event(const ShellEvent& event) override;
    void on_timer(uint32_t id) override { timer_ticks.push_back(id); }

    // Fills the frame with one colour.
    void fill(uint32_t rgb);

    X11Window& window;
    std::optional<SoftPresenter> presenter;
    X11Surface* surface = nullptr;
    std::optional<OwnedPixmap> frame;
    TranslationState translation;
    std::vector<InputEvent> events;
    std::vector<PixelRect> damage;  // for the next frame
    std::vector<uint32_t> timer_ticks;
    int frames = 0;
    int host_paints = 0;
    bool fail_next_frame = false;
    std::function<void()> during_frame;
};

struct OpenedWindow {
    std::shared_ptr<X11Window> window;
    TestHandler* handler = nullptr;
};

X11WindowOptions options_for(const HostParent& host, double width, double height);
OpenedWindow open_test_window(const X11WindowOptions& options);

// Pumps by timer ticks and the connection until done() or the timeout.
bool pump_until(X11Window& w, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
void pump_for(X11Window& w, std::chrono::milliseconds time);

}  // namespace fl::testing
