/*
 * Drives a synth and an effects chain from host calls: parameter changes, MIDI-like events,
 * transport updates and buffer requests for one, two or more channels. A requested reset first
 * fades the old sound with a raised cosine of fade_length_ samples, then rebuilds the synth and
 * effects with the current parameters through a small state machine (Running, Fading,
 * ResetPending, FadeTail). While the fade runs, notes, sustain and all-notes-off are held in a
 * fixed queue and replayed on the fresh synth. If that queue fills, the rest of the fade is
 * rendered ahead into tail buffers and played out while the new synth takes events at once.
 */
#include "brindlewax-engine/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brindlewax-engine/param_key.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

namespace {

// Saturation value for samples_since_frame_; it also makes the first refresh_frame call return
// true.
constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();
constexpr uint8_t CONTROL_CHANGE = 0xB;
constexpr uint8_t CC_MOD_WHEEL = 1;
constexpr uint8_t CC_SUSTAIN = 64;
constexpr uint8_t CC_ALL_NOTES_OFF = 123;
constexpr float BEND_RANGE = 2.0f;  // semitones
constexpr float PI = 3.1415927f;

bool is_control_change(const EngineMessage& m, uint8_t controller) {
    return m.kind == EngineMessage::OTHER_MIDI && (m.channel_or_status >> 4) == CONTROL_CHANGE &&
           m.data1 == controller;
}

// What the reset at the end of a fade would wipe from the synth: notes and the pedal.
bool lost_to_reset(const EngineMessage& m) {
    return m.kind == EngineMessage::NOTE_ON || m.kind == EngineMessage::NOTE_OFF ||
           is_control_change(m, CC_SUSTAIN) || is_control_change(m, CC_ALL_NOTES_OFF);
}

}  // namespace

// Rejects non-finite rates and rates outside Fx::MIN_SAMPLE_RATE to MAX_SAMPLE_RATE with an error
// result instead of the fatal stop the effects chain would make.
fl::Result<std::unique_ptr<Engine>> Engine::create(float sample_rate, fl::Isa isa) {
    if (!std::isfinite(sample_rate)) {
        return fl::error(fmt::format("the sample rate {} is not a finite number", sample_rate));
    }
    if (!Fx::supports_sample_rate(sample_rate)) {
        return fl::error(
            fmt::format("the sample rate {} Hz is below the lowest supported rate "
                        "of {:.1f} Hz",
                        sample_rate, Fx::MIN_SAMPLE_RATE));
    }
    if (sample_rate > MAX_SAMPLE_RATE) {
        return fl::error(
            fmt::format("the sample rate {} Hz is above the highest supported rate "
                        "of {} Hz",
                        sample_rate, MAX_SAMPLE_RATE));
    }
    return std::unique_ptr<Engine>(new Engine(sample_rate, isa));
}

Engine::Engine(float sample_rate, fl::Isa isa)
    : params_(EngineParams::defaults()),
      synth_(std::make_unique<Synth>(sample_rate, params_, isa)),
      fx_(std::make_unique<Fx>(sample_rate, isa)),
      fade_length_(
          fl::sat_cast<uint64_t>(fl::round_half_away(0.006 * static_cast<double>(sample_rate)))),
      samples_since_frame_(NEVER),
      sample_rate_(sample_rate) {
    fx_->set_params(params_, tempo_);
    // Snapping the gain keeps the volume from ramping up out of the effects chain's starting
    // value.
    fx_->snap_gain();
}

// Returns to Running and rebuilds synth and effects from params_; params_dirty_ is cleared because
// the rebuild already applied every parameter.
void Engine::full_reset() {
    run_state_ = EngineRunState::Running;
    params_dirty_ = false;
    synth_->set_params(params_);
    synth_->reset();
    fx_->reset();
    fx_->set_params(params_, tempo_);
    fx_->snap_gain();
    // Keys pressed while the fade ran start on the fresh synth.
    const size_t n = deferred_count_;
    deferred_count_ = 0;
    for (size_t i = 0; i < n; ++i) apply_event(deferred_[i]);
}

