#pragma once
// The editor's clipboard reader: the CLIPBOARD selection as text.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frescoline/editor/services.hpp"

namespace fl {

class X11Window;

inline constexpr size_t CLIPBOARD_MAX_BYTES = size_t{1} << 20;
inline constexpr std::chrono::milliseconds CLIPBOARD_TIMEOUT{300};

// The clipboard bytes as editor text: cut at the first NUL, Latin-1 turned
// into UTF-8, invalid UTF-8 as U+FFFD, at most CLIPBOARD_MAX_BYTES; none when
// empty.
std::optional<std::string> clipboard_text(std::string_view bytes, bool latin1);

// Reads through the editor window while it is open; none afterwards. An owner
// that has not answered within `timeout` gets no more waiting.
class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(std::weak_ptr<X11Window> window,
                          std::chrono::milliseconds timeout = CLIPBOARD_TIMEOUT)
        : window_(std::move(window)), timeout_(timeout) {}
    std::optional<std::string> read_clipboard_text() override;

private:
    std::weak_ptr<X11Window> window_;
    std::chrono::milliseconds timeout_;
};

}  // namespace fl
