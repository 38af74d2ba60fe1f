// The test tools as a person runs them: hostile files and scripts end in a
// message and status 1, and event scripts drop, click and type their way
// through the two preset losses, headless and in a window on this process's Xvfb.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "event_script.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/preset.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit status; -1 when it had to be killed
    std::string err;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a tool with these arguments and extra environment, killed after `limit`.
ToolRun run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& err_file, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        run.err = "could not start";
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = read_all(err_file) + "(killed: it did not end)";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_all(err_file);
    return run;
}

struct ToolFolder : ::testing::Test {
    fs::path dir;
    ToolFolder() {
        std::string pattern = (fs::temp_directory_path() / "bw-tools-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
    }
    ~ToolFolder() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    ToolRun run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        return run_tool(args, env, dir / "stderr.txt");
    }
};

TEST_F(ToolFolder, HostileFilesAndScriptsEndInAMessageAndStatusOne) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    const std::string zero = (dir / "zero").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string big = file("big", "");
    fs::resize_file(big, (size_t{16} << 20) + 1);
    const std::string missing = (dir / "missing").string();
    const std::string long_wait = file("long.events", "move 1 1\nwait 600001\n");
    const std::string waits = file("waits.events", "wait 300000\n\n# rest\nwait 300001\n");
    const std::string verb = file("verb.events", "\njump 1 2\n");
    const std::string mods = file("mods.events", "key hyper+a\n");
    const std::string bad_text = file("bad.preset", "name = Caf\xe9\n");
    const std::string out = (dir / "out.png").string();
    const std::string wav = (dir / "out.wav").string();

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string snap = BW_SNAPSHOT_TOOL, gui = BW_GUI_HOST_TOOL, render = BW_RENDER_TOOL;
    const auto not_regular = [](const std::string& p) {
        return fmt::format("\"{}\" is not a regular file", p);
    };
    const Case cases[] = {
        {{snap, "--out", out, "--preset", fifo}, not_regular(fifo)},
        {{snap, "--out", out, "--state", folder}, not_regular(folder)},
        {{snap, "--out", out, "--events", zero}, not_regular(zero)},
        {{snap, "--out", out, "--preset", big}, fmt::format("\"{}\" is larger than 16 MiB", big)},
        {{snap, "--out", out, "--state", missing},
         fmt::format("cannot read \"{}\": No such file or directory", missing)},
        {{snap, "--out", out, "--preset", bad_text},
         fmt::format("\"{}\": line 1: the text is not valid UTF-8", bad_text)},
        {{snap, "--out", out, "--events", long_wait},
         fmt::format("\"{}\" line 2: wait 600001 ms is longer than the 600 s one line may wait",
                     long_wait)},
        {{snap, "--out", out, "--events", waits},
         fmt::format("\"{}\" line 4: the waits add up to more than the 600 s a script may wait",
                     waits)},
        {{snap, "--out", out, "--events", verb},
         fmt::format("\"{}\" line 2: unknown event \"jump\"", verb)},
        {{snap, "--out", out, "--events", mods},
         fmt::format("\"{}\" line 1: \"hyper+a\" is neither a key name nor one character", mods)},
        {{gui, BW_MODULE_PATH, "--events", fifo}, not_regular(fifo)},
        {{gui, BW_MODULE_PATH, "--events", folder}, not_regular(folder)},
        {{gui, BW_MODULE_PATH, "--events", zero}, not_regular(zero)},
        {{gui, BW_MODULE_PATH, "--events", big}, fmt::format("\"{}\" is larger than 16 MiB", big)},
        {{gui, BW_MODULE_PATH, "--events", long_wait},
         fmt::format("\"{}\" line 2: wait 600001 ms is longer than the 600 s one line may wait",
                     long_wait)},
        {{render, "--out", wav, "--preset", fifo}, not_regular(fifo)},
        {{render, "--out", wav, "--preset", zero}, not_regular(zero)},
        {{render, "--plugin", "--out", wav, "--load-state", folder}, not_regular(folder)},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        const std::string tool = fs::path(c.args[0]).filename().string();
        const std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(r.status, 1) << tool << " " << c.args.back() << ": " << r.err;
        EXPECT_EQ(line, tool + ": " + c.message) << r.err;
        std::cout << fmt::format("{:<20} {:<12} {}\n", tool, c.args[c.args.size() - 2], line);
    }
}

