// The real zenity's prompt and file dialogs over an editor window under Xvfb,
// driven with XTest. There is no window manager: focus is set where one would
// put it, a press in the host's window gives it the focus as a click-to-focus
// one would, and WM_TRANSIENT_FOR is read as a property.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

// Before Xlib: its macros clash with the editor's names.
#include "fake_zenity.hpp"
#include "frescoline-host-native/host_window.hpp"
#include "frescoline-host-native/zenity_process.hpp"
#include "frescoline/editor/live_editor.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "silent_port.hpp"
#include "x11_fixture.hpp"
// After the fixture: XTest's header needs Xlib's.
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "frescoline-host-native/x11_property.hpp"

namespace fl::testing {
namespace {

using namespace std::chrono_literals;

const EditorLayout LAYOUT{{}, {}, 400, 300};
const AssetLayer NO_FACEPLATE{0, {}, 400, 300};
// The "Folder" label of the Save As dialog in this layout (dialog at 60, 85):
// a place in it that does nothing when pressed.
constexpr int FOLDER_LABEL_X = 60 + 20, FOLDER_LABEL_Y = 85 + 45;

bool zenity_installed() {
    const char* path = std::getenv("PATH");
    return find_on_path("zenity", path ? path : "/usr/bin").has_value();
}

// The names in a folder, for a failure's message.
std::string names_in(const std::filesystem::path& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names += "\"" + entry.path().filename().string() + "\" ";
    return names.empty() ? "none" : names;
}

// What a click-to-focus window manager does with a press in a top-level window:
// it holds the press, gives that window the focus, then lets the press go on to
// the window under the pointer.
class ClickToFocus {
public:
    ClickToFocus(::Display* d, Window top) : d_(d), top_(top) {
        XGrabButton(d_, AnyButton, AnyModifier, top_, False, ButtonPressMask, GrabModeSync,
                    GrabModeAsync, None, None);
        XSync(d_, False);
    }
    ~ClickToFocus() {
        XUngrabButton(d_, AnyButton, AnyModifier, top_);
        XSync(d_, False);
    }
    ClickToFocus(const ClickToFocus&) = delete;
    ClickToFocus& operator=(const ClickToFocus&) = delete;

    // Serves the presses that have arrived.
    void serve() {
        while (XPending(d_)) {
            XEvent e{};
            XNextEvent(d_, &e);
            if (e.type != ButtonPress) continue;
            XSetInputFocus(d_, top_, RevertToParent, e.xbutton.time);
            XAllowEvents(d_, ReplayPointer, e.xbutton.time);
            ++presses;
        }
        XFlush(d_);
    }
    int presses = 0;

private:
    ::Display* d_;
    Window top_;
};

// A host's top-level window with a container, the editor in it and a user
// preset folder.
struct Host {
    HostParent parent;
    Window container = None;
    TempFolder presets;
    SharedCell<EditorState> editor = SharedCell<EditorState>::make(
        LAYOUT, std::span<const ParamSpec>{}, BindingList{}, std::make_unique<SilentPort>());
    std::optional<EditorWindow> window;

    Host() {
        container = XCreateSimpleWindow(parent.d, parent.window, 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(parent.d, container);
        XSync(parent.d, False);
        editor.borrow_mut()->set_preset_store(std::make_unique<FolderPresetStore>(presets.path()),
                                              {});
        WindowOptions o;
        o.title = "Test editor";
        o.base_width = 400;
        o.base_height = 300;
        o.display_name = xvfb_display().c_str();
        auto opened = host_window::open(container, o, editor, Faceplate::create(NO_FACEPLATE));
        EXPECT_TRUE(opened.ok()) << opened.error_message();
        if (opened) window.emplace(std::move(*opened));
    }
    X11Window& shell() { return *window->shell(); }
    ::Display* d() { return parent.d; }

    void act(EditorActionKind kind) {
        window->with_live_editor(
            [&](LiveEditor&, EditorState& e) { e.model.actions().push_back({.kind = kind}); });
    }
    size_t overlays() {
        size_t n = 0;
        window->with_live_editor([&](LiveEditor& live, EditorState&) { n = live.overlay_count(); });
        return n;
    }
    Window focus() {
        Window w = None;
        int revert = 0;
        XGetInputFocus(d(), &w, &revert);
        return w;
    }
    // zenity's mapped window: a viewable child of the root of another process.
    Window dialog() {
        const Atom pid_atom = XInternAtom(d(), "_NET_WM_PID", False);
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = None;
        XQueryTree(d(), parent.root(), &root, &up, &children, &count);
        for (unsigned i = 0; i < count && found == None; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d(), children[i], &a) || a.map_state != IsViewable) continue;
            const WindowProperty pid(d(), children[i], pid_atom, 1, XA_CARDINAL);
            if (pid.longs().size() == 1 && pid.longs()[0] != static_cast<unsigned long>(getpid()))
                found = children[i];
        }
        if (children) XFree(children);
        return found;
    }
    Window transient_for(Window w) {
        Window owner = None;
        return XGetTransientForHint(d(), w, &owner) ? owner : None;
    }
    // Pumps until done, noting whether the editor ever took the focus meanwhile.
    // zenity is a GTK program: on a loaded two-core machine under the
    // sanitizers its window has taken over 5 s to show.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return testing::pump_until(
            shell(),
            [&] {
                if (window_manager) window_manager->serve();
                editor_took_focus |= focus() == shell().window();
                return done();
            },
            timeout);
    }
    void type(KeySym sym, bool shift = false) {
        const KeyCode shift_key = XKeysymToKeycode(d(), XK_Shift_L);
        if (shift) XTestFakeKeyEvent(d(), shift_key, True, CurrentTime);
        XTestFakeKeyEvent(d(), XKeysymToKeycode(d(), sym), True, CurrentTime);
        XTestFakeKeyEvent(d(), XKeysymToKeycode(d(), sym), False, CurrentTime);
        if (shift) XTestFakeKeyEvent(d(), shift_key, False, CurrentTime);
        XSync(d(), False);
    }
    void type_text(std::string_view text) {
        for (char c : text) {
            if (c == ' ') {
                type(XK_space);
            } else {
                const bool upper = c >= 'A' && c <= 'Z';
                type(XStringToKeysym(std::string(1, upper ? char(c - 'A' + 'a') : c).c_str()),
                     upper);
            }
        }
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(d(), DefaultScreen(d()), x, y, CurrentTime);
        XTestFakeButtonEvent(d(), 1, True, CurrentTime);
        XTestFakeButtonEvent(d(), 1, False, CurrentTime);
        XSync(d(), False);
    }
    bool editor_took_focus = false;
    std::optional<ClickToFocus> window_manager;
};

