/*
 * Exercises TextField through a fixture whose commit callback records each committed text. Caret
 * and anchor count code points, the whole starting text is selected, and typed or pasted text
 * stops at 64 code points. Enter commits through the callback and passes on its answer. With a
 * prompt service, ticks hand editing to a platform prompt, and keys reaching the field while that
 * prompt is pending are dropped.
 */
#include "frescoline/textfield.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "frescoline-base/utf8.hpp"
#include "widget_events.hpp"
#include "widget_services.hpp"

namespace fl {
namespace {

using testing::CTRL;
using testing::CTRL_COMMAND;
using testing::key;
using testing::SHIFT;
using K = WidgetResponse::Kind;
namespace k = editor_key;

// The callback captures this, so the fixture must stay where it was built. It records the text and
// answers close when commit_answer is close, otherwise nothing.
struct FieldFixture {
    testing::Editor editor;
    std::vector<std::string> commits;
    WidgetResponse::Kind commit_answer = K::nothing;
    TextField field;

    explicit FieldFixture(std::string text, Rect rect = {10, 10, 200, 20})
        : field(rect, std::move(text), [this](const std::string& t, EditorState&) {
              commits.push_back(t);
              return commit_answer == K::close ? WidgetResponse::close()
                                               : WidgetResponse::nothing();
          }) {}

