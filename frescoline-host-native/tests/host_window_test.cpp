// The editor window host under Xvfb, over an editor with an empty layout:
// the services it installs, the key focus it takes while the top overlay
// wants keys, the hide it never skips, and the scales it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Before Xlib: its macros clash with the editor's names.
#include "frescoline-host-native/host_window.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/editor/live_editor.hpp"
#include "frescoline/list.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "silent_port.hpp"
#include "x11_fixture.hpp"
// After the fixture: XTest's header needs Xlib's.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fl::testing {
namespace {

using namespace std::chrono_literals;

const EditorLayout LAYOUT{{}, {}, 400, 300};
const AssetLayer NO_FACEPLATE{0, {}, 400, 300};

// The host's top-level window holds a container, and the editor opens in the container.
struct Opened {
    HostParent parent;
    Window container = None;
    SharedCell<EditorState> editor;
    explicit Opened(std::span<const ParamSpec> params = {},
                    std::unique_ptr<ParamPort> port = std::make_unique<SilentPort>())
        : editor(SharedCell<EditorState>::make(LAYOUT, params, BindingList{}, std::move(port))) {
        container = XCreateSimpleWindow(parent.d, parent.window, 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(parent.d, container);
        XSync(parent.d, False);
    }
    Result<EditorWindow> open() {
        WindowOptions o;
        o.title = "Test editor";
        o.base_width = 400;
        o.base_height = 300;
        o.display_name = xvfb_display().c_str();
        return host_window::open(container, o, editor, Faceplate::create(NO_FACEPLATE));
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

// Key presses the host's window received since the last call.
int host_key_presses(::Display* d, Window w) {
    XSync(d, False);
    int n = 0;
    for (XEvent ev; XCheckWindowEvent(d, w, KeyPressMask | KeyReleaseMask, &ev);) {
        n += ev.type == KeyPress;
    }
    return n;
}

bool selects_keys(::Display* d, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return (a.all_event_masks & (KeyPressMask | KeyReleaseMask)) != 0;
}

TEST(HostWindow, KeysFollowTheTopOverlayAndTheFocusGoesBackWhereItWas) {
    Opened o;
    o.editor.borrow_mut()->set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    auto window = o.open();
    ASSERT_TRUE(window.ok()) << window.error_message();
    X11Window& shell = *window->shell();
    ::Display* d = o.parent.d;
    XSelectInput(d, o.parent.window, StructureNotifyMask | KeyPressMask | KeyReleaseMask);
    XSetInputFocus(d, o.parent.window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(d, DefaultScreen(d), 200, 150, CurrentTime);
    XSync(d, False);
    const auto overlays = [&] {
        size_t n = 0;
        window->with_live_editor([&](LiveEditor& live, EditorState&) { n = live.overlay_count(); });
        return n;
    };

    // No overlay, then a List menu: a key over the editor is the host's.
    for (const bool menu : {false, true}) {
        if (menu) {
            ASSERT_TRUE(window->with_live_editor([](LiveEditor& live, EditorState& editor) {
                live.open_overlay(editor,
                                  std::make_unique<List>(Rect{20, 20, 120, 60},
                                                         std::vector<std::string>{"One"}, nullptr));
            }));
        }
        pump_for(shell, 50ms);
        host_key_presses(d, o.parent.window);
        type(d, XK_a);
        type(d, XK_Escape);
        pump_for(shell, 30ms);
        EXPECT_EQ(host_key_presses(d, o.parent.window), 2) << menu;
        EXPECT_EQ(focus(d), o.parent.window) << menu;
        EXPECT_FALSE(selects_keys(d, shell.window())) << menu;
        EXPECT_EQ(overlays(), menu ? 1u : 0u) << "Escape never reached the editor";
    }
    // A press outside the menu still closes it.
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(pump_until(shell, [&] { return overlays() == 0; }));

    // The browser takes the keyboard: typed keys reach its search field.
    Rect search{};
    ASSERT_TRUE(window->with_live_editor([&](LiveEditor& live, EditorState& editor) {
        auto browser = PresetBrowser::open(editor);
        search = browser->search_rect();
        live.open_overlay(editor, std::move(browser));
    }));
    ASSERT_TRUE(pump_until(shell, [&] { return focus(d) == shell.window(); }));
    EXPECT_TRUE(selects_keys(d, shell.window()));
    const auto field_pixels = [&] {
        pump_for(shell, 50ms);
        const std::vector<uint32_t> all = o.parent.read_back(shell.window(), 400, 300);
        std::vector<uint32_t> field;
        for (int y = int(search.y); y < int(search.y + search.height); ++y) {
            for (int x = int(search.x); x < int(search.x + search.width); ++x) {
                field.push_back(all[size_t(y) * 400 + size_t(x)]);
            }
        }
        return field;
    };
    const std::vector<uint32_t> empty_field = field_pixels();
    type(d, XK_w);
    type(d, XK_m);
    EXPECT_TRUE(pump_until(shell, [&] { return field_pixels() != empty_field; }));
    EXPECT_EQ(host_key_presses(d, o.parent.window), 0);

    // Hidden, the editor gives the keyboard back; shown, it takes it again.
    window->hide();
    XSync(d, False);
    EXPECT_EQ(focus(d), o.parent.window);
    window->show();
    EXPECT_TRUE(pump_until(shell, [&] { return focus(d) == shell.window(); }));

    // Escape closes it, and the focus goes back to the host's window, not to the container.
    type(d, XK_Escape);
    ASSERT_TRUE(pump_until(shell, [&] { return overlays() == 0; }));
    pump_for(shell, 30ms);
    EXPECT_EQ(focus(d), o.parent.window);
    EXPECT_FALSE(selects_keys(d, shell.window()));
    type(d, XK_c);
    EXPECT_EQ(host_key_presses(d, o.parent.window), 1);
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

// A host that automates every parameter: each pull finds all of them moved.
class AutomatingPort final : public ParamPort {
public:
    explicit AutomatingPort(size_t params) : params_(params) {}
    void send_event(const BridgeEvent&) override {}
    void take_host_changes(const std::function<void(ParamIndex, float)>& report) override {
        const float value = ++pulls_ % 2 == 0 ? 0.2f : 0.7f;
        for (ParamIndex p = 0; p < params_; ++p) report(p, value);
    }
    void send_snapshot(std::span<const float>) override {}
    TelemetryReader* telemetry() override { return nullptr; }

private:
    size_t params_;
    uint64_t pulls_ = 0;
};

// However the host hides the window, with a call of its own holding the editor
// state or from inside one of the window's calls, the hidden window keeps none
// of the host's changes; shown, it reads them again.
TEST(HostWindow, AHideWhileTheStateIsInUseStillLetsTheLogGo) {
    static const std::vector<ParamSpec> PARAMS(16, ParamSpec::continuous("p", 0, 1, 0.5f));
    enum class During { nothing, editor_state_borrowed, window_call };
    for (const During during :
         {During::nothing, During::editor_state_borrowed, During::window_call}) {
        SCOPED_TRACE(static_cast<int>(during));
        Opened o(PARAMS, std::make_unique<AutomatingPort>(PARAMS.size()));
        auto window = o.open();
        ASSERT_TRUE(window.ok()) << window.error_message();
        EXPECT_TRUE(o.editor.borrow()->redraw_reader_open());
        if (during == During::editor_state_borrowed) {
            auto held = o.editor.borrow_mut();
            window->hide();
        } else if (during == During::window_call) {
            ASSERT_TRUE(
                window->with_live_editor([&](LiveEditor&, EditorState&) { window->hide(); }));
        } else {
            window->hide();
        }
        EXPECT_TRUE(window->shell()->hidden());
        EXPECT_FALSE(o.editor.borrow()->redraw_reader_open());

        uint64_t changes = 0;
        size_t held = 0;
        while (changes < 1'000'000) {
            auto editor = o.editor.borrow_mut();
            changes += editor->pull_host_changes();
            held = std::max(held, editor->model.events().capacity());
        }
        EXPECT_LE(held, 2 * PARAMS.size()) << "the ring held more than one pull's changes";

        window->show();
        EXPECT_TRUE(o.editor.borrow()->redraw_reader_open());
    }
}

TEST(HostWindow, RefusesScalesThatMakeNoFrame) {
    Opened o;
    auto window = o.open();
    ASSERT_TRUE(window.ok()) << window.error_message();
    ASSERT_EQ(window->frame_size(), (FrameSize{400, 300}));
    for (double bad : {0.0, -1.0, 8.01, std::nan(""), double(INFINITY)}) {
        auto refused = window->set_host_scale(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error_message(), "Invalid window scale factor.");
        EXPECT_EQ(window->frame_size(), (FrameSize{400, 300})) << bad;
    }
    ASSERT_TRUE(window->set_host_scale(1.5).ok());
    EXPECT_EQ(window->frame_size(), (FrameSize{600, 450}));
}

}  // namespace
}  // namespace fl::testing