TEST(ZenityDialogs, TheSaveAsPromptBelongsToTheHostAndItsAnswerIsTheNameSaved) {
    if (!zenity_installed()) GTEST_SKIP() << "zenity is not installed";
    Host h;
    ASSERT_TRUE(h.window);
    XSetInputFocus(h.d(), h.parent.window, RevertToParent, CurrentTime);
    h.act(EditorActionKind::save_preset_as);
    ASSERT_TRUE(h.pump_until([&] { return h.dialog() != None; }));
    const Window prompt = h.dialog();
    EXPECT_EQ(h.transient_for(prompt), h.parent.window);
    EXPECT_EQ(h.overlays(), 1u);

    // Focused as a window manager would, it takes what is typed.
    XSetInputFocus(h.d(), prompt, RevertToParent, CurrentTime);
    h.pump_until([] { return false; }, 300ms);
    h.type_text("Tide Pool");  // over the selected "New Preset"
    h.type(XK_Return);
    const std::filesystem::path saved = h.presets.path() / "Tide Pool.preset";
    ASSERT_TRUE(h.pump_until([&] { return std::filesystem::exists(saved); }))
        << "dialog open: " << (h.dialog() != None)
        << ", notice: " << h.editor.borrow()->notice.value_or("none")
        << ", presets: " << names_in(h.presets.path());
    EXPECT_TRUE(h.pump_until([&] { return h.overlays() == 0; }));
    EXPECT_EQ(h.editor.borrow()->notice, "Saved \u201cTide Pool\u201d");
    EXPECT_FALSE(h.editor_took_focus);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.presets.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ZenityDialogs, APressOnTheEditorCancelsAnActivePromptButNotOneNeverActive) {
    if (!zenity_installed()) GTEST_SKIP() << "zenity is not installed";
    Host h;
    ASSERT_TRUE(h.window);
    h.window_manager.emplace(h.d(), h.parent.window);
    h.act(EditorActionKind::save_preset_as);
    ASSERT_TRUE(h.pump_until([&] { return h.dialog() != None; }));
    const Window prompt = h.dialog();

    // Never focused: the press on the editor gives the host's window the focus
    // and leaves the prompt open.
    h.click(FOLDER_LABEL_X, FOLDER_LABEL_Y);
    ASSERT_TRUE(h.pump_until([&] { return h.window_manager->presses == 1; }));
    h.pump_until([] { return false; }, 400ms);
    EXPECT_EQ(h.focus(), h.parent.window);
    EXPECT_EQ(h.dialog(), prompt);

    // Focused, then a press on the editor: the prompt ends, nothing is saved,
    // and the dialog stays with its buttons.
    XSetInputFocus(h.d(), prompt, RevertToParent, CurrentTime);
    h.pump_until([] { return false; }, 200ms);
    h.click(FOLDER_LABEL_X, FOLDER_LABEL_Y);
    EXPECT_TRUE(h.pump_until([&] { return h.dialog() == None; }));
    EXPECT_EQ(h.window_manager->presses, 2);
    h.pump_until([] { return false; }, 100ms);
    EXPECT_EQ(h.overlays(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(h.presets.path()));
    EXPECT_FALSE(h.editor_took_focus);

    // A press outside the dialog closes it, as it does any overlay.
    h.click(5, 5);
    EXPECT_TRUE(h.pump_until([&] { return h.overlays() == 0; }));
}

TEST(ZenityDialogs, TheExportDialogIsMadeTransientForTheHost) {
    if (!zenity_installed()) GTEST_SKIP() << "zenity is not installed";
    Host h;
    ASSERT_TRUE(h.window);
    h.editor.borrow()->preset_io->export_file("Pad.preset", "name = Pad\n");
    ASSERT_TRUE(h.pump_until([&] { return h.dialog() != None; }));
    const Window chooser = h.dialog();
    EXPECT_TRUE(h.pump_until([&] { return h.transient_for(chooser) == h.parent.window; }));
    XSetInputFocus(h.d(), chooser, RevertToParent, CurrentTime);
    h.pump_until([] { return false; }, 300ms);
    h.type(XK_Escape);
    EXPECT_TRUE(h.pump_until([&] { return h.dialog() == None; }));
    EXPECT_TRUE(std::filesystem::is_empty(h.presets.path()));
}

}  // namespace
}  // namespace fl::testing
