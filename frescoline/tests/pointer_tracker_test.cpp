/*
 * Tests how PointerTracker turns timed raw input into control events: presses, clicks with counts,
 * drags with targets, wheel, hover, keys and dropped files. It also checks which controls a point
 * hits, by kind and shown page. A Tracker helper feeds payloads with timestamps against one fixed
 * layout and collects the queued events as text for comparison with expected sequences.
 */
#include "frescoline/editor/pointer_tracker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fl {
namespace {

namespace ie = input_event;
namespace ce = control_event;

// Two knobs side by side, a meter and a scope that take no input, and two
// knobs sharing one rectangle on pages 0 and 1 of a page group.
enum : ControlId { A, B, METER, SCOPE, PAGE_0, PAGE_1 };
// Two empty layers just give the page group its pages 0 and 1.
const AssetLayer PAGES[2] = {};
const ControlSpec CONTROLS[] = {
    {.x = 0, .y = 0, .width = 40, .height = 40, .id = "a", .kind = ControlKind::knob, .index = A},
    {.x = 50, .y = 0, .width = 40, .height = 40, .id = "b", .kind = ControlKind::knob, .index = B},
    {.x = 100,
     .y = 0,
     .width = 20,
     .height = 60,
     .id = "m",
     .kind = ControlKind::meter,
     .index = METER},
    {.x = 0,
     .y = 100,
     .width = 120,
     .height = 50,
     .id = "s",
     .kind = ControlKind::scope,
     .index = SCOPE},
    {.x = 150,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "p0",
     .kind = ControlKind::knob,
     .index = PAGE_0,
     .paged = 1,
     .page_group = 0,
     .page = 0},
    {.x = 150,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "p1",
     .kind = ControlKind::knob,
     .index = PAGE_1,
     .paged = 1,
     .page_group = 0,
     .page = 1},
};
const PageGroupSpec GROUPS[] = {{.name = "fx", .pages = PAGES, .region = {140, 0, 60, 60}}};
const EditorLayout LAYOUT = {CONTROLS, GROUPS, 300, 200};

// Only the other button prints its number, so numbered presses can be told apart.
std::string button_word(MouseButton b, uint8_t number) {
    switch (b) {
        case MouseButton::left:
            return "left";
        case MouseButton::right:
            return "right";
        case MouseButton::middle:
            return "middle";
        case MouseButton::other:
            break;
    }
    return fmt::format("other {}", number);
}

std::string text(const ControlEvent& e) {
    // Picks one format per payload type at compile time. A drag end shows its target only when it
    // has one, and unlisted types print other.
    return std::visit(
        [&](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            const ControlId c = e.control;
            if constexpr (std::is_same_v<P, ce::Press>)
                return fmt::format("press {} {}", c, button_word(p.button, p.button_number));
            if constexpr (std::is_same_v<P, ce::Release>) return fmt::format("release {}", c);
            if constexpr (std::is_same_v<P, ce::Click>)
                return fmt::format("click {} x{}", c, p.count);
            if constexpr (std::is_same_v<P, ce::DragStart>)
                return fmt::format("start {} at {},{}", c, p.x, p.y);
            if constexpr (std::is_same_v<P, ce::Drag>)
                return fmt::format("drag {} by {},{}", c, p.dx, p.dy);
            if constexpr (std::is_same_v<P, ce::DragEnd>)
                return p.target ? fmt::format("end {} on {}", c, *p.target)
                                : fmt::format("end {}", c);
            if constexpr (std::is_same_v<P, ce::Wheel>) return fmt::format("wheel {} {}", c, p.dy);
            if constexpr (std::is_same_v<P, ce::HoverEnter>) return fmt::format("enter {}", c);
            if constexpr (std::is_same_v<P, ce::HoverMove>) return fmt::format("move {}", c);
            if constexpr (std::is_same_v<P, ce::HoverLeave>) return fmt::format("leave {}", c);
            if constexpr (std::is_same_v<P, ce::HoverHold>) return fmt::format("hold {}", c);
            if constexpr (std::is_same_v<P, ce::Key>) return fmt::format("key {} {}", c, p.key);
            if constexpr (std::is_same_v<P, ce::DroppedFiles>) return fmt::format("files {}", c);
            return "other";
        },
        e.payload);
}

struct Tracker {
    // By the cases below, these are the most ms from release to press that still counts a repeat
    // click, the ms of rest before a hold fires, and the logical px a press may move and stay a
    // click.
    PointerTracker tracker{400.0, 500.0, 3.0f};
    std::vector<ControlEvent> queue;
    std::vector<uint16_t> pages = {0};

