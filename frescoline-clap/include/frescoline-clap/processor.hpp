#pragma once
#include <algorithm>
#include <memory>
#include <span>

#include "clap/process.h"
#include "frescoline-clap/held_notes.hpp"
#include "frescoline-clap/param_link.hpp"
#include "frescoline-clap/plugin_engine.hpp"
#include "frescoline-clap/plugin_shared.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// A host's value, not NaN, as the parameter takes it: limited to the range while
// still a double (one beyond the float range has no float value), then rounded
// as the parameter rounds.
inline float host_value_of(const ParamSpec& spec, double value) {
    return spec.clamp(static_cast<float>(std::clamp(value, double{spec.min}, double{spec.max})));
}

// The audio-thread half of an instance, from activation to deactivation: the
// engine and the audio end of the parameter link. [audio-thread] for everything
// but construction, and nothing allocates.
class PluginProcessor {
public:
    // [main-thread] At activation.
    PluginProcessor(std::unique_ptr<PluginEngine> engine, ParamLink link,
                    const PluginShared& shared, std::span<const ParamSpec> table);

    // [audio-thread] One host block. On CLAP_PROCESS_ERROR *error names the refusal (static text).
    clap_process_status process(const clap_process_t& process, const char** error);

    // [audio-thread] The parameter flush while active: editor edits out, host events in, no audio.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    // [audio-thread]
    void reset() {
        engine_->reset();
        held_.clear();
    }

    // [main-thread] Deactivation hands the link back to the main thread with its values, slots
    // and open gestures.
    ParamLink release_link() && { return std::move(link_); }

    // [audio-thread]
    PluginEngine& engine() { return *engine_; }

private:
    void apply_events(const clap_input_events_t* in);
    void apply_event(const clap_event_header_t* header);

    std::unique_ptr<PluginEngine> engine_;
    ParamLink link_;
    const PluginShared& shared_;
    std::span<const ParamSpec> table_;
    HeldNotes held_;  // what the host's wildcard and note id releases name
};

}  // namespace fl
