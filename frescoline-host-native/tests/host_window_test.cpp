// The editor window host under Xvfb, over an editor with an empty layout:
// the services it installs, the key focus it takes while an overlay wants
// keys, and the scales it refuses.
#include <gtest/gtest.h>

#include <cmath>

// Before Xlib: its macros clash with the editor's names.
#include "frescoline-host-native/host_window.hpp"
#include "frescoline/editor/live_editor.hpp"
#include "silent_port.hpp"
#include "x11_fixture.hpp"
// After the fixture: XTest's header needs Xlib's.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fl::testing {
namespace {

using namespace std::chrono_literals;

// Takes keys, records them and closes on Escape.
class KeyWidget final : public Widget {
public:
    explicit KeyWidget(std::vector<EditorKey>& keys) : keys_(keys) {}
    Rect rect() const override { return {10, 10, 50, 30}; }
    void paint(Pixmap&, const Transform&) const override {}
    uint8_t cursor(float, float) const override { return 0; }
    bool wants_keys() const override { return true; }
    WidgetResponse event(const InputEvent& e, EditorState&) override {
        const auto* key = std::get_if<input_event::Key>(&e.payload);
        if (key == nullptr || !key->pressed) return WidgetResponse::nothing();
        if (key->key == editor_key::ESCAPE) return WidgetResponse::close();
        keys_.push_back(key->key);
        return WidgetResponse::nothing();
    }

private:
    std::vector<EditorKey>& keys_;
};

const EditorLayout LAYOUT{{}, {}, 200, 100};
const AssetLayer NO_FACEPLATE{0, {}, 200, 100};

struct Opened {
    HostParent parent;
    SharedCell<EditorState> editor = SharedCell<EditorState>::make(
        LAYOUT, std::span<const ParamSpec>{}, BindingList{}, std::make_unique<SilentPort>());
    Result<EditorWindow> open() {
        WindowOptions o;
        o.title = "Test editor";
        o.base_width = 200;
        o.base_height = 100;
        o.display_name = xvfb_display().c_str();
        return host_window::open(parent.window, o, editor, Faceplate::create(NO_FACEPLATE));
    }
};

Window focus(::Display* d) {
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w;
}

void type(::Display* d, KeySym sym) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    XSync(d, False);
}

TEST(HostWindow, KeysReachTheEditorOnlyWhileAnOverlayWantsThem) {
    Opened o;
    auto window = o.open();
    ASSERT_TRUE(window.ok()) << window.error_message();
    X11Window& shell = *window->shell();
    ::Display* d = o.parent.d;
    XSetInputFocus(d, o.parent.window, RevertToParent, CurrentTime);
    XSync(d, False);
    std::vector<EditorKey> keys;

    type(d, XK_a);
    pump_for(shell, 30ms);
    EXPECT_EQ(focus(d), o.parent.window);

    ASSERT_TRUE(window->with_live_editor([&](LiveEditor& live, EditorState& editor) {
        live.open_overlay(editor, std::make_unique<KeyWidget>(keys));
    }));
    pump_for(shell, 30ms);
    EXPECT_EQ(focus(d), shell.window());
    type(d, XK_b);
    ASSERT_TRUE(pump_until(shell, [&] { return !keys.empty(); }));
    EXPECT_EQ(keys, std::vector<EditorKey>{'b'});

    // Escape closes the last overlay: the focus goes back to the host.
    type(d, XK_Escape);
    ASSERT_TRUE(pump_until(shell, [&] { return focus(d) == o.parent.window; }));
    type(d, XK_c);
    pump_for(shell, 30ms);
    EXPECT_EQ(keys, std::vector<EditorKey>{'b'});
}

TEST(HostWindow, ServicesComeWithABuiltWindowAndGoDeafWithIt) {
    Opened o;
    {
        auto busy = o.editor.borrow_mut();
        auto refused = o.open();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error_message(), "editor state is busy");
    }
    EXPECT_EQ(o.editor.borrow()->clipboard, nullptr);
    EXPECT_EQ(o.editor.borrow()->prompt, nullptr);
    EXPECT_EQ(o.editor.borrow()->preset_io, nullptr);

    auto window = o.open();
    ASSERT_TRUE(window.ok()) << window.error_message();
    const std::shared_ptr<PresetIo> files = o.editor.borrow()->preset_io;
    EXPECT_NE(files, nullptr);
    EXPECT_NE(o.editor.borrow()->clipboard, nullptr);
    window->close();

    // The services stay installed but answer none and cancelled.
    EXPECT_EQ(o.editor.borrow()->clipboard->read_clipboard_text(), std::nullopt);
    if (const std::shared_ptr<TextPrompt> prompt = o.editor.borrow()->prompt) {
        const PromptAnswer answer = prompt->open_prompt("Name", "x")->poll();
        EXPECT_FALSE(answer.pending);
        EXPECT_EQ(answer.text, std::nullopt);
    }
    // A reopened window keeps the editor's one preset file service.
    auto again = o.open();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(o.editor.borrow()->preset_io, files);
}

TEST(HostWindow, RefusesScalesThatMakeNoFrame) {
    Opened o;
    auto window = o.open();
    ASSERT_TRUE(window.ok()) << window.error_message();
    ASSERT_EQ(window->frame_size(), (FrameSize{200, 100}));
    for (double bad : {0.0, -1.0, 8.01, std::nan(""), double(INFINITY)}) {
        auto refused = window->set_host_scale(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error_message(), "Invalid window scale factor.");
        EXPECT_EQ(window->frame_size(), (FrameSize{200, 100})) << bad;
    }
    ASSERT_TRUE(window->set_host_scale(1.5).ok());
    EXPECT_EQ(window->frame_size(), (FrameSize{300, 150}));
}

}  // namespace
}  // namespace fl::testing
