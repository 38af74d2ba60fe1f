// The editor in a host: the GUI extension's answers without a window, and a
// host with a top-level X window on this process's own Xvfb that opens,
// sizes, hides, shows and closes the editor.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "bw-test-support/xvfb.hpp"
#include "frescoline-core/png.hpp"
#include "host_fixture.hpp"
// Xlib's macros come after GoogleTest's headers.
#include "gui_host.hpp"

namespace bw::host {
namespace {

using gui_host::Drive;
using gui_host::GuiHost;
using namespace std::chrono_literals;

// The CPU shares are of the editor's timer pace, over a count of its ticks. An idle editor's
// share and the first frame after a show are held to ten times what they take at most when the
// machine is not busy: 0.64% of a core idle (1.24% under the sanitizers), where a whole frame
// drawn on every tick and never shown takes 9%; bench/frame's full frame at zoom 2 for the show.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double CPU_SHARE_LIMIT = 0.125;
constexpr double HIDDEN_CPU_SHARE_LIMIT = 0.02;
constexpr auto SHOW_LIMIT = 8000ms;
#else
constexpr double CPU_SHARE_LIMIT = 0.065;
constexpr double HIDDEN_CPU_SHARE_LIMIT = 0.005;
constexpr auto SHOW_LIMIT = 2000ms;
#endif

std::pair<uint32_t, uint32_t> gui_size(const clap_plugin_t* p, const clap_plugin_gui_t* gui) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->get_size(p, &w, &h));
    return {w, h};
}

bool contains(const std::vector<std::string>& log, std::string_view text) {
    for (const std::string& line : log) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class GuiAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.init());
        gui = plugin.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    TestHost host;
    Plugin plugin{host};
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F(GuiAnswers, ApiIsEmbeddedX11Only) {
    const clap_plugin_t* p = plugin.p();
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case& c :
         {Case{"x11", false, true}, Case{"x11", true, false}, Case{"win32", false, false},
          Case{"x11 ", false, false}, Case{"X11", false, false}, Case{nullptr, false, false}}) {
        EXPECT_EQ(gui->is_api_supported(p, c.api, c.floating), c.supported)
            << (c.api ? c.api : "null") << " floating " << c.floating;
        EXPECT_EQ(gui->create(p, c.api, c.floating), c.supported);
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

TEST_F(GuiAnswers, SizesKeepTheAspectAndRefuseBadScales) {
    const clap_plugin_t* p = plugin.p();
    EXPECT_EQ(gui_size(p, gui), std::pair(1120u, 570u));
    uint32_t w = 1000, h = 1000;
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(1400u, 713u));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically &&
                hints.preserve_aspect_ratio);
    EXPECT_EQ(std::pair(hints.aspect_ratio_width, hints.aspect_ratio_height),
              std::pair(1120u, 570u));
    EXPECT_TRUE(gui->can_resize(p));

    for (double bad : {0.0, -1.0, 8.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(gui->set_scale(p, bad)) << bad;
        EXPECT_EQ(gui_size(p, gui), std::pair(1120u, 570u)) << bad;
    }
    ASSERT_TRUE(gui->set_scale(p, 1.5));
    EXPECT_EQ(gui_size(p, gui), std::pair(1680u, 855u));
    // set_size while closed picks the zoom the next window opens with.
    ASSERT_TRUE(gui->set_size(p, 3360, 1710));
    EXPECT_EQ(gui_size(p, gui), std::pair(3360u, 1710u));
}

