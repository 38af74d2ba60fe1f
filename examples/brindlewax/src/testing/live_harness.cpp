/*
 * Runs the instrument's editor without a window. A live editor sits over an editor state wired to
 * one half of a native bridge, and the harness keeps the other half as `link_` so tests can read
 * what reached the audio end and inject host changes and telemetry. A scripted clock `now_` stamps
 * every input event and drives ticks. Frames are drawn into an owned pixmap that is resized
 * whenever the live editor's frame size changes. `HeldChord` runs a real engine beside the harness
 * and publishes its blocks into the same telemetry.
 */
#include "live_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/engine_snapshot.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/artwork.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/factory_presets.hpp"
#include "frescoline-base/denormals.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline/memory_preset_store.hpp"

namespace bw {

namespace {

namespace ie = fl::input_event;

// The plug-in core's ring size for editor events.
constexpr uint64_t RING_EVENTS = 1024;

// One value per entry of the parameter table, in table order, so the bridge starts from the same
// defaults the engine uses.
std::vector<float> defaults() {
    std::vector<float> values;
    for (const fl::ParamSpec& spec : param_table()) values.push_back(spec.default_value);
    return values;
}

// A fresh pixmap at the given device size; the result of `create` is dereferenced without a check.
fl::OwnedPixmap frame_of(fl::FrameSize size) {
    return *fl::OwnedPixmap::create(size.width, size.height);
}

}  // namespace

// Turns a bridge event into the short text that `audio_events` returns, so tests can compare plain
// strings.
std::string bridge_event_text(const fl::BridgeEvent& e) {
    switch (e.kind) {
        case fl::BridgeEventKind::VALUE:
            return fmt::format("v{}={}", e.index, e.value);
        case fl::BridgeEventKind::GESTURE_BEGIN:
            return fmt::format("b{}", e.index);
        case fl::BridgeEventKind::GESTURE_END:
            return fmt::format("e{}", e.index);
        case fl::BridgeEventKind::SLOT:
            return fmt::format("slot{}={}", e.slot, e.index);
        case fl::BridgeEventKind::RESET:
            return "reset";
        case fl::BridgeEventKind::MARKER:
            break;
    }
    // `MARKER` breaks out of the switch and ends up here, so it reports as "marker".
    return "marker";
}

// Members are initialised in declaration order: `bridge_` first, then `link_` refers into its
// second half, and only then is the first half moved into the editor's port. `frame_` starts at
// 1×1 and gets its real size from `resize_frame` once `live_` exists.
LiveHarness::LiveHarness(float scale)
    : bridge_(fl::NativeBridge::create(defaults(), RING_EVENTS, EngineSnapshot::WORDS)),
      link_(bridge_.second),
      editor_(build_instrument_editor(std::make_unique<fl::EditorPort>(std::move(bridge_.first)))),
      frame_(*fl::OwnedPixmap::create(1, 1)) {
    editor_.identity = fl::ProductInfo{PRODUCT_NAME, PRODUCT_VERSION};
    editor_.set_preset_store(std::make_unique<fl::MemoryPresetStore>(), factory_presets());
    // `live_` is an optional so that it can be built after `editor_` has its identity and preset
    // store.
    live_.emplace(editor_, fl::Faceplate::create(faceplate_layer()));
    live_->set_scale(scale);
    resize_frame();
    // The result is discarded, so a test's first `audio_events` call sees only what that test
    // caused.
    audio_events();  // the page selections every new editor state sends
}

LiveHarness::~LiveHarness() {
    // Closes any interaction still open on the editor state before the members are destroyed.
    live_->end_interaction(editor_);
}

void LiveHarness::resize_frame() {
    const fl::FrameSize size = live_->frame_size();
    // Reallocates only on a change of size, so an unchanged frame keeps its pixels for incremental
    // drawing.
    if (size.width != frame_.width() || size.height != frame_.height()) frame_ = frame_of(size);
}

// Advances in steps of at most TICK_MS, with the last step clamped to the end. For example,
// `wait(40)` from 1000 ticks at 1016, 1032 and 1040. A zero or negative `ms` ticks nothing.
void LiveHarness::wait(double ms) {
    const double end = now_ + ms;
    while (now_ < end) {
        now_ = std::min(now_ + TICK_MS, end);
        tick();
    }
}

void LiveHarness::tick() {
    live_->tick(editor_, now_);
}

// Every input is stamped with the current clock, so timing-dependent behaviour follows `wait`
// rather than real time.
void LiveHarness::input(fl::InputPayload payload) {
    live_->handle_input(editor_, fl::InputEvent{std::move(payload), now_});
}

void LiveHarness::move(fl::Position p, fl::Modifiers m) {
    input(ie::PointerMoved{m, p});
}

void LiveHarness::press(fl::Position p, fl::MouseButton button, fl::Modifiers m) {
    input(ie::ButtonDown{m, p, button});
}

void LiveHarness::release(fl::Position p, fl::MouseButton button, fl::Modifiers m) {
    input(ie::ButtonUp{m, p, button});
}

void LiveHarness::click(fl::Position p, fl::MouseButton button) {
    press(p, button);
    release(p, button);
}

// Each step moves to `from + by*i/steps`. For example, with steps 4, from y 100 and by y −30, the
// moves go to 92.5, 85, 77.5 and 70, and the release happens at 70. With `steps` of 0 or less
// there are no moves, and the release happens at `from`.
void LiveHarness::drag(fl::Position from, fl::Position by, int steps, fl::Modifiers m) {
    press(from, fl::MouseButton::left, m);
    fl::Position at = from;
    for (int i = 1; i <= steps; ++i) {
        at = {from.x + by.x * float(i) / float(steps), from.y + by.y * float(i) / float(steps)};
        move(at, m);
    }
    release(at, fl::MouseButton::left, m);
}

void LiveHarness::wheel(fl::Position p, float dy, fl::Modifiers m) {
    input(ie::Wheel{m, p, 0, dy});
}

void LiveHarness::key(fl::EditorKey key, bool pressed, fl::Modifiers m) {
    input(ie::Key{key, m, pressed});
}

void LiveHarness::drop(std::vector<std::string> paths, fl::Position p) {
    input(ie::FilesDropped{std::move(paths), p});
}

// The overflow and snapshot flags are reported ahead of the queued events, whenever they occurred,
// and then the ring is drained in order.
std::vector<std::string> LiveHarness::audio_events() {
    std::vector<std::string> out;
    if (link_.take_overflow()) out.push_back("overflow");
    if (link_.take_snapshot()) out.push_back("snapshot");
    while (auto e = link_.next_event()) out.push_back(bridge_event_text(*e));
    return out;
}

void LiveHarness::host_sets(fl::ParamIndex param, float value) {
    link_.publish_host_value(param, value);
}

// Fills two channels of `samples` copies of each level and passes them as a pair of spans, the
// form the telemetry writer takes.
void LiveHarness::publish_output(float left, float right, size_t samples) {
    const std::vector<float> l(samples, left), r(samples, right);
    const std::span<const float> outputs[] = {l, r};
    link_.telemetry().publish_output(outputs);
}

std::span<const fl::PixelRect> LiveHarness::render() {
    // Resizes first, so a scale change since the last render draws into a frame of the new size.
    resize_frame();
    fl::Pixmap view = frame_.view();
    return live_->render(editor_, view);
}

// Draws the pending damage into `frame_`, then forces a redraw of everything into a separate
// pixmap and compares the two four bytes at a time.
std::optional<std::string> LiveHarness::full_redraw_differs() {
    render();
    fl::OwnedPixmap full = frame_of(live_->frame_size());
    live_->redraw_all();
    fl::Pixmap view = full.view();
    live_->render(editor_, view);
    const auto a = frame_.bytes(), b = full.bytes();
    std::optional<size_t> first;
    size_t pixels = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        if (std::equal(&a[i], &a[i] + 4, &b[i])) continue;
        // `first` is a pixel index. With width 1120, index 2245 reports as (5, 2).
        if (!first) first = i / 4;
        ++pixels;
    }
    std::optional<std::string> where;
    if (first) {
        const size_t at = *first;
        where = fmt::format(
            "{} pixels, first ({}, {}): incremental {:02x}{:02x}{:02x}{:02x} full "
            "{:02x}{:02x}{:02x}{:02x}",
            pixels, at % frame_.width(), at / frame_.width(), a[at * 4], a[at * 4 + 1],
            a[at * 4 + 2], a[at * 4 + 3], b[at * 4], b[at * 4 + 1], b[at * 4 + 2], b[at * 4 + 3]);
    }
    // The full redraw replaces the frame, so later incremental renders build on a frame known to
    // be whole.
    frame_ = std::move(full);
    return where;
}

