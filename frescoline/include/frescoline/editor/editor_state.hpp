#pragma once
// The editor's half that lives as long as the plug-in instance: the parameter
// model, one binding per control, the shown pages, the current preset's facts,
// the notice line, the telemetry view, the palette and the services the
// plug-in core and the window host install. [main-thread]
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline-model/controller.hpp"
#include "frescoline-model/param_model.hpp"
#include "frescoline/editor/display.hpp"
#include "frescoline/editor/input_event.hpp"
#include "frescoline/editor/preset_place.hpp"
#include "frescoline/editor/services.hpp"
#include "frescoline/editor/telemetry_view.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/preset_library.hpp"
#include "frescoline/preset_store.hpp"

namespace fl {

class Widget;

// Makes the overlay that an "open popup" action of the control opens; none opens nothing.
using PopupFactory = std::function<std::unique_ptr<Widget>(EditorState&)>;

// What the instrument's patch generator makes: one plain value per parameter.
struct RandomPatch {
    std::vector<float> values;
    std::string name;
    std::optional<std::string> flavour;
    std::optional<std::string> label;
};

// Makes a random patch from a generator state, which it advances.
using PatchGenerator = std::function<RandomPatch(uint64_t& state, std::span<const float> current,
                                                 std::span<const float> defaults)>;
// The flavour the patch generator would choose for a seed; no side effects.
using FlavourHook = std::function<uint64_t(uint32_t seed)>;

// Values that the host set: a complete state, or one changed value.
struct IncomingValues {
    struct All {
        std::vector<std::pair<uint32_t, float>> pairs;
    };
    struct One {
        uint32_t index = 0;
        float value = 0;
    };
    std::variant<All, One> values;
};

struct SaveOutcome {
    struct Saved {};
    struct NeedsName {};
    struct Failed {
        std::string message;
    };
    std::variant<Saved, NeedsName, Failed> outcome;
};

using StateEntries = std::vector<std::pair<std::string, std::string>>;
using PresetStoreCell = SharedCell<std::unique_ptr<PresetStore>>;

// The starting value of every parameter: its default limited to its range and
// rounded unless continuous.
std::vector<float> param_defaults(std::span<const ParamSpec> params);

// The seed mix of the editor's random presets.
uint64_t splitmix64(uint64_t x);

// A live editor's place among the readers of the event log for redraws, held
// while its window shows. While any is held, flush_events keeps what the redraw
// cursor has not passed; without any the log is released by the flush cursor
// alone. Given back when dropped or reset, which needs no borrow of the state
// and may come after the state is gone.
class RedrawLease {
public:
    RedrawLease() = default;  // holds nothing
    ~RedrawLease() { reset(); }
    RedrawLease(RedrawLease&& other) noexcept : readers_(std::exchange(other.readers_, nullptr)) {}
    RedrawLease& operator=(RedrawLease&& other) noexcept {
        if (this != &other) {
            reset();
            readers_ = std::exchange(other.readers_, nullptr);
        }
        return *this;
    }

    explicit operator bool() const { return readers_ != nullptr; }
    void reset() {
        if (auto readers = std::exchange(readers_, nullptr)) --*readers;
    }

private:
    friend class EditorState;
    explicit RedrawLease(std::shared_ptr<uint32_t> readers) : readers_(std::move(readers)) {
        ++*readers_;
    }
    std::shared_ptr<uint32_t> readers_;
};

class EditorState {
public:
    // Checks every binding against its control; a fault of the instrument's
    // tables stops the program with a message naming the control.
    EditorState(const EditorLayout& layout, std::span<const ParamSpec> params, BindingList bindings,
                std::unique_ptr<ParamPort> port);

    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;
    EditorState(EditorState&&) = default;
    EditorState& operator=(EditorState&&) = default;

    // ---- Services ----
    void set_preset_store(std::unique_ptr<PresetStore> store,
                          std::span<const FactoryPreset> factory_presets);
    void set_preset_io(std::shared_ptr<PresetIo> io) { preset_io = std::move(io); }
    void set_prompt(std::shared_ptr<TextPrompt> p) { prompt = std::move(p); }
    void set_clipboard(std::shared_ptr<Clipboard> c) { clipboard = std::move(c); }
    // Registers the display of a control; a later registration replaces it.
    void set_widget(ControlId control, DisplayFactory factory);
    void set_meter_source(ControlId control, MeterSource source);
    void set_notice(std::string_view text) { notice = std::string(text); }

