/*
 * Tests LiveEditor: how input reaches a stack of overlays, how notices expire, how dropped files
 * are imported, how queued model actions open dialogs, menus and popups, and what happens to open
 * gestures and the change log when a window closes. Live holds an Editor fixture and an optional
 * LiveEditor built on its state, so a test can destroy the editor to simulate a closing window
 * while the state lives on. ProbeWidget records everything it receives into a WidgetLog held by
 * shared_ptr, so the test can still read the log after the editor owns or destroys the widget.
 * FlatFaceplate and ScriptedPresetIo supply a plain background and scripted dialog outcomes.
 */
#include "frescoline/editor/live_editor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <deque>

#include "bw-test-support/temp_folder.hpp"
#include "editor_fixture.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-model/binding.hpp"
#include "frescoline/editor/preset_file.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/panel.hpp"
#include "frescoline/preset.hpp"

namespace fl {
namespace {

namespace ie = input_event;
using testing::Editor;

// The logical size is fixed at 1120 × 570. The pixmap for a scale is filled with one flat colour
// and kept in image_ until a different scaled size is asked for.
class FlatFaceplate final : public Faceplate {
public:
    LogicalSize size() const override { return {1120, 570}; }
    const OwnedPixmap& image_at(float scale) override {
        const uint32_t w = scaled_side(1120, scale), h = scaled_side(570, scale);
        // Rebuilds the pixmap only when there is none yet or the scaled width or height differs;
        // otherwise the same pixmap is returned again.
        if (!image_ || image_->width() != w || image_->height() != h) {
            image_ = OwnedPixmap::create(w, h);
            Pixmap view = image_->view();
            fill(view, rgba_bytes(30, 30, 34, 255));
        }
        return *image_;
    }

private:
    std::optional<OwnedPixmap> image_;
};

// Records what reaches it and answers each button down with a prepared response.
struct WidgetLog {
    std::vector<InputEvent> events;
    int ticks = 0;
    bool keys = false;  // what the widget answers to wants_keys
};

// Every event is appended to the shared log and every tick is counted. Only a ButtonDown takes the
// next queued answer, and with an empty queue the answer is an empty response. The text-beam
// cursor shows when the pointer is over the probe.
class ProbeWidget final : public Widget {
public:
    ProbeWidget(Rect rect, std::shared_ptr<WidgetLog> log) : rect_(rect), log_(std::move(log)) {}
    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& t) const override {
        fill_rect(target, rect_, Paint::solid(rgba_bytes(90, 40, 40, 255)), t);
    }
    uint8_t cursor(float, float) const override { return CURSOR_TEXT_BEAM; }
    bool wants_keys() const override { return log_->keys; }
    WidgetResponse event(const InputEvent& e, EditorState&) override {
        log_->events.push_back(e);
        if (std::holds_alternative<ie::ButtonDown>(e.payload) && !answers.empty()) {
            WidgetResponse r = std::move(answers.front());
            answers.pop_front();
            return r;
        }
        return {};
    }
    WidgetResponse tick(EditorState&) override {
        ++log_->ticks;
        return {};
    }
    // Public so a test can queue responses through the reference that Live::open returns.
    std::deque<WidgetResponse> answers;

private:
    Rect rect_;
    std::shared_ptr<WidgetLog> log_;
};

// Answers queued outcomes of dialogs.
class ScriptedPresetIo final : public PresetIo {
public:
    void export_file(std::string_view, std::string) override {}
    void import_file() override {}
    bool drop_items(std::span<const uint32_t>) override { return false; }
    bool share_offered() const override { return false; }
    std::optional<std::string> share(std::string_view) override { return std::nullopt; }
    std::optional<PresetIoOutcome> poll() override {
        if (outcomes.empty()) return std::nullopt;
        PresetIoOutcome o = std::move(outcomes.front());
        outcomes.pop_front();
        return o;
    }
    std::deque<PresetIoOutcome> outcomes;
};

// The members are declared in order: `state` binds to ed.state, and `live` is constructed in place
// from it, so `ed` must come first. Resetting `live` destroys the editor but leaves the state.
struct Live {
    Editor ed;
    EditorState& state = ed.state;
    std::optional<LiveEditor> live{std::in_place, ed.state, std::make_unique<FlatFaceplate>()};
    OwnedPixmap frame = *OwnedPixmap::create(1120, 570);

