/*
 * Plays scripted editor input into an X server by faking events with XTest: pointer moves, button
 * presses, wheel turns, keys with modifiers, and file drops made through the Xdnd protocol.
 * Positions come in editor base-width units and are scaled to the editor window's pixels, then
 * mapped to root coordinates; a pointer-bearing input whose point falls off the screen is refused
 * before anything is played. Keys that have no key code get one by filling a key code that has no
 * symbols, and the old row is recorded first so restore_keys, the destructor or the abort path can
 * write it back. Held keys and buttons are tracked so release_all and let_go_in_abort can release
 * them, the latter on a second connection opened at construction. A drop runs on its own thread
 * and connection while the host pumps the editor's events.
 */
#include "x_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>
// After Xlib's headers.
#include <X11/extensions/XTest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "frescoline-clap/editor_size.hpp"

namespace bw::gui_host {

namespace {

namespace ie = fl::input_event;
namespace ek = fl::editor_key;

// Named keys are looked up in the table first; any other value is taken as a Unicode code point.
// For example 'a' (0x61) stays 0x61, and U+20AC gets the Unicode key symbol flag and becomes
// 0x010020AC.
std::optional<KeySym> keysym_of(fl::EditorKey k) {
    static const std::pair<fl::EditorKey, KeySym> NAMED[] = {
        {ek::ENTER, XK_Return},    {ek::ESCAPE, XK_Escape},   {ek::BACKSPACE, XK_BackSpace},
        {ek::DELETE, XK_Delete},   {ek::TAB, XK_Tab},         {ek::ARROW_UP, XK_Up},
        {ek::ARROW_DOWN, XK_Down}, {ek::ARROW_LEFT, XK_Left}, {ek::ARROW_RIGHT, XK_Right},
        {ek::HOME, XK_Home},       {ek::END, XK_End},         {ek::PAGE_UP, XK_Prior},
        {ek::PAGE_DOWN, XK_Next},
    };
    for (const auto& [code, sym] : NAMED)
        if (code == k) return sym;
    // Values past the last Unicode code point have no key symbol, so the step is later reported as
    // having no key.
    if (k > 0x10FFFF) return std::nullopt;
    // Latin-1 characters are their own key symbols; the rest are Unicode key symbols.
    if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<KeySym>(k);
    // Values outside the two Latin-1 ranges, control characters included, all take this route.
    return static_cast<KeySym>(0x01000000 | k);
}

// The last key code with no symbols at all, or 0, and the symbols it has.
std::pair<KeyCode, std::vector<KeySym>> spare_key_code(
    ::Display* d, const std::map<KeySym, std::pair<KeyCode, bool>>& taken) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    // The returned array holds `per` symbols for each key code from min to max, so code's row
    // starts at (code - min) * per; with min 8 and per 7, code 10 starts at index 14.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    std::pair<KeyCode, std::vector<KeySym>> spare{0, {}};
    // The scan runs from the highest key code down and stops at the first row that is all NoSymbol
    // and that no entry of `taken` already uses.
    for (int code = max; code >= min && spare.first == 0; --code) {
        const KeySym* syms = map + (code - min) * per;
        bool empty = true;
        for (int i = 0; i < per; ++i) empty &= syms[i] == NoSymbol;
        for (const auto& [sym, entry] : taken) empty &= entry.first != code;
        // The row is copied out before XFree so that restore_keys can later write back exactly
        // `per` columns.
        if (empty) spare = {static_cast<KeyCode>(code), std::vector<KeySym>(syms, syms + per)};
    }
    XFree(map);
    return spare;
}

// The player an abort lets go for; one at a time.
std::atomic<XInputPlayer*> aborting_player{nullptr};

// With only_if_exists False the atom is created when the server has none of that name yet.
Atom atom(::Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// One drag from a window of its own on its own connection and thread: the editor asks for the
// dropped data while the gui host's thread is inside the plug-in, so the answer can't come
// from that thread.
class DropSource {
public:
    // The thread starts in the initializer list and runs run() at once; thread_ is declared last,
    // so every field it reads is already built.
    DropSource(std::string display, Window target, int root_x, int root_y, std::string uris)
        : display_(std::move(display)),
          target_(target),
          root_x_(root_x),
          root_y_(root_y),
          uris_(std::move(uris)),
          thread_([this] { run(); }) {}
    // The owner waits for `done` before the object goes, so this join finds a thread that is
    // ending.
    ~DropSource() { thread_.join(); }

    // The handshake between the threads: failure is written before the seq_cst store to done, so
    // whoever sees done true also sees the final failure.
    std::atomic<bool> done{false};
    // Set before done: none when the drop was taken.
    std::optional<std::string> failure;

private:
    void run();
    void send(::Display* d, Window from, const char* type, long l1, long l2, long l3, long l4);

    std::string display_;
    Window target_;
    int root_x_, root_y_;
    std::string uris_;
    std::thread thread_;
};

// Xdnd messages always carry the source window in l[0]; l1 to l4 fill the rest. Sent with no event
// mask, the event goes to the client that made target_; XFlush pushes it out at once because run
// then waits for answers.
void DropSource::send(::Display* d, Window from, const char* type, long l1, long l2, long l3,
                      long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = d;
    ev.xclient.window = target_;
    ev.xclient.message_type = atom(d, type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(from);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target_, False, NoEventMask, &ev);
    XFlush(d);
}

// Owns XdndSelection with a hidden 1x1 window, announces itself with Enter and Position, then
// answers the editor: a data request gets the URI list, an accepting status brings the Drop, and
// Finished ends the loop.
void DropSource::run() {
    ::Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) {
        failure = "the drag source cannot open the X display";
        done = true;
        return;
    }
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = atom(d, "XdndSelection"), uri_list = atom(d, "text/uri-list");
    XSetSelectionOwner(d, selection, source, CurrentTime);
    // The high byte of l1 is the Xdnd version, 5; bit 0 left clear says the types are those listed
    // in l2 to l4, here only text/uri-list.
    send(d, source, "XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
    // The root point is packed with x in the high 16 bits and y in the low 16: (300, 200) becomes
    // 19660800 + 200 = 19661000. The requested action is copy.
    send(d, source, "XdndPosition", 0, (long{root_x_} << 16) | (root_y_ & 0xFFFF), CurrentTime,
         static_cast<long>(atom(d, "XdndActionCopy")));

    // This 10 s limit is shorter than the 12 s the host pumps in drop, so the thread gives up
    // first and sets its own message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Preset to the timeout message; each other outcome below overwrites or clears it.
    failure = "the editor's window did not answer the drop within 10 s";
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polling the connection's descriptor for 10 ms at a time, instead of blocking in
        // XNextEvent, lets the loop notice the deadline.
        if (XPending(d) == 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent& r = ev.xselectionrequest;
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = r.requestor;
            answer.xselection.selection = r.selection;
            answer.xselection.target = r.target;
            answer.xselection.time = r.time;
            answer.xselection.property = None;
            // Only text/uri-list on XdndSelection with a property to write into is served; any
            // other request is answered with property None, which refuses it.
            if (r.selection == selection && r.target == uri_list && r.property != None) {
                // The list is stored as 8-bit text in the requestor's property, replacing anything
                // there, before the SelectionNotify names that property.
                XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris_.data()),
                                static_cast<int>(uris_.size()));
                answer.xselection.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &answer);
            XFlush(d);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom(d, "XdndStatus")) {
            // Statuses that come after the Drop was sent are ignored, so the Drop goes out once.
            if (dropped) continue;
            // Bit 0 of l1 in XdndStatus says whether the target will accept the drop here.
            if ((ev.xclient.data.l[1] & 1) == 0) {
                send(d, source, "XdndLeave", 0, 0, 0, 0);
                failure = "the editor refused the drop";
                break;
            }
            dropped = true;
            send(d, source, "XdndDrop", 0, CurrentTime, 0, 0);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom(d, "XdndFinished")) {
            // Bit 0 of l1 in XdndFinished says whether the target took the data.
            failure.reset();
            if ((ev.xclient.data.l[1] & 1) == 0) failure = "the editor took no files from the drop";
            break;
        }
    }
    // done is set only after the connection is closed, so drop() returns once the thread has
    // nothing left open.
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    done = true;
}

