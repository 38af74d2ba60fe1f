// libFuzzer target for the saved-state reader: any bytes must be read or
// refused without a crash, and whatever is read must survive a write and a
// second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frescoline-base/utf8.hpp"
#include "frescoline-clap/state_blob.hpp"

namespace {

const std::vector<fl::ParamSpec>& table() {
    static const std::vector<fl::ParamSpec> specs = [] {
        std::vector<fl::ParamSpec> s;
        for (uint32_t i = 0; i < 238; ++i)
            s.push_back(fl::ParamSpec::continuous("p", 0, 1, 0).with_id(i));
        return s;
    }();
    return specs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fl::ParamLookup lookup = fl::ParamLookup::build(table()).value();
    auto read = fl::read_state(std::span<const uint8_t>(data, size), lookup);
    auto* state = std::get_if<fl::StateData>(&read);
    if (state == nullptr) return 0;

    std::vector<float> values(238, 0.0f);
    for (const auto& [index, value] : state->values) values[index] = value;
    const float zoom = state->zoom.value_or(1.0f);
    const auto blob = fl::write_state(table(), values, zoom, state->entries);
    auto again = fl::read_state(blob, lookup);
    auto* second = std::get_if<fl::StateData>(&again);
    // U+FFFD for an invalid byte takes three bytes, so a text read back may
    // have grown past what the writer keeps; it comes back cut as written.
    auto expected = state->entries;
    for (auto& [key, value] : expected) {
        key = std::string(fl::utf8::cut_at_boundary(key, fl::STATE_TEXT_MAX));
        value = std::string(fl::utf8::cut_at_boundary(value, fl::STATE_TEXT_MAX));
    }
    if (second == nullptr || second->entries != expected || second->zoom != zoom) std::abort();
    return 0;
}
