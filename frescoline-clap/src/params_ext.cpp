// "clap.params": the parameter table for the host, current values from the
// editor's model, text conversion and the parameter flush.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "frescoline-base/utf8.hpp"
#include "frescoline-clap/clap_ext.hpp"
#include "plugin_instance.hpp"

namespace fl {
namespace {

std::optional<ParamIndex> index_of(PluginInstance& self, clap_id id) {
    return self.shared().lookup.index_of(id);
}

// [main-thread]
uint32_t params_count(const clap_plugin_t* p) {
    // Before init succeeds, ready refuses and the host is told there are no parameters.
    PluginInstance* self = PluginInstance::ready(p, "params.count");
    return self ? static_cast<uint32_t>(self->description().params.size()) : 0;
}

// [main-thread]
bool params_get_info(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    PluginInstance* self = PluginInstance::ready(p, "params.get_info");
    if (self == nullptr || info == nullptr) return false;
    const auto table = self->description().params;
    if (index >= table.size()) return false;
    const ParamSpec& spec = table[index];
    // Zeroing the whole struct first leaves flags empty and makes the name zero-terminated after
    // the copy below.
    std::memset(info, 0, sizeof *info);
    info->id = spec.id;
    // Non-continuous kinds are reported as both stepped and enumerated.
    if (!spec.kind.is_continuous())
        info->flags |= uint32_t{CLAP_PARAM_IS_STEPPED} | CLAP_PARAM_IS_ENUM;
    // Each parameter is either automatable or hidden, never both.
    info->flags |= spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
    info->cookie = nullptr;
    // The name is cut to CLAP_NAME_SIZE - 1 bytes so the last byte stays zero from the memset;
    // shorter names are copied whole.
    const size_t n = std::min(spec.name.size(), size_t{CLAP_NAME_SIZE - 1});
    std::memcpy(info->name, spec.name.data(), n);
    info->module[0] = '\0';
    info->min_value = spec.min;
    info->max_value = spec.max;
    info->default_value = spec.default_value;
    return true;
}

// [main-thread]
bool params_get_value(const clap_plugin_t* p, clap_id id, double* value) {
    PluginInstance* self = PluginInstance::ready(p, "params.get_value");
    if (self == nullptr || value == nullptr) return false;
    const auto index = index_of(*self, id);
    if (!index) return false;
    const SharedCell<EditorState>& editor = self->main().editor;
    // When the editor can be borrowed mutably, host changes are pulled into the model first, so
    // the value read is current. If it is already borrowed, a shared borrow reads the model as it
    // stands. If neither borrow is possible, the call fails.
    if (auto e = editor.try_borrow_mut()) {
        (*e)->pull_host_changes();
        *value = (*e)->model.values()[*index];
        return true;
    }
    if (auto e = editor.try_borrow()) {
        *value = (*e)->model.values()[*index];
        return true;
    }
    return false;
}

// [main-thread]
bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* display,
                          uint32_t size) {
    PluginInstance* self = PluginInstance::ready(p, "params.value_to_text");
    // No room even for the terminating zero: nothing can be written.
    if (self == nullptr || display == nullptr || size == 0) return false;
    const auto index = index_of(*self, id);
    // NaN has no text; any other value reads as the nearest one the parameter takes.
    if (!index || std::isnan(value)) return false;
    const ParamSpec& spec = self->description().params[*index];
    // Example: with min 0 and max 1, a value of 1.7 is formatted as 1.0.
    const double in_range = std::clamp(value, double{spec.min}, double{spec.max});
    return guarded(*self, false, [&] {
        const std::string text = spec.format(static_cast<float>(in_range));
        // The text is truncated to fit with its terminator. With size 8 and an 11-character text,
        // 7 bytes are copied, then the zero.
        const size_t n = std::min(text.size(), size_t{size} - 1);
        std::memcpy(display, text.data(), n);
        display[n] = '\0';
        return true;
    });
}

// [main-thread]
bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* display, double* value) {
    PluginInstance* self = PluginInstance::ready(p, "params.text_to_value");
    // NO_PARAM_ID is refused before any lookup.
    if (self == nullptr || display == nullptr || value == nullptr || id == NO_PARAM_ID) {
        return false;
    }
    const auto index = index_of(*self, id);
    if (!index) return false;
    const std::string_view text(display);
    // Text that is not valid UTF-8 never reaches the parameter's parser.
    if (!utf8::is_valid(text)) return false;
    // A throwing parse answers false; a parse that yields nothing also answers false and leaves
    // *value untouched.
    return guarded(*self, false, [&] {
        const auto parsed = self->description().params[*index].parse(text);
        if (!parsed) return false;
        *value = *parsed;
        return true;
    });
}

// Inactive: no engine, so only the host's values travel, to the link and at once
// into the model.
void flush_inactive(PluginInstance& self, const clap_input_events_t* in,
                    const clap_output_events_t* out) {
    PluginMainThread& main = self.main();
    // While active the link lives in the processor, so there is nothing to flush here.
    if (!main.link) return;
    const auto table = self.description().params;
    // Editor traffic is sent out before the incoming host values are published to the link.
    main.link->sync_inactive(table, out);
    const uint32_t count = in != nullptr ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const DecodedEvent d = decode_event(in->get(in, i));
        // Only finite parameter-value events are taken; any other event kind, NaN or infinity is
        // skipped.
        if (d.kind != DecodedEvent::Kind::ParamValue || !std::isfinite(d.param_value)) continue;
        const auto index = self.shared().lookup.index_of(d.param_id);
        if (!index) continue;
        // The host value is converted through the parameter's spec before it reaches the link.
        main.link->publish_host_value(*index, host_value_of(table[*index], d.param_value));
    }
    // If the editor is busy, the model is not updated now; the published values stay in the link.
    if (auto e = main.editor.try_borrow_mut()) (*e)->pull_host_changes();
}

// [active ? audio-thread : main-thread]
void params_flush(const clap_plugin_t* p, const clap_input_events_t* in,
                  const clap_output_events_t* out) {
    PluginInstance* self = PluginInstance::ready(p, "params.flush");
    if (self == nullptr) return;
    // A processor exists only between activate and deactivate, so it handles the flush in that
    // window.
    if (PluginProcessor* processor = self->processor()) {
        processor->flush(in, out);
    } else {
        guarded(*self, 0, [&] {
            flush_inactive(*self, in, out);
            return 0;
        });
    }
}

}  // namespace

const clap_plugin_params_t PARAMS_EXTENSION = {&params_count,         &params_get_info,
                                               &params_get_value,     &params_value_to_text,
                                               &params_text_to_value, &params_flush};

}  // namespace fl
