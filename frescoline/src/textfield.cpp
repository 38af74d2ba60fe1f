/*
 * Single-line text input: text_ holds UTF-8 bytes while caret_, anchor_ and the selection count
 * code points, turned into byte offsets by byte_at. Typing and pasting go through insert_char and
 * delete_selection, which drop control characters and stop adding at LIMIT code points, and
 * scroll_to_caret then keeps the caret inside the visible width. Clicks and drags place the caret
 * through index_at, keys edit or move it, and Enter hands the text to on_commit_. If the editor
 * offers an external prompt, open_prompt starts one and poll_prompt collects the answer, which
 * tick or the owning dialog turns into a commit.
 */
#include "frescoline/textfield.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"
#include "frescoline-base/unicode.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

namespace {

bool is_control(char32_t ch) {
    // C0 controls below 0x20, DEL, and the C1 range 0x80–0x9F.
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
}

}  // namespace

TextField::TextField(Rect rect, std::string text, OnCommit on_commit)
    : text_(std::move(text)),
      engine_(ui_text_engine(TextUser::Widgets)),
      on_commit_(std::move(on_commit)),
      rect_(rect) {
    // The caret starts after the last character.
    caret_ = char_count();
}

// Counts code points, not bytes.
uint64_t TextField::char_count() const {
    return utf8::count_code_points(text_);
}

size_t TextField::byte_at(uint64_t index) const {
    size_t pos = 0;
    // Steps one decoded character at a time; an index past the end stops at text_.size(). For
    // "é1", index 1 gives byte 2.
    for (uint64_t i = 0; i < index && pos < text_.size(); ++i)
        pos += utf8::decode_at(text_, pos).length;
    return pos;
}

float TextField::text_width(uint64_t n) const {
    // Width of the first n characters at the current scale_.
    const std::string_view head = std::string_view(text_).substr(0, byte_at(n));
    return TextEngine::measure(engine_.cache(), *engine_.face(), head, wp::TEXT_SIZE, scale_);
}

void TextField::set_text(std::string_view text) {
    // Keeps at most LIMIT code points, then puts the caret at the end, collapses the selection and
    // resets scrolling.
    text_ = std::string(text.substr(0, [&] {
        size_t pos = 0;
        for (uint64_t i = 0; i < LIMIT && pos < text.size(); ++i)
            pos += utf8::decode_at(text, pos).length;
        return pos;
    }()));
    caret_ = char_count();
    anchor_ = 0;
    scroll_ = 0;
}

bool TextField::delete_selection() {
    // The selection is empty when caret and anchor meet; start and end are used, so either may lie
    // left of the other.
    if (caret_ == anchor_) return false;
    const uint64_t start = selection_start();
    const size_t from = byte_at(start);
    text_.erase(from, byte_at(selection_end()) - from);
    caret_ = anchor_ = start;
    return true;
}

void TextField::insert_char(char32_t ch) {
    if (is_control(ch)) return;
    // With no selection a full field refuses the character; with one, the deletion below makes
    // room first.
    if (caret_ == anchor_ && char_count() >= LIMIT) return;
    delete_selection();
    std::string encoded;
    utf8::append(encoded, ch);
    text_.insert(byte_at(caret_), encoded);
    // The caret moves past the new character and the selection collapses there.
    caret_ = anchor_ = caret_ + 1;
}

void TextField::insert_str(std::string_view text) {
    delete_selection();
    // Pasted text is trimmed and controls such as newlines or tabs become spaces, so a multi-line
    // paste lands as one line; insertion stops once LIMIT is reached.
    const std::string_view trimmed = unicode::trim(text);
    size_t pos = 0;
    while (pos < trimmed.size() && char_count() < LIMIT) {
        const utf8::Decoded d = utf8::decode_at(trimmed, pos);
        pos += d.length;
        insert_char(is_control(d.code_point) ? U' ' : d.code_point);
    }
    scroll_to_caret();
}

