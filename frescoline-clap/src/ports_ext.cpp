// "clap.audio-ports", "clap.note-ports" and "clap.latency": one stereo output,
// one note input for CLAP notes and MIDI, no latency. [main-thread]
#include <cstdio>
#include <cstring>

#include "plugin_instance.hpp"

namespace fl {
namespace {

// Formatting through "%s" never reads the name as a format, and it truncates to CLAP_NAME_SIZE - 1
// characters with a terminating null.
void copy_name(char (&out)[CLAP_NAME_SIZE], const char* name) {
    std::snprintf(out, sizeof out, "%s", name);
}

// [main-thread]
uint32_t audio_ports_count(const clap_plugin_t* p, bool is_input) {
    // A refused instance reports no ports. Otherwise there are no audio inputs and one audio
    // output.
    if (!PluginInstance::ready(p, "audio_ports.count")) return 0;
    return is_input ? 0 : 1;
}

// [main-thread]
bool audio_ports_get(const clap_plugin_t* p, uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) {
    if (!PluginInstance::ready(p, "audio_ports.get") || info == nullptr) return false;
    if (is_input || index != 0) return false;
    // Fields not set below are left zero.
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copy_name(info->name, "main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no input port for this output to be processed in place with.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

// [main-thread]
uint32_t note_ports_count(const clap_plugin_t* p, bool is_input) {
    if (!PluginInstance::ready(p, "note_ports.count")) return 0;
    // There is one note input and no note output.
    return is_input ? 1 : 0;
}

// [main-thread]
bool note_ports_get(const clap_plugin_t* p, uint32_t index, bool is_input,
                    clap_note_port_info_t* info) {
    if (!PluginInstance::ready(p, "note_ports.get") || info == nullptr) return false;
    if (!is_input || index != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    // The port accepts both CLAP note events and raw MIDI, and asks for CLAP ones.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copy_name(info->name, "notes");
    return true;
}

// [main-thread], while activating or active
uint32_t latency_get(const clap_plugin_t* p) {
    // ready is called only so that a refused instance gets its refusal logged; the answer is 0
    // latency either way.
    PluginInstance::ready(p, "latency.get");
    return 0;
}

}  // namespace

const clap_plugin_audio_ports_t AUDIO_PORTS_EXTENSION = {&audio_ports_count, &audio_ports_get};
const clap_plugin_note_ports_t NOTE_PORTS_EXTENSION = {&note_ports_count, &note_ports_get};
const clap_plugin_latency_t LATENCY_EXTENSION = {&latency_get};

}  // namespace fl