// The scales the editor draws at are 0.25 to 4, every one hosts use among them; any other
// double is refused and leaves the sizes as they were.
TEST_F(GuiAnswers, ScalesOutsideWhatTheEditorDrawsAreRefusedAndChangeNothing) {
    const clap_plugin_t* p = plugin.p();
    const auto adjusted = [&] {
        uint32_t w = 1000, h = 1000;
        EXPECT_TRUE(gui->adjust_size(p, &w, &h));
        return std::pair(w, h);
    };
    for (double good : {0.25, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0}) {
        ASSERT_TRUE(gui->set_scale(p, good)) << good;
        const auto w = static_cast<uint32_t>(std::round(1120 * good));
        const auto h = static_cast<uint32_t>(std::round(570 * good));
        EXPECT_EQ(gui_size(p, gui), std::pair(w, h)) << good;
    }
    ASSERT_TRUE(gui->set_scale(p, 1.5));
    const auto size = gui_size(p, gui);
    const auto adjust = adjusted();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::numeric_limits<double>::denorm_min(),
                       1e-46,
                       double{std::numeric_limits<float>::denorm_min()},
                       double{std::numeric_limits<float>::min()},
                       1e-6,
                       0.001,
                       0.1,
                       0.2499,
                       4.0001,
                       5.0,
                       8.0,
                       1e300,
                       std::numeric_limits<double>::max(),
                       inf,
                       -inf,
                       std::numeric_limits<double>::quiet_NaN(),
                       0.0,
                       -0.0,
                       -1.0,
                       -1.5}) {
        EXPECT_FALSE(gui->set_scale(p, bad)) << bad;
        EXPECT_EQ(gui_size(p, gui), size) << bad;
        EXPECT_EQ(adjusted(), adjust) << bad;
    }
}

// Sizes of nothing and of the most a u32 holds, each side alone and both: every answer is
// one of the five sizes, and set_size takes the one adjust_size names.
TEST_F(GuiAnswers, EverySizeIsAnsweredWithOneOfTheFive) {
    const clap_plugin_t* p = plugin.p();
    const std::vector<std::pair<uint32_t, uint32_t>> five = {
        {840, 428}, {1120, 570}, {1400, 713}, {1680, 855}, {2240, 1140}};
    const uint32_t sides[] = {0, 1, 570, 1120, UINT32_MAX / 2, UINT32_MAX};
    for (uint32_t width : sides) {
        for (uint32_t height : sides) {
            uint32_t w = width, h = height;
            ASSERT_TRUE(gui->adjust_size(p, &w, &h));
            EXPECT_NE(std::find(five.begin(), five.end(), std::pair(w, h)), five.end())
                << width << "x" << height << " gives " << w << "x" << h;
            ASSERT_TRUE(gui->set_size(p, width, height));
            EXPECT_EQ(gui_size(p, gui), std::pair(w, h)) << width << "x" << height;
        }
    }
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(gui->get_size(p, nullptr, &h));
    EXPECT_FALSE(gui->get_size(p, &w, nullptr));
    EXPECT_FALSE(gui->adjust_size(p, nullptr, &h));
    EXPECT_FALSE(gui->adjust_size(p, &w, nullptr));
    EXPECT_FALSE(gui->get_resize_hints(p, nullptr));
}

// The calls that change no window, in any order, before create, without a parent and after
// destroy; titles of any bytes.
TEST_F(GuiAnswers, CallsInOddOrdersAndOddTitlesAreHarmless) {
    const clap_plugin_t* p = plugin.p();
    const std::string long_title(100000, 'T');
    const char* titles[] = {nullptr, "", "\xff\xfe\xc3", long_title.c_str(), "a\tb\nc"};
    clap_window_t window{};
    window.api = "x11";
    window.x11 = 0x7ffffff0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ASSERT_TRUE(gui->create(p, "x11", false));
        }
        if (round == 2) gui->destroy(p);
        for (const char* title : titles) gui->suggest_title(p, title);
        EXPECT_FALSE(gui->set_transient(p, nullptr));
        (void)gui->set_transient(p, &window);
        EXPECT_TRUE(gui->hide(p));
        EXPECT_TRUE(gui->show(p));
        EXPECT_TRUE(gui->show(p));
        EXPECT_TRUE(gui->hide(p));
        EXPECT_TRUE(gui->hide(p));
        EXPECT_EQ(gui_size(p, gui), std::pair(1120u, 570u));
    }
    gui->destroy(p);
}

TEST_F(GuiAnswers, HostWithoutFdsOrTimersGetsNoEditor) {
    const clap_plugin_t* p = plugin.p();
    ASSERT_TRUE(gui->create(p, "x11", false));
    clap_window_t window{};
    window.api = "x11";
    window.x11 = 0x1234;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gui->set_parent(p, &window));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("labs.quillo.brindlewax: could not open the editor: "), std::string::npos);
    EXPECT_TRUE(contains(host.log, "could not open the editor window"));
    gui->destroy(p);
    EXPECT_EQ(gui_size(p, gui), std::pair(1120u, 570u));
}

// ---- With a window ----

