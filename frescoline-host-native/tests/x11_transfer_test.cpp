// Data from other programs under Xvfb: the clipboard and XDND file drops.
#include "x11_fixture.hpp"
// After the fixture: Xlib's macros must come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "frescoline-host-native/clipboard.hpp"
#include "frescoline-host-native/x11_property.hpp"
#include "frescoline-host-native/xdnd.hpp"

namespace fl::testing {
namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// How another client answers its n-th selection request (from 0): `after` the
// first request reached it (at once when that time has passed), or never; with
// its text, or refusing it.
struct Answer {
    std::optional<milliseconds> after;
    bool refuse = false;
};
using AnswerPlan = std::function<Answer(int n)>;

// Another client on a thread of its own: answers selection requests with
// `text` as `plan` says (at once, or never when silent) and records the client
// messages it gets.
class OtherClient {
public:
    OtherClient(const char* selection, std::string text, bool silent)
        : OtherClient(selection, std::move(text),
                      [silent](int) { return silent ? Answer{} : Answer{milliseconds(0)}; }) {}
    OtherClient(const char* selection, std::string text, AnswerPlan plan)
        : text_(std::move(text)), plan_(std::move(plan)) {
        window = XCreateSimpleWindow(c_.d, c_.root(), 0, 0, 1, 1, 0, 0, 0);
        selection_ = c_.atom(selection);
        XSetSelectionOwner(c_.d, selection_, window, CurrentTime);
        XSync(c_.d, False);
        thread_ = std::thread([this] { run(); });
    }
    ~OtherClient() {
        stop_ = true;
        thread_.join();
    }
    // Sent from the owner's thread so that Xlib sees one user per connection.
    void send(Window to, const char* type, std::array<long, 5> l) {
        std::lock_guard lock(mutex_);
        outbox_.push_back({to, c_.atom(type), l});
    }
    std::vector<XClientMessageEvent> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    Atom atom(const char* name) {
        std::lock_guard lock(mutex_);
        return c_.atom(name);
    }

    Window window = None;
    std::atomic<int> requests{0};

private:
    struct Outgoing {
        Window to;
        Atom type;
        std::array<long, 5> l;
    };
    void run() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (const Outgoing& m : outbox_) {
                    XEvent ev{};
                    ev.xclient.type = ClientMessage;
                    ev.xclient.window = m.to;
                    ev.xclient.message_type = m.type;
                    ev.xclient.format = 32;
                    for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = m.l[static_cast<size_t>(i)];
                    XSendEvent(c_.d, m.to, False, NoEventMask, &ev);
                }
                outbox_.clear();
                XFlush(c_.d);
                while (XPending(c_.d) > 0) {
                    XEvent ev;
                    XNextEvent(c_.d, &ev);
                    if (ev.type == ClientMessage) received_.push_back(ev.xclient);
                    if (ev.type == SelectionRequest) plan(ev.xselectionrequest);
                }
                const auto now = clock_type::now();
                std::erase_if(planned_, [&](const Planned& p) {
                    if (p.at > now) return false;
                    answer(p.request, p.refuse);
                    return true;
                });
            }
            pollfd p{ConnectionNumber(c_.d), POLLIN, 0};
            poll(&p, 1, 5);
        }
    }
    void plan(const XSelectionRequestEvent& r) {
        const auto now = clock_type::now();
        if (requests == 0) first_request_ = now;
        const Answer a = plan_(requests++);
        if (a.after) planned_.push_back({std::max(now, first_request_ + *a.after), r, a.refuse});
    }
    void answer(const XSelectionRequestEvent& r, bool refuse) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (!refuse && (r.target == c_.atom("UTF8_STRING") || r.target == XA_STRING ||
                        r.target == c_.atom("text/uri-list"))) {
            XChangeProperty(c_.d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()),
                            static_cast<int>(text_.size()));
            reply.xselection.property = r.property;
        }
        XSendEvent(c_.d, r.requestor, False, NoEventMask, &reply);
        XFlush(c_.d);
    }

    struct Planned {
        clock_type::time_point at;
        XSelectionRequestEvent request;
        bool refuse;
    };

    XClient c_;
    std::string text_;
    AnswerPlan plan_;
    clock_type::time_point first_request_;
    std::vector<Planned> planned_;
    Atom selection_ = None;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Outgoing> outbox_;
    std::vector<XClientMessageEvent> received_;
    std::thread thread_;
};

struct Timed {
    std::optional<std::string> text;
    milliseconds took;
};

Timed read_clipboard(X11Clipboard& clipboard) {
    const auto start = clock_type::now();
    Timed t{clipboard.read_clipboard_text(), {}};
    t.took = std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
    return t;
}

