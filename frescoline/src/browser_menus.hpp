#pragma once
// The choices of the browser's pop-up menus; each callback owns what it acts on.
#include <memory>
#include <string>
#include <utility>

#include "frescoline/browser.hpp"
#include "frescoline/editor/services.hpp"

namespace fl::browser_menus {

inline constexpr float MENU_WIDTH = 150;

// "Rename", "Move to…", "Delete" of a user preset's row.
struct PresetMenu {
    PresetRef preset;
    PresetPlace place;
    BrowserSharedCell shared;
    Rect row;
    std::pair<float, float> layout_size;
    std::pair<float, float> pointer;
    Rect confirm;
};
List::OnChoose preset_menu_action(PresetMenu menu);

// "Rename", "Delete" of a user folder's row.
struct FolderMenu {
    std::string folder;
    BrowserSharedCell shared;
    Rect row;
    Rect confirm;
    bool select_after = false;  // the folder is the browser's selected one
};
List::OnChoose folder_menu_action(FolderMenu menu);

// "This preset…", "All user presets…".
List::OnChoose export_menu_action(std::shared_ptr<PresetIo> io, BrowserSharedCell shared);

// A menu's rectangle at the pointer, kept inside the layout: below the
// pointer when it fits, else above it.
Rect menu_rect(float px, float py, float height, std::pair<float, float> layout_size);

// A name field whose prompt is asked for as it opens, not at its first tick: keys typed
// before that tick would reach the field, not the prompt.
std::unique_ptr<TextField> prompting(std::unique_ptr<TextField> field, EditorState& editor);

}  // namespace fl::browser_menus