    K send(const InputEvent& e) { return field.event(e, editor.state).kind; }
    K press(EditorKey code, Modifiers m = {}) { return send(key(code, m)); }
};

// Backspace and Delete remove one code point, so "Grün" loses its ü in one step and the caret goes
// to 3. Left and Right collapse a selection to its start or end, Up and Down act as Home and End,
// and Shift keeps the anchor. Select-all needs the command flag, not ctrl alone. Refused control
// characters still redraw, while Escape, Tab and Page Up return nothing.
TEST(TextField, KeysEditTheTextByCharacters) {
    struct Case {
        const char* text;
        std::vector<EditorKey> before;  // pressed first, without modifiers
        EditorKey key;
        Modifiers mods;
        const char* want;
        uint64_t caret, anchor;
        K answer;
    };
    const Case cases[] = {
        // The whole initial text is selected, so typing replaces it.
        {"Preset", {}, 'x', {}, "x", 1, 1, K::redraw},
        {"Preset", {k::END}, k::BACKSPACE, {}, "Prese", 5, 5, K::redraw},
        {"Preset", {k::HOME}, k::BACKSPACE, {}, "Preset", 0, 0, K::redraw},
        {"Preset", {k::END}, k::DELETE, {}, "Preset", 6, 6, K::redraw},
        {"Preset", {k::HOME}, k::DELETE, {}, "reset", 0, 0, K::redraw},
        {"Preset", {}, k::BACKSPACE, {}, "", 0, 0, K::redraw},
        {"Grün", {k::END}, k::BACKSPACE, {}, "Grü", 3, 3, K::redraw},
        {"Grün", {k::END, k::ARROW_LEFT}, 'e', {}, "Grüen", 4, 4, K::redraw},
        {"Preset", {}, k::ARROW_LEFT, {}, "Preset", 0, 0, K::redraw},
        {"Preset", {}, k::ARROW_RIGHT, {}, "Preset", 6, 6, K::redraw},
        {"Preset", {k::HOME}, k::END, SHIFT, "Preset", 6, 0, K::redraw},
        {"Preset", {k::END, k::ARROW_LEFT}, k::ARROW_LEFT, SHIFT, "Preset", 4, 5, K::redraw},
        {"Preset", {k::END}, k::ARROW_UP, SHIFT, "Preset", 0, 6, K::redraw},
        {"Preset", {k::HOME}, k::ARROW_DOWN, {}, "Preset", 6, 6, K::redraw},
        {"Preset", {k::END}, k::ARROW_RIGHT, {}, "Preset", 6, 6, K::redraw},
        // Shortcuts: this host sets command with ctrl.
        {"Preset", {k::END}, 'a', CTRL_COMMAND, "Preset", 6, 0, K::redraw},
        {"Preset", {k::END}, 'A', CTRL_COMMAND, "Preset", 6, 0, K::redraw},
        {"Preset", {k::END}, 'a', CTRL, "Preset", 6, 6, K::nothing},
        {"Preset", {k::END}, 'b', CTRL_COMMAND, "Preset", 6, 6, K::nothing},
        // Refused characters still redraw.
        {"Preset", {k::END}, 0x07, {}, "Preset", 6, 6, K::redraw},
        {"Preset", {k::END}, 0x85, {}, "Preset", 6, 6, K::redraw},
        {"Preset", {k::END}, k::ESCAPE, {}, "Preset", 6, 6, K::nothing},
        {"Preset", {k::END}, k::TAB, {}, "Preset", 6, 6, K::nothing},
        {"Preset", {k::END}, k::PAGE_UP, {}, "Preset", 6, 6, K::nothing},
    };
    for (const Case& c : cases) {
        FieldFixture f(c.text);
        for (EditorKey b : c.before) f.press(b);
        EXPECT_EQ(f.press(c.key, c.mods), c.answer) << c.text << " key " << c.key;
        EXPECT_EQ(f.field.text(), c.want) << c.text << " key " << c.key;
        EXPECT_EQ(f.field.caret(), c.caret) << c.text << " key " << c.key;
        EXPECT_EQ(f.field.anchor(), c.anchor) << c.text << " key " << c.key;
    }
    FieldFixture f("Preset");
    // A key event built with false as its third argument leaves the text alone and returns
    // nothing.
    EXPECT_EQ(f.send(key('x', {}, false)), K::nothing);
    EXPECT_EQ(f.field.text(), "Preset");
}

// At 64 code points another character is refused but still redraws, yet a selection there can be
// replaced. The constructor keeps a longer text whole, while set_text cuts it to 64 and selects
// all of it, with the caret at the end in code points (3 for "ééé").
TEST(TextField, TheLimitHoldsForTypingButNotForTheInitialText) {
    FieldFixture full(std::string(64, 'a'));
    full.press(k::END);
    EXPECT_EQ(full.press('b'), K::redraw);
    EXPECT_EQ(full.field.text(), std::string(64, 'a'));
    // A selection at the limit is replaced.
    full.press(k::ARROW_LEFT, SHIFT);
    EXPECT_EQ(full.press('b'), K::redraw);
    EXPECT_EQ(full.field.text(), std::string(63, 'a') + "b");

    FieldFixture long_one(std::string(70, 'x'));
    EXPECT_EQ(long_one.field.text().size(), 70u);
    long_one.field.set_text(std::string(70, 'y') + "é");
    EXPECT_EQ(long_one.field.text(), std::string(64, 'y'));
    EXPECT_EQ(long_one.field.caret(), 64u);
    EXPECT_EQ(long_one.field.anchor(), 0u);
    long_one.field.set_text("ééé");
    EXPECT_EQ(long_one.field.caret(), 3u);
}

// Paste trims the clipboard text first, then turns each control character into a space. So "\x01z"
// becomes " z", while the outer spaces of "  a\tb\nc  " vanish. It replaces the selection and
// inserts only what fits: after "Preset", 64 - 6 = 58 of the 70 characters.
TEST(TextField, PasteTrimsTurnsControlsIntoSpacesAndStopsAtTheLimit) {
    struct Case {
        const char* start;
        std::vector<EditorKey> before;
        std::optional<std::string> clipboard;
        std::string want;
        K answer;
    };
    const Case cases[] = {
        {"Preset", {}, "  a\tb\nc  ", "a b c", K::redraw},
        {"Preset", {k::END}, " more", "Presetmore", K::redraw},
        {"Preset", {k::END}, std::string(70, 'z'), "Preset" + std::string(58, 'z'), K::redraw},
        {"Preset", {}, "\x01z", " z", K::redraw},
        {"Preset", {}, std::nullopt, "Preset", K::nothing},
    };
    for (const Case& c : cases) {
        FieldFixture f(c.start);
        f.editor.state.set_clipboard(std::make_shared<testing::FakeClipboard>(c.clipboard));
        for (EditorKey b : c.before) f.press(b);
        EXPECT_EQ(f.press('v', CTRL_COMMAND), c.answer) << c.want;
        EXPECT_EQ(f.field.text(), c.want);
        // The caret ends after the pasted text; a failed paste keeps the selection.
        const uint64_t end = utf8::count_code_points(c.want);
        EXPECT_EQ(f.field.caret(), end);
        // After a paste the caret and anchor meet at the end. A failed paste keeps anchor 0 from
        // the starting selection.
        EXPECT_EQ(f.field.anchor(), c.clipboard ? end : 0);
    }
    // Without a clipboard service nothing happens; ctrl alone pastes too.
    FieldFixture none("Preset");
    // Unlike select-all, paste also answers to ctrl without the command flag, but only once a
    // clipboard service is set.
    EXPECT_EQ(none.press('V', CTRL), K::nothing);
    EXPECT_EQ(none.field.text(), "Preset");
    none.editor.state.set_clipboard(std::make_shared<testing::FakeClipboard>("x"));
    EXPECT_EQ(none.press('V', CTRL), K::redraw);
    EXPECT_EQ(none.field.text(), "x");
}

TEST(TextField, EnterCommitsAndAnswersTheCallback) {
    FieldFixture f("Lead");
    f.commit_answer = K::close;
    EXPECT_EQ(f.press(k::ENTER), K::close);
    EXPECT_EQ(f.commits, std::vector<std::string>{"Lead"});
}

// A press left of the text puts the caret at 0, and a shift-press extends from the anchor. Text
// starts 6 px inside the rect, so 10 + 6 + the width of two characters is the boundary after "Pr",
// and 0.4 px past it still gives 2. A drag past the right end selects to 6 and damages the whole
// field; after release, moves do nothing.
TEST(TextField, PressesPlaceTheCaretAndDraggingSelects) {
    FieldFixture f("Preset");
    EXPECT_EQ(f.send(testing::down(-50, 20)), K::redraw);
    EXPECT_EQ(f.field.caret(), 0u);
    EXPECT_EQ(f.field.anchor(), 0u);
    EXPECT_EQ(f.send(testing::down(190, 20, SHIFT)), K::redraw);
    EXPECT_EQ(f.field.caret(), 6u);
    EXPECT_EQ(f.field.anchor(), 0u);

    // A press between two characters goes to the nearer boundary.
    const float after_two = 10 + 6 + f.field.text_width(2);
    f.send(testing::down(after_two + 0.4f, 20));
    EXPECT_EQ(f.field.caret(), 2u);
    const WidgetResponse r = f.field.event(testing::move_to(500, 25), f.editor.state);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{10, 10, 200, 20}}));
    EXPECT_EQ(f.field.caret(), 6u);
    EXPECT_EQ(f.field.anchor(), 2u);
    EXPECT_EQ(f.send(testing::up(500, 25)), K::nothing);
    EXPECT_EQ(f.send(testing::move_to(10, 25)), K::nothing);
    EXPECT_EQ(f.field.caret(), 6u);
    EXPECT_EQ(f.field.cursor(0, 0), CURSOR_TEXT_BEAM);
}