// The processes this one started that still run (not ended and waiting to be reaped): the
// prompts the plug-in opened, zenity.
std::vector<pid_t> running_children() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code ec;
    // The error_code overloads end the loop quietly on a read error rather than throwing.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        // Entries that are not wholly a number, such as "self", are skipped.
        const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc() || ptr != name.data() + name.size()) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "PID (COMMAND) STATE PPID ...": the command may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        // After the last ')' come the state letter and the parent's pid: for "1234 (a) b) S 1000
        // ..." this reads 'S' and 1000. A stat file that vanished reads empty and is skipped
        // above.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
        // Zombies ('Z') and dead entries ('X') have ended and are left out.
        if (parent == self && state != 'Z' && state != 'X') children.push_back(pid);
    }
    return children;
}

// A viewable window that process pid names its own (_NET_WM_PID), at most three levels under
// `under`: a window manager puts its frame between the root and the window.
Window window_of(::Display* d, Window under, pid_t pid, int depth) {
    // Depth first: each child is checked for the pid, then searched below with depth one less; at
    // depth 0 only the direct children of `under` are checked. The first viewable match wins.
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return None;
    const Atom net_wm_pid = atom(d, "_NET_WM_PID");
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The property must be exactly one 32-bit CARDINAL; Xlib hands 32-bit items back as
        // unsigned long.
        if (XGetWindowProperty(d, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &after, &data) == Success &&
            data != nullptr && n == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XWindowAttributes a{};
            // A window that is not viewable, such as one not yet mapped, is passed over and the
            // search goes on below it.
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
        }
        // Freed whether or not the pid matched.
        if (data != nullptr) XFree(data);
        if (found == None && depth > 0) found = window_of(d, children[i], pid, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Longest a prompt the plug-in started may take to show its window before a key is refused.
constexpr auto PROMPT_SHOWS_WITHIN = std::chrono::seconds(10);

}  // namespace

std::string uri_list_of(std::span<const std::string> paths) {
    std::string out;
    for (const std::string& p : paths) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
        out += "file://";
        for (unsigned char c : ec ? p : absolute.string()) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                               c == '~' || c == '/';
            out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
        }
        out += "\r\n";
    }
    return out;
}

