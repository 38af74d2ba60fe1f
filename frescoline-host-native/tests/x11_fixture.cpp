/*
 * Test fixtures that act as the host and the window host against the Xvfb server. XClient owns a
 * separate Xlib connection, and HostParent uses it to map a top-level parent window and read
 * pixels back from any window. TestHandler is built inside X11Window::open_parented's factory: it
 * wraps the window in an X11Surface owned by a SoftPresenter, keeps an RGBA frame sized to the
 * window, and counts frames, paints, timers and translated input. pump_until and pump_for drive
 * the window's ticks and its connection until a condition holds or time runs out.
 */
#include "x11_fixture.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <thread>

namespace fl::testing {

XClient::XClient() {
    d = XOpenDisplay(xvfb_display().c_str());
    // Only a non-fatal failure is recorded, so d stays null; the destructor checks for that before
    // closing.
    if (d == nullptr) ADD_FAILURE() << "cannot connect to " << xvfb_display();
}

XClient::~XClient() {
    if (d) XCloseDisplay(d);
}

void XClient::set_resources(std::optional<std::string> text) {
    if (text) {
        XChangeProperty(d, root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()),
                        static_cast<int>(text->size()));
    } else {
        XDeleteProperty(d, root(), XA_RESOURCE_MANAGER);
    }
    // The sync makes the property visible on the server before another connection reads it.
    XSync(d, False);
}

HostParent::HostParent(int width, int height) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x203040;
    // StructureNotifyMask is required here, or XWindowEvent below would never see the MapNotify.
    a.event_mask = StructureNotifyMask;
    window = XCreateWindow(d, root(), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &a);
    XMapWindow(d, window);
    XEvent ev;
    // This blocks until the window is mapped, discarding other structure events such as configure
    // notices.
    do {
        XWindowEvent(d, window, StructureNotifyMask, &ev);
    } while (ev.type != MapNotify);
}

HostParent::~HostParent() {
    if (window != None) XDestroyWindow(d, window);
    XSync(d, False);
}

std::vector<uint32_t> HostParent::read_back(Window w, int width, int height) {
    // This only syncs this connection; drawing done on another connection must be synced there
    // first, as the tests do.
    XSync(d, False);
    std::vector<uint32_t> out;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return out;
    }
    // The product is taken in size_t so large sizes cannot overflow int.
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the low 24 bits of each pixel are kept, so bits above them cannot affect
            // comparisons.
            out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return out;
}

TestHandler::TestHandler(X11Window& w) : window(w) {
    auto s = X11Surface::create(w.shared_connection(), w.window(), w.visual());
    EXPECT_TRUE(s.ok());
    // When surface creation fails, the handler is left with no presenter and no frame, and
    // on_resize is not run.
    if (!s) return;
    surface = s->get();
    // The raw pointer is read before *s is moved into the presenter.
    presenter.emplace(std::move(*s));
    (void)on_resize(w.info());
}

void TestHandler::fill(uint32_t rgb) {
    // This needs frame to exist. Each 4-byte pixel gets R, G, B and then 255, so 0x3366CC becomes
    // 0x33, 0x66, 0xCC, 255.
    auto bytes = frame->bytes();
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = static_cast<uint8_t>(rgb >> 16);
        bytes[i + 1] = static_cast<uint8_t>(rgb >> 8);
        bytes[i + 2] = static_cast<uint8_t>(rgb);
        bytes[i + 3] = 255;
    }
}

Result<void> TestHandler::on_resize(const WindowInfo& info) {
    frame = OwnedPixmap::create(info.physical_width, info.physical_height);
    translation.host_scale = info.scale;
    // {-1, -1} is reset on every resize, together with the new scale.
    translation.last_pointer = {-1, -1};
    fill(0x808080);
    return presenter->resize(info.physical_width, info.physical_height);
}

Result<void> TestHandler::on_frame() {
    // Frames are counted before the failure check, so a failing frame still counts.
    ++frames;
    if (during_frame) during_frame();
    // This returns before presenting, so the damage list is kept.
    if (fail_next_frame) return error("frame failed");
    auto shown = presenter->present(frame->view(), damage, false, false);
    // Damage is cleared even when the present failed.
    damage.clear();
    if (!shown) return error(shown.error_message());
    return success();
}

EventStatus TestHandler::on_event(const ShellEvent& event) {
    InputEvent e = translate_event(translation, event);
    if (!e.is_none()) events.push_back(std::move(e));
    // Only drag enter and move are answered with a copy drop; every other event, including one
    // that translates to nothing, is captured.
    if (std::holds_alternative<shell_event::DragEntered>(event) ||
        std::holds_alternative<shell_event::DragMoved>(event)) {
        return EventStatus::accept_drop_copy;
    }
    return EventStatus::captured;
}

X11WindowOptions options_for(const HostParent& host, double width, double height) {
    X11WindowOptions o;
    o.parent = host.window;
    o.title = "Test editor";
    o.logical_width = width;
    o.logical_height = height;
    o.display_name = xvfb_display().c_str();
    return o;
}

OpenedWindow open_test_window(const X11WindowOptions& options) {
    OpenedWindow out;
    // The factory runs inside open_parented; the window takes ownership of the handler, and out
    // keeps only a raw pointer to it.
    auto w = X11Window::open_parented(options, [&](X11Window& win) {
        auto h = std::make_unique<TestHandler>(win);
        out.handler = h.get();
        return Result<std::unique_ptr<WindowHandler>>(std::move(h));
    });
    EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error_message());
    // On failure out.window stays null, which the tests assert on.
    if (w) out.window = *w;
    return out;
}

bool pump_until(X11Window& w, const std::function<bool()>& done,
                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // On timeout or a closed window, done() is asked once more, so a condition met on the last
        // tick still counts.
        if (std::chrono::steady_clock::now() > deadline || w.closed()) return done();
        // A wait of at most 2 ms wakes early on X input; ticks run either way.
        pollfd p{w.connection().fd(), POLLIN, 0};
        poll(&p, 1, 2);
        w.on_tick();
    }
    return true;
}

void pump_for(X11Window& w, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // A thread that a busy machine runs late may find the time gone at once: it still pumps.
    if (!w.closed()) w.on_tick();
    // The doubled timeout keeps pump_until's own deadline from ending the pump before end.
    pump_until(
        w, [&] { return std::chrono::steady_clock::now() >= end; }, time * 2);
}

}  // namespace fl::testing
