// Real input through XTest under Xvfb, at zoom 2 on a 144 dpi server.
#include "x11_fixture.hpp"
// After the fixture: XTest's header needs Xlib's.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fl::testing {
namespace {

namespace ie = input_event;
constexpr Modifiers NO_MODS{};
constexpr Modifiers SHIFT_MODS{1, 0, 0, 0};
constexpr Modifiers CTRL_MODS{0, 0, 1, 1};
constexpr MouseButton LEFT = MouseButton::left;
constexpr MouseButton RIGHT = MouseButton::right;

// Injects input through XTest on screen 0 at the current time; the requests are only sent when
// flush syncs.
struct Injector {
    ::Display* d;
    void move(int x, int y) { XTestFakeMotionEvent(d, 0, x, y, CurrentTime); }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(d, b, down, CurrentTime); }
    void click(unsigned b) { button(b, true), button(b, false); }
    void key(KeyCode code, bool down) { XTestFakeKeyEvent(d, code, down, CurrentTime); }
    // Finds the keycode through the server's current keyboard mapping.
    void sym(KeySym s, bool down) { key(XKeysymToKeycode(d, s), down); }
    void flush() { XSync(d, False); }
};

// A keycode with no symbols, given the dead acute accent.
KeyCode add_dead_acute(::Display* d) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    // Reads the whole keyboard map, with per symbols for each keycode from min to max, stored at
    // index (code - min) * per + i.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode spare = 0;
    // Searches from the highest keycode down and stops at the first one whose every symbol is
    // NoSymbol.
    for (int code = max; code >= min && spare == 0; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty &= map[(code - min) * per + i] == NoSymbol;
        if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    KeySym dead = XK_dead_acute;
    // Makes the dead acute that keycode's only symbol; if no keycode is free, nothing changes and
    // 0 is returned, which the caller rejects.
    if (spare != 0) XChangeKeyboardMapping(d, spare, 1, &dead, 1);
    XSync(d, False);
    return spare;
}

TEST(X11XTestInput, PointerWheelAndKeysBecomeEditorEvents) {
    HostParent host;
    host.set_resources("Xft.dpi:\t144\n");
    // Base size 150 x 80 at zoom 2: a logical window of 300 x 160.
    OpenedWindow o = open_test_window(options_for(host, 300, 160));
    ASSERT_TRUE(o.window);
    ASSERT_EQ(o.window->scale_factor(), 1.5);
    TestHandler& h = *o.handler;
    // Pixels are divided by 2 * 1.5 = 3, so the pointer at 90,60 is expected at 30,20.
    h.translation.device_scale = 2.0 * o.window->scale_factor();
    o.window->set_key_focus(true);
    const KeyCode dead = add_dead_acute(host.d);
    ASSERT_NE(dead, 0);
    pump_for(*o.window, std::chrono::milliseconds(50));
    h.events.clear();

    Injector in{host.d};
    in.move(90, 60);  // the window sits at the screen's origin
    in.click(1);
    // A press and release of button 4 is expected as one wheel event of 0,1.
    in.button(4, true), in.button(4, false);
    in.click(3);
    in.sym(XK_Shift_L, true), in.sym(XK_Tab, true), in.sym(XK_Tab, false);
    in.sym(XK_Shift_L, false);
    in.sym(XK_Control_L, true), in.sym(XK_c, true), in.sym(XK_c, false);
    in.sym(XK_Control_L, false);
    // A dead acute followed by e is expected to compose to 0xE9 on the press.
    in.key(dead, true), in.key(dead, false), in.sym(XK_e, true), in.sym(XK_e, false);
    in.flush();

    const std::vector<InputPayload> expected{
        ie::PointerMoved{NO_MODS, {30, 20}},
        ie::ButtonDown{NO_MODS, {30, 20}, LEFT},
        ie::ButtonUp{NO_MODS, {30, 20}, LEFT},
        ie::Wheel{NO_MODS, {30, 20}, 0, 1},
        ie::ButtonDown{NO_MODS, {30, 20}, RIGHT},
        ie::ButtonUp{NO_MODS, {30, 20}, RIGHT},
        ie::Key{editor_key::TAB, SHIFT_MODS, true},
        ie::Key{editor_key::TAB, SHIFT_MODS, false},
        ie::Key{'c', CTRL_MODS, true},
        ie::Key{'c', CTRL_MODS, false},
        // The dead key's press goes to the input method; its release is a named key.
        ie::Key{editor_key::OTHER, NO_MODS, false},
        ie::Key{0xE9, NO_MODS, true},
        ie::Key{'e', NO_MODS, false},
    };
    // Waits until enough events have arrived, then pumps 30 ms more so that any extra event makes
    // the comparison fail.
    pump_until(*o.window, [&] { return h.events.size() >= expected.size(); });
    pump_for(*o.window, std::chrono::milliseconds(30));
    std::vector<InputPayload> got;
    for (const InputEvent& e : h.events) got.push_back(e.payload);
    EXPECT_EQ(got, expected);

    // After a zoom the first click lands where the pointer is, without a move.
    ASSERT_TRUE(o.window->resize(300, 160).ok());
    h.events.clear();
    in.click(1);
    in.flush();
    pump_until(*o.window, [&] { return h.events.size() >= 3; });
    got.clear();
    for (const InputEvent& e : h.events) got.push_back(e.payload);
    EXPECT_EQ(got, (std::vector<InputPayload>{ie::PointerMoved{NO_MODS, {30, 20}},
                                              ie::ButtonDown{NO_MODS, {30, 20}, LEFT},
                                              ie::ButtonUp{NO_MODS, {30, 20}, LEFT}}));
    // Clears the 144 dpi resources so that later tests see none.
    host.set_resources(std::nullopt);
}