TEST(X11Property, ReadsWhatAnotherClientSetAndTakesItOnlyWhenReadToItsEnd) {
    XClient owner;
    const Window w = XCreateSimpleWindow(owner.d, owner.root(), 0, 0, 1, 1, 0, 0, 0);
    const Atom text = owner.atom("BW_TEXT"), list = owner.atom("BW_LIST");
    const std::string twelve = "abcdefghijkl";
    XChangeProperty(owner.d, w, text, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(twelve.data()), 12);
    const long atoms[] = {long(XA_STRING), long(XA_ATOM), 7};
    XChangeProperty(owner.d, w, list, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms), 3);
    XSync(owner.d, False);

    XClient reader;
    const auto as_text = [](const WindowProperty& p) {
        return std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
    };
    {
        const WindowProperty p(reader.d, w, text, 100, XA_STRING);
        EXPECT_TRUE(p.found());
        EXPECT_EQ(p.type(), XA_STRING);
        EXPECT_EQ(p.format(), 8);
        EXPECT_EQ(as_text(p), twelve);
        EXPECT_TRUE(p.longs().empty());
    }
    {
        const WindowProperty p(reader.d, w, list, 100, AnyPropertyType);
        EXPECT_EQ(p.type(), XA_ATOM);
        EXPECT_EQ(std::vector<unsigned long>(p.longs().begin(), p.longs().end()),
                  (std::vector<unsigned long>{XA_STRING, XA_ATOM, 7}));
        EXPECT_EQ(p.bytes().size(), 3 * sizeof(long));
    }
    {
        // Of another type than asked for: its type is told, its value is not read.
        const WindowProperty p(reader.d, w, list, 100, XA_STRING);
        EXPECT_EQ(p.type(), XA_ATOM);
        EXPECT_TRUE(p.longs().empty());
    }
    {
        const WindowProperty p(reader.d, w, owner.atom("BW_MISSING"), 100, AnyPropertyType);
        EXPECT_FALSE(p.found());
        EXPECT_EQ(p.type(), static_cast<Atom>(None));
    }
    {
        // Taking part of it leaves it where it is.
        const WindowProperty p(reader.d, w, text, 2, AnyPropertyType, true);
        EXPECT_EQ(as_text(p), "abcdefgh");
        EXPECT_EQ(p.bytes_after(), 4u);
    }
    {
        const WindowProperty p(reader.d, w, text, 100, AnyPropertyType, true);
        EXPECT_EQ(as_text(p), twelve);
    }
    EXPECT_FALSE(WindowProperty(reader.d, w, text, 100, AnyPropertyType).found());
    XDestroyWindow(owner.d, w);
    XSync(owner.d, False);
}

// A read is held to ten times what it should take, or more: load on the machine slows it,
// only a fault makes it wait for a deadline it should not wait for.
constexpr milliseconds LONG_DEADLINE{30000};
// A wait that ends at a deadline takes it and what load adds; thirty times the
// deadline is a bound for a hang only.
constexpr int HANG_FACTOR = 30;

TEST(X11Clipboard, ReadsTheOwnersTextWithinTheDeadline) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 40, 40));
    ASSERT_TRUE(o.window);
    X11Clipboard clipboard(o.window);
    // With a deadline far off, a read that ends soon did not wait for it.
    X11Clipboard patient(o.window, LONG_DEADLINE);

    const Timed none = read_clipboard(patient);
    EXPECT_EQ(none.text, std::nullopt);
    EXPECT_LT(none.took, LONG_DEADLINE / 10);  // nobody owns it: no waiting

    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x9C\x93\nline two";
    {
        OtherClient owner("CLIPBOARD", text, false);
        const Timed got = read_clipboard(patient);
        EXPECT_EQ(got.text, text);
        EXPECT_LT(got.took, LONG_DEADLINE / 10);  // the answer ends the wait
    }
    {
        OtherClient silent("CLIPBOARD", "never sent", true);
        const Timed got = read_clipboard(clipboard);
        EXPECT_EQ(got.text, std::nullopt);
        EXPECT_LT(got.took, HANG_FACTOR * CLIPBOARD_TIMEOUT);
        EXPECT_GE(got.took.count(), 250);
        EXPECT_GE(silent.requests.load(), 1);
    }
    // Once the window is gone the reader has nothing to read with.
    o.window->close();
    OtherClient owner("CLIPBOARD", "late", false);
    EXPECT_EQ(read_clipboard(clipboard).text, std::nullopt);
}