    // ---- Model and bridge ----
    // Sends the model's new events that did not come from the host to the audio side.
    void flush_events();
    // Applies the host's changes without echo; answers how many were taken.
    uint64_t pull_host_changes();
    void apply_host_values(const IncomingValues& incoming);
    bool undo();
    bool redo();
    void select_page(uint16_t group, uint16_t page);
    std::optional<std::string> tooltip_text(ControlId control) const;
    bool match_gain(uint64_t pair, uint32_t param, float target_db);

    // One lease per shown window (a second one while a new window replaces
    // the old). The first reader starts at the log's end.
    [[nodiscard]] RedrawLease lease_redraw_reader();
    bool redraw_reader_open() const { return *redraw_readers_ > 0; }

    // Set by a live editor dropped without end_interaction, which happens when
    // its window closed while the state was busy.
    const std::shared_ptr<bool>& window_closed_unended() const { return window_closed_unended_; }
    // After such a close: ends the gestures the user left open, so undo works
    // again. Run at the next borrow.
    void settle_closed_window();

    // ---- Saved-state entries ----
    StateEntries state_entries() const;
    void restore_entries(const StateEntries& entries);

    // ---- Presets ----
    void apply_preset(const Preset& preset);
    void init_preset();
    std::optional<std::string> step_preset(bool next);
    // Applies a row's preset text (`read_preset_row`'s) under the row's name, which wins over
    // the one the text carries, and makes the row the place; else the notice of why not.
    std::optional<std::string> apply_preset_row(const PresetRow& row,
                                                const Result<std::optional<std::string>>& text);
    Preset current_preset(std::string_view name) const;
    std::pair<std::string, std::string> export_preset_text() const;
    Result<std::string> load_preset_text(std::string_view text);
    void import_data(std::string_view bytes);
    // Imports dropped preset and library files, or offers dropped items to the
    // preset file service; true when the drop was taken. One notice tells how
    // the whole drop went.
    bool accept_drop(const InputEvent& event);
    Result<void> save_preset_as(std::string_view name, const std::optional<std::string>& folder);
    SaveOutcome save_preset();
    void random_preset();
    void apply_random_seed(uint32_t seed);

    // ---- Read access ----
    const EditorLayout& layout() const { return *layout_; }
    std::span<const ParamSpec> params() const { return params_; }
    ParamPort& port() { return *port_; }

    // ---- Fields the framework's parts read and write ----
    std::optional<uint64_t> last_flavour;
    std::optional<std::string> preset_name;
    std::optional<std::string> notice;
    bool modified = false;
    std::optional<std::string> comment;
    std::optional<std::string> flavour_name;
    std::optional<PresetPlace> place;
    std::optional<PresetStoreCell> store;
    std::span<const FactoryPreset> factory;
    std::shared_ptr<PresetIo> preset_io;
    std::shared_ptr<TextPrompt> prompt;
    std::optional<ProductInfo> identity;
    PatchGenerator patch_generator;
    FlavourHook flavour_hook;
    uint64_t rng = 0;
    bool applying_preset = false;
    TelemetryView telemetry;
    ParamModel model;
    BindingList bindings;
    std::vector<std::vector<ControlId>> param_controls;
    // The instrument appends its popups here; the first entry for a control is opened.
    std::vector<std::pair<ControlId, PopupFactory>> popup_factories;
    std::vector<std::pair<ControlId, DisplayFactory>> display_factories;
    std::vector<uint16_t> pages;
    uint64_t flush_cursor = 0;
    uint64_t redraw_cursor = 0;
    Palette palette;
    double now = 0;
    std::shared_ptr<Clipboard> clipboard;
    std::optional<std::pair<float, float>> pointer;
    bool flush_wanted = false;
    bool pages_changed = false;

private:
    void apply_one(uint32_t index, float value);
    void send(const BridgeEvent& event);
    struct Imported {
        std::string notice;
        bool failed = false;
        uint64_t presets = 0;
    };
    Imported import_bytes(std::string_view bytes);

    // The entry a step could not load, and the preset that was current then.
    struct FailedStep {
        bool next = false;
        PresetPlace place;
        std::string name;
        std::optional<PresetPlace> from_place;
        std::optional<std::string> from_name;
    };
    std::optional<FailedStep> failed_step_;

    const EditorLayout* layout_;
    std::span<const ParamSpec> params_;
    std::unique_ptr<ParamPort> port_;
    // Shared with the leases: a live editor may outlive the state it read.
    std::shared_ptr<uint32_t> redraw_readers_ = std::make_shared<uint32_t>(0);
    std::shared_ptr<bool> window_closed_unended_ = std::make_shared<bool>(false);
    std::vector<std::pair<ParamIndex, float>> host_changes_;  // reused by every pull
};

}  // namespace fl