struct DriveCase {
    Drive drive;
    const char* name;
};
constexpr DriveCase DRIVES[] = {{Drive::fds_and_timers, "fds_and_timers"},
                                {Drive::timers_only, "timers_only"}};

class GuiWindow : public ::testing::TestWithParam<DriveCase> {
protected:
    GuiWindow() : host(BW_MODULE_PATH, GetParam().drive, fl::testing::xvfb_display().c_str()) {}
    GuiHost host;
};

INSTANTIATE_TEST_SUITE_P(Drives, GuiWindow, ::testing::ValuesIn(DRIVES),
                         [](const auto& info) { return std::string(info.param.name); });

int map_state(GuiHost& host) {
    XWindowAttributes a{};
    XGetWindowAttributes(host.display(), host.child(), &a);
    return a.map_state;
}

TEST_P(GuiWindow, OpensSizesHidesShowsAndCloses) {
    const size_t fds_before = GuiHost::open_fd_count();
    const uint64_t errors_before = GuiHost::x_errors;
    ASSERT_TRUE(host.open_editor()) << (host.log.empty() ? "" : host.log.back());
    // The first frame is on the screen before set_parent returned.
    ASSERT_EQ(host.child_size(), std::pair(1120, 570));
    const std::vector<uint32_t> first_frame = host.read_child();
    ASSERT_FALSE(first_frame.empty());
    EXPECT_NE(std::count(first_frame.begin(), first_frame.end(), first_frame[0]),
              static_cast<std::ptrdiff_t>(first_frame.size()));
    host.pump_for(50ms);
    EXPECT_EQ(host.read_child(), first_frame);
    EXPECT_EQ(gui_size(host.plugin(), host.gui()), std::pair(1120u, 570u));
    EXPECT_EQ(host.timers_held(), 1u);
    EXPECT_EQ(host.fds_held(), GetParam().drive == Drive::timers_only ? 0u : 3u);

    ASSERT_TRUE(host.set_size(1680, 855));
    host.pump_for(50ms);
    EXPECT_EQ(host.child_size(), std::pair(1680, 855));
    EXPECT_EQ(gui_size(host.plugin(), host.gui()), std::pair(1680u, 855u));

    ASSERT_TRUE(host.gui()->hide(host.plugin()));
    host.pump_for(20ms);
    EXPECT_EQ(map_state(host), IsUnmapped);
    ASSERT_TRUE(host.gui()->show(host.plugin()));
    host.pump_for(20ms);
    EXPECT_EQ(map_state(host), IsViewable);

    // A second set_parent replaces the window and keeps the one host timer.
    const Window first = host.child();
    const uint64_t registered = host.timers_registered;
    ASSERT_TRUE(host.reparent());
    host.pump_for(20ms);
    EXPECT_NE(host.child(), first);
    EXPECT_EQ(host.timers_held(), 1u);
    EXPECT_EQ(host.timers_registered, registered);

    for (int round = 0; round < 5; ++round) {
        host.close_editor();
        EXPECT_EQ(host.child(), None) << round;
        EXPECT_EQ(host.timers_held(), 0u) << round;
        EXPECT_EQ(host.fds_held(), 0u) << round;
        EXPECT_EQ(GuiHost::open_fd_count(), fds_before) << round;
        ASSERT_TRUE(host.open_editor()) << round;
        host.pump_for(20ms);
        EXPECT_EQ(host.child_size(), std::pair(1680, 855)) << round;
    }
    host.close_editor();
    EXPECT_EQ(GuiHost::open_fd_count(), fds_before);
    EXPECT_EQ(GuiHost::x_errors, errors_before);
}

// What a spell of the editor's timer cost: presents, the plug-in's CPU time, and that time
// as a share of a core at the timer's own pace. The spell is the ticks that `time` holds at
// that pace: a busy machine delays them, but adds nothing to what they cost.
struct Spell {
    uint64_t presents = 0;
    double cpu_ms = 0;
    double share = 0;
};