TEST(EventScript, EachVerbBecomesTheInputAPersonGives) {
    namespace ie = fl::input_event;
    const fl::Modifiers none{}, shift{1, 0, 0, 0}, ctrl{0, 0, 1, 1}, ctrl_alt{0, 1, 1, 1};
    const fl::MouseButton left{fl::MouseButtonKind::left, 0}, right{fl::MouseButtonKind::right, 0},
        middle{fl::MouseButtonKind::middle, 0};
    struct Case {
        const char* line;
        std::vector<fl::InputPayload> input;
    };
    const Case cases[] = {
        {"move 1 2", {ie::PointerMoved{none, {1, 2}}}},
        {"press 1 2 3 shift", {ie::ButtonDown{shift, {1, 2}, right}}},
        {"release 1 2 ctrl+alt middle", {ie::ButtonUp{ctrl_alt, {1, 2}, middle}}},
        {"click 1 2 2", {ie::ButtonDown{none, {1, 2}, middle}, ie::ButtonUp{none, {1, 2}, middle}}},
        {"double 5 6",
         {ie::ButtonDown{none, {5, 6}, left}, ie::ButtonUp{none, {5, 6}, left},
          ie::ButtonDown{none, {5, 6}, left}, ie::ButtonUp{none, {5, 6}, left}}},
        {"wheel 1 2 -2 1 ctrl",
         {ie::Wheel{ctrl, {1, 2}, 0, -1}, ie::Wheel{ctrl, {1, 2}, 0, -1},
          ie::Wheel{ctrl, {1, 2}, 1, 0}}},
        {"key ctrl+s", {ie::Key{'s', ctrl, true}}},
        {"key shift+a up", {ie::Key{'A', shift, false}}},
        {"key +", {ie::Key{'+', none, true}}},
        {"key ctrl++", {ie::Key{'+', ctrl, true}}},
        {"key shift+tab", {ie::Key{fl::editor_key::TAB, shift, true}}},
        {"key \xc3\xa9", {ie::Key{0xE9, none, true}}},
        {"key space", {ie::Key{' ', none, true}}},
        {"move 7 8\ndrop a.preset b.presetbank",
         {ie::PointerMoved{none, {7, 8}}, ie::FilesDropped{{"a.preset", "b.presetbank"}, {7, 8}}}},
    };
    for (const Case& c : cases) {
        auto steps = bw::parse_event_script(c.line);
        ASSERT_TRUE(steps) << c.line << ": " << steps.error_message();
        std::vector<fl::InputPayload> got;
        for (const bw::ScriptStep& s : *steps) got.push_back(std::get<fl::InputPayload>(s.action));
        EXPECT_EQ(got, c.input) << c.line;
    }
    const std::pair<const char*, const char*> refused[] = {
        {"press 1 2 4", "line 1: \"press\" needs other arguments"},
        {"press 1 2 left right", "line 1: \"press\" needs other arguments"},
        {"move 1 2 3", "line 1: \"move\" needs other arguments"},
        {"wheel 1 2 0.5", "line 1: \"wheel\" needs other arguments"},
        {"wheel 1 2 101", "line 1: \"wheel\" needs other arguments"},
        {"key meta+a", "line 1: \"meta+a\" is neither a key name nor one character"},
        {"drop", "line 1: \"drop\" needs other arguments"},
        {"wait -1", "line 1: \"wait\" needs other arguments"},
        {"# note\nwait 600000\nwait 1",
         "line 3: the waits add up to more than the 600 s a script may wait"},
    };
    for (const auto& [text, message] : refused) {
        auto steps = bw::parse_event_script(text);
        ASSERT_FALSE(steps) << text;
        EXPECT_EQ(steps.error_message(), message);
    }
}

std::optional<fl::OwnedPixmap> read_png(const std::string& path) {
    const std::string bytes = read_all(path);
    auto image = fl::decode_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!image) return std::nullopt;
    return std::move(*image);
}

