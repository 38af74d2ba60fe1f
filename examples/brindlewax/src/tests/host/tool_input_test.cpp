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