void TextField::scroll_to_caret() const {
    // Visible width is the box less 6 of padding on each side.
    const float visible = rect_.width - 12;
    const float c = text_width(caret_);
    // A caret left of the view scrolls to it; one past the right edge scrolls until it sits there.
    // The clamp keeps scroll between 0 and whole − visible, so with whole 100, visible 80 and the
    // caret at the end, scroll is 20, and short text never scrolls.
    if (scroll_ > c)
        scroll_ = c;
    else if (c > scroll_ + visible)
        scroll_ = c - visible;
    const float whole = text_width(char_count());
    scroll_ = fl::fmax(0.0f, fl::fmin(scroll_, fl::fmax(0.0f, whole - visible)));
}

uint64_t TextField::index_at(float px) const {
    // Pointer x in text coordinates; the nearest character boundary wins and ties keep the earlier
    // one.
    const float r = px - (rect_.x + 6) + scroll_;
    const uint64_t n = char_count();
    uint64_t best = 0;
    float best_distance = std::fabs(text_width(0) - r);
    for (uint64_t i = 1; i <= n; ++i) {
        const float distance = std::fabs(text_width(i) - r);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

bool TextField::open_prompt(EditorState& editor) {
    // False when the editor has no prompt facility; otherwise prompt mode turns on and a prompt is
    // started only if none is running.
    if (!editor.prompt) return false;
    prompt_mode_ = true;
    if (!prompt_) prompt_ = editor.prompt->open_prompt(label_, text_);
    return true;
}

WidgetResponse TextField::key(EditorKey key, Modifiers m, EditorState& editor) {
    namespace k = editor_key;
    const bool shift = m.shift != 0, ctrl = m.ctrl != 0, command = m.command != 0;
    const uint64_t n = char_count();
    const bool empty = caret_ == anchor_;
    // Keys below ENTER are characters. Command-A selects all, Ctrl or Command with V pastes, other
    // Ctrl or Command combinations are ignored, and anything else is typed.
    if (key < k::ENTER) {
        if ((key == 'A' || key == 'a') && command) {
            anchor_ = 0;
            caret_ = n;
        } else if ((key == 'V' || key == 'v') && (ctrl || command)) {
            std::optional<std::string> pasted;
            if (editor.clipboard) pasted = editor.clipboard->read_clipboard_text();
            if (!pasted) return WidgetResponse::nothing();
            insert_str(*pasted);
        } else if (ctrl || command) {
            return WidgetResponse::nothing();
        } else {
            insert_char(static_cast<char32_t>(key));
        }
        scroll_to_caret();
        return WidgetResponse::redraw();
    }
    switch (key) {
        case k::ENTER:
            return on_commit_(text_, editor);
        case k::BACKSPACE:
            // With no selection, Backspace selects the one character before the caret and deletes
            // it.
            if (!delete_selection() && caret_ > 0) {
                anchor_ = caret_ - 1;
                delete_selection();
            }
            break;
        case k::DELETE:
            // With no selection, Delete removes the one character after the caret.
            if (!delete_selection() && caret_ < n) {
                anchor_ = caret_ + 1;
                delete_selection();
            }
            break;
        case k::ARROW_LEFT:
            // Without Shift, a selection collapses to its start instead of moving.
            if (shift || empty) {
                caret_ = std::min(caret_ > 0 ? caret_ - 1 : 0, n);
                if (!shift) anchor_ = caret_;
            } else {
                caret_ = anchor_ = std::min(selection_start(), n);
            }
            break;
        case k::ARROW_RIGHT:
            if (shift || empty) {
                caret_ = std::min(caret_ + 1, n);
                if (!shift) anchor_ = caret_;
            } else {
                // Without Shift, a selection collapses to its end instead of moving.
                caret_ = anchor_ = std::min(selection_end(), n);
            }
            break;
        case k::HOME:
        // Up behaves like Home, since there is only one line.
        case k::ARROW_UP:
            caret_ = 0;
            if (!shift) anchor_ = 0;
            break;
        case k::END:
        case k::ARROW_DOWN:
            caret_ = n;
            if (!shift) anchor_ = n;
            break;
        default:
            return WidgetResponse::nothing();
    }
    scroll_to_caret();
    return WidgetResponse::redraw();
}

WidgetResponse TextField::event(const InputEvent& event, EditorState& editor) {
    namespace ie = input_event;
    if (const auto* e = std::get_if<ie::ButtonDown>(&event.payload)) {
        // A Shift-click keeps the old anchor and extends the selection.
        caret_ = index_at(e->position.x);
        if (!e->modifiers.shift) anchor_ = caret_;
        selecting_ = true;
        return WidgetResponse::redraw();
    }
    if (std::holds_alternative<ie::ButtonUp>(event.payload)) {
        selecting_ = false;
        return WidgetResponse::nothing();
    }
    if (const auto* e = std::get_if<ie::PointerMoved>(&event.payload)) {
        if (!selecting_) return WidgetResponse::nothing();
        // Dragging moves only the caret; the anchor stays where the press put it.
        caret_ = index_at(e->position.x);
        scroll_to_caret();
        return WidgetResponse::damage({rect_});
    }
    if (const auto* e = std::get_if<ie::Key>(&event.payload)) {
        // Keys typed while the prompt is starting were meant for it, not for this field.
        if (prompt_) return WidgetResponse::nothing();
        return e->pressed ? key(e->key, e->modifiers, editor) : WidgetResponse::nothing();
    }
    return WidgetResponse::nothing();
}

PromptAnswer TextField::poll_prompt() {
    if (!prompt_) return {};
    PromptAnswer answer = prompt_->poll();
    // An answered prompt is dropped, so a later open_prompt starts a new one.
    if (!answer.pending) prompt_.reset();
    return answer;
}

WidgetResponse TextField::tick(EditorState& editor) {
    // Cancelling closes the field; an answer replaces the text and commits it, and a commit that
    // leaves the widget stack unchanged becomes a redraw to show the new text.
    if (!open_prompt(editor)) return WidgetResponse::nothing();
    const PromptAnswer answer = poll_prompt();
    if (answer.pending) return WidgetResponse::nothing();
    if (!answer.text) return WidgetResponse::close();
    set_text(*answer.text);
    WidgetResponse r = on_commit_(text_, editor);
    return r.changes_stack() ? std::move(r) : WidgetResponse::redraw();
}

void TextField::paint(Pixmap& target, const Transform& t) const {
    const float s = wp::device_scale(t);
    // Widths depend on scale, so a change beyond float epsilon re-runs the scroll clamp.
    if (std::fabs(s - scale_) > 1.1920929e-7f) {
        scale_ = s;
        scroll_to_caret();
    }
    const Palette& pal = current_palette();
    const Rect& r = rect_;
    const auto box = wp::inset_box_path(r, s);
    wp::fill_shape(target, box, pal.background, t);

    const LineMetrics m = wp::line_metrics(engine_);
    const float line = m.ascent - m.descent;
    const float top = r.y + r.height / 2 - line / 2;
    // Text origin shifted left by the scroll.
    const float origin = r.x + 6 - scroll_;
    const float clip_left = r.x + 5, clip_right = r.x + r.width - 5;
    if (caret_ != anchor_) {
        // The selection highlight is clipped to the inner area, 5 in from each side.
        const float left = fl::fmax(clip_left, origin + text_width(selection_start()));
        const float right = fl::fmin(clip_right, origin + text_width(selection_end()));
        wp::fill_plain_rect(target, {left, top, right - left, line}, pal.selection, t);
    }
    TextEngine::draw_text(engine_.cache(), target, text_, origin, top + m.ascent,
                          wp::text_style(engine_, pal.text), t,
                          Rect{clip_left, r.y, r.width - 10, r.height});
    // The caret is snapped to a device pixel, one device pixel wide, and drawn only inside the
    // clip.
    const float caret_x = std::round((origin + text_width(caret_)) * s) / s;
    if (clip_left <= caret_x && caret_x <= clip_right)
        wp::fill_plain_rect(target, {caret_x, top, 1 / s, line}, pal.text, t);
    wp::stroke_shape(target, box, pal.outline, 1 / s, t);
}

}  // namespace fl