// A second connection to the same display is kept for let_go_in_abort; it stays null when it
// cannot be opened, and the abort path then does nothing.
XInputPlayer::XInputPlayer(GuiHost& host) : host_(host) {
    abort_display_ = XOpenDisplay(DisplayString(host_.display()));
    aborting_player = this;
}

// Unregistered first, so an abort during teardown no longer reaches this object; releasing and
// restoring then run on the host's connection.
XInputPlayer::~XInputPlayer() {
    aborting_player = nullptr;
    release_all();
    restore_keys();
    if (abort_display_ != nullptr) XCloseDisplay(abort_display_);
}

// Meant to run before the steps are played. Each key symbol gets its key code and whether Shift is
// needed: the flag is set when level 0 of the code is not the symbol, as when 'A' shares a key
// with 'a'. A symbol with no key code and no spare code is left out, and key() reports it.
void XInputPlayer::prepare_keys(std::span<const ScriptStep> steps) {
    ::Display* d = host_.display();
    for (const ScriptStep& step : steps) {
        const auto* input = std::get_if<fl::InputPayload>(&step.action);
        const auto* k = input ? std::get_if<ie::Key>(input) : nullptr;
        const auto sym = k ? keysym_of(k->key) : std::nullopt;
        if (!sym || keys_.contains(*sym)) continue;
        if (const KeyCode code = XKeysymToKeycode(d, *sym); code != 0) {
            keys_[*sym] = {code, XkbKeycodeToKeysym(d, code, 0, 0) != *sym};
            continue;
        }
        if (auto [spare, before] = spare_key_code(d, keys_); spare != 0) {
            // Kept before the change, so a signal in between still finds it to undo.
            remapped_.emplace(spare, std::move(before));
            // Both columns hold the symbol, so it comes out with or without Shift.
            KeySym both[2] = {*sym, *sym};
            XChangeKeyboardMapping(d, spare, 2, both, 1);
            keys_[*sym] = {spare, false};
        }
    }
    // The server has applied every mapping change before the first faked key.
    XSync(d, False);
}