Spell pump_ticks(GuiHost& host, std::chrono::milliseconds time) {
    const uint32_t period = host.timer_period_ms();
    EXPECT_GT(period, 0u);
    if (period == 0) return {};
    const uint64_t ticks = (static_cast<uint64_t>(time.count()) + period - 1) / period;
    const uint64_t presents = host.presents, calls = host.timer_calls;
    const double cpu_ms = host.plugin_cpu_ms;
    EXPECT_TRUE(host.pump_until([&] { return host.timer_calls >= calls + ticks; }, 30 * time))
        << "the timer stopped";
    const double paced_ms = static_cast<double>(ticks * period);
    const double cpu = host.plugin_cpu_ms - cpu_ms;
    return {host.presents - presents, cpu, cpu / paced_ms};
}

// A hidden editor holds no timer, so there are no ticks to count: the spell is a count of the
// host's audio blocks, and the plug-in's CPU over them is what the host's other calls cost,
// which a slow machine does not make more of. The share is of the audio's own time.
Spell pump_hidden(GuiHost& host, uint64_t blocks) {
    constexpr double BLOCK_MS = 10;  // the gui host's blocks
    const uint64_t presents = host.presents, calls = host.timer_calls;
    const uint64_t start = host.blocks_processed;
    const double cpu_ms = host.plugin_cpu_ms;
    const auto audio = std::chrono::milliseconds(static_cast<int64_t>(blocks * BLOCK_MS));
    EXPECT_TRUE(
        host.pump_until([&] { return host.blocks_processed >= start + blocks; }, 30 * audio))
        << "the audio stopped";
    EXPECT_EQ(host.timer_calls, calls) << "a hidden editor was called by a timer";
    const double cpu = host.plugin_cpu_ms - cpu_ms;
    return {host.presents - presents, cpu, cpu / (static_cast<double>(blocks) * BLOCK_MS)};
}

TEST_P(GuiWindow, IdleEditorPresentsNothing) {
    ASSERT_TRUE(host.open_editor());
    host.move_pointer(2590, 1390);
    pump_ticks(host, 1000ms);
    const Spell idle = pump_ticks(host, 2000ms);
    EXPECT_EQ(idle.presents, 0u);
    EXPECT_LT(idle.share, CPU_SHARE_LIMIT) << idle.cpu_ms << " ms";
}

TEST_P(GuiWindow, HeldChordPresentsAtMostSixtyFramesASecond) {
    ASSERT_TRUE(host.open_editor());
    host.move_pointer(2590, 1390);
    ASSERT_TRUE(host.start_audio({48, 55, 60, 64, 67}));
    host.pump_for(500ms);
    const uint64_t presents = host.presents;
    const uint64_t blocks = host.blocks_processed;
    const auto start = std::chrono::steady_clock::now();
    // Two seconds of audio; thirty times that is a bound for a hang only.
    ASSERT_TRUE(host.pump_until([&] { return host.blocks_processed >= blocks + 200; }, 60s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The scope and meters move, at no more than 60 frames a second.
    EXPECT_GT(host.presents - presents, 0u);
    EXPECT_LE(static_cast<double>(host.presents - presents), 60 * seconds + 1);
}

TEST_P(GuiWindow, HiddenEditorDrawsNothingAndShowsTheCurrentFrameAtOnce) {
    ASSERT_TRUE(host.set_size(2240, 1140));  // zoom 2
    ASSERT_TRUE(host.open_editor());
    host.move_pointer(2590, 1390);
    pump_ticks(host, 300ms);
    const std::vector<uint32_t> silent = host.read_child();
    ASSERT_TRUE(host.gui()->hide(host.plugin()));
    ASSERT_TRUE(host.start_audio({48, 55, 60, 64, 67}));
    host.pump_for(300ms);
    const Spell hidden = pump_hidden(host, 500);  // five seconds of audio
    EXPECT_EQ(hidden.presents, 0u);
    // Under 0.5% of a core while the chord plays on.
    EXPECT_LT(hidden.share, HIDDEN_CPU_SHARE_LIMIT) << hidden.cpu_ms << " ms";

    // Shown, the meters and scope of the chord that played meanwhile are there at once.
    const uint64_t presents = host.presents;
    ASSERT_TRUE(host.gui()->show(host.plugin()));
    EXPECT_TRUE(host.pump_until([&] { return host.presents > presents; }, SHOW_LIMIT));
    EXPECT_NE(host.read_child(), silent);
}

// Hidden, the editor holds no host timer, so nothing calls it; shown, it takes one again and
// its frame comes without waiting for a tick.
TEST_P(GuiWindow, HiddenEditorGivesBackItsTimerAndTakesItAgainOnShow) {
    ASSERT_TRUE(host.open_editor());
    host.move_pointer(2590, 1390);
    ASSERT_TRUE(host.pump_until([&] { return host.timer_calls > 0; }, 10s));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host.gui()->hide(host.plugin()));
        EXPECT_EQ(host.timers_held(), 0u) << round;
        const uint64_t calls = host.timer_calls;
        host.pump_for(300ms);
        EXPECT_EQ(host.timer_calls - calls, 0u) << round;

        const uint64_t presents = host.presents;
        ASSERT_TRUE(host.gui()->show(host.plugin()));
        EXPECT_EQ(host.timers_held(), 1u) << round;
        EXPECT_TRUE(host.pump_until([&] { return host.presents > presents; }, 10s)) << round;
        EXPECT_EQ(map_state(host), IsViewable) << round;
        const uint64_t shown_calls = host.timer_calls;
        EXPECT_TRUE(host.pump_until([&] { return host.timer_calls > shown_calls; }, 10s)) << round;
    }
}

