#pragma once
// A person's hands on the gui host's X server: the editor input of an event
// script played through XTest (pointer, buttons 1 to 3, wheel, keys with their
// modifiers) and file drops through XDND from a drag source window of our own.
#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <span>
#include <string>

#include "event_script.hpp"
#include "gui_host.hpp"

namespace bw::gui_host {

class XInputPlayer {
public:
    explicit XInputPlayer(GuiHost& host) : host_(host) {}

    // Gives every character the script types a key of its own when the keyboard has none, before
    // the editor opens (a window that is told of a keyboard change later may miss it).
    void prepare_keys(std::span<const ScriptStep> steps);

    // Positions are the gui host's window pixels. Answers an error text.
    std::optional<std::string> play(const fl::InputPayload& input);

private:
    void hold(const fl::Modifiers& m, bool down);
    std::optional<std::string> key(const fl::input_event::Key& k);
    std::optional<std::string> drop(const fl::input_event::FilesDropped& d);

    GuiHost& host_;
    // Key code and whether Shift gives the character, for each key symbol typed.
    std::map<KeySym, std::pair<KeyCode, bool>> keys_;
};

// The text/uri-list of an XDND drop: one file:// URI a line, bytes outside the
// unreserved set percent-encoded. Relative paths are taken from the working folder.
std::string uri_list_of(std::span<const std::string> paths);

}  // namespace bw::gui_host