// Code 0 comes from XKeysymToKeycode when there is no key, so such a press is skipped; held_keys_
// mirrors what is down.
void XInputPlayer::fake_key(KeyCode code, bool down) {
    if (code == 0) return;
    XTestFakeKeyEvent(host_.display(), code, down, CurrentTime);
    if (down)
        held_keys_.insert(code);
    else
        held_keys_.erase(code);
}

// held_buttons_ mirrors the buttons left pressed, for release_all and the abort path.
void XInputPlayer::button(unsigned x_button, bool down) {
    XTestFakeButtonEvent(host_.display(), x_button, down, CurrentTime);
    if (down)
        held_buttons_.insert(x_button);
    else
        held_buttons_.erase(x_button);
}

void XInputPlayer::cancel_held() {
    ::Display* d = host_.display();
    const Window editor = host_.child();
    XWindowAttributes a{};
    if (editor != None && XGetWindowAttributes(d, editor, &a) && a.map_state == IsViewable) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // Given it first when it lacks it, so that it sees the loss.
        if (focus != editor) XSetInputFocus(d, editor, RevertToParent, CurrentTime);
        // Focus then goes to the host's parent window, so the editor sees a focus loss.
        XSetInputFocus(d, host_.parent(), RevertToPointerRoot, CurrentTime);
    }
    // The server hands the editor these in order: the loss before the release.
    if (const auto off = host_.point_off_window()) host_.move_root_pointer(off->first, off->second);
}

// The sets are copied before looping because fake_key and button erase from them.
void XInputPlayer::release_all() {
    if (!held_buttons_.empty()) cancel_held();
    for (const KeyCode code : std::set(held_keys_)) fake_key(code, false);
    for (const unsigned b : std::set(held_buttons_)) button(b, false);
    XSync(host_.display(), False);
}

// Writes the recorded rows back; clearing makes a second call do nothing.
void XInputPlayer::restore_keys() {
    ::Display* d = host_.display();
    for (auto& [code, syms] : remapped_)
        XChangeKeyboardMapping(d, code, static_cast<int>(syms.size()), syms.data(), 1);
    remapped_.clear();
    XSync(d, False);
}

// The same releases and restores as release_all and restore_keys, sent on the given connection;
// the sets and map are left unchanged.
void XInputPlayer::undo_on(::Display* d) {
    for (const KeyCode code : held_keys_) XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (const unsigned b : held_buttons_) XTestFakeButtonEvent(d, b, False, CurrentTime);
    for (auto& [code, syms] : remapped_)
        XChangeKeyboardMapping(d, code, static_cast<int>(syms.size()), syms.data(), 1);
    XSync(d, False);
}

void XInputPlayer::let_go_in_abort() {
    // The exchange lets only one caller through even when several aborts race.
    XInputPlayer* player = aborting_player.exchange(nullptr);
    if (player == nullptr || player->abort_display_ == nullptr) return;
    // Should the heap be what failed, the work below may hang: the process still ends.
    std::signal(SIGALRM, SIG_DFL);
    // With SIGALRM at its default, the process ends after 2 s should undo_on hang.
    alarm(2);
    player->undo_on(player->abort_display_);
}

// Positions are in units of an editor EDITOR_BASE_WIDTH wide; the factor is the real width over
// that. An editor twice the base width turns (100, 50) into (200, 100); with no known size the
// factor is 1.
std::pair<int, int> XInputPlayer::window_pixels(fl::Position p) const {
    const auto size = host_.child_size();
    const double factor = size ? size->first / double{fl::EDITOR_BASE_WIDTH} : 1.0;
    return {static_cast<int>(std::lround(p.x * factor)),
            static_cast<int>(std::lround(p.y * factor))};
}

