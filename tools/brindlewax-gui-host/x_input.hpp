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
#include <vector>

#include "event_script.hpp"
#include "gui_host.hpp"

namespace bw::gui_host {

class XInputPlayer {
public:
    explicit XInputPlayer(GuiHost& host);
    // The server keeps what a client held and remapped after it goes: nothing may stay down
    // and every key code given a character goes back to what it was.
    ~XInputPlayer();
    XInputPlayer(const XInputPlayer&) = delete;
    XInputPlayer& operator=(const XInputPlayer&) = delete;

    // Gives every character the script types a key of its own when the keyboard has none, before
    // the editor opens (a window that is told of a keyboard change later may miss it).
    void prepare_keys(std::span<const ScriptStep> steps);

    // Positions are logical editor pixels, scaled by the open editor's zoom and host scale, and
    // taken from the editor's window to the screen as the window is placed now. Answers an
    // error text.
    std::optional<std::string> play(const fl::InputPayload& input);
    // Why the input's position cannot be reached on the screen as the window is placed now.
    std::optional<std::string> unreachable(const fl::InputPayload& input) const;
    // An X button (1 to 7) down or up at the pointer.
    void button(unsigned x_button, bool down);
    // Lets go of every key and button still down. What a held button is doing is cancelled
    // first, so that nothing is dropped or clicked: the editor loses the keyboard, as when a
    // release it never sees ends a drag, and the release lands off the window.
    void release_all();
    // Puts the key codes given characters back as they were.
    void restore_keys();
    // Lets go and restores from a signal handler while the process aborts: through a
    // connection of its own, as the host's may be in the middle of a request.
    static void let_go_in_abort();

private:
    void cancel_held();
    void hold(const fl::Modifiers& m, bool down);
    void fake_key(KeyCode code, bool down);
    // Window pixels of the parent for a logical position.
    std::pair<int, int> window_pixels(fl::Position p) const;
    // The screen's pixel for a logical position, or why it has none.
    fl::Result<std::pair<int, int>> screen_point(fl::Position p) const;
    void undo_on(::Display* d);
    // Gives the window of a prompt the plug-in started (zenity) the input focus once it shows,
    // so that typed keys reach it; answers why it could not.
    std::optional<std::string> focus_prompt();
    std::optional<std::string> key(const fl::input_event::Key& k);
    std::optional<std::string> drop(const fl::input_event::FilesDropped& d);

    GuiHost& host_;
    // Key code and whether Shift gives the character, for each key symbol typed.
    std::map<KeySym, std::pair<KeyCode, bool>> keys_;
    std::set<KeyCode> held_keys_;
    std::set<unsigned> held_buttons_;
    // The symbols each key code had before it was given a character.
    std::map<KeyCode, std::vector<KeySym>> remapped_;
    ::Display* abort_display_ = nullptr;
};

// The text/uri-list of an XDND drop: one file:// URI a line, bytes outside the
// unreserved set percent-encoded. Relative paths are taken from the working folder.
std::string uri_list_of(std::span<const std::string> paths);

}  // namespace bw::gui_host