fl::Result<void> LiveHarness::write_png(const std::filesystem::path& path) const {
    auto png = fl::encode_png(frame_);
    if (!png) return fl::error(png.error_message());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // A failed open also leaves the stream failed, so this one check reports both open and write
    // failures.
    if (!out.flush()) return fl::error(fmt::format("cannot write \"{}\"", path.string()));
    return fl::success();
}

fl::Rect LiveHarness::rect(fl::ControlId control) const {
    // Looks up the control in the editor's current layout, in logical coordinates.
    return editor_.layout().controls[control].rect();
}

fl::Position LiveHarness::centre(fl::ControlId control) const {
    const fl::Rect r = rect(control);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

fl::PixelRect LiveHarness::pixel_rect(fl::ControlId control) const {
    // Converts the logical rectangle to device pixels at the live editor's current scale.
    return fl::to_pixel_rect(rect(control), live_->scale());
}

// The engine runs at 48 kHz. It takes the editor's values before `reset`, then receives one
// NOTE_ON message per key.
HeldChord::HeldChord(LiveHarness& harness, std::initializer_list<uint8_t> keys)
    : harness_(harness), engine_(std::move(Engine::create(48000.0f)).value()) {
    follow_values();
    engine_->reset();
    for (const uint8_t key : keys) engine_->handle_event({EngineMessage::NOTE_ON, 0, key, 0, 0.8f});
}

HeldChord::~HeldChord() = default;

void HeldChord::follow_values() {
    const auto values = harness_.editor().model.values();
    // Copies every editor value into the engine by index, which assumes the model's values follow
    // the engine's parameter numbering.
    for (uint32_t i = 0; i < values.size(); ++i) engine_->set_param(i, values[i]);
}

// `audio_ms_` counts the audio rendered so far, measured from START_MS on the harness clock. Each
// 256-sample block adds 1000*256/48000 ≈ 5.33 ms, and blocks are rendered until the audio reaches
// one tick past `now`. At the start clock, that means rendering until about 16 ms of audio exists.
void HeldChord::play() {
    constexpr uint32_t BLOCK = 256;
    std::array<float, BLOCK> l{}, r{};
    // The guard is scoped to the whole loop, so every block is processed under it.
    const fl::DenormalGuard guard;
    for (; audio_ms_ < harness_.now() - LiveHarness::START_MS + LiveHarness::TICK_MS;
         audio_ms_ += 1000.0 * BLOCK / 48000.0) {
        const std::array<std::span<float>, 2> out{l, r};
        engine_->process(out);
        const std::array<std::span<const float>, 2> published{l, r};
        // The block is published after `process`, through read-only spans over the same two
        // buffers, which the next iteration overwrites.
        harness_.telemetry().publish_block(*engine_, published);
    }
}

}  // namespace bw