TEST_P(GuiWindow, HostDestroyingTheInstanceGivesBackTimersAndFds) {
    ASSERT_TRUE(host.open_editor());
    host.destroy_plugin();
    EXPECT_EQ(host.timers_held(), 0u);
    EXPECT_EQ(host.fds_held(), 0u);
    EXPECT_EQ(host.child(), None);
}

TEST_P(GuiWindow, HostDestroyingItsWindowClosesTheEditor) {
    const size_t fds_before = GuiHost::open_fd_count();
    ASSERT_TRUE(host.open_editor());
    host.destroy_parent();
    // The plug-in's connection goes once it sees its window destroyed.
    EXPECT_TRUE(host.pump_until([&] { return GuiHost::open_fd_count() == fds_before; }));
    EXPECT_EQ(host.fds_held(), 0u);
    host.close_editor();
    EXPECT_EQ(host.timers_held(), 0u);
}

// The snapshot tool's frame for the default state, as 0x00RRGGBB words.
std::vector<uint32_t> snapshot(float zoom, int& width, int& height) {
    // Test processes run side by side: one file each.
    const std::string out = fmt::format("{}gui_snapshot_{}.png", ::testing::TempDir(), getpid());
    const std::string command = fmt::format("'{}' --out '{}' --zoom {} --status 'v0.1.7 {}'",
                                            BW_SNAPSHOT_TOOL, out, zoom, BW_BUILD_TAG);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(out.c_str());
    auto image = fl::decode_png(bytes);
    if (!image) {
        ADD_FAILURE() << image.error_message();
        return {};
    }
    width = static_cast<int>(image->width());
    height = static_cast<int>(image->height());
    std::vector<uint32_t> words;
    const auto px = image->bytes();
    for (size_t i = 0; i < px.size(); i += 4) {
        words.push_back(uint32_t{px[i]} << 16 | uint32_t{px[i + 1]} << 8 | px[i + 2]);
    }
    return words;
}

