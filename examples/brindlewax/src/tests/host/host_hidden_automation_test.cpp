// A host that automates every parameter while the editor is hidden and asks
// for values for its own displays: the process stays flat, and the editor
// shows the last values the moment it is shown again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bw-test-support/xvfb.hpp"
#include "clap/ext/params.h"
#include "frescoline-clap/host_event_list.hpp"
// Xlib's macros come after GoogleTest's headers.
#include "gui_host.hpp"

namespace bw::host {
namespace {

using gui_host::Drive;
using gui_host::GuiHost;
using namespace std::chrono_literals;

// Resident bytes of this process, which has the module loaded.
double resident_mb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Automated {
    clap_id id;
    double low, high;  // the two values the host alternates between
};

std::vector<Automated> automatable(const GuiHost& host) {
    std::vector<Automated> out;
    const clap_plugin_params_t* params = host.params();
    for (uint32_t i = 0; i < params->count(host.plugin()); ++i) {
        clap_param_info_t info;
        if (!params->get_info(host.plugin(), i, &info)) continue;
        if (!(info.flags & CLAP_PARAM_IS_AUTOMATABLE)) continue;
        const auto at = [&](double t) {
            const double v = info.min_value + (info.max_value - info.min_value) * t;
            return info.flags & CLAP_PARAM_IS_STEPPED ? std::round(v) : v;
        };
        out.push_back({info.id, at(0.2), at(0.7)});
    }
    return out;
}

TEST(GuiWindowHidden, AutomationKeepsMemoryFlatAndShowingDrawsTheLastValues) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr uint64_t BLOCKS = 48'000;
#else
    constexpr uint64_t BLOCKS = 64'000;
#endif
    constexpr uint32_t FRAMES = 16;
    GuiHost host(BW_MODULE_PATH, Drive::fds_and_timers, fl::testing::xvfb_display().c_str());
    ASSERT_TRUE(host.open_editor());
    host.move_pointer(2590, 1390);
    ASSERT_TRUE(host.start_audio({}));
    host.pump_for(100ms);
    const std::vector<uint32_t> before = host.read_child();

    const std::vector<Automated> params = automatable(host);
    ASSERT_EQ(params.size(), 85u);
    // Every automatable parameter in every block; the value changes every
    // eighth block, so every poll finds all of them moved.
    std::array<fl::HostEventList, 2> lists;
    for (const Automated& a : params) {
        lists[0].param(0, a.id, a.low);
        lists[1].param(0, a.id, a.high);
    }
    std::vector<float> left(FRAMES), right(FRAMES);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{};
    output.data32 = channels;
    output.channel_count = 2;
    const clap_output_events_t no_output{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    uint64_t block = 0;
    const auto automate = [&](uint64_t blocks) {
        for (const uint64_t end = block + blocks; block < end; ++block) {
            clap_process_t p{};
            p.steady_time = -1;
            p.frames_count = FRAMES;
            p.audio_outputs = &output;
            p.audio_outputs_count = 1;
            p.in_events = lists[(block / 8) % 2].in();
            p.out_events = &no_output;
            host.plugin()->process(host.plugin(), &p);
            // The host's own display polls one value every eighth block.
            if (block % 8 == 7) {
                double v = 0;
                ASSERT_TRUE(host.params()->get_value(host.plugin(),
                                                     params[(block / 8) % params.size()].id, &v));
            }
            if (block % 512 == 511) host.pump_for(0ms);
        }
    };

    ASSERT_TRUE(host.gui()->hide(host.plugin()));
    automate(BLOCKS / 8);  // settles what a first spell allocates once
    const double settled = resident_mb();
    automate(BLOCKS - BLOCKS / 8);
    const double grown = resident_mb() - settled;
    EXPECT_LT(grown, 2.0) << "after " << block << " blocks";
    // The last spell of eight blocks sent the last values.
    const int last = static_cast<int>(((block - 1) / 8) % 2);

    ASSERT_TRUE(host.gui()->show(host.plugin()));
    host.pump_for(100ms);
    for (const Automated& a : params) {
        double v = 0;
        ASSERT_TRUE(host.params()->get_value(host.plugin(), a.id, &v));
        EXPECT_FLOAT_EQ(v, last == 0 ? a.low : a.high) << "param " << a.id;
    }
    const std::vector<uint32_t> shown = host.read_child();
    EXPECT_NE(shown, before);
    // A window opened afresh draws every control from the current values.
    host.close_editor();
    ASSERT_TRUE(host.open_editor());
    host.pump_for(100ms);
    const std::vector<uint32_t> fresh = host.read_child();
    ASSERT_EQ(shown.size(), fresh.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != fresh[i];
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace bw::host