// The 60 px field shows 48 px of text. With the caret at the end the scroll is the text width
// minus 48, so the last character meets the right edge. Deletions shrink the scroll so no empty
// space opens on the right.
TEST(TextField, ScrollKeepsTheCaretVisibleAndLeavesNoGapAtTheRight) {
    FieldFixture f(std::string(30, 'W'), {0, 0, 60, 20});  // 48 px visible
    const float visible = 48;
    f.press(k::END);
    const float whole = f.field.text_width(30);
    ASSERT_GT(whole, 2 * visible);
    EXPECT_FLOAT_EQ(f.field.scroll(), whole - visible);
    f.press(k::HOME);
    EXPECT_EQ(f.field.scroll(), 0);
    f.press(k::END);
    for (int i = 0; i < 10; ++i) f.press(k::BACKSPACE);
    EXPECT_FLOAT_EQ(f.field.scroll(), f.field.text_width(20) - visible);
    // Deleting from the middle pulls the scroll back to the text's end.
    for (int i = 0; i < 5; ++i) f.press(k::ARROW_LEFT);
    for (int i = 0; i < 5; ++i) f.press(k::DELETE);
    EXPECT_FLOAT_EQ(f.field.scroll(), f.field.text_width(15) - visible);

    // A paint at another zoom measures again and clamps the scroll.
    auto frame = *OwnedPixmap::create(130, 50);
    Pixmap view = frame.view();
    // Painting at scale 2 measures the text again, and the scroll still matches the unscaled width
    // of 15 characters minus 48.
    f.field.paint(view, Transform::from_scale(2));
    EXPECT_FLOAT_EQ(f.field.scroll(), f.field.text_width(15) - visible);
}