TEST_P(GuiWindow, ChildShowsTheSnapshotFrameByteForByte) {
    for (float zoom : {1.0f, 2.0f}) {
        int width = 0, height = 0;
        const std::vector<uint32_t> expected = snapshot(zoom, width, height);
        ASSERT_TRUE(
            host.set_size(static_cast<uint32_t>(1120 * zoom), static_cast<uint32_t>(570 * zoom)));
        if (host.child() == None) {
            ASSERT_TRUE(host.open_editor());
        }
        host.move_pointer(2590, 1390);
        host.pump_for(100ms);
        ASSERT_EQ(host.child_size(), std::pair(width, height)) << zoom;
        const std::vector<uint32_t> shown = host.read_child();
        ASSERT_EQ(shown.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
        EXPECT_EQ(differing, 0u) << "zoom " << zoom;
    }
}

TEST_P(GuiWindow, DraggingAKnobChangesTheParameterAndOnlyTheKnob) {
    ASSERT_TRUE(host.open_editor());
    // The Velocity knob: 32 x 32 at (216, 376); the preset bar 246 x 18 at (302, 19).
    constexpr int X = 216, Y = 376, SIDE = 32;
    host.move_pointer(2590, 1390);
    host.pump_for(100ms);
    const std::vector<uint32_t> before = host.read_child();
    host.move_pointer(X + SIDE / 2, Y + SIDE / 2);
    host.pump_for(30ms);
    host.button(true);
    host.pump_for(30ms);
    for (int dy = 4; dy <= 40; dy += 4) {
        host.move_pointer(X + SIDE / 2, Y + SIDE / 2 - dy);
        host.pump_for(20ms);
    }
    host.button(false);
    host.move_pointer(2590, 1390);
    ASSERT_TRUE(host.pump_until([&] {
        return !host.param_events.empty() &&
               host.param_events.back().type == CLAP_EVENT_PARAM_GESTURE_END;
    }));
    host.pump_for(300ms);

    const auto& events = host.param_events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    const uint32_t id = events.front().param_id;
    size_t values = 0;
    for (const gui_host::ParamEvent& e : events) {
        EXPECT_EQ(e.param_id, id);
        values += e.type == CLAP_EVENT_PARAM_VALUE;
    }
    EXPECT_GE(values, 1u);
    double now = 0;
    ASSERT_TRUE(host.params()->get_value(host.plugin(), id, &now));
    EXPECT_EQ(now, events[events.size() - 2].value);

    const std::vector<uint32_t> after = host.read_child();
    ASSERT_EQ(after.size(), before.size());
    size_t inside = 0, marked = 0, outside = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        const int x = static_cast<int>(i % 1120), y = static_cast<int>(i / 1120);
        const bool in_knob = x >= X && x < X + SIDE && y >= Y && y < Y + SIDE;
        // The preset bar marks the preset modified; nothing else may change.
        const bool in_preset = x >= 302 && x < 302 + 246 && y >= 19 && y < 19 + 18;
        inside += in_knob;
        marked += in_preset;
        outside += !in_knob && !in_preset;
    }
    EXPECT_GT(marked, 0u);
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(outside, 0u);
}

// The sizes a host asks for before set_parent: the preferred size, an adjusted
// request and the aspect of the resize hints.
struct Sizes {
    std::pair<uint32_t, uint32_t> size;
    std::pair<uint32_t, uint32_t> adjusted;
    std::pair<uint32_t, uint32_t> aspect;
    bool operator==(const Sizes&) const = default;
};

Sizes sizes(GuiHost& host) {
    Sizes s;
    s.size = gui_size(host.plugin(), host.gui());
    s.adjusted = {1000, 1000};
    EXPECT_TRUE(host.gui()->adjust_size(host.plugin(), &s.adjusted.first, &s.adjusted.second));
    clap_gui_resize_hints_t hints{};
    EXPECT_TRUE(host.gui()->get_resize_hints(host.plugin(), &hints));
    s.aspect = {hints.aspect_ratio_width, hints.aspect_ratio_height};
    return s;
}

TEST(GuiWindowScale, TheSizesBeforeSetParentAreTheOpenWindowsSizes) {
    struct Case {
        std::optional<double> host_scale;
        Sizes expected;
    };
    // Xft.dpi 144 throughout: without a host scale the server's 1.5 counts from
    // create on; the host's set_scale wins over it.
    const Case cases[] = {
        {std::nullopt, {{1680, 855}, {1260, 641}, {1120, 570}}},
        {2.0, {{2240, 1140}, {1680, 855}, {1120, 570}}},
    };
    for (const Case& c : cases) {
        const std::string name = c.host_scale ? fmt::format("scale {}", *c.host_scale) : "no scale";
        GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
        host.set_xft_dpi(144);
        ASSERT_TRUE(host.gui()->create(host.plugin(), CLAP_WINDOW_API_X11, false));
        if (c.host_scale) {
            ASSERT_TRUE(host.gui()->set_scale(host.plugin(), *c.host_scale));
        }
        const Sizes before = sizes(host);
        EXPECT_EQ(before, c.expected) << name;
        ASSERT_TRUE(host.reparent()) << name;
        host.fit_parent();
        EXPECT_EQ(sizes(host), before) << name;
        EXPECT_EQ(host.child_size(), std::pair(int(before.size.first), int(before.size.second)))
            << name;

        // A host that sizes its container first, by adjust_size, gets a child of that size.
        ASSERT_TRUE(host.set_size(before.adjusted.first, before.adjusted.second)) << name;
        host.pump_for(20ms);
        EXPECT_EQ(host.child_size(),
                  std::pair(int(before.adjusted.first), int(before.adjusted.second)))
            << name;
        host.close_editor();
        host.set_xft_dpi(std::nullopt);
    }
}