// Fails when the root point lands at a negative coordinate or at or past the screen's width or
// height.
fl::Result<std::pair<int, int>> XInputPlayer::screen_point(fl::Position p) const {
    const auto [x, y] = window_pixels(p);
    const auto [sx, sy] = host_.root_point(x, y);
    const auto [width, height] = host_.screen_size();
    if (sx >= 0 && sy >= 0 && sx < width && sy < height) return std::pair{sx, sy};
    return fl::error(fmt::format(
        "the point {} {} is at {} {} on the screen, outside its {} x {} pixels: the pointer "
        "cannot reach it",
        p.x, p.y, sx, sy, width, height));
}

// Only inputs that carry a position can be refused; keys pass.
std::optional<std::string> XInputPlayer::unreachable(const fl::InputPayload& input) const {
    const auto check = [&](fl::Position p) -> std::optional<std::string> {
        auto point = screen_point(p);
        if (!point) return point.error_message();
        return std::nullopt;
    };
    if (const auto* m = std::get_if<ie::PointerMoved>(&input)) return check(m->position);
    if (const auto* b = std::get_if<ie::ButtonDown>(&input)) return check(b->position);
    if (const auto* u = std::get_if<ie::ButtonUp>(&input)) return check(u->position);
    if (const auto* w = std::get_if<ie::Wheel>(&input)) return check(w->position);
    if (const auto* f = std::get_if<ie::FilesDropped>(&input)) return check(f->position);
    return std::nullopt;
}

// Ctrl and command both press Control_L. A modifier with no key code gives code 0 and fake_key
// skips it.
void XInputPlayer::hold(const fl::Modifiers& m, bool down) {
    ::Display* d = host_.display();
    const auto press = [&](KeySym s) { fake_key(XKeysymToKeycode(d, s), down); };
    if (m.shift) press(XK_Shift_L);
    if (m.ctrl || m.command) press(XK_Control_L);
    if (m.alt) press(XK_Alt_L);
}

