#pragma once
// A person's hands on the gui host's X server: the editor input of an event
// script played through XTest (pointer, buttons 1 to 3, wheel, keys with their
// modifiers) and file drops through XDND from a drag source window of our own.
#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "event_script.hpp"
#include "gui_host.hpp"

namespace bw::gui_host {

class XInputPlayer {
public:
    explicit XInputPlayer(GuiHost& host) : host_(host) {}
    // The server keeps what a client held after it goes: nothing may stay down.
    ~XInputPlayer() { release_all(); }
    XInputPlayer(const XInputPlayer&) = delete;
    XInputPlayer& operator=(const XInputPlayer&) = delete;

    // Gives every character the script types a key of its own when the keyboard has none, before
    // the editor opens (a window that is told of a keyboard change later may miss it).
    void prepare_keys(std::span<const ScriptStep> steps);

    // Positions are logical editor pixels, scaled by the open editor's zoom and host scale.
    // Answers an error text.
    std::optional<std::string> play(const fl::InputPayload& input);
    // An X button (1 to 7) down or up at the pointer.
    void button(unsigned x_button, bool down);
    // Lets go of every key and button still down.
    void release_all();

private:
    void hold(const fl::Modifiers& m, bool down);
    void fake_key(KeyCode code, bool down);
    // Window pixels of the parent for a logical position.
    std::pair<int, int> window_pixels(fl::Position p) const;
    std::optional<std::string> key(const fl::input_event::Key& k);
    std::optional<std::string> drop(const fl::input_event::FilesDropped& d);

    GuiHost& host_;
    // Key code and whether Shift gives the character, for each key symbol typed.
    std::map<KeySym, std::pair<KeyCode, bool>> keys_;
    std::set<KeyCode> held_keys_;
    std::set<unsigned> held_buttons_;
};

// The text/uri-list of an XDND drop: one file:// URI a line, bytes outside the
// unreserved set percent-encoded. Relative paths are taken from the working folder.
std::string uri_list_of(std::span<const std::string> paths);

}  // namespace bw::gui_host