// Ticks open the prompt with the field's label and text once a service exists, and the field stops
// taking keys. An answer is cut to 64 code points ("Sub " plus 60 of the 70 b's) before the
// commit. A commit answering nothing redraws, and the next tick prompts again with the cut text. A
// cancel closes, and a commit that closes passes its close on.
TEST(TextField, PromptModeCommitsAnswersAndPromptsAgain) {
    FieldFixture f("Bass");
    f.field.set_label("Preset Name");
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::nothing);  // no prompt service
    EXPECT_TRUE(f.field.wants_keys());

    auto prompt = std::make_shared<testing::FakePrompt>();
    f.editor.state.set_prompt(prompt);
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::nothing);
    ASSERT_EQ(prompt->opened.size(), 1u);
    EXPECT_EQ(prompt->opened[0].label, "Preset Name");
    EXPECT_EQ(prompt->opened[0].initial, "Bass");
    EXPECT_FALSE(f.field.wants_keys());
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::nothing);  // still pending
    EXPECT_EQ(prompt->opened.size(), 1u);

    // An answer whose commit changes nothing redraws, and the prompt comes back.
    prompt->answer_with("Sub " + std::string(70, 'b'));
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::redraw);
    EXPECT_EQ(prompt->closed, 1);
    const std::string cut = "Sub " + std::string(60, 'b');
    EXPECT_EQ(f.commits, std::vector<std::string>{cut});
    EXPECT_EQ(f.field.text(), cut);
    f.field.tick(f.editor.state);
    ASSERT_EQ(prompt->opened.size(), 2u);
    EXPECT_EQ(prompt->opened[1].initial, cut);

    // A cancel closes the overlay.
    prompt->answer_with(std::nullopt);
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::close);
    EXPECT_FALSE(f.field.prompt_pending());

    // A commit that closes is answered as it is.
    f.commit_answer = K::close;
    f.field.tick(f.editor.state);
    prompt->answer_with("Done");
    EXPECT_EQ(f.field.tick(f.editor.state).kind, K::close);
    EXPECT_EQ(f.commits.back(), "Done");
}

// Keys typed before the prompt's window shows go to no field: not a character, not Enter's
// commit. Once the prompt has ended the field takes them again.
TEST(TextField, KeysWhileThePromptIsStartingChangeNothing) {
    FieldFixture f("New Folder");
    auto prompt = std::make_shared<testing::FakePrompt>();
    f.editor.state.set_prompt(prompt);
    f.field.tick(f.editor.state);
    ASSERT_TRUE(f.field.prompt_pending());
    for (const EditorKey code : {EditorKey{'Z'}, EditorKey{'o'}, k::BACKSPACE, k::ENTER})
        EXPECT_EQ(f.press(code), K::nothing) << code;
    EXPECT_EQ(f.field.text(), "New Folder");
    EXPECT_TRUE(f.commits.empty());

    // The cancel ends the pending state, and the next typed key replaces the still-selected text.
    prompt->answer_with(std::nullopt);
    f.field.tick(f.editor.state);
    ASSERT_FALSE(f.field.prompt_pending());
    EXPECT_EQ(f.press('Z'), K::redraw);
    EXPECT_EQ(f.field.text(), "Z");
}

}  // namespace
}  // namespace fl
