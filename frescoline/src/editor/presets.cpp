// The editor state's preset actions: apply, init, step, import, save and
// random presets. Every text they give back is a notice for the user.
#include <fmt/format.h>

#include "frescoline-base/rng.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/random_names.hpp"

namespace fl {

namespace {

std::string couldnt_import(std::string_view why) {
    // Every failed import notice starts with this prefix.
    return fmt::format("Couldn't import: {}", why);
}

}  // namespace

// Pending events are flushed and a reset requested before any value changes. All values are then
// set in one user edit while applying_preset is set, and flushed again. modified is cleared last,
// so it ends false whatever the edits set.
void EditorState::apply_preset(const Preset& preset) {
    flavour_name.reset();
    comment = preset.comment;
    std::vector<float> values = preset_values(preset, params_);
    flush_events();
    send(BridgeEvent::reset_request());
    flush_wanted = true;
    applying_preset = true;
    {
        // The edit's scope closes before the second flush, so that flush runs after the edit has
        // ended.
        ParamEdit edit(model, EditSource::user);
        edit.apply_all(std::move(values));
    }
    flush_events();
    applying_preset = false;
    preset_name = preset.name;
    modified = false;
}

// Applies an empty preset named Init, then clears the name and place so the state shows no preset
// at all.
void EditorState::init_preset() {
    Preset init;
    init.name = "Init";
    apply_preset(init);
    preset_name.reset();
    place.reset();
}

// Returns a notice for the user on failure and nullopt on success. The store is borrowed only
// while rows are collected and while the chosen row is read.
std::optional<std::string> EditorState::step_preset(bool next) {
    if (!store) return "No presets yet";
    std::vector<PresetRow> rows;
    {
        auto s = store->borrow();
        rows = collect_preset_entries(factory, (*s)->list());
    }
    if (rows.empty()) return "No presets yet";

    // A row is matched by both its place and its name.
    auto find = [&](const PresetPlace& p, const std::string& name) -> std::optional<size_t> {
        for (size_t j = 0; j < rows.size(); ++j)
            if (rows[j].place == p && rows[j].name == name) return j;
        return std::nullopt;
    };
    std::optional<size_t> current;
    // A step that failed left the place as it was; going on from the entry that failed
    // keeps one unreadable preset from blocking the rest of the list.
    if (failed_step_ && failed_step_->next == next && failed_step_->from_place == place &&
        failed_step_->from_name == preset_name)
        current = find(failed_step_->place, failed_step_->name);
    if (!current && place && preset_name) current = find(*place, *preset_name);
    failed_step_.reset();
    const size_t count = rows.size();
    // With no current entry, next starts at the first row and previous at the last. Otherwise the
    // step wraps: with 5 rows, next from index 4 gives 0 and previous from 0 gives 4.
    size_t target = next ? 0 : count - 1;
    if (current) target = next ? (*current + 1) % count : (*current + count - 1) % count;

    const PresetRow& row = rows[target];
    const auto text = [&] {
        auto s = store->borrow();
        return read_preset_row(row, factory, **s);
    }();
    // A failed row leaves place and preset name unchanged, and the failure is recorded against
    // them so the next step in the same direction can go on past it.
    if (auto notice = apply_preset_row(row, text)) {
        failed_step_ = FailedStep{next, row.place, row.name, place, preset_name};
        return notice;
    }
    return std::nullopt;
}

std::optional<std::string> EditorState::apply_preset_row(
    const PresetRow& row, const Result<std::optional<std::string>>& text) {
    // There are three failures, each naming the row: a read error, a file that has gone (no text),
    // and a parse error. On success the row's name replaces the name inside the file.
    if (!text) return fmt::format("\u201c{}\u201d: {}", row.name, text.error_message());
    if (!*text) return fmt::format("\u201c{}\u201d has gone", row.name);
    // Bytes that are no text are the parser's to name, with the line they are on.
    auto parsed = parse_preset(**text);
    if (!parsed) return fmt::format("\u201c{}\u201d: {}", row.name, parsed.error_message());
    parsed->name = row.name;
    apply_preset(*parsed);
    place = row.place;
    return std::nullopt;
}

Preset EditorState::current_preset(std::string_view name) const {
    Preset preset = preset_from_model(name, params_, model.values());
    // Product and version are written only when the editor has an identity.
    if (identity) {
        preset.product = std::string(identity->product);
        preset.version = std::string(identity->version);
    }
    preset.comment = comment;
    return preset;
}

std::pair<std::string, std::string> EditorState::export_preset_text() const {
    // A state with no preset name is exported as "Init".
    std::string name = preset_name.value_or("Init");
    std::string text = write_preset(current_preset(name), params_);
    return {std::move(name), std::move(text)};
}

// The compatibility check runs only when the editor has an identity. Any failure returns before
// apply_preset, so the state stays untouched. Loaded text has no place in the list, so place is
// cleared.
Result<std::string> EditorState::load_preset_text(std::string_view text) {
    auto parsed = parse_preset(text);
    if (!parsed) return error(parsed.error_message());
    if (identity) {
        if (auto why = check_preset_compat(parsed->product, parsed->version, identity->product,
                                           identity->version))
            return error(*why);
    }
    apply_preset(*parsed);
    place.reset();
    return parsed->name;
}

// Single presets are applied at once; libraries go into the user store. The result's middle flag
// is true on every failure, and the last value is the count brought in: 0 on failure and 1 for a
// single preset.
EditorState::Imported EditorState::import_bytes(std::string_view bytes) {
    if (!is_preset_library(bytes)) {
        auto name = load_preset_text(bytes);
        if (!name) return {couldnt_import(name.error_message()), true, 0};
        return {fmt::format("Imported \u201c{}\u201d", *name), false, 1};
    }
    auto library = read_library(bytes);
    if (!library) return {couldnt_import(library.error_message()), true, 0};
    if (auto why = identity ? check_preset_compat(library->product, library->version,
                                                  identity->product, identity->version)
                            : std::nullopt)
        return {couldnt_import(*why), true, 0};
    // A library needs a store to go into, so an editor without one reports that.
    if (!store) return {couldnt_import("this editor keeps no user presets"), true, 0};
    auto s = store->borrow_mut();
    const ImportReport report = import_library(**s, *library, identity);
    return {import_summary(report), false, report.imported};
}

void EditorState::import_data(std::string_view bytes) {
    notice = import_bytes(bytes).notice;
}

// The name, place and modified flag change only after the store's save succeeded; a failed save is
// returned as it is. With no folder, the place becomes Uncategorised.
Result<void> EditorState::save_preset_as(std::string_view name,
                                         const std::optional<std::string>& folder) {
    if (!store) return error("no presets");
    const std::string text = write_preset(current_preset(name), params_);
    {
        auto s = store->borrow_mut();
        auto saved = (*s)->save(PresetRef{std::string(name), folder}, text);
        if (!saved) return saved;
    }
    preset_name = std::string(name);
    place = folder ? PresetPlace{PresetPlace::Folder{*folder}}
                   : PresetPlace{PresetPlace::Uncategorised{}};
    modified = false;
    return success();
}

SaveOutcome EditorState::save_preset() {
    // A factory place, no place or no name all need a name from the user, as a save-as would.
    if (!place || place->get_if<PresetPlace::Factory>()) return {SaveOutcome::NeedsName{}};
    if (!preset_name) return {SaveOutcome::NeedsName{}};
    const std::string name = *preset_name;
    auto saved = save_preset_as(name, place_folder(*place));
    if (!saved) return {SaveOutcome::Failed{saved.error_message()}};
    return {SaveOutcome::Saved{}};
}

void EditorState::random_preset() {
    // rng moves on with every call. The seed keeps the low 25 bits of the next draw.
    uint64_t local = splitmix64(rng);
    rng = xorshift64star(local);
    uint32_t seed = static_cast<uint32_t>(xorshift64star(local) & 0x1FFFFFFu);
    if (flavour_hook) {
        // A repeated flavour is drawn again once, with probability one half.
        if (last_flavour == flavour_hook(seed)) {
            if (uniform24(xorshift64star(local)) < 0.5f)
                seed = static_cast<uint32_t>(xorshift64star(local) & 0x1FFFFFFu);
        }
        last_flavour = flavour_hook(seed);
    }
    apply_random_seed(seed);
}

// Without a patch generator, the values are random_values over the parameters and the patch is
// named "Random". The comment always records the seed code, with or without a label.
void EditorState::apply_random_seed(uint32_t seed) {
    uint64_t state = splitmix64(seed);
    RandomPatch patch;
    if (patch_generator) {
        patch = patch_generator(state, model.values(), param_defaults(params_));
    } else {
        patch.values = random_values(params_, state);
        patch.name = "Random";
    }
    const std::string code = seed_code(seed);
    Preset preset;
    preset.name = patch.name;
    preset.values = preset_value_pairs(params_, std::move(patch.values));
    preset.comment = patch.label ? fmt::format("{}, seed {}", *patch.label, code)
                                 : fmt::format("Random, seed {}", code);
    apply_preset(preset);
    place.reset();
    // Set after apply_preset, which resets flavour_name.
    flavour_name = patch.flavour;
}

}  // namespace fl
