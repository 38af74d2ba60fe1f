/*
 * Drives EditorState's preset features through the test Editor: applying and initialising presets,
 * stepping through factory and user presets, saving, text export and import, libraries, and random
 * patches. Presets seeds a memory store with one root preset and one folder preset. It pairs that
 * store with a static factory table holding two presets named Deep and one unreadable entry.
 * Failures come back as notice strings or error results, and the tests check that they leave
 * values and place unchanged.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "bw-test-support/temp_folder.hpp"
#include "editor_fixture.hpp"
#include "frescoline-base/rng.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/random_names.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
// The product and version that preset_text writes by default, so those presets count as this
// editor's own.
constexpr ProductInfo IDENTITY{"Brindlewax", "0.1.7"};

// Serialises a preset from (parameter index, value) pairs against PARAMS. Passing another product
// gives a foreign preset.
std::string preset_text(std::string name, std::vector<PresetValue> values,
                        std::optional<std::string> product = "Brindlewax",
                        std::optional<std::string> comment = std::nullopt) {
    Preset p;
    p.name = std::move(name);
    p.values = std::move(values);
    p.product = std::move(product);
    p.version = "0.1.7";
    p.comment = std::move(comment);
    return write_preset(p, PARAMS);
}

// Two factory presets share a name; the third cannot be read.
std::span<const FactoryPreset> factory() {
    // Function statics, so the table and its texts outlive every test and a factory place can keep
    // pointing at a category's characters.
    static const std::string deep_bass = preset_text("Deep", {{0, 0.2f}, {6, -12.0f}});
    static const std::string deep_pad = preset_text("Deep", {{0, 0.8f}});
    static const FactoryPreset table[] = {
        {"Bass", "Deep", deep_bass},
        {"Pad", "Deep", deep_pad},
        {"Lead", "Broken", "not a preset"},
    };
    return table;
}

// Lists a preset it can no longer read.
class GhostStore final : public PresetStore {
public:
    std::vector<FolderListing> list() const override { return {{{"Ghost"}, std::nullopt}}; }
    std::optional<std::string> read(const PresetRef&) const override { return std::nullopt; }
    Result<void> save(const PresetRef&, std::string_view) override { return error("read-only"); }
    Result<void> delete_preset(const PresetRef&) override { return error("read-only"); }
    Result<void> create_folder(std::string_view) override { return error("read-only"); }
    Result<void> rename_folder(std::string_view, std::string_view) override {
        return error("read-only");
    }
    Result<void> delete_folder(std::string_view) override { return error("read-only"); }
};

struct Presets : Editor {
    explicit Presets(bool with_store = true) {
        state.identity = IDENTITY;
        if (with_store) {
            auto store = std::make_unique<MemoryPresetStore>();
            // One preset at the root and one in the Pads folder.
            EXPECT_TRUE(store->save({"Alpha", std::nullopt}, preset_text("Alpha", {{0, 0.3f}})));
            EXPECT_TRUE(store->save({"Warm", "Pads"}, preset_text("Warm", {{0, 0.6f}})));
            state.set_preset_store(std::move(store), factory());
        }
        // Discards events from construction so each test starts with an empty log.
        sent();
    }
    PresetStore& store() { return *state.store->borrow_mut().get(); }
    std::optional<std::string> stored(const std::string& name, std::optional<std::string> folder) {
        return (*state.store->borrow())->read({name, std::move(folder)});
    }
    std::vector<float> values() const {
        return {state.model.values().begin(), state.model.values().end()};
    }
    // Uses the same place form as the state entries: factory:<category>, user:<folder>, or user:
    // for the root.
    std::string where() const {
        if (!state.place) return "none";
        if (auto f = state.place->get_if<PresetPlace::Factory>())
            return "factory:" + std::string(f->category);
        if (auto f = state.place->get_if<PresetPlace::Folder>()) return "user:" + f->name;
        return "user:";
    }
};

// Keeps only a view of the text, so the caller's category must outlive the place.
PresetPlace factory_place(std::string_view category) {
    return {PresetPlace::Factory{category}};
}

TEST(EditorApplyPreset, ResetFirstThenGesturesAndOneUndoRestoresAll) {
    Presets e;
    // The edit is still pending, so it is flushed as v5=4 before the reset.
    ParamEdit(e.state.model, EditSource::user).set_plain(RATE, 4.0f);  // not yet flushed
    e.state.flavour_name = "Pluck";
    Preset p;
    p.name = "Mine";
    p.comment = "hello";
    p.values = {{0, 0.25f}, {6, -12.0f}, {99, 1.0f}};
    const std::vector<float> before = e.values();
    e.state.apply_preset(p);
    // After the reset, each parameter whose value changes is set inside its own gesture, in index
    // order. Cutoff and level come from the preset, and rate goes back to its default of 1. Index
    // 99 is past the parameters and is ignored.
    EXPECT_EQ(e.sent(), (Strings{"v5=4", "reset", "b0", "v0=0.25", "e0", "b5", "v5=1", "e5", "b6",
                                 "v6=-12", "e6"}));
    EXPECT_EQ(e.state.preset_name, "Mine");
    EXPECT_EQ(e.state.comment, "hello");
    EXPECT_EQ(e.state.flavour_name, std::nullopt);
    EXPECT_FALSE(e.state.modified);
    EXPECT_TRUE(e.state.flush_wanted);
    // The whole application is one undo step, and undoing it also brings back the pending rate
    // edit.
    EXPECT_EQ(e.state.model.history().undo_count(), 1u);
    EXPECT_TRUE(e.state.undo());
    EXPECT_EQ(e.values(), before);
    EXPECT_TRUE(e.state.modified);  // undoing is an edit
}

TEST(EditorApplyPreset, InitSetsEveryDefaultAndForgetsThePreset) {
    Presets e;
    e.wheel(K_CUTOFF, 5);
    e.wheel(K_SHAPE, 1);
    e.state.preset_name = "X";
    e.state.place = PresetPlace{PresetPlace::Uncategorised{}};
    e.sent();
    e.state.init_preset();
    EXPECT_EQ(e.values(), param_defaults(PARAMS));
    EXPECT_EQ(e.sent().front(), "reset");
    EXPECT_EQ(e.state.preset_name, std::nullopt);
    EXPECT_EQ(e.state.place, std::nullopt);
}

TEST(EditorStepPreset, WalksFactoryThenUserPresetsWithWrapAround) {
    Presets e;
    // No current place: next is the first entry, previous the last.
    EXPECT_EQ(e.state.step_preset(true), std::nullopt);
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "factory:Bass/Deep");
    EXPECT_EQ(e.value(LEVEL), -12.0f);
    // Stepping back from the first entry wraps to the last, the Pads preset, and stepping forward
    // from there wraps to the first.
    EXPECT_EQ(e.state.step_preset(false), std::nullopt);
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "user:Pads/Warm");
    EXPECT_EQ(e.state.step_preset(true), std::nullopt);
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "factory:Bass/Deep");
    // The two "Deep" presets are told apart by their category.
    EXPECT_EQ(e.state.step_preset(true), std::nullopt);
    EXPECT_EQ(e.where(), "factory:Pad");
    EXPECT_EQ(e.value(CUTOFF), 0.8f);
    EXPECT_EQ(e.value(LEVEL), -6.0f);  // not in the preset: its default
    e.state.init_preset();
    // init_preset cleared the place, so previous starts from the end again. The walk order is
    // Bass, Pad, Lead, then the root Alpha, then Pads/Warm.
    EXPECT_EQ(e.state.step_preset(false), std::nullopt);
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "user:Pads/Warm");
    EXPECT_EQ(e.state.step_preset(false), std::nullopt);
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "user:/Alpha");
    EXPECT_EQ(e.value(CUTOFF), 0.3f);
}

TEST(EditorStepPreset, FailuresAreNoticesAndChangeNothing) {
    Presets e;
    e.state.place = factory_place(factory()[1].category);
    e.state.preset_name = "Deep";
    e.wheel(K_CUTOFF, 3);
    const auto before = e.values();
    // The entry after Pad/Deep is the unreadable Broken record. Its notice names it and quotes the
    // reader's error, and values and place stay as they were.
    EXPECT_EQ(e.state.step_preset(true),
              "\u201cBroken\u201d: line 1: expected `key = value`, found \"not a preset\"");
    EXPECT_EQ(e.values(), before);
    EXPECT_EQ(e.where(), "factory:Pad");

    Presets ghost(false);
    ghost.state.set_preset_store(std::make_unique<GhostStore>(), {});
    // A listed preset whose read returns nothing is reported as gone and loads nothing.
    EXPECT_EQ(ghost.state.step_preset(true), "\u201cGhost\u201d has gone");
    EXPECT_EQ(ghost.state.preset_name, std::nullopt);

    Presets none(false);
    // No store and an empty store give the same notice in both directions.
    EXPECT_EQ(none.state.step_preset(true), "No presets yet");
    none.state.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    EXPECT_EQ(none.state.step_preset(false), "No presets yet");
}

// A file that is there says what is wrong with it, in the words of the preset reader.
TEST(EditorStepPreset, AUserPresetFileThatWontLoadSaysWhy) {
    TempFolder folder;
    const std::string text = preset_text("Any", {{0, 0.5f}});
    // The appended comment line's number is one past the newline count of the text before it.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    write_file(folder.path() / "Bad.preset", text + "comment = caf\xe9\n");
    write_file(folder.path() / "Broken.preset", "name = Broken\nnot a preset\n");
    write_file(folder.path() / "Marked.preset", "\xEF\xBB\xBF" + text);
    Presets e(false);
    e.state.set_preset_store(std::make_unique<FolderPresetStore>(folder.path()), {});
    const auto before = e.values();
    const std::string notices[] = {
        fmt::format("\u201cBad\u201d: line {}: the text is not valid UTF-8", lines + 1),
        "\u201cBroken\u201d: line 2: expected `key = value`, found \"not a preset\"",
        "\u201cMarked\u201d: the text starts with a byte-order mark",
    };
    // Each step is expected to return the next file's notice in the listed order, while values and
    // name stay unchanged.
    for (const std::string& notice : notices) EXPECT_EQ(e.state.step_preset(true), notice);
    EXPECT_EQ(e.values(), before);
    EXPECT_EQ(e.state.preset_name, std::nullopt);
}

TEST(EditorSavePreset, NeedsANameOutsideTheUserStore) {
    Presets e;
    // A save needs a name when there is no place, when the place is a factory one, or when the
    // name is unset.
    auto needs_name = [&] {
        return std::holds_alternative<SaveOutcome::NeedsName>(e.state.save_preset().outcome);
    };
    EXPECT_TRUE(needs_name());  // no place, no name
    e.state.preset_name = "Deep";
    e.state.place = factory_place("Bass");
    EXPECT_TRUE(needs_name());
    e.state.place = PresetPlace{PresetPlace::Uncategorised{}};
    e.state.preset_name.reset();
    EXPECT_TRUE(needs_name());
}

TEST(EditorSavePreset, SavesOverTheCurrentUserPreset) {
    Presets e;
    // Previous from no place goes to the last entry, Pads/Warm.
    EXPECT_EQ(e.state.step_preset(false), std::nullopt);  // Pads/Warm
    e.wheel(K_CUTOFF, 10);
    e.state.comment = "edited";
    EXPECT_TRUE(e.state.modified);
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Saved>(e.state.save_preset().outcome));
    EXPECT_FALSE(e.state.modified);
    auto text = e.stored("Warm", "Pads");
    ASSERT_TRUE(text);
    auto parsed = parse_preset(*text);
    ASSERT_TRUE(parsed);
    // The saved file holds the current values plus this editor's product, version and comment.
    EXPECT_EQ(preset_values(*parsed, PARAMS), e.values());
    EXPECT_EQ(parsed->product, "Brindlewax");
    EXPECT_EQ(parsed->version, "0.1.7");
    EXPECT_EQ(parsed->comment, "edited");

    // A preset in the root stays there.
    e.state.step_preset(false);  // Alpha
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Saved>(e.state.save_preset().outcome));
    EXPECT_EQ(e.where(), "user:");
    EXPECT_TRUE(e.stored("Alpha", std::nullopt));
}

TEST(EditorSavePreset, SaveAsAndItsErrors) {
    Presets e;
    e.wheel(K_CUTOFF, 10);
    // save_preset_as moves the place to the new folder and clears modified.
    EXPECT_TRUE(e.state.save_preset_as("Fresh", "Leads"));
    EXPECT_EQ(e.where() + "/" + *e.state.preset_name, "user:Leads/Fresh");
    EXPECT_FALSE(e.state.modified);
    EXPECT_TRUE(e.stored("Fresh", "Leads"));

    e.wheel(K_CUTOFF, 10);
    auto bad = e.state.save_preset_as("a/b", std::nullopt);
    ASSERT_FALSE(bad);
    // A rejected name returns the same error as check_preset_name and changes nothing.
    EXPECT_EQ(bad.error_message(), check_preset_name("a/b").error_message());
    EXPECT_EQ(e.state.preset_name, "Fresh");  // unchanged by the failure
    EXPECT_TRUE(e.state.modified);

    auto ghost = std::make_unique<GhostStore>();
    e.state.set_preset_store(std::move(ghost), factory());
    e.state.place = PresetPlace{PresetPlace::Uncategorised{}};
    const SaveOutcome failed = e.state.save_preset();
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Failed>(failed.outcome));
    // The store's error is passed through as the Failed message.
    EXPECT_EQ(std::get<SaveOutcome::Failed>(failed.outcome).message, "read-only");

    Presets none(false);
    auto no_store = none.state.save_preset_as("X", std::nullopt);
    ASSERT_FALSE(no_store);
    // Without any store, save_preset_as fails with "no presets".
    EXPECT_EQ(no_store.error_message(), "no presets");
}

TEST(EditorPresetText, ExportAndLoad) {
    Presets e;
    e.wheel(K_CUTOFF, 10);
    auto [name, text] = e.state.export_preset_text();
    // With no preset name, the export is called Init.
    EXPECT_EQ(name, "Init");
    auto parsed = parse_preset(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "Init");
    EXPECT_EQ(preset_values(*parsed, PARAMS), e.values());

    e.state.step_preset(true);
    EXPECT_TRUE(e.state.place);
    auto loaded = e.state.load_preset_text(preset_text("Pasted", {{0, 0.125f}}));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, "Pasted");
    EXPECT_EQ(e.state.preset_name, "Pasted");
    // Loaded text leaves no place, even though a factory preset was current.
    EXPECT_EQ(e.state.place, std::nullopt);
    EXPECT_EQ(e.value(CUTOFF), 0.125f);

    auto other = e.state.load_preset_text(preset_text("Foreign", {{0, 0.9f}}, "Otherwax"));
    ASSERT_FALSE(other);
    // A preset for another product is rejected and leaves the values as they were.
    EXPECT_EQ(other.error_message(), "it is a preset for Otherwax, not Brindlewax");
    EXPECT_EQ(e.value(CUTOFF), 0.125f);
}

TEST(EditorImport, PresetsAndLibrariesWithTheirNotices) {
    Presets e;
    e.state.import_data(preset_text("Dropped", {{0, 0.7f}}));
    EXPECT_EQ(e.state.notice, "Imported \u201cDropped\u201d");
    EXPECT_EQ(e.value(CUTOFF), 0.7f);

    e.state.import_data("garbage");
    // Text that is not a preset is reported with the reader's error after a "Couldn't import"
    // prefix.
    EXPECT_EQ(e.state.notice, "Couldn't import: line 1: expected `key = value`, found \"garbage\"");

    MemoryPresetStore other;
    ASSERT_TRUE(other.save({"One", std::nullopt}, preset_text("One", {})));
    ASSERT_TRUE(other.save({"Two", "Bank"}, preset_text("Two", {})));
    const std::string library = write_library(other, IDENTITY).text;
    // A library adds its presets to the user store, folders included, without loading any of them.
    e.state.import_data(library);
    EXPECT_EQ(e.state.notice, "Imported 2 presets");
    EXPECT_TRUE(e.stored("Two", "Bank"));
    EXPECT_EQ(e.value(CUTOFF), 0.7f);  // a library loads nothing

    const std::string foreign = write_library(other, ProductInfo{"Otherwax", "0.1.7"}).text;
    e.state.import_data(foreign);
    EXPECT_EQ(e.state.notice, "Couldn't import: it is a preset for Otherwax, not Brindlewax");

    auto broken = read_library(std::string(PRESET_LIBRARY_HEADER) + "\n");
    ASSERT_FALSE(broken);
    e.state.import_data(std::string(PRESET_LIBRARY_HEADER) + "\n");
    // A library header with nothing after it fails to read, and the notice carries read_library's
    // own message.
    EXPECT_EQ(e.state.notice, "Couldn't import: " + broken.error_message());

    Presets none(false);
    none.state.import_data(library);
    // Without a store a library can't be imported, but a single preset still loads.
    EXPECT_EQ(none.state.notice, "Couldn't import: this editor keeps no user presets");
    none.state.import_data(preset_text("Solo", {}));
    EXPECT_EQ(none.state.notice, "Imported \u201cSolo\u201d");
}

// A fixed test generator: every parameter stays at its default except cutoff, which is drawn from
// state, and then a name is drawn from the same state. The current values are ignored.
RandomPatch fake_patch(uint64_t& state, std::span<const float>, std::span<const float> defaults) {
    RandomPatch p;
    p.values.assign(defaults.begin(), defaults.end());
    p.values[CUTOFF] = uniform24(xorshift64star(state));
    p.name = random_preset_name(state);
    p.flavour = "Bright";
    p.label = "Bright";
    return p;
}

TEST(EditorRandomPreset, SeedsGiveTheSamePatch) {
    Presets e;
    e.state.patch_generator = fake_patch;
    e.state.apply_random_seed(1234567);
    const auto values = e.values();
    const auto name = e.state.preset_name;
    // The comment joins the patch label with seed_code of the seed.
    EXPECT_EQ(e.state.comment, "Bright, seed 15NM7");
    EXPECT_EQ(e.state.flavour_name, "Bright");
    EXPECT_EQ(e.state.place, std::nullopt);
    EXPECT_FALSE(e.state.modified);
    e.state.init_preset();
    // The same seed after init gives the same values and name; the next seed gives different
    // values.
    e.state.apply_random_seed(1234567);
    EXPECT_EQ(e.values(), values);
    EXPECT_EQ(e.state.preset_name, name);
    e.state.apply_random_seed(1234568);
    EXPECT_NE(e.values(), values);

    // splitmix64 of the seed starts the generator.
    uint64_t state = splitmix64_seed(1234567 + 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(values[CUTOFF], uniform24(xorshift64star(state)));
}

TEST(EditorRandomPreset, WithoutAGeneratorEveryValueIsDrawn) {
    Presets e;
    e.state.flavour_name = "Old";
    e.state.apply_random_seed(1);
    EXPECT_EQ(e.state.preset_name, "Random");
    EXPECT_EQ(e.state.comment, "Random, seed 00001");
    EXPECT_EQ(e.state.flavour_name, std::nullopt);
    // Without a generator, the values come from random_values over splitmix64(seed), each clamped
    // to its parameter. The name is "Random" and any flavour is cleared.
    uint64_t state = splitmix64(1);
    std::vector<float> expected = random_values(PARAMS, state);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = PARAMS[i].clamp(expected[i]);
    EXPECT_EQ(e.values(), expected);
}

TEST(EditorRandomPreset, RandomPresetDrawsItsSeedFromTheEditorsGenerator) {
    Presets e;
    std::vector<uint32_t> seeds;
    e.state.patch_generator = fake_patch;
    e.state.flavour_hook = [&](uint32_t seed) {
        seeds.push_back(seed);
        return uint64_t{7};  // always the same flavour
    };
    e.state.rng = 42;

    // The order of draws is the contract: a new rng, a seed, and for a
    // repeated flavour a coin and perhaps a second seed.
    uint64_t local = splitmix64(42);
    const uint64_t next_rng = xorshift64star(local);
    // A seed keeps the low 25 bits of a draw.
    const uint32_t first_seed = xorshift64star(local) & 0x1FFFFFF;
    e.state.random_preset();
    EXPECT_EQ(e.state.rng, next_rng);
    // On the first call the hook receives the first seed twice, and the flavour it returns becomes
    // last_flavour.
    EXPECT_EQ(seeds, (std::vector<uint32_t>{first_seed, first_seed}));
    EXPECT_EQ(e.state.last_flavour, 7u);
    EXPECT_EQ(*e.state.comment, "Bright, seed " + seed_code(first_seed));

    seeds.clear();
    // The second call starts from the stored rng. Flavour 7 repeats, so a coin is drawn, and below
    // 0.5 a fresh seed replaces the first.
    local = splitmix64(next_rng);
    const uint64_t third_rng = xorshift64star(local);
    uint32_t seed = xorshift64star(local) & 0x1FFFFFF;
    if (uniform24(xorshift64star(local)) < 0.5f) seed = xorshift64star(local) & 0x1FFFFFF;
    e.state.random_preset();
    EXPECT_EQ(e.state.rng, third_rng);
    EXPECT_EQ(seeds.back(), seed);
    EXPECT_EQ(*e.state.comment, "Bright, seed " + seed_code(seed));
}

}  // namespace
}  // namespace fl::testing
