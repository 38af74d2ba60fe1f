/*
 * Does the audio thread's per-block work. process first syncs parameters through the ParamLink and
 * hands the engine the host tempo and play state. It then checks the ports and prepares up to two
 * f32 output channels, which start with the input or silence. split_block then alternates applying
 * events with rendering the frames between event times, and finally the rendered block goes to
 * telemetry. Note events also update `held_`, so a later release named by address can be turned
 * into plain note-offs with the held key and channel. Parameter values reach both the engine and
 * the link. flush does the sync and events without audio.
 */
#include "frescoline-clap/processor.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "frescoline-base/denormals.hpp"
#include "frescoline-clap/block_split.hpp"
#include "frescoline-clap/event_decode.hpp"

namespace fl {
namespace {

bool has_channels(const clap_audio_buffer_t* b) {
    return b != nullptr && b->channel_count > 0;
}
// True when the port carries only 64-bit samples.
bool only_f64(const clap_audio_buffer_t* b) {
    return has_channels(b) && b->data32 == nullptr && b->data64 != nullptr;
}
// A port that claims channels but has neither sample pointer.
bool no_buffers(const clap_audio_buffer_t* b) {
    return has_channels(b) && b->data32 == nullptr && b->data64 == nullptr;
}

// Up to two output channels of port pair 0, each holding its input (or silence)
// before the engine adds nothing but renders over it.
struct Channels {
    std::array<float*, 2> data{};
    uint32_t count = 0;
};

// Returns the refusal text, or null on success. Only port 0 of each direction is looked at.
const char* gather_channels(const clap_process_t& p, uint32_t frames, Channels& out_channels) {
    const clap_audio_buffer_t* in = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;
    const clap_audio_buffer_t* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
    // A nonzero count with a null array, or channels without buffers, cannot be processed.
    if ((p.audio_inputs_count > 0 && in == nullptr) ||
        (p.audio_outputs_count > 0 && out == nullptr) || no_buffers(in) || no_buffers(out)) {
        return "audio port without buffers";
    }
    // 64-bit audio is refused. The message tells a mixed f32/f64 pair apart from 64-bit on its
    // own.
    if (only_f64(in) || only_f64(out)) {
        const bool other_f32 = (only_f64(in) && has_channels(out) && !only_f64(out)) ||
                               (only_f64(out) && has_channels(in) && !only_f64(in));
        return other_f32 ? "f32 and f64 audio on one port pair" : "expected f32 audio";
    }
    const uint32_t out_count = has_channels(out) ? out->channel_count : 0;
    // At most two channels are taken, and null outputs are skipped. With 3 outputs and 1 input,
    // channel 0 gets the input, channel 1 is zeroed and channel 2 is left alone.
    for (uint32_t c = 0; c < out_count && out_channels.count < 2; ++c) {
        float* dst = out->data32[c];
        if (dst == nullptr) continue;
        const float* src = has_channels(in) && c < in->channel_count ? in->data32[c] : nullptr;
        if (src == nullptr) {
            std::memset(dst, 0, sizeof(float) * frames);
        } else if (src != dst) {
            std::memcpy(dst, src, sizeof(float) * frames);
        }
        out_channels.data[out_channels.count++] = dst;
    }
    return nullptr;
}

}  // namespace

PluginProcessor::PluginProcessor(std::unique_ptr<PluginEngine> engine, ParamLink link,
                                 const PluginShared& shared, std::span<const ParamSpec> table)
    : engine_(std::move(engine)), link_(std::move(link)), shared_(shared), table_(table) {}

void PluginProcessor::apply_event(const clap_event_header_t* header) {
    const DecodedEvent d = decode_event(header);
    switch (d.kind) {
        case DecodedEvent::Kind::Message:
            if (d.message.kind == EngineMessage::NOTE_ON) {
                // The key, channel and note id are kept, so that a later release naming only some
                // of them can find this note.
                held_.press({d.message.data1, d.message.channel_or_status, d.note_id});
            } else if (d.message.kind == EngineMessage::NOTE_OFF) {
                held_.lift(d.message.data1);
            }
            engine_->handle_event(d.message);
            break;
        case DecodedEvent::Kind::NoteRelease:
            // Each held note that lift_named reports becomes a plain note-off that uses that
            // note's own key and channel.
            held_.lift_named(d.address, [&](const HeldNote& note) {
                EngineMessage off = d.message;
                off.channel_or_status = note.channel;
                off.data1 = note.key;
                engine_->handle_event(off);
            });
            break;
        case DecodedEvent::Kind::ParamValue: {
            // A non-finite value would reach the model and every preset saved after it.
            if (!std::isfinite(d.param_value)) break;
            const auto index = shared_.lookup.index_of(d.param_id);
            // Parameter ids the lookup does not know are dropped.
            if (!index) break;
            // The table's conversion runs once, so the engine and the link get the same value.
            const float value = host_value_of(table_[*index], d.param_value);
            engine_->set_param(*index, value);
            link_.publish_host_value(*index, value);
            break;
        }
        case DecodedEvent::Kind::Ignored:
            break;
    }
}

void PluginProcessor::apply_events(const clap_input_events_t* in) {
    if (in == nullptr) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        // Null entries are skipped.
        if (const clap_event_header_t* h = in->get(in, i)) apply_event(h);
    }
}

void PluginProcessor::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    // The link is synced before events, the same order process uses.
    link_.sync_active(*engine_, table_, out);
    apply_events(in);
}

clap_process_status PluginProcessor::process(const clap_process_t& p, const char** error) {
    // The denormal guard covers the whole call, rendering included.
    DenormalGuard denormals;
    link_.sync_active(*engine_, table_, p.out_events);

    // The tempo stays at 120 when there is no transport, or its tempo is missing, not positive or
    // not finite.
    double tempo = 120.0;
    bool playing = false;
    if (const clap_event_transport_t* t = p.transport) {
        if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) && t->tempo > 0.0 && std::isfinite(t->tempo)) {
            tempo = t->tempo;
        }
        playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    }
    engine_->set_transport(tempo, playing);

    // With no ports, the events are applied at once and nothing is rendered.
    if (p.audio_inputs_count == 0 && p.audio_outputs_count == 0) {
        apply_events(p.in_events);
        return CLAP_PROCESS_CONTINUE;
    }
    const uint32_t frames = p.frames_count;
    Channels channels;
    if (const char* refusal = gather_channels(p, frames, channels)) {
        *error = refusal;
        return CLAP_PROCESS_ERROR;
    }

    split_block(
        p.in_events, frames, [&](const clap_event_header_t* h) { apply_event(h); },
        [&](uint32_t start, uint32_t end) {
            std::array<float*, 2> slice{};
            // Each slice starts `start` frames into the channels, and `end - start` frames are
            // rendered.
            for (uint32_t c = 0; c < channels.count; ++c) slice[c] = channels.data[c] + start;
            engine_->process(std::span<float* const>(slice.data(), channels.count), end - start);
        });

    std::array<std::span<const float>, 2> outputs;
    // Telemetry sees the whole block once every slice is rendered.
    for (uint32_t c = 0; c < channels.count; ++c) outputs[c] = {channels.data[c], frames};
    link_.telemetry().publish_block(*engine_, std::span(outputs.data(), channels.count));
    return CLAP_PROCESS_CONTINUE;
}

}  // namespace fl
