#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace fl::detail {

// Walks a text line by line: lines end at LF, one CR before the LF is dropped,
// and a final LF does not make an empty last line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    // The next line without its line end, or none at the end of the text.
    std::optional<std::string_view> next() {
        if (rest_.empty()) return std::nullopt;
        const size_t lf = rest_.find('\n');
        std::string_view line = rest_.substr(0, lf);
        rest_ = lf == std::string_view::npos ? std::string_view{} : rest_.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number_;
        return line;
    }

    // Number of the line last returned, counting from 1.
    uint64_t number() const { return number_; }

private:
    std::string_view rest_;
    uint64_t number_ = 0;
};

// Equal byte length and equal bytes after folding A-Z to a-z.
inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Decimal digits with one optional leading "+", within u32 ("p+12", "format = 01").
std::optional<uint32_t> read_u32(std::string_view text);

}  // namespace fl::detail