    // Shows page 0, so the page 0 knob is hittable from the start.
    Tracker() { tracker.on_pages_changed(LAYOUT, pages); }

    void feed(InputPayload payload, double t) {
        tracker.handle(LAYOUT, {std::move(payload), t}, queue);
    }
    void down(float x, float y, double t = 0, MouseButton button = MouseButton::left,
              uint8_t number = 0) {
        feed(ie::ButtonDown{{}, {x, y}, button, number}, t);
    }
    void up(float x, float y, double t = 0, MouseButton button = MouseButton::left,
            uint8_t number = 0) {
        feed(ie::ButtonUp{{}, {x, y}, button, number}, t);
    }
    void move(float x, float y, double t = 0) { feed(ie::PointerMoved{{}, {x, y}}, t); }
    // The events since the last call, hover moves left out.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const ControlEvent& e : queue)
            if (e.kind() != 10) out.push_back(text(e));
        queue.clear();
        return out;
    }
};

using Events = std::vector<std::string>;

// The first release is at 50. A press 400 ms later counts as the second click; 401 ms later the
// count starts again at one.
TEST(PointerTracker, ClickCountsFollowTheGapFromReleaseToPress) {
    struct Case {
        double gap;
        Events second;
    } cases[] = {
        {400.0, {"press 0 left", "release 0", "click 0 x2"}},
        {401.0, {"press 0 left", "release 0", "click 0 x1"}},
    };
    for (const Case& c : cases) {
        Tracker t;
        t.move(10, 10, 0);
        t.down(10, 10, 0);
        t.up(10, 10, 50);
        EXPECT_EQ(t.events(), (Events{"enter 0", "press 0 left", "release 0", "click 0 x1"}));
        t.down(10, 10, 50 + c.gap);
        t.up(10, 10, 60 + c.gap);
        EXPECT_EQ(t.events(), c.second) << c.gap;
    }
}

TEST(PointerTracker, AClickOnAnotherControlStartsANewSeries) {
    Tracker t;
    t.down(10, 10, 0);
    t.up(10, 10, 10);
    // The press comes soon enough to count, but it lands on B, so its click starts again at one.
    t.down(60, 10, 20);
    t.up(60, 10, 30);
    const Events got = t.events();
    EXPECT_NE(std::find(got.begin(), got.end(), "click 1 x1"), got.end());
}

TEST(PointerTracker, MovesBeyondThreeLogicalPixelsStartADrag) {
    struct Case {
        float dx;
        Events events;
    } cases[] = {
        {3.0f, {"press 0 left", "release 0", "click 0 x1"}},
        {3.01f, {"press 0 left", "start 0 at 0,10", "drag 0 by 3.01,0", "release 0", "end 0 on 0"}},
    };
    // At exactly 3 px the press stays a click. At 3.01 a drag starts at the press point, and its
    // first step carries the whole 3.01.
    for (const Case& c : cases) {
        Tracker t;
        t.down(0, 10);
        t.move(c.dx, 10);
        t.up(c.dx, 10);
        Events got = t.events();
        std::erase(got, "enter 0");
        EXPECT_EQ(got, c.events) << c.dx;
    }
}

