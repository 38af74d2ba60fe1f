#pragma once
// The dialog that saves the current sound as a user preset under a name in a
// chosen folder, asking first when that would replace a preset. [main-thread]
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/list.hpp"
#include "frescoline/preset_store.hpp"
#include "frescoline/textfield.hpp"
#include "frescoline/widget.hpp"

namespace fl {

// A saving step's answer: a response, or the text for the dialog's error line.
using SaveAnswer = std::variant<WidgetResponse, std::string>;
using OnSave = std::function<SaveAnswer(
    const std::string& name, const std::optional<std::string>& folder, EditorState& editor)>;

class SavePresetAsDialog final : public Widget {
public:
    static constexpr float WIDTH = 280;
    static constexpr float HEIGHT = 130;

    // The dialog over the anchor for the editor's current preset, or none
    // when the editor has no preset store. The fallback folder is chosen when
    // neither the preset's place nor a random patch's flavour names one.
    static std::unique_ptr<SavePresetAsDialog> for_editor(
        EditorState& editor, const Rect& anchor, std::optional<std::string> fallback_folder);

    // The whole initial name is selected. No folder is the root.
    SavePresetAsDialog(Rect rect, std::string name, std::optional<std::string> folder,
                       std::vector<std::string> folders, float layout_width, float layout_height,
                       OnSave on_save);

    // Saves the field's name in the chosen folder: an error goes to the
    // error line, any other outcome is answered.
    WidgetResponse submit(EditorState& editor);
    // The folder drop-down, below the folder box or above it when there is
    // no room below.
    std::unique_ptr<List> folder_list() const;

    const TextField& name_field() const { return name_field_; }
    const std::vector<std::string>& folders() const { return folders_; }
    std::optional<std::string> chosen_folder() const { return *chosen_folder_.borrow(); }
    const std::optional<std::string>& error() const { return error_; }
    // The error beside the buttons, or on up to three lines ending there, its
    // name shortened when it fits none; measured at the device scale.
    static std::vector<PlacedLine> error_lines(const TextEngine& engine, std::string_view error,
                                               const Rect& rect, float scale);
    std::optional<uint8_t> hover() const { return hover_; }
    Rect folder_box() const;

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) const override;
    uint8_t cursor(float x, float y) const override;
    WidgetResponse event(const InputEvent& event, EditorState& editor) override;
    std::optional<Rect> opaque_rect() const override { return boxed_opaque_rect(rect_); }
    bool wants_keys() const override { return !name_field_.prompt_mode(); }
    WidgetResponse tick(EditorState& editor) override;
    // The folder box once the folder list has chosen another folder.
    WidgetUpdate update(const EditorState& editor) override;

private:
    std::optional<uint8_t> hover_;
    TextField name_field_;
    std::vector<std::string> folders_;
    std::optional<std::string> error_;
    SharedCell<std::optional<std::string>> chosen_folder_;
    std::optional<std::string> shown_folder_;  // what the folder box was last drawn with
    OnSave on_save_;
    TextEngine engine_;
    Rect rect_;
    float layout_width_;
    float layout_height_;
    bool prompt_asked_ = false;
};

// The dialog's saving step: checks the name, asks before replacing a preset
// of that name (in a confirmation on `confirm_rect`), else saves and closes.
SaveAnswer save_as_action(const SharedPresetStore& store, const Rect& confirm_rect,
                          const std::string& name, const std::optional<std::string>& folder,
                          EditorState& editor);

}  // namespace fl
