#pragma once
// The instrument's editor with its window open, but no window: a live editor
// over the editor state the plug-in builds, driven by a scripted clock and
// timed input events, with the audio end of the thread bridge in the
// harness's hands. Scenario tests and the snapshot tool drive it.
//
//   bw::LiveHarness h;                       // zoom 1, clock at START_MS
//   h.move(h.centre(bw::AMP_ATTACK));        // input is stamped with now()
//   h.drag(h.centre(bw::AMP_ATTACK), {0, -30});
//   h.audio_events();                        // {"b0", "v0=...", ..., "e0"}
//   h.wait(600);                             // ticks every 16 ms on the way
//   h.render();                              // the incremental frame
//   h.full_redraw_differs();                 // none when it equals a full redraw
//   h.write_png("out/frame.png");
//
// Every call runs on the calling thread; the editor state is borrowed only
// for the call, as the window host borrows it.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/editor/live_editor.hpp"

namespace bw {

class Engine;

// A bridge event as the harness reports it: "b5", "v5=0.25", "e5", "slot1=2",
// "reset", "marker".
std::string bridge_event_text(const fl::BridgeEvent& e);

class LiveHarness {
public:
    static constexpr double START_MS = 1000.0;
    static constexpr double TICK_MS = 16.0;

    // The window opens at `scale` (zoom x host scale) with the clock at START_MS.
    explicit LiveHarness(float scale = 1.0f);
    ~LiveHarness();
    LiveHarness(const LiveHarness&) = delete;
    LiveHarness& operator=(const LiveHarness&) = delete;

    fl::EditorState& editor() { return editor_; }
    fl::LiveEditor& live() { return *live_; }
    double now() const { return now_; }

    // ---- Clock ----
    // Lets `ms` pass, ticking the live editor every TICK_MS and at the end.
    void wait(double ms);
    // One tick at the current time.
    void tick();

    // ---- Input, stamped with now() ----
    void input(fl::InputPayload payload);
    void move(fl::Position p, fl::Modifiers m = {});
    void press(fl::Position p, fl::MouseButton button = fl::MouseButton::left,
               fl::Modifiers m = {});
    void release(fl::Position p, fl::MouseButton button = fl::MouseButton::left,
                 fl::Modifiers m = {});
    // Press and release in place.
    void click(fl::Position p, fl::MouseButton button = fl::MouseButton::left);
    // Press at `from`, move by `by` in `steps` equal moves, release.
    void drag(fl::Position from, fl::Position by, int steps = 4, fl::Modifiers m = {});
    void wheel(fl::Position p, float dy, fl::Modifiers m = {});
    void key(fl::EditorKey key, bool pressed = true, fl::Modifiers m = {});
    void drop(std::vector<std::string> paths, fl::Position p);

    // ---- The audio side ----
    // What reached the audio end since the last call, oldest first: "b5",
    // "v5=0.25", "e5", "slot1=2", "reset", and "snapshot" for a whole value set.
    std::vector<std::string> audio_events();
    // A host change of a parameter, as the audio end reports it to the editor.
    void host_sets(fl::ParamIndex param, float value);
    // One block of constant output levels (linear), as the processor publishes it.
    void publish_output(float left, float right, size_t samples = 256);
    fl::TelemetryWriter& telemetry() { return link_.telemetry(); }

    // ---- Frames ----
    // Draws the pending damage into the frame; answers what was drawn.
    std::span<const fl::PixelRect> render();
    // Renders, then draws the whole frame afresh and compares: none when
    // every byte of the incremental frame equals the full redraw, else where
    // they first differ and how many pixels do. The frame is the full redraw
    // after.
    std::optional<std::string> full_redraw_differs();
    const fl::OwnedPixmap& frame() const { return frame_; }
    fl::Result<void> write_png(const std::filesystem::path& path) const;

    // ---- Layout ----
    fl::Position centre(fl::ControlId control) const;
    fl::Rect rect(fl::ControlId control) const;
    // The device-pixel rectangle of a control at the current scale.
    fl::PixelRect pixel_rect(fl::ControlId control) const;

private:
    void resize_frame();

    std::pair<fl::EditorPort, fl::LinkHalf> bridge_;
    fl::LinkHalf& link_;
    fl::EditorState editor_;
    std::optional<fl::LiveEditor> live_;
    fl::OwnedPixmap frame_;
    double now_ = START_MS;
};

// Notes held on an engine behind a harness: each `play` renders the audio of
// the time the harness's clock has reached plus one tick, in 256-sample
// blocks at 48 kHz, and publishes every block as the processor does.
class HeldChord {
public:
    HeldChord(LiveHarness& harness, std::initializer_list<uint8_t> keys);
    ~HeldChord();
    // The engine takes the editor's current values.
    void follow_values();
    void play();

private:
    LiveHarness& harness_;
    std::unique_ptr<Engine> engine_;
    double audio_ms_ = 0;
};

}  // namespace bw