TEST(PointerTracker, TheFirstDragCarriesTheWholeMovementSinceThePress) {
    Tracker t;
    t.down(10, 10);
    t.move(12, 10);  // inside the threshold
    // Passing the threshold, the drag starts at the press point and carries 10 px, including the 2
    // px moved inside the threshold. The next step is measured from 20,10.
    t.move(20, 10);
    t.move(25, 13);
    EXPECT_EQ(t.events(),
              (Events{"press 0 left", "start 0 at 10,10", "drag 0 by 10,0", "drag 0 by 5,3"}));
}

TEST(PointerTracker, ADragEndNamesTheControlUnderTheRelease) {
    struct Case {
        float x;
        std::string end;
    } cases[] = {{60, "end 0 on 1"}, {45, "end 0"}};
    for (const Case& c : cases) {
        Tracker t;
        t.down(10, 10);
        t.move(c.x, 10);
        // Drops the press, start and drag events, so the release comes first and the end second.
        t.queue.clear();
        t.up(c.x, 10);
        const Events got = t.events();
        ASSERT_GE(got.size(), 2u);
        // 60 lies in B, so the end names control 1. 45 lies in the gap between the knobs, so it
        // names none.
        EXPECT_EQ(got[1], c.end);
    }
}

TEST(PointerTracker, OtherButtonsPressAndReleaseButNeverClickOrDrag) {
    Tracker t;
    t.down(10, 10, 0, MouseButton::right);
    t.move(30, 30);
    t.down(60, 10, 0, MouseButton::left);  // ignored while the secondary is held
    t.up(60, 10, 0, MouseButton::left);    // not the held button
    t.up(30, 30, 0, MouseButton::right);
    // The move while held neither drags nor enters, and the hover enter for A comes only after the
    // release.
    EXPECT_EQ(t.events(), (Events{"press 0 right", "release 0", "enter 0"}));
}

TEST(PointerTracker, AnOtherButtonsHoldEndsOnlyWithTheSameNumber) {
    Tracker t;
    t.down(10, 10, 0, MouseButton::other, 3);
    t.up(10, 10, 0, MouseButton::other, 4);
    t.up(10, 10, 0, MouseButton::middle);
    t.down(60, 10, 0, MouseButton::left);  // still held
    t.up(10, 10, 0, MouseButton::other, 3);
    // Only the held number 3 ends the hold. The release of 4, the middle release and the left
    // press produce nothing.
    EXPECT_EQ(t.events(), (Events{"press 0 other 3", "release 0", "enter 0"}));
}

TEST(PointerTracker, APressOnEmptyCanvasClearsTheFocusSilently) {
    Tracker t;
    t.down(10, 10);
    t.up(10, 10);
    t.feed(ie::Key{'a', {}, true}, 0);
    // The first click focuses A, and the key is delivered there; these events are discarded.
    t.events();
    t.down(45, 10);
    t.up(45, 10);
    t.feed(ie::Key{'a', {}, true}, 0);
    // The press at 45 hits no control. Focus clears with no event, the second key goes nowhere,
    // and only A's hover leave is reported.
    EXPECT_EQ(t.events(), (Events{"leave 0"}));
}

TEST(PointerTracker, AWheelReachesTheControlUnderThePointerDuringADrag) {
    Tracker t;
    t.down(10, 10);
    t.move(20, 10);
    t.queue.clear();
    t.feed(ie::Wheel{{}, {60, 10}, 0, 1}, 0);
    t.feed(ie::Wheel{{}, {45, 10}, 0, 1}, 0);
    // B gets the wheel even though A owns the drag. The wheel at 45 hits nothing and is dropped.
    EXPECT_EQ(t.events(), (Events{"wheel 1 1"}));
}