TEST(GuiWindowScale, ASetScaleWhileOpenRescalesTheChild) {
    GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
    host.set_xft_dpi(144);
    ASSERT_TRUE(host.open_editor());
    host.set_xft_dpi(std::nullopt);
    EXPECT_EQ(host.child_size(), std::pair(1680, 855));
    // A set_scale while open reaches the window as a zoom change does.
    ASSERT_TRUE(host.gui()->set_scale(host.plugin(), 1.0));
    host.pump_for(20ms);
    EXPECT_EQ(host.child_size(), std::pair(1120, 570));
    EXPECT_EQ(gui_size(host.plugin(), host.gui()), std::pair(1120u, 570u));
}

TEST(GuiWindowScale, AScaleRefusedWhileOpenLeavesTheChildAsItWas) {
    GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
    ASSERT_TRUE(host.set_size(2240, 1140));  // zoom 2, where a scale of 8 was past a frame's bytes
    ASSERT_TRUE(host.open_editor());
    const std::vector<uint32_t> frame = host.read_child();
    for (double bad : {8.0, 4.5, 0.2, 1e-46, std::numeric_limits<double>::denorm_min()}) {
        EXPECT_FALSE(host.gui()->set_scale(host.plugin(), bad)) << bad;
        host.pump_for(20ms);
        EXPECT_EQ(host.child_size(), std::pair(2240, 1140)) << bad;
        EXPECT_EQ(gui_size(host.plugin(), host.gui()), std::pair(2240u, 1140u)) << bad;
    }
    EXPECT_EQ(host.read_child(), frame);
}

TEST(GuiWindowState, LoadedZoomResizesTheOpenEditorThroughTheHost) {
    GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
    const clap_plugin_t* p = host.plugin();
    const auto* state =
        static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    MemoryOStream saved;
    ASSERT_TRUE(state->save(p, &saved.stream));  // zoom 1
    ASSERT_TRUE(host.set_size(1680, 855));
    ASSERT_TRUE(host.open_editor());
    MemoryIStream in(saved.bytes);
    ASSERT_TRUE(state->load(p, &in.stream));
    host.pump_for(20ms);
    EXPECT_EQ(host.resize_requests, 1u);
    EXPECT_EQ(host.child_size(), std::pair(1120, 570));
}

TEST(GuiWindowParent, UnusableParentsAreRefused) {
    GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(host.gui()->create(p, "x11", false));
    clap_window_t other{};
    other.api = "win32";
    other.x11 = host.parent();
    clap_window_t none{};
    none.api = "x11";
    clap_window_t stale{};
    stale.api = "x11";
    stale.x11 = 0x7ffffff0;  // no window of the server
    // A window that was, the most a 32-bit id holds, and the most the field holds.
    const Window gone = XCreateSimpleWindow(host.display(), host.parent(), 0, 0, 8, 8, 0, 0, 0);
    XDestroyWindow(host.display(), gone);
    XSync(host.display(), False);
    std::vector<clap_window_t> ids;
    for (unsigned long id : {static_cast<unsigned long>(gone), 0xFFFFFFFFul, ~0ul, 1ul}) {
        clap_window_t w{};
        w.api = "x11";
        w.x11 = id;
        ids.push_back(w);
    }
    std::vector<const clap_window_t*> windows = {nullptr, &other, &none, &stale};
    for (const clap_window_t& w : ids) windows.push_back(&w);
    // The X errors these raise are the plug-in's own: a host's handler, which would end
    // the process when it is Xlib's default, never sees them.
    const uint64_t errors_before = GuiHost::x_errors;
    for (const clap_window_t* w : windows) {
        host.log.clear();
        EXPECT_FALSE(host.gui()->set_parent(p, w)) << (w ? w->x11 : 0);
        EXPECT_TRUE(contains(host.log, "host window has no usable handle"));
        EXPECT_EQ(host.timers_held(), 0u);
        EXPECT_EQ(host.fds_held(), 0u);
    }
    EXPECT_EQ(GuiHost::x_errors, errors_before);
    // The host is unharmed: a good parent still opens.
    EXPECT_TRUE(host.open_editor());
}