// The wheel with and without a modifier, drags with Shift and Alt, a double click and the
// right button, played headless and through the X server: the same frame, byte for byte.
TEST_F(ToolFolder, BothToolsTurnTheSameInputIntoTheSameFrame) {
    const std::string script = file("hands.events",
                                    "wheel 808 113 2\n"
                                    "wheel 1024 113 -1 0 ctrl\n"
                                    "press 858 113\n"
                                    "move 858 80 shift\n"
                                    "release 858 80 shift\n"
                                    "double 909 113\n"
                                    "press 1075 113 1 alt\n"
                                    "move 1075 60 alt\n"
                                    "release 1075 60 alt\n"
                                    "click 973 113 right\n"
                                    "wait 200\n");
    const std::string snap = (dir / "snap.png").string(), shot = (dir / "window.png").string();
    ToolRun r = run({BW_SNAPSHOT_TOOL, "--out", snap, "--events", script, "--status",
                     fmt::format("v0.1.7 {}", BW_BUILD_TAG)});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script, "--screenshot", shot},
            {"DISPLAY=" + fl::testing::xvfb_display(), "APPDATA=" + dir.string(),
             "PATH=" + dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = read_png(snap), b = read_png(shot);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    const auto pa = a->bytes(), pb = b->bytes();
    size_t differ = 0;
    for (size_t i = 0; i < pa.size(); ++i) differ += pa[i] != pb[i];
    EXPECT_EQ(differ, 0u);
    std::error_code ec;
    fs::copy_file(shot, BW_OUT_DIR "/tools/both-tools-window.png",
                  fs::copy_options::overwrite_existing, ec);
}

// Every file of a preset folder, read back through the store and parsed.
::testing::AssertionResult all_read_back(const fs::path& root, size_t& count) {
    const fl::FolderPresetStore store(root);
    count = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) continue;
        const fs::path rel = fs::relative(e.path(), root);
        std::optional<std::string> folder;
        if (rel.has_parent_path()) folder = rel.parent_path().string();
        const auto text = store.read({rel.stem().string(), folder});
        if (rel.extension() != ".preset" || !text || !fl::parse_preset(*text))
            return ::testing::AssertionFailure() << rel << " does not read back";
        ++count;
    }
    return ::testing::AssertionSuccess();
}

// The two ways a preset was lost: a dropped preset with a comment that is not UTF-8 saved as
// "Kept", and a dropped library with a section that is not UTF-8. Both as event scripts.
struct PresetLosses : ToolFolder {
    std::string latte = file("Latte.preset", "name = Latte\np0 = 0.5\ncomment = caf\xe9 au lait\n");
    std::string library = file("Mine.presetbank",
                               "# frescoline preset library\nlibrary = 1\n\n[Caf\xc3\xa9]\n"
                               "name = Caf\xc3\xa9\ncomment = caf\xe9\n\n[Fine]\nname = Fine\n");
    // Window pixels at zoom 1 are editor pixels: the same script plays in both tools.
    std::string script = file("losses.events", fmt::format("move 300 300\n"
                                                           "drop {}\n"
                                                           "wait 100\n"
                                                           "click 701 28\n"
                                                           "wait 100\n"
                                                           "key K\nkey e\nkey p\nkey t\n"
                                                           "key enter\n"
                                                           "wait 100\n"
                                                           "move 320 300\n"
                                                           "drop {}\n"
                                                           "wait 100\n",
                                                           latte, library));

    void expect_kept_and_fine(const fs::path& root) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Fine.preset", "Kept.preset"}));
        size_t readable = 0;
        EXPECT_TRUE(all_read_back(root, readable));
        EXPECT_EQ(readable, 2u);
    }
};

TEST_F(PresetLosses, TheSnapshotToolPlaysThemIntoAFolderStore) {
    const fs::path store = dir / "store";
    const std::string out = BW_OUT_DIR "/tools/preset-losses-snapshot.png";
    fs::create_directories(fs::path(out).parent_path());
    const ToolRun r =
        run({BW_SNAPSHOT_TOOL, "--out", out, "--store", store.string(), "--events", script});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_kept_and_fine(store);
}

TEST_F(PresetLosses, TheGuiHostPlaysThemThroughXdndAndXTest) {
    const std::string out = BW_OUT_DIR "/tools/preset-losses-window.png";
    fs::create_directories(fs::path(out).parent_path());
    // No zenity on the PATH: the Save As dialog takes the typed name itself, as it does in the
    // snapshot tool, and no prompt can be left behind.
    const ToolRun r =
        run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script, "--screenshot", out},
            {"DISPLAY=" + fl::testing::xvfb_display(), "APPDATA=" + dir.string(),
             "PATH=" + dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_kept_and_fine(dir / "Quillo Labs" / "Brindlewax" / "Presets");
}

}  // namespace