TEST(PointerTracker, OnlyShownControlsThatTakeInputAreHit) {
    const std::vector<uint16_t> page0 = {0}, page1 = {1}, none = {};
    struct Case {
        float x, y;
        const std::vector<uint16_t>& pages;
        std::optional<ControlId> hit;
    } cases[] = {
        {0, 0, page0, A},
        {39.99f, 39.99f, page0, A},
        {40, 10, page0, std::nullopt},
        {110, 10, page0, std::nullopt},  // meter
        {10, 120, page0, std::nullopt},  // scope
        {160, 10, page0, PAGE_0},
        {160, 10, page1, PAGE_1},
        {160, 10, none, PAGE_0},
    };
    // Right and bottom edges are exclusive, and the meter and scope are never hit. The shown page
    // picks between the two knobs at one spot, and an empty page list hits the page 0 knob.
    for (const Case& c : cases)
        EXPECT_EQ(hit_test_controls(LAYOUT, c.x, c.y, c.pages), c.hit) << c.x << "," << c.y;
}

TEST(PointerTracker, AHoverHoldFiresOncePerRest) {
    Tracker t;
    t.move(10, 10, 0);
    t.tracker.tick(499, t.queue);
    t.move(11, 10, 400);  // restarts the 500 ms
    t.tracker.tick(899, t.queue);
    EXPECT_EQ(t.events(), (Events{"enter 0"}));
    // 900 is 500 ms after the rest that began at 400, so the hold fires there and not again at
    // 2000.
    t.tracker.tick(900, t.queue);
    t.tracker.tick(2000, t.queue);
    EXPECT_EQ(t.events(), (Events{"hold 0"}));
}

TEST(PointerTracker, APageChangeClearsHoverAndFocusWithoutALeave) {
    Tracker t;
    t.move(160, 10);
    t.down(160, 10);
    t.up(160, 10);
    t.events();
    const std::vector<uint16_t> page1 = {1};
    // Both hover and focus sat on control 4. They are dropped with no leave, so nothing is emitted
    // until a move hits control 5.
    t.tracker.on_pages_changed(LAYOUT, page1);
    EXPECT_EQ(t.tracker.hover(), std::nullopt);
    EXPECT_EQ(t.tracker.focus(), std::nullopt);
    t.feed(ie::Key{'a', {}, true}, 0);
    t.tracker.tick(5000, t.queue);
    EXPECT_EQ(t.events(), Events{});
    t.move(161, 10);
    EXPECT_EQ(t.events(), (Events{"enter 5"}));
}

TEST(PointerTracker, LosingFocusEndsADragWithoutTargetAndAPressSilently) {
    Tracker t;
    t.down(10, 10);
    t.move(30, 10);
    // Focus loss ends the drag with no target and drops the press, so the later up yields no
    // release.
    t.feed(ie::FocusLost{}, 0);
    t.up(30, 10);
    Events got = t.events();
    EXPECT_EQ(got.back(), "end 0");
    EXPECT_EQ(std::count(got.begin(), got.end(), "release 0"), 0);

    t.down(10, 10);
    // Without a drag, focus loss ends the press with no event at all.
    t.feed(ie::FocusLost{}, 0);
    t.up(10, 10);
    EXPECT_EQ(t.events(), (Events{"press 0 left"}));
}

TEST(PointerTracker, DroppedFilesReachTheControlUnderThem) {
    Tracker t;
    t.feed(ie::FilesDropped{{"b.txt"}, {60, 10}}, 0);
    t.feed(ie::FilesDropped{{"b.txt"}, {45, 10}}, 0);
    EXPECT_EQ(t.events(), (Events{"files 1"}));
}

TEST(PointerTracker, CancelEndsADragAndKeysGoToTheFocusedControl) {
    Tracker t;
    t.down(60, 10);
    t.move(70, 10);
    // The press at 60 and a 10 px move start a drag on B. Cancel ends it with no target and leaves
    // B focused for the Enter key.
    t.tracker.cancel(t.queue);
    t.feed(ie::Key{editor_key::ENTER, {}, true}, 0);
    const Events got = t.events();
    EXPECT_EQ(got.back(), fmt::format("key 1 {}", editor_key::ENTER));
    EXPECT_EQ(got[got.size() - 2], "end 1");
    EXPECT_EQ(t.tracker.state(), PointerTracker::State::idle);
}

}  // namespace
}  // namespace fl