void Engine::reset() {
    deferred_count_ = 0;  // a host reset drops everything in flight
    full_reset();
    // With no audio produced, the next request_reset skips the fade and resets at once.
    audio_produced_ = false;
    samples_since_frame_ = NEVER;
}

// Runs at the start of every process and handle_event call, so queued resets and parameter changes
// land before any audio or event is handled.
void Engine::apply_pending() {
    if (run_state_ == EngineRunState::ResetPending) full_reset();
    if (run_state_ == EngineRunState::Fading) return;  // the reset ending the fade applies them
    if (!params_dirty_) return;
    params_dirty_ = false;
    synth_->set_params(params_);
    fx_->set_params(params_, tempo_);
}

// Ignored unless Running, so a reset asked for during a fade, a pending reset or a tail play-out
// merges with the one under way.
void Engine::request_reset() {
    if (run_state_ != EngineRunState::Running) return;
    fade_remaining_ = fade_length_;
    run_state_ =
        fade_length_ > 0 && audio_produced_ ? EngineRunState::Fading : EngineRunState::ResetPending;
}

// Loops through the states until n samples are written: a fade that ends partway through becomes
// ResetPending, is reset on the next pass, and the fresh sound fills the rest of the chunk.
void Engine::render_chunk(std::span<float> left, std::span<float> right) {
    const size_t n = left.size();
    if (n > CHUNK) fl::fatalf("a chunk of {} samples is over {}", n, CHUNK);
    if (right.size() < n) fl::fatalf("a right output of {} samples for {}", right.size(), n);
    size_t p = 0;
    while (p < n) {
        if (run_state_ == EngineRunState::ResetPending) full_reset();
        if (run_state_ == EngineRunState::Fading) {
            p += render_fade(left.subspan(p), right.subspan(p, n - p));
            continue;
        }
        if (run_state_ == EngineRunState::FadeTail) {
            const size_t k = std::min(n - p, tail_length_ - tail_at_);
            std::copy_n(tail_l_.begin() + static_cast<ptrdiff_t>(tail_at_), k, left.begin() + p);
            std::copy_n(tail_r_.begin() + static_cast<ptrdiff_t>(tail_at_), k, right.begin() + p);
            tail_at_ += k;
            p += k;
            // Once the precomputed tail is played out, normal rendering resumes, on the next pass
            // or the next call.
            if (tail_at_ == tail_length_) run_state_ = EngineRunState::Running;
            continue;
        }
        const size_t m = n - p;
        // The render buffers are cleared before the synth renders into them.
        std::fill_n(render_l_.begin(), m, 0.0f);
        std::fill_n(render_r_.begin(), m, 0.0f);
        synth_->render(std::span(render_l_).first(m), std::span(render_r_).first(m));
        fx_->process(std::span(render_l_).first(m), std::span(render_r_).first(m), left.subspan(p),
                     right.subspan(p, m));
        break;
    }
}

// At most CHUNK samples of the running fade, and no more than it has left.
size_t Engine::render_fade(std::span<float> left, std::span<float> right) {
    const uint64_t r = fade_remaining_;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(std::min(left.size(), CHUNK), r));
    std::fill_n(render_l_.begin(), k, 0.0f);
    std::fill_n(render_r_.begin(), k, 0.0f);
    const std::span<float> l = left.first(k);
    const std::span<float> rr = right.first(k);
    synth_->render(std::span(render_l_).first(k), std::span(render_r_).first(k));
    fx_->process(std::span(render_l_).first(k), std::span(render_r_).first(k), l, rr);
    // Position in the whole fade, over fade_length_ - 1, gives x from 0 to 1; gain is
    // 0.5*cos(pi*x) + 0.5. With 288 samples, the first sample gets gain 1 and the last 0. The max
    // with 1 keeps a one-sample fade from dividing by zero.
    const float divisor = static_cast<float>(std::max<uint64_t>(fade_length_ - 1, 1));
    for (size_t i = 0; i < k; ++i) {
        const float x = static_cast<float>(fade_length_ - r + i) / divisor;
        const float gain = 0.5f * std::cos(PI * std::min(x, 1.0f)) + 0.5f;
        l[i] *= gain;
        rr[i] *= gain;
    }
    // When the fade has used up its remaining samples, the reset waits for the next loop pass or
    // call.
    run_state_ = k < r ? EngineRunState::Fading : EngineRunState::ResetPending;
    fade_remaining_ = r - k;
    return k;
}

