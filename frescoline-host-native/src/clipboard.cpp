/*
 * Turns the X CLIPBOARD selection into capped UTF-8 text. read_clipboard_text asks the selection's
 * owner through convert_selection, first for UTF-8 and then for Latin-1, under one deadline shared
 * by both asks. clipboard_text then decodes the answer according to the type the owner reported,
 * and trims it.
 */
#include "frescoline-host-native/clipboard.hpp"

#include <X11/Xatom.h>

#include "frescoline-base/utf8.hpp"
#include "frescoline-host-native/x11_selection.hpp"
#include "frescoline-host-native/x11_window.hpp"

namespace fl {

std::optional<std::string> clipboard_text(std::string_view bytes, bool latin1) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string text;
    if (latin1) {
        // Each Latin-1 byte becomes one code point, and a byte above 0x7F takes two UTF-8 bytes,
        // so the text can grow past the cap here. For example, CLIPBOARD_MAX_BYTES bytes of 0xE9
        // give twice that many bytes.
        for (unsigned char c : bytes.substr(0, CLIPBOARD_MAX_BYTES)) utf8::append(text, c);
    } else {
        text = utf8::decode_lossy(bytes.substr(0, CLIPBOARD_MAX_BYTES));
    }
    // Trims back to the cap without splitting a character.
    text.resize(utf8::cut_at_boundary(text, CLIPBOARD_MAX_BYTES).size());
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> X11Clipboard::read_clipboard_text() {
    std::shared_ptr<X11Window> window = window_.lock();
    if (!window || window->closed()) return std::nullopt;
    X11Connection& c = window->connection();
    const Atom clipboard = c.atom("CLIPBOARD");
    // With no owner, nothing is asked and no time is spent waiting.
    if (XGetSelectionOwner(c.display(), clipboard) == None) return std::nullopt;
    const Atom property = c.atom("FRESCOLINE_CLIPBOARD");
    // One deadline for both asks: UTF-8 text first, then Latin-1 text.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (Atom target : {c.atom("UTF8_STRING"), XA_STRING}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto data = convert_selection(c, window->window(), clipboard, target, property, CurrentTime,
                                      left, CLIPBOARD_MAX_BYTES);
        // A refusal or timeout tries the next target. An answer of an unexpected type also falls
        // through to the next target.
        if (!data) continue;
        if (data->type == XA_STRING) return clipboard_text(data->bytes, true);
        if (data->type == c.atom("UTF8_STRING") || data->type == c.atom("TEXT")) {
            return clipboard_text(data->bytes, false);
        }
    }
    return std::nullopt;
}

}  // namespace fl