// The UTF-8 ask and the Latin-1 ask share one deadline. The owner refuses the
// UTF-8 ask late, so that only the rest of the deadline is left for the
// Latin-1 one, and answers that after the deadline whatever the load, yet
// well within a deadline started afresh for it.
TEST(X11Clipboard, BothAsksShareOneDeadline) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 40, 40));
    ASSERT_TRUE(o.window);
    constexpr milliseconds DEADLINE{3000}, REFUSED{2000}, LATIN1{4000};
    struct Case {
        milliseconds deadline;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {DEADLINE, std::nullopt},
        // With time enough left, the Latin-1 answer is read.
        {LONG_DEADLINE, "latin"},
    };
    for (const Case& c : cases) {
        OtherClient owner("CLIPBOARD", "latin", [=](int n) {
            return n == 0 ? Answer{REFUSED, true} : Answer{LATIN1};
        });
        X11Clipboard clipboard(o.window, c.deadline);
        EXPECT_EQ(clipboard.read_clipboard_text(), c.text) << c.deadline.count();
        EXPECT_GE(owner.requests.load(), 1);
    }
}

TEST(X11Xdnd, AFakeSourceDropsTwoFiles) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 200, 100));
    ASSERT_TRUE(o.window);
    TestHandler& h = *o.handler;
    h.translation.device_scale = 1.25;
    const Window target = o.window->window();

    // The window says it takes drops, protocol version 5.
    const WindowProperty aware(host.d, target, host.atom("XdndAware"), 1, XA_ATOM);
    ASSERT_EQ(aware.longs().size(), 1u);
    EXPECT_EQ(aware.longs()[0], 5u);

    OtherClient source("XdndSelection",
                       "file:///tmp/My%20Presets/warm%20pad.preset\r\n"
                       "http://example.com/x.preset\r\n"
                       "file://localhost/tmp/b.presetbank\r\n",
                       false);
    const long src = static_cast<long>(source.window);
    const long uri_list = static_cast<long>(source.atom("text/uri-list"));
    source.send(target, "XdndEnter", {src, 5L << 24, uri_list, 0, 0});
    source.send(
        target, "XdndPosition",
        {src, 0, (50L << 16) | 20, CurrentTime, static_cast<long>(source.atom("XdndActionCopy"))});
    auto got = [&](const char* name) {
        for (const XClientMessageEvent& m : source.received()) {
            if (m.message_type == source.atom(name)) return std::optional<XClientMessageEvent>(m);
        }
        return std::optional<XClientMessageEvent>();
    };
    ASSERT_TRUE(pump_until(*o.window, [&] { return got("XdndStatus").has_value(); }));
    const XClientMessageEvent status = *got("XdndStatus");
    EXPECT_EQ(status.data.l[0], static_cast<long>(target));
    EXPECT_EQ(status.data.l[1] & 1, 1);
    EXPECT_EQ(status.data.l[4], static_cast<long>(source.atom("XdndActionCopy")));

    source.send(target, "XdndDrop", {src, 0, CurrentTime, 0, 0});
    ASSERT_TRUE(pump_until(*o.window, [&] { return got("XdndFinished").has_value(); }));
    const XClientMessageEvent finished = *got("XdndFinished");
    EXPECT_EQ(finished.data.l[1] & 1, 1);
    EXPECT_EQ(finished.data.l[2], static_cast<long>(source.atom("XdndActionCopy")));

    std::vector<input_event::FilesDropped> drops;
    for (const InputEvent& e : h.events) {
        if (auto* d = std::get_if<input_event::FilesDropped>(&e.payload)) drops.push_back(*d);
    }
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].paths,
              (std::vector<std::string>{"/tmp/My Presets/warm pad.preset", "/tmp/b.presetbank"}));
    EXPECT_EQ(drops[0].position, (Position{40, 16}));
}

TEST(X11Xdnd, ASourceThatNeverSendsTheDataStillGetsFinished) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 100, 100));
    ASSERT_TRUE(o.window);
    const Window target = o.window->window();
    OtherClient source("XdndSelection", "", true);
    const long src = static_cast<long>(source.window);
    source.send(target, "XdndEnter",
                {src, 5L << 24, static_cast<long>(source.atom("text/uri-list")), 0, 0});
    source.send(target, "XdndPosition", {src, 0, (10L << 16) | 10, CurrentTime, 0});
    source.send(target, "XdndDrop", {src, 0, CurrentTime, 0, 0});
    auto finished = [&] {
        for (const XClientMessageEvent& m : source.received()) {
            if (m.message_type == source.atom("XdndFinished")) return true;
        }
        return false;
    };
    const auto start = clock_type::now();
    ASSERT_TRUE(pump_until(*o.window, finished, LONG_DEADLINE));
    EXPECT_LT(clock_type::now() - start, HANG_FACTOR * XDND_DATA_TIMEOUT);
    for (const InputEvent& e : o.handler->events) EXPECT_NE(e.kind(), 0u);
}

}  // namespace
}  // namespace fl::testing