// The old sound's fade is rendered now, to be played out as it would have been, so that the
// reset can come at once and take the queue and every event after it as they come.
void Engine::end_fade_ahead() {
    // The tail buffers hold at most MOST_FADE samples; a longer remaining fade stops the program.
    const size_t length = static_cast<size_t>(fade_remaining_);
    if (length > MOST_FADE) fl::fatalf("a fade of {} samples is over {}", length, MOST_FADE);
    for (size_t at = 0; at < length;)
        at += render_fade(std::span(tail_l_).subspan(at, length - at),
                          std::span(tail_r_).subspan(at, length - at));
    // full_reset replays the deferred queue on the fresh synth before the tail starts playing.
    full_reset();
    tail_at_ = 0;
    tail_length_ = length;
    run_state_ = EngineRunState::FadeTail;
}

void Engine::render_pair(std::span<float> left, std::span<float> right) {
    // Only what both channels cover is rendered; the rest of either is silenced.
    const size_t covered = std::min(left.size(), right.size());
    for (size_t c = 0; c * CHUNK < covered; ++c) {
        const size_t len = std::min(CHUNK, covered - c * CHUNK);
        render_chunk(left.subspan(c * CHUNK, len), right.subspan(c * CHUNK, len));
    }
    // Samples past the covered length are zeroed.
    std::fill(left.begin() + static_cast<ptrdiff_t>(covered), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<ptrdiff_t>(covered), right.end(), 0.0f);
}

void Engine::render_mono(std::span<float> left) {
    // The right output goes to the scratch and is dropped.
    for (size_t at = 0; at < left.size(); at += CHUNK) {
        const size_t len = std::min(CHUNK, left.size() - at);
        render_chunk(left.subspan(at, len), std::span(scratch_).first(len));
    }
}

// Adds frames to samples_since_frame_, saturating at NEVER instead of wrapping.
void Engine::count_frames(size_t frames) {
    if (frames > 0) audio_produced_ = true;
    samples_since_frame_ =
        frames > NEVER - samples_since_frame_ ? NEVER : samples_since_frame_ + frames;
}

void Engine::process(std::span<const std::span<float>> channels) {
    apply_pending();
    // With no channels, nothing is rendered or counted, but pending changes are still applied.
    if (channels.empty()) return;
    const std::span<float> left = channels[0];
    if (channels.size() == 1) {
        render_mono(left);
    } else {
        render_pair(left, channels[1]);
        for (size_t c = 2; c < channels.size(); ++c) {
            // Channels past the second get silence.
            std::fill(channels[c].begin(), channels[c].end(), 0.0f);
        }
    }
    count_frames(left.size());
}

void Engine::process(std::span<float* const> channels, size_t frames) {
    apply_pending();
    if (channels.empty()) return;
    const std::span<float> left(channels[0], frames);
    if (channels.size() == 1) {
        render_mono(left);
    } else {
        render_pair(left, std::span<float>(channels[1], frames));
        for (size_t c = 2; c < channels.size(); ++c) std::fill_n(channels[c], frames, 0.0f);
    }
    count_frames(frames);
}