TEST(GuiWindowNeither, OpeningFailsAndTheHostIsUnharmed) {
    GuiHost host(BW_MODULE_PATH, Drive::neither, fl::testing::xvfb_display().c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host.open_editor());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(host.log, "could not open the editor window"));
    EXPECT_EQ(host.child(), None);
    EXPECT_EQ(host.timers_held() + host.fds_held(), 0u);
    host.close_editor();
    EXPECT_EQ(gui_size(host.plugin(), host.gui()), std::pair(1120u, 570u));
}

// ---- The tools' scale words ----

struct ToolRun {
    int status = -1;  // -1: ended by a signal, or killed as hung
    std::string err;
};

// A tool in `dir` with stdout to /dev/null and the display of this process's Xvfb;
// killed after two minutes, a bound for a hang only.
ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    const std::filesystem::path err_file = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv = fl::testing::exec_words(args);
    std::string display = "DISPLAY=" + fl::testing::xvfb_display();
    std::string home = "HOME=" + dir.string();
    std::string path = "PATH=/usr/bin:/bin";
    char* env[] = {display.data(), home.data(), path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (spawned != 0) return run;
    // Only a bound for a hang: the largest snapshot (scale 4) takes about 40 s of CPU under
    // the sanitizers.
    const auto status =
        fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + std::chrono::minutes(10));
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    run.err = fl::testing::read_file(err_file);
    return run;
}

// Both tools refuse a scale the editor cannot draw at as a wrong word, never by an abort: the
// snapshot tool as a wrong command line, the gui host as a wrong line of its script.
TEST(ToolScales, ScalesOutsideWhatTheEditorDrawsAreWrongWords) {
    fl::testing::TempFolder folder("bw-scales");
    const std::filesystem::path dir = folder.path();
    const char* const bad[] = {"4.9e-324", "1e-46",  "1.4e-45", "1e-38", "0.001",
                               "0.2499",   "4.0001", "8",       "1e300", "inf",
                               "-inf",     "nan",    "0",       "-0",    "-1"};
    for (const char* word : bad) {
        SCOPED_TRACE(word);
        const ToolRun snapshot =
            run_tool({BW_SNAPSHOT_TOOL, "--out", "x.png", "--scale", word}, dir);
        EXPECT_EQ(snapshot.status, 2);
        // A word that is no finite number is refused as no number, as every number word is.
        const bool finite = std::isfinite(std::strtod(word, nullptr));
        EXPECT_EQ(snapshot.err,
                  fmt::format("brindlewax-snapshot: --scale {} is not {} (see --help)\n", word,
                              finite ? "a scale from 0.25 to 4" : "a number"));
        fl::testing::write_file(dir / "events.txt", fmt::format("scale {}\n", word));
        const ToolRun gui_host = run_tool(
            {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", "events.txt", "--screenshot", "y.png"},
            dir);
        EXPECT_EQ(gui_host.status, 1);
        EXPECT_EQ(gui_host.err.rfind("brindlewax-gui-host: ", 0), 0u) << gui_host.err;
        EXPECT_NE(
            gui_host.err.find(fmt::format("line 1: \"{}\" is not a scale from 0.25 to 4\n", word)),
            std::string::npos)
            << gui_host.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "y.png"));
    }
    // The ends of the range draw.
    struct Good {
        const char* scale;
        const char* zoom;
        uint32_t width, height;
    };
    for (const Good& g : {Good{"0.25", "0.75", 210, 107}, Good{"4", "0.75", 3360, 1710}}) {
        SCOPED_TRACE(g.scale);
        const ToolRun snapshot = run_tool(
            {BW_SNAPSHOT_TOOL, "--out", "x.png", "--scale", g.scale, "--zoom", g.zoom}, dir);
        ASSERT_EQ(snapshot.status, 0) << snapshot.err;
        std::ifstream png(dir / "x.png", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(png)), {});
        const auto decoded = fl::decode_png(bytes);
        ASSERT_TRUE(decoded) << decoded.error_message();
        EXPECT_EQ(std::pair(decoded->width(), decoded->height()), std::pair(g.width, g.height));
    }
}

}  // namespace
}  // namespace bw::host
