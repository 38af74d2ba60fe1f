#pragma once
// What opens over the faceplate: lists, menus, text fields, dialogs and the
// preset browser. While one is open, input reaches only the top one; a press
// outside it or Escape closes it. [main-thread]
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline/editor/input_event.hpp"

namespace fl {

class EditorState;
class Widget;

// What a widget asks of the live editor after an event or a tick.
struct WidgetResponse {
    enum class Kind : uint8_t {
        nothing = 0,
        redraw = 1,
        damage = 2,
        close = 3,
        open = 4,
        replace = 5
    };

    Kind kind = Kind::nothing;
    std::vector<Rect> rects;         // damage
    std::unique_ptr<Widget> widget;  // open, replace

    static WidgetResponse nothing() { return {}; }
    static WidgetResponse redraw() { return {Kind::redraw, {}, nullptr}; }
    static WidgetResponse damage(std::vector<Rect> rects) {
        return {Kind::damage, std::move(rects), nullptr};
    }
    static WidgetResponse close() { return {Kind::close, {}, nullptr}; }
    static WidgetResponse open(std::unique_ptr<Widget> w) { return {Kind::open, {}, std::move(w)}; }
    static WidgetResponse replace(std::unique_ptr<Widget> w) {
        return {Kind::replace, {}, std::move(w)};
    }

    // Close, open or replace: the answer changes the overlay stack.
    bool changes_stack() const {
        return kind == Kind::close || kind == Kind::open || kind == Kind::replace;
    }

    // One answer for two parts of one widget: a stack change wins over
    // drawing, the first stack change over the second.
    static WidgetResponse merge(WidgetResponse first, WidgetResponse second);
};

// What a widget asks for on a refresh.
struct WidgetUpdate {
    enum class Kind : uint8_t { nothing = 0, damage = 1, redraw = 2 };

    Kind kind = Kind::nothing;
    std::vector<Rect> rects;  // damage

    static WidgetUpdate nothing() { return {}; }
    static WidgetUpdate damage(std::vector<Rect> rects) { return {Kind::damage, std::move(rects)}; }
    static WidgetUpdate redraw() { return {Kind::redraw, {}}; }
};

class Widget {
public:
    virtual ~Widget() = default;
    // The area the widget occupies, in logical pixels.
    virtual Rect rect() const = 0;
    // `transform` maps logical pixels to the target's; its first coefficient
    // is the device scale.
    virtual void paint(Pixmap& target, const Transform& transform) const = 0;
    // The cursor code for a pointer inside rect().
    virtual uint8_t cursor(float x, float y) const = 0;
    virtual WidgetResponse event(const InputEvent& event, EditorState& editor) = 0;
    // The part painted fully opaque, so the compositor can skip what is below.
    virtual std::optional<Rect> opaque_rect() const { return std::nullopt; }
    // True while the widget takes keyboard input.
    virtual bool wants_keys() const { return false; }
    // Once per live-editor tick, top overlay only.
    virtual WidgetResponse tick(EditorState&) { return {}; }
    // On every overlay, bottom first, during each refresh.
    virtual WidgetUpdate update(const EditorState&) { return {}; }
};

// The overlay stack holds one reference, the widget's compositor panel the other.
using WidgetCell = SharedCell<std::unique_ptr<Widget>>;

// The opaque part of the framework's boxed widgets: the rectangle inset by 3
// on every side when both sides exceed 6, else none.
std::optional<Rect> boxed_opaque_rect(const Rect& rect);

}  // namespace fl
