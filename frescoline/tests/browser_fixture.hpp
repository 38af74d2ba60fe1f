/*
 * Builds a test editor whose preset store is a temporary folder holding Alpha, Pads/Warm, Pads/Air
 * and an empty folder named Empty, backed by a three-preset factory table. The rig's event path
 * is: send gives an event to the top overlay, apply pushes or pops overlays as the response asks,
 * and refresh updates every overlay against the editor state. Helpers locate rows by index or name
 * and read back the files on disk.
 */
#pragma once
// The preset browser over the test editor and a real preset folder, with a
// small overlay stack that carries out the browser's answers the way the
// live editor does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bw-test-support/temp_folder.hpp"
#include "editor_fixture.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "widget_events.hpp"

namespace fl::testing {

// A preset file with parameter 0 set to `cutoff`, written with the test parameter list.
inline std::string preset_file(std::string name, float cutoff) {
    Preset p;
    p.name = std::move(name);
    p.values = {{0, cutoff}};
    return write_preset(p, PARAMS);
}

// Static strings keep the table's preset text alive for every rig. The order puts Bass before Pad,
// so the tests' folder rows are FACTORY 0, Bass 1 and Pad 2.
inline std::span<const FactoryPreset> browser_factory() {
    static const std::string deep = preset_file("Deep", 0.2f);
    static const std::string sub = preset_file("Sub", 0.3f);
    static const std::string glass = preset_file("Glass", 0.9f);
    static const FactoryPreset table[] = {
        {"Bass", "Deep", deep},
        {"Bass", "Sub", sub},
        {"Pad", "Glass", glass},
    };
    return table;
}

// What the preset service was asked to do.
struct FakePresetIo final : PresetIo {
    // Each export's file name and contents, in call order.
    std::vector<std::pair<std::string, std::string>> exported;
    int imports = 0;
    void export_file(std::string_view name, std::string contents) override {
        exported.emplace_back(std::string(name), std::move(contents));
    }
    void import_file() override { ++imports; }
    // The remaining calls give fixed answers: no drops, no sharing and nothing to poll.
    bool drop_items(std::span<const uint32_t>) override { return false; }
    bool share_offered() const override { return false; }
    std::optional<std::string> share(std::string_view) override {
        return "sharing isn't available here";
    }
    std::optional<PresetIoOutcome> poll() override { return std::nullopt; }
};

// Every file under a folder with its contents.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    // Keys are paths relative to root and include only regular files, so empty folders leave no
    // trace.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), root).string()] = read_file(e.path());
    return files;
}

struct BrowserRig : Editor {
    TempFolder dir;
    // Shared so the editor state and the test see the same recorder.
    std::shared_ptr<FakePresetIo> io = std::make_shared<FakePresetIo>();
    std::vector<std::unique_ptr<Widget>> overlays;

    // Alpha in the root, Warm and Air in Pads, nothing in Empty.
    BrowserRig() {
        auto store = std::make_unique<FolderPresetStore>(dir.path());
        EXPECT_TRUE(store->save({"Alpha", std::nullopt}, preset_file("Alpha", 0.4f)));
        EXPECT_TRUE(store->save({"Warm", "Pads"}, preset_file("Warm", 0.6f)));
        EXPECT_TRUE(store->save({"Air", "Pads"}, preset_file("Air", 0.7f)));
        EXPECT_TRUE(store->create_folder("Empty"));
        state.set_preset_store(std::move(store), browser_factory());
        state.set_preset_io(io);
    }

    PresetBrowser& open() {
        // Clearing first keeps the browser at the front of the stack.
        overlays.clear();
        overlays.push_back(PresetBrowser::open(state));
        return browser();
    }
    // Assumes open() has run, so the front overlay is a PresetBrowser.
    PresetBrowser& browser() { return static_cast<PresetBrowser&>(*overlays.front()); }
    Widget& top() { return *overlays.back(); }
    template <typename T>
    T* top_as() {
        return dynamic_cast<T*>(overlays.back().get());
    }