void Engine::defer(const EngineMessage& message) {
    // All notes off cancels what waits before it, so it always finds room. An event that
    // finds the queue full ends the fade ahead of time and, with the queue, meets the
    // fresh synth, so that no note off is ever lost.
    if (is_control_change(message, CC_ALL_NOTES_OFF)) deferred_count_ = 0;
    if (deferred_count_ < DEFERRED_CAPACITY) {
        deferred_[deferred_count_++] = message;
        return;
    }
    // After the early reset the engine is in FadeTail, so this event goes straight to the new
    // synth.
    end_fade_ahead();
    apply_event(message);
}

void Engine::handle_event(const EngineMessage& message) {
    apply_pending();
    if (run_state_ == EngineRunState::Fading && lost_to_reset(message)) {
        defer(message);
        return;
    }
    apply_event(message);
}

void Engine::apply_event(const EngineMessage& m) {
    switch (m.kind) {
        case EngineMessage::NOTE_ON:
            // The velocity floor is 1/127, so a note on never has zero velocity; the note number
            // keeps its low 7 bits.
            synth_->note_on(m.data1 & 0x7F, fl::fmin(fl::fmax(m.value, 1.0f / 127.0f), 1.0f));
            return;
        case EngineMessage::NOTE_OFF:
            synth_->note_off(m.data1 & 0x7F);
            return;
        case EngineMessage::PITCH_BEND:
            // Bend is held to -1..1 and scaled to plus or minus 2 semitones.
            synth_->set_pitch_bend(fl::fmin(fl::fmax(m.value, -1.0f), 1.0f) * BEND_RANGE);
            return;
        case EngineMessage::OTHER_MIDI:
            if ((m.channel_or_status >> 4) != CONTROL_CHANGE) return;
            switch (m.data1) {
                case CC_ALL_NOTES_OFF:
                    synth_->all_notes_off();
                    return;
                case CC_SUSTAIN:
                    // Pedal values 64 and above are down.
                    synth_->set_sustain(m.data2 >= 64);
                    return;
                case CC_MOD_WHEEL:
                    synth_->set_mod_wheel(fl::fmin(static_cast<float>(m.data2) / 127.0f, 1.0f));
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

// Indexes that do not name a parameter are ignored; the stored value is clamped by
// EngineParams::set, and the synth and effects pick it up at the next apply_pending.
void Engine::set_param(uint32_t index, float value) {
    const std::optional<ParamKey> key = ParamKey::from_index(index);
    if (!key) return;
    params_.set(*key, value);
    params_dirty_ = true;
}

void Engine::set_transport(double tempo, bool playing) {
    if (playing_ && !playing) {
        synth_->all_notes_off();
        // Keys held back by a running fade are released too.
        if (run_state_ == EngineRunState::Fading) {
            // Without this, notes held in the queue would start on the fresh synth after the
            // transport had stopped.
            defer(EngineMessage{EngineMessage::OTHER_MIDI, uint8_t{CONTROL_CHANGE << 4},
                                CC_ALL_NOTES_OFF, 0, 0.0f});
        }
    }
    if (!playing_ && playing && synth_->params().lfo2_sync) synth_->clear_lfo2_phase();
    playing_ = playing;

    const float t = static_cast<float>(tempo);
    // The negated form also rejects NaN. Any double above 2^-150 becomes a positive float, and
    // doubles too large for a float become infinite and are caught by isfinite.
    if (!(tempo > 0x1p-150) || !std::isfinite(t) || t == tempo_) return;
    tempo_ = t;
    synth_->set_tempo(t);
    fx_->set_delay_tempo(t, synth_->params());
}

bool Engine::refresh_frame() {
    // Fires about 60 times a second of rendered audio; at 48000 Hz, once per 800 samples.
    if (static_cast<float>(samples_since_frame_) < sample_rate_ * (1.0f / 60.0f)) return false;
    samples_since_frame_ = 0;
    frame_.fill(*synth_);
    return true;
}

}  // namespace bw