// Returns at once when no child runs. Otherwise it looks for a window of each running child; the
// first found is given the keyboard, and when none shows yet the host is pumped 20 ms and the
// search repeats until the deadline or an interrupt.
std::optional<std::string> XInputPlayer::focus_prompt() {
    ::Display* d = host_.display();
    const auto deadline = std::chrono::steady_clock::now() + PROMPT_SHOWS_WITHIN;
    for (std::vector<pid_t> prompts = running_children(); !prompts.empty();
         prompts = running_children()) {
        for (const pid_t pid : prompts) {
            const Window w = window_of(d, DefaultRootWindow(d), pid, 3);
            if (w == None) continue;
            Window focus = None;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            if (focus == w) return std::nullopt;
            // With no window manager nobody else gives it the keyboard; with one, this is what
            // a click on it would do.
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            // The focus is read back after the round trip to learn whether the server applied the
            // change.
            XSync(d, False);
            XGetInputFocus(d, &focus, &revert);
            if (focus == w) return std::nullopt;
            return fmt::format(
                "the prompt the plug-in opened (process {}) could not be given the keys: the X "
                "server left the input focus elsewhere",
                pid);
        }
        if (GuiHost::interrupted) return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline)
            return fmt::format(
                "the prompt the plug-in opened (process {}) could not be given the keys: it showed "
                "no window within {} s",
                prompts.front(), PROMPT_SHOWS_WITHIN.count());
        host_.pump_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// The modifiers are pressed, the key goes down or up as k.pressed says, and the modifiers are
// released, so they are down only around this one event.
std::optional<std::string> XInputPlayer::key(const ie::Key& k) {
    // Typed while the plug-in's prompt asks, the keys go to the prompt, wherever the pointer is.
    if (auto lost = focus_prompt()) return lost;
    const auto sym = keysym_of(k.key);
    const auto found = sym ? keys_.find(*sym) : keys_.end();
    if (found == keys_.end()) return "the X keyboard has no key for it";
    const auto [code, shifted] = found->second;
    fl::Modifiers m = k.modifiers;
    if (shifted) m.shift = 1;
    hold(m, true);
    fake_key(code, k.pressed);
    hold(m, false);
    return std::nullopt;
}

// The pointer is moved onto the drop point first. The editor answers the drop on this thread, so
// the host is pumped while the DropSource thread talks Xdnd; source is joined when it goes out of
// scope.
std::optional<std::string> XInputPlayer::drop(const ie::FilesDropped& files) {
    ::Display* d = host_.display();
    const Window target = host_.child();
    if (target == None) return "the editor has no window to drop on";
    const auto point = screen_point(files.position);
    if (!point) return point.error_message();
    const auto [root_x, root_y] = *point;
    host_.move_root_pointer(root_x, root_y);
    DropSource source(DisplayString(d), target, root_x, root_y, uri_list_of(files.paths));
    host_.pump_until([&] { return source.done.load(); }, std::chrono::seconds(12));
    // The thread has ended its wait by now; the destructor joins it.
    while (!source.done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return source.failure;
}

// A refused position returns before any event is sent, so nothing is half played.
std::optional<std::string> XInputPlayer::play(const fl::InputPayload& input) {
    ::Display* d = host_.display();
    // The window may have moved since the last line: nothing is played where it is not.
    if (auto wrong = unreachable(input)) return wrong;
    const auto at = [&](fl::Position p) {
        if (const auto point = screen_point(p))
            host_.move_root_pointer(point->first, point->second);
    };
    // The editor's buttons as X buttons: left 1, right 3, middle 2.
    const auto x_button = [](fl::MouseButton b) {
        // Any button other than right or middle is sent as button 1.
        return b == fl::MouseButton::right ? 3u : b == fl::MouseButton::middle ? 2u : 1u;
    };
    std::optional<std::string> failed;
    if (const auto* m = std::get_if<ie::PointerMoved>(&input)) {
        hold(m->modifiers, true);
        at(m->position);
        hold(m->modifiers, false);
    } else if (const auto* b = std::get_if<ie::ButtonDown>(&input)) {
        at(b->position);
        hold(b->modifiers, true);
        button(x_button(b->button), true);
        hold(b->modifiers, false);
    } else if (const auto* u = std::get_if<ie::ButtonUp>(&input)) {
        at(u->position);
        hold(u->modifiers, true);
        button(x_button(u->button), false);
        hold(u->modifiers, false);
    } else if (const auto* w = std::get_if<ie::Wheel>(&input)) {
        at(w->position);
        hold(w->modifiers, true);
        // One X button click a line: 4 away from the person, 5 towards, 6 left, 7 right.
        const auto turn = [&](float lines, unsigned plus, unsigned minus) {
            // |lines| is rounded to whole clicks: dy 2.6 gives three clicks of button 4, dy -0.4
            // none. Each click is pressed and released at once, so none enter held_buttons_.
            for (long i = 0; i < std::lround(std::fabs(lines)); ++i) {
                XTestFakeButtonEvent(d, lines > 0 ? plus : minus, True, CurrentTime);
                XTestFakeButtonEvent(d, lines > 0 ? plus : minus, False, CurrentTime);
            }
        };
        turn(w->dy, 4, 5);
        // A positive dx turns right (button 7), a negative one left (button 6).
        turn(w->dx, 7, 6);
        hold(w->modifiers, false);
    } else if (const auto* k = std::get_if<ie::Key>(&input)) {
        failed = key(*k);
    } else if (const auto* f = std::get_if<ie::FilesDropped>(&input)) {
        failed = drop(*f);
    } else {
        failed = "the gui host cannot play this input";
    }
    // Every faked event has reached the server before the next step starts.
    XSync(d, False);
    return failed;
}

}  // namespace bw::gui_host
