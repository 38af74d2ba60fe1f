#pragma once
// Services that the window host installs into the editor state when it builds
// a window. They stay installed after the window closes; installing another
// replaces the previous one. [main-thread]
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fl {

// ---- Preset file service ----

struct PresetFileRead {
    std::string path;
    std::vector<uint8_t> bytes;
};
struct PresetFileWritten {
    std::string path;
};
struct PresetFileFailed {
    std::string message;
};
using PresetIoOutcome = std::variant<PresetFileRead, PresetFileWritten, PresetFileFailed>;

class PresetIo {
public:
    virtual ~PresetIo() = default;
    // Starts the save dialog; a name ending in "presetbank" asks for the library kind.
    virtual void export_file(std::string_view default_name, std::string contents) = 0;
    // Starts the import dialog.
    virtual void import_file() = 0;
    // Dropped items of the host's own form; false when the host has none.
    virtual bool drop_items(std::span<const uint32_t> items) = 0;
    virtual bool share_offered() const = 0;
    // None on success, else an error text shown verbatim.
    virtual std::optional<std::string> share(std::string_view preset_text) = 0;
    // One finished dialog's outcome, or none.
    virtual std::optional<PresetIoOutcome> poll() = 0;
};

// ---- Text prompt ----

struct PromptAnswer {
    bool pending = true;
    std::optional<std::string> text;  // final: the text, or none when cancelled
};

// Dropping the handle closes the prompt window if it is still open.
class PromptHandle {
public:
    virtual ~PromptHandle() = default;
    virtual PromptAnswer poll() = 0;
};

class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    virtual std::unique_ptr<PromptHandle> open_prompt(std::string_view label,
                                                      std::string_view initial) = 0;
};

// ---- Clipboard ----

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text; none when there is none or it is empty.
    virtual std::optional<std::string> read_clipboard_text() = 0;
};

}  // namespace fl