    // The event goes to the top overlay, then every overlay refreshes.
    WidgetResponse::Kind send(const InputEvent& e) {
        // Only the top overlay receives the event. The kind is read before the response is moved
        // into apply.
        WidgetResponse r = top().event(e, state);
        const auto kind = r.kind;
        apply(std::move(r));
        refresh();
        return kind;
    }
    void apply(WidgetResponse r) {
        using K = WidgetResponse::Kind;
        // replace pops the top and pushes the new widget, while close only pops and open only
        // pushes.
        if (r.kind == K::close || r.kind == K::replace) overlays.pop_back();
        if (r.kind == K::open || r.kind == K::replace) overlays.push_back(std::move(r.widget));
    }
    WidgetUpdate::Kind refresh() {
        WidgetUpdate::Kind kind = WidgetUpdate::Kind::nothing;
        for (auto& o : overlays) {
            const auto k = o->update(state).kind;
            // Every overlay updates, but only the browser's result, the front one, is returned.
            if (o.get() == overlays.front().get()) kind = k;
        }
        return kind;
    }
    void tick() {
        apply(top().tick(state));
        refresh();
    }
    // Chooses a row of the menu on top.
    void choose(uint64_t row) {
        const Rect r = top().rect();
        // 3 px top padding, 9 to a row's middle and 18 px per row. For example, row 2 gives y =
        // r.y + 48.
        click({r.x + 20, r.y + 3 + 9 + 18 * static_cast<float>(row)});
    }
    std::vector<std::string> menu_rows() {
        auto* list = top_as<List>();
        return list ? list->rows() : std::vector<std::string>{};
    }
    void click(Position p) {
        send(down(p.x, p.y));
        send(up(p.x, p.y));
    }
    void right_click(Position p) {
        // A right click is a raw press and release, since down and up produce left-button events.
        send({input_event::ButtonDown{{}, p, MouseButton::right}});
        send({input_event::ButtonUp{{}, p, MouseButton::right}});
    }
    void type(std::string_view text) {
        // Each byte is a key code, widened through unsigned char so that bytes above 127 do not
        // turn negative.
        for (char c : text) send(key(static_cast<unsigned char>(c)));
    }
    // The middle of a row, left of its more dots.
    Position folder_row(uint64_t r) {
        const Rect row = browser().folder_row_rect(r);
        // 20 px in keeps clear of the row's more dots. 9 px down is the middle of an 18 px row.
        return {row.x + 20, row.y + 9};
    }
    Position preset_row(uint64_t r) {
        const Rect row = browser().preset_row_rect(r);
        return {row.x + 20, row.y + 9};
    }
    // The dots sit 19 px in from the row's right edge.
    Position more_dots(Rect row) { return {row.x + row.width - 19, row.y + 9}; }
    // Index of the shown folder row of a place; none is Uncategorised.
    uint64_t folder_index(std::optional<std::string> folder) {
        const PresetPlace place = user_place(folder);
        const auto& rows = browser().shown_folders();
        for (uint64_t i = 0; i < rows.size(); ++i)
            if (rows[i].place() && *rows[i].place() == place) return i;
        // Records a failure but returns 0 so the test can go on.
        ADD_FAILURE() << "no folder " << folder.value_or("Uncategorised");
        return 0;
    }
    uint64_t preset_index(std::string_view name) {
        const auto& rows = browser().shown_presets();
        for (uint64_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return i;
        ADD_FAILURE() << "no preset " << name;
        return 0;
    }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& r : browser().shown_presets()) out.push_back(r.name);
        return out;
    }
    std::optional<std::string> notice() { return browser().notice_text(); }
    // A fresh snapshot of the store's folder on each call.
    std::map<std::string, std::string> files() { return folder_contents(dir.path()); }
};

}  // namespace fl::testing