    // The default time of 0 suits tests that do not depend on timing.
    void input(InputPayload p, double t = 0) { live->handle_input(state, {std::move(p), t}); }
    void down(float x, float y, double t = 0) { input(ie::ButtonDown{{}, {x, y}, {}}, t); }
    void up(float x, float y, double t = 0) { input(ie::ButtonUp{{}, {x, y}, {}}, t); }
    void move(float x, float y, double t = 0) { input(ie::PointerMoved{{}, {x, y}}, t); }
    void key(EditorKey k, bool pressed) { input(ie::Key{k, {}, pressed}); }
    std::span<const PixelRect> render() {
        Pixmap view = frame.view();
        return live->render(state, view);
    }
    // The returned reference stays valid only while the overlay remains open, because the editor
    // owns the widget.
    ProbeWidget& open(Rect r, std::shared_ptr<WidgetLog> log) {
        auto w = std::make_unique<ProbeWidget>(r, std::move(log));
        ProbeWidget& ref = *w;
        live->open_overlay(state, std::move(w));
        return ref;
    }
};

// (120, 120) is inside the lower overlay but outside the top one. The press closes just the top
// one, reaches neither widget and sends nothing to the host.
TEST(LiveEditorOverlays, APressOutsideClosesOnlyTheTopAndReachesNothing) {
    Live l;
    auto below = std::make_shared<WidgetLog>(), top = std::make_shared<WidgetLog>();
    l.open({100, 100, 300, 200}, below);
    l.open({150, 150, 50, 50}, top);
    // Drains what was sent so far, so the later check sees only what the press sent.
    l.ed.sent();
    l.down(120, 120);
    EXPECT_EQ(l.live->overlay_count(), 1u);
    EXPECT_TRUE(below->events.empty());
    EXPECT_TRUE(top->events.empty());
    EXPECT_TRUE(l.ed.sent().empty());
    // Inside the remaining overlay the press is delivered.
    l.down(120, 120);
    EXPECT_EQ(below->events.size(), 1u);
}

// The Escape press that closes the top overlay is not delivered. Its release goes to the overlay
// now on top, and the next press closes that one too.
TEST(LiveEditorOverlays, EscapeDownClosesTheTopAndItsReleaseReachesTheNext) {
    Live l;
    auto below = std::make_shared<WidgetLog>(), top = std::make_shared<WidgetLog>();
    l.open({100, 100, 300, 200}, below);
    l.open({150, 150, 50, 50}, top);
    l.key(editor_key::ESCAPE, true);
    EXPECT_EQ(l.live->overlay_count(), 1u);
    EXPECT_TRUE(top->events.empty());
    l.key(editor_key::ESCAPE, false);
    ASSERT_EQ(below->events.size(), 1u);
    EXPECT_EQ(below->events[0].payload, (InputPayload{ie::Key{editor_key::ESCAPE, {}, false}}));
    l.key(editor_key::ESCAPE, true);
    EXPECT_EQ(l.live->overlay_count(), 0u);
}

// overlay_wants_keys reports the top overlay's wants_keys, so the menu, which answers false, hides
// the field's wish below it.
TEST(LiveEditorOverlays, KeysFollowTheTopOverlaysOwnWish) {
    // A menu over a field that takes keys leaves the keys to the host until it closes.
    Live l;
    EXPECT_FALSE(l.live->overlay_wants_keys());
    auto field = std::make_shared<WidgetLog>(), menu = std::make_shared<WidgetLog>();
    field->keys = true;
    l.open({100, 100, 300, 200}, field);
    EXPECT_TRUE(l.live->overlay_wants_keys());
    l.open({150, 150, 50, 50}, menu);
    EXPECT_FALSE(l.live->overlay_wants_keys());
    l.key(editor_key::ESCAPE, true);
    EXPECT_TRUE(l.live->overlay_wants_keys());
    // The wish is asked anew each time: a field that starts prompting lets go.
    field->keys = false;
    EXPECT_FALSE(l.live->overlay_wants_keys());
}

// Run once with open and once with replace. Open stacks the new widget (2 overlays); replace swaps
// out the widget that answered (1 overlay). In both cases only the new top widget is ticked.
TEST(LiveEditorOverlays, OpenKeepsTheOverlayBelowAndReplaceRemovesIt) {
    for (const bool replace : {false, true}) {
        Live l;
        auto first = std::make_shared<WidgetLog>(), second = std::make_shared<WidgetLog>();
        ProbeWidget& w = l.open({100, 100, 300, 200}, first);
        auto next = std::make_unique<ProbeWidget>(Rect{500, 100, 100, 100}, second);
        // Queued for the next button down, which the press at (120, 120) delivers.
        w.answers.push_back(replace ? WidgetResponse::replace(std::move(next))
                                    : WidgetResponse::open(std::move(next)));
        l.down(120, 120);
        EXPECT_EQ(l.live->overlay_count(), replace ? 1u : 2u);
        l.live->tick(l.state, 16);
        EXPECT_EQ(second->ticks, 1) << "only the top overlay ticks";
        EXPECT_EQ(first->ticks, 0);
    }
}

// The press and move at (20, 20) start a drag on the faceplate. Opening an overlay ends it, which
// sends just "e0", and clears the hover. The cursor stays an arrow until the pointer moves over
// the overlay.
TEST(LiveEditorOverlays, TheFirstOverlayEndsADragAndHidesHover) {
    Live l;
    l.move(20, 20);
    l.down(20, 20);
    l.move(20, 40);
    l.ed.sent();
    l.open({600, 300, 100, 100}, std::make_shared<WidgetLog>());
    EXPECT_EQ(l.ed.sent(), (std::vector<std::string>{"e0"}));
    EXPECT_EQ(l.live->tracker().hover(), std::nullopt);
    EXPECT_EQ(l.live->cursor(l.state), CURSOR_ARROW);
    l.move(650, 350);
    EXPECT_EQ(l.live->cursor(l.state), CURSOR_TEXT_BEAM);
}

// A panel reports an opaque rect only when it is marked opaque and its boxed child has one. A 100
// × 50 box gives a rect 3 inside each side; a 6-wide box gives none.
TEST(LiveEditorOverlays, APanelIsOpaqueOnlyOverAnOpaqueBackground) {
    class Boxed final : public Widget {
    public:
        explicit Boxed(Rect r) : r_(r) {}
        Rect rect() const override { return r_; }
        void paint(Pixmap&, const Transform&) const override {}
        uint8_t cursor(float, float) const override { return 0; }
        WidgetResponse event(const InputEvent&, EditorState&) override { return {}; }
        std::optional<Rect> opaque_rect() const override { return boxed_opaque_rect(r_); }

    private:
        Rect r_;
    };
    const auto panel = [](Rect r, bool opaque) {
        return Panel(WidgetCell::make(std::make_unique<Boxed>(r)), opaque).opaque_rect();
    };
    EXPECT_EQ(panel({10, 10, 100, 50}, true), (Rect{13, 13, 94, 44}));
    EXPECT_EQ(panel({10, 10, 100, 50}, false), std::nullopt);
    EXPECT_EQ(panel({10, 10, 6, 20}, true), std::nullopt);
}

// The 1500 ms run from the first tick that sees the notice or its change: seen at 100 it would
// expire at 1600, changed at 1000 it expires at 2500, and at 2499 it still shows.
TEST(LiveEditorNotices, ANoticeShowsFor1500MsFromItsLastChange) {
    Live l;
    l.live->tick(l.state, 0);
    l.state.set_notice("first");
    l.live->tick(l.state, 100);  // seen: expires at 1600
    l.state.set_notice("second");
    l.live->tick(l.state, 1000);  // changed: expires at 2500
    l.live->tick(l.state, 2499);
    EXPECT_EQ(l.state.notice, "second");
    l.live->tick(l.state, 2500);
    EXPECT_EQ(l.state.notice, std::nullopt);
}

// At tick 1500 the first notice expires, and the poll in the same tick sets an export notice. That
// notice is timed from 1500, so it lasts until 3000 instead of being cleared with the old one.
TEST(LiveEditorNotices, ANoticeSetInTheExpiringTickGetsItsOwnTime) {
    Live l;
    auto io = std::make_shared<ScriptedPresetIo>();
    l.state.set_preset_io(io);
    l.state.set_notice("Saved \u201cPad\u201d");
    l.live->tick(l.state, 0);
    io->outcomes.push_back(PresetFileWritten{"pad.preset"});
    l.live->tick(l.state, 1500);
    EXPECT_EQ(l.state.notice, "Exported \u201cpad.preset\u201d");
    l.live->tick(l.state, 2999);
    EXPECT_EQ(l.state.notice, "Exported \u201cpad.preset\u201d");
    l.live->tick(l.state, 3000);
    EXPECT_EQ(l.state.notice, std::nullopt);
}

struct DropFolder {
    testing::TempFolder folder;
    std::string path(std::string_view name) const { return folder.path() / std::string(name); }
    // Returns the full path, so a drop can name the file directly.
    std::string write(std::string_view name, const std::string& text) const {
        testing::write_file(path(name), text);
        return path(name);
    }
};

// Serialises the state's current parameters as a preset named `name`.
std::string preset_text(const EditorState& state, std::string_view name) {
    return write_preset(state.current_preset(name), state.params());
}

// Three files are dropped: a.PRESET with an upper-case extension, b.txt (not a preset) and
// c.presetbank, a library holding Beta. Alpha is loaded as the current preset, and the single
// notice counts 2 imports: Alpha and Beta from the bank. b.txt is left for the control under the
// pointer.
TEST(LiveEditorDrops, PresetFilesAreImportedWithOneNoticeAndOthersPassOn) {
    Live l;
    l.state.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    DropFolder d;
    const std::string a = d.write("a.PRESET", preset_text(l.state, "Alpha"));
    const std::string b = d.write("b.txt", "not a preset");
    const std::string bad = d.write("bad.preset", "# frescoline preset\nnonsense\n");
    {
        auto store = l.state.store->borrow_mut();
        ASSERT_TRUE((*store)->save(PresetRef{"Beta", std::nullopt}, preset_text(l.state, "Beta")));
    }
    const std::string c =
        d.write("c.presetbank", write_library(**l.state.store->borrow(), {}).text);
    const auto drop = [&](std::vector<std::string> paths) {
        l.input(ie::FilesDropped{std::move(paths), {20, 20}});
    };

    drop({a, b, c});
    EXPECT_EQ(l.state.preset_name, "Alpha");
    EXPECT_EQ(l.state.notice, "Imported 2 presets");

    // A failure is not hidden by a later success.
    drop({bad, a});
    ASSERT_TRUE(l.state.notice);
    EXPECT_EQ(l.state.notice->rfind("Couldn't import: ", 0), 0u) << *l.state.notice;
    EXPECT_NE(l.state.notice->find("(1 imported)"), std::string::npos) << *l.state.notice;

    // Not taken: it goes on to the control under the pointer.
    l.state.notice.reset();
    EXPECT_FALSE(l.state.accept_drop({ie::FilesDropped{{b}, {20, 20}}}));
    drop({b});
    EXPECT_EQ(l.state.notice, std::nullopt);
}

// The fifo is refused as not a regular file, so the test does not block reading a pipe with no
// writer. The header plus PRESET_IMPORT_LIMIT more bytes exceeds the limit. A missing file reports
// the system's error text.
TEST(LiveEditorDrops, AFifoAndAnOversizedFileAreRefusedWithoutBlocking) {
    Live l;
    DropFolder d;
    const std::string fifo = d.path("pipe.preset");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = d.path("big.presetbank");
    {
        std::ofstream out(big, std::ios::binary);
        out << "# frescoline preset library\n" << std::string(PRESET_IMPORT_LIMIT, 'x');
    }
    struct Case {
        std::string path;
        std::string notice;
    } cases[] = {
        {fifo, "Couldn't import: " + fifo + ": not a regular file"},
        {big, "Couldn't import: " + big + ": the file is larger than 16 MiB"},
        {d.path("gone.preset"),
         "Couldn't import: " + d.path("gone.preset") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        l.input(ie::FilesDropped{{c.path}, {20, 20}});
        EXPECT_EQ(l.state.notice, c.notice);
    }
}

// Only the first tick mixes its time into the generator, by XOR with the bit pattern of 1234.5;
// the tick at 1300 leaves it unchanged. A save with no preset name sets no notice and takes the
// action off the queue.
TEST(LiveEditorActions, TheFirstTickSeedsTheGeneratorAndSavingWithoutANameAsksForOne) {
    Live l;
    const uint64_t rng = l.state.rng;
    l.live->tick(l.state, 1234.5);
    EXPECT_EQ(l.state.rng, rng ^ std::bit_cast<uint64_t>(1234.5));
    l.live->tick(l.state, 1300);
    EXPECT_EQ(l.state.rng, rng ^ std::bit_cast<uint64_t>(1234.5));

    l.state.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    l.state.model.actions().push_back({.kind = EditorActionKind::save_preset});
    l.live->tick(l.state, 1400);
    EXPECT_EQ(l.state.notice, std::nullopt);
    EXPECT_TRUE(l.state.model.actions().empty());
}

// Without a preset store, save_preset_as opens no dialog.
TEST(LiveEditorActions, SaveAsAndTheParameterMenuOpenTheirWidgets) {
    Live l;
    l.state.model.actions().push_back({.kind = EditorActionKind::save_preset_as});
    l.live->tick(l.state, 1000);
    EXPECT_EQ(l.live->overlay_count(), 0u);  // no preset store, no dialog

    // Saving without a name asks for one in the dialog at (420, 220); its
    // Cancel button closes it.
    l.state.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    l.state.model.actions().push_back({.kind = EditorActionKind::save_preset});
    l.live->tick(l.state, 1100);
    ASSERT_EQ(l.live->overlay_count(), 1u);
    EXPECT_TRUE(l.live->overlay_wants_keys());
    // Clicks at (541, 339): 159 in from the dialog's right edge at 700 and 11 above its bottom at
    // 350.
    l.down(420 + 280 - 10 - 150 + 1, 220 + 130 - 11);
    EXPECT_EQ(l.live->overlay_count(), 0u);
    EXPECT_EQ(l.state.notice, std::nullopt);

    // The shape knob's menu opens below it; choosing "Square" sets the value.
    l.state.model.actions().push_back({.kind = EditorActionKind::open_param_menu,
                                       .control = testing::K_SHAPE,
                                       .param = testing::SHAPE});
    l.live->tick(l.state, 1200);
    ASSERT_EQ(l.live->overlay_count(), 1u);
    // Works out to 90: the centre of the third menu row, with rows 18 high and the first starting
    // 3 below the menu's top at 42.
    const float square_y = 40 + 2 + 3 + 18 * 2 + 9;
    l.down(90, square_y);
    l.up(90, square_y);
    EXPECT_EQ(l.live->overlay_count(), 0u);
    EXPECT_EQ(l.state.model.value(testing::SHAPE), 2);
}

// The factory lambda records rect.x, so `asked` shows which factory ran. Only the first factory
// registered for K_SHAPE is called. K_PAN has no factory, and K_RATE's factory returns null, so
// neither opens anything.
TEST(LiveEditorActions, AnOpenPopupActionOpensTheFirstPopupRegisteredForItsControl) {
    Live l;
    auto log = std::make_shared<WidgetLog>();
    std::vector<ControlId> asked;
    auto probe = [&](Rect rect) {
        return [&asked, log, rect](EditorState&) -> std::unique_ptr<Widget> {
            asked.push_back(static_cast<ControlId>(rect.x));
            return std::make_unique<ProbeWidget>(rect, log);
        };
    };
    l.state.popup_factories.emplace_back(testing::K_SHAPE, probe({10, 10, 50, 40}));
    l.state.popup_factories.emplace_back(testing::K_SHAPE, probe({20, 10, 50, 40}));
    l.state.popup_factories.emplace_back(
        testing::K_RATE, [](EditorState&) -> std::unique_ptr<Widget> { return nullptr; });

    // A control without a popup, and one whose factory makes none, open nothing.
    for (const ControlId control : {testing::K_PAN, testing::K_RATE}) {
        l.state.model.actions().push_back(
            {.kind = EditorActionKind::open_popup, .control = control});
        l.live->tick(l.state, 1000);
        EXPECT_EQ(l.live->overlay_count(), 0u) << control;
    }
    l.state.model.actions().push_back(
        {.kind = EditorActionKind::open_popup, .control = testing::K_SHAPE});
    l.live->tick(l.state, 1100);
    ASSERT_EQ(l.live->overlay_count(), 1u);
    EXPECT_EQ(asked, std::vector<ControlId>{10});
    EXPECT_EQ((*l.live->overlays()[0].borrow())->rect().x, 10);
    l.down(30, 30);  // inside: the popup gets the press
    EXPECT_EQ(log->events.size(), 1u);
}

// Control 9999 lies beyond the layout, so the tick ends the process with "index out of range".
TEST(LiveEditorActionsDeathTest, AnOpenPopupActionForAControlBeyondTheLayoutStops) {
    Live l;
    l.state.model.actions().push_back({.kind = EditorActionKind::open_popup, .control = 9999});
    EXPECT_DEATH(l.live->tick(l.state, 1000), "index out of range");
}

// Destroying the editor mid-drag leaves the gesture open. The next pull_host_changes ends it,
// sends the single "e0", and leaves the drag's change undoable.
TEST(LiveEditorClose, GesturesLeftOpenByABusyCloseEndAtTheNextBorrow) {
    Live l;
    l.down(20, 20);
    l.move(20, 40);
    EXPECT_TRUE(l.state.model.any_gesture_open());
    l.live.reset();  // the window closed while the state was busy: no end_interaction
    EXPECT_TRUE(l.state.model.any_gesture_open());
    l.ed.sent();
    l.state.pull_host_changes();
    EXPECT_FALSE(l.state.model.any_gesture_open());
    EXPECT_EQ(l.ed.sent(), (std::vector<std::string>{"e0"}));
    EXPECT_TRUE(l.state.undo());
}

// After end_interaction there is no open gesture, so destroying the editor records that the window
// did not close unended; the optional must hold a value for this check.
TEST(LiveEditorClose, EndInteractionEndsTheDragAndLeavesNothingPending) {
    Live l;
    l.down(20, 20);
    l.move(20, 40);
    l.live->end_interaction(l.state);
    EXPECT_FALSE(l.state.model.any_gesture_open());
    l.live.reset();
    EXPECT_FALSE(*l.state.window_closed_unended());
}

// A host's second set_parent opens the new window before it closes the old
// one; however the old one goes, the log keeps the host's changes for the new
// one until it has read them.
TEST(LiveEditorClose, AReplacingWindowKeepsReadingWhenTheOldOneCloses) {
    // The replacement editor is built before the old one is destroyed, and the old one is closed
    // four ways: ended or busy, each with or without hide first.
    enum class Close { ended, busy, hidden_then_ended, hidden_then_busy };
    for (const Close close :
         {Close::ended, Close::busy, Close::hidden_then_ended, Close::hidden_then_busy}) {
        SCOPED_TRACE(static_cast<int>(close));
        Live l;
        LiveEditor replacement(l.state, std::make_unique<FlatFaceplate>());
        if (close == Close::hidden_then_ended || close == Close::hidden_then_busy) l.live->hide();
        if (close == Close::ended || close == Close::hidden_then_ended)
            l.live->end_interaction(l.state);
        l.live.reset();
        // Each pull adds one event; the replacement's tick reads it, which moves redraw_cursor to
        // the end and empties the log.
        for (const float v : {0.25f, 0.75f}) {
            l.ed.log->host_changes = {{testing::CUTOFF, v}};
            l.state.pull_host_changes();
            EXPECT_EQ(l.state.model.events().size(), 1u) << v;
            replacement.tick(l.state, 1000);
            EXPECT_EQ(l.state.redraw_cursor, l.state.model.events().end()) << v;
            EXPECT_EQ(l.state.model.events().size(), 0u) << v;
        }
        // Once the replacement ends its interaction, no redraw reader stays open.
        replacement.end_interaction(l.state);
        EXPECT_FALSE(l.state.redraw_reader_open());
    }
}

}  // namespace
}  // namespace fl