TEST(X11XTestInput, KeysGoToTheHostUnlessTheEditorAsks) {
    HostParent host;
    // The host asks for key presses on its own window and takes the focus; the editor never calls
    // set_key_focus.
    XSelectInput(host.d, host.window, KeyPressMask | StructureNotifyMask);
    OpenedWindow o = open_test_window(options_for(host, 100, 100));
    ASSERT_TRUE(o.window);
    XSetInputFocus(host.d, host.window, RevertToParent, CurrentTime);
    Injector in{host.d};
    in.move(50, 50);
    in.sym(XK_a, true), in.sym(XK_a, false);
    in.flush();
    pump_for(*o.window, std::chrono::milliseconds(50));
    // No event of kind 7 may reach the editor.
    for (const InputEvent& e : o.handler->events) EXPECT_NE(e.kind(), 7u);
    XEvent ev;
    // The press must have stayed with the host.
    EXPECT_TRUE(XCheckTypedWindowEvent(host.d, host.window, KeyPress, &ev));
}

}  // namespace
}  // namespace fl::testing

#include <X11/XKBlib.h>

namespace fl::testing {
namespace {

TEST(X11XTestInput, AHeldKeySendsPressesOnly) {
    HostParent host;
    // Keys repeat after 100 ms and then every 20 ms, so holding a key for 250 ms produces several
    // repeats.
    XkbSetAutoRepeatRate(host.d, XkbUseCoreKbd, 100, 20);
    OpenedWindow o = open_test_window(options_for(host, 100, 100));
    ASSERT_TRUE(o.window);
    o.window->set_key_focus(true);
    pump_for(*o.window, std::chrono::milliseconds(30));
    o.handler->events.clear();
    Injector in{host.d};
    in.sym(XK_a, true);
    in.flush();
    pump_for(*o.window, std::chrono::milliseconds(250));
    in.sym(XK_a, false);
    in.flush();
    pump_for(*o.window, std::chrono::milliseconds(30));
    size_t presses = 0, releases = 0;
    for (const InputEvent& e : o.handler->events) {
        const auto* k = std::get_if<input_event::Key>(&e.payload);
        // Every event must be a key event for 'a'.
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->key, EditorKey{'a'});
        (k->pressed ? presses : releases) += 1;
    }
    // The repeats arrive as presses; only the real release is seen.
    EXPECT_GE(presses, 3u);
    EXPECT_EQ(releases, 1u);
}

}  // namespace
}  // namespace fl::testing
