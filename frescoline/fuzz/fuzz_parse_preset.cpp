// parse_preset on any bytes: never crashes, accepts only UTF-8 (what the folder store keeps),
// and whatever it accepts writes back to a UTF-8 text that reads as the same preset.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frescoline-base/utf8.hpp"
#include "frescoline/preset.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::optional<std::string> flattened(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string flat = fl::one_line(*v);
    if (flat.empty()) return std::nullopt;
    return flat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto preset = fl::parse_preset(text);
    if (!preset) return 0;
    check(fl::utf8::is_valid(text));
    (void)fl::check_preset_compat(preset->product, preset->version, "Brindlewax", "0.1.7");

    const std::string written = fl::write_preset(*preset, {});
    check(fl::utf8::is_valid(written));
    auto again = fl::parse_preset(written);
    check(again.ok());
    check(again->name == fl::one_line(preset->name));
    check(again->product == flattened(preset->product));
    check(again->comment == flattened(preset->comment));
    check(again->values.size() == preset->values.size());
    for (size_t i = 0; i < preset->values.size(); ++i) {
        check(again->values[i].id == preset->values[i].id);
        check(std::bit_cast<uint32_t>(again->values[i].value) ==
              std::bit_cast<uint32_t>(preset->values[i].value));
    }
    return 0;
}
