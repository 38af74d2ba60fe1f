// The X11 presenter under Xvfb: frames read back from the window.
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frescoline-core/png.hpp"
#include "x11_fixture.hpp"

namespace fl::testing {
namespace {

// Segments this process created, from the table that ipcs -m reads.
std::vector<int> own_segments() {
    // /proc/sysvipc/shm has a header line and then one row per segment: key, id, permissions,
    // size, creator pid and more, which are ignored.
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);
    std::vector<int> ids;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        in >> key >> id >> perms >> size >> cpid;
        // Segments are matched on the creator's pid, so those made by other processes are ignored.
        if (cpid == getpid()) ids.push_back(static_cast<int>(id));
    }
    return ids;
}

// The window's words as an opaque PNG.
void write_png(const std::string& path, const std::vector<uint32_t>& words, uint32_t w,
               uint32_t h) {
    // FRESCOLINE_HOST_OUT_DIR is a string literal joined with "/" below to build the output path.
    std::filesystem::create_directories(FRESCOLINE_HOST_OUT_DIR);
    // Creation is assumed to succeed, and the loop assumes words.size() equals w times h.
    OwnedPixmap image = *OwnedPixmap::create(w, h);
    auto bytes = image.bytes();
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[i * 4] = static_cast<uint8_t>(words[i] >> 16);
        bytes[i * 4 + 1] = static_cast<uint8_t>(words[i] >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(words[i]);
        bytes[i * 4 + 3] = 255;
    }
    auto png = encode_png(image);
    // ASSERT in a void function only returns from it, leaving no file behind.
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(FRESCOLINE_HOST_OUT_DIR "/") + path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

// A test card: colour ramps, the orange reference block and a frame line.
void draw_card(OwnedPixmap& frame) {
    // Byte order is R, G, B, A, as in TestHandler::fill. Dividing by w - 1 and h - 1 needs both
    // sizes to be at least 2, and it makes the red ramp run from 0 at x = 0 to 255 at x = w - 1.
    const uint32_t w = frame.width(), h = frame.height();
    Pixmap p = frame.view();
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            px[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            px[2] = 160;
            px[3] = 255;
            // The block covers 20 to 59 on both axes and sets R 255, G 128, B 0, so a read-back at
            // (30, 30) gives 0xFF8000.
            if (x >= 20 && x < 60 && y >= 20 && y < 60) {
                px[0] = 255, px[1] = 128, px[2] = 0;
            }
            // A 2-pixel white border is applied last, so it also overrides the ramps at the
            // window's corners, for example shown[0] is 0xFFFFFF.
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) px[0] = px[1] = px[2] = 255;
        }
    }
}

TEST(X11Present, FramesReachTheWindowWholeAndByRectangles) {
    HostParent host;
    // Both transports run in one test; the variable is unset for shared memory and set to "1" to
    // force plain puts.
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "XShm" : "XPutImage");
        if (shm) {
            unsetenv("FRESCOLINE_X11_NO_SHM");
        } else {
            setenv("FRESCOLINE_X11_NO_SHM", "1", 1);
        }
        {
            OpenedWindow o = open_test_window(options_for(host, 200, 120));
            ASSERT_TRUE(o.window);
            TestHandler& h = *o.handler;
            // The surface's shared() flag must agree with the transport chosen through the
            // environment.
            ASSERT_EQ(h.surface->shared(), shm);
            const std::vector<int> segments = own_segments();
            if (shm) {
                // Marked removed right after the attach: it goes when we detach or die.
                ASSERT_EQ(segments.size(), 1u);
                shmid_ds info{};
                ASSERT_EQ(shmctl(segments[0], IPC_STAT, &info), 0);
                EXPECT_TRUE(info.shm_perm.mode & SHM_DEST);
            } else {
                EXPECT_TRUE(segments.empty());
            }

            draw_card(*h.frame);
            // The empty damage list with the third argument true shows the whole frame.
            ASSERT_TRUE(h.presenter->present(h.frame->view(), {}, true, false).ok());
            // A plain put is only flushed; wait for the server before another client reads.
            XSync(o.window->connection().display(), False);
            const std::vector<uint32_t> shown = host.read_back(o.window->window(), 200, 120);
            ASSERT_EQ(shown.size(), 200u * 120u);
            EXPECT_EQ(shown[30 * 200 + 30], 0xFF8000u);
            EXPECT_EQ(shown[0], 0xFFFFFFu);
            // At (100, 100) the expected value is red 25500 / 199 = 128 and green 25500 / 119 =
            // 214, with blue 160, which is 0x80D6A0.
            EXPECT_EQ(shown[100 * 200 + 100],
                      (uint32_t{100 * 255 / 199} << 16) | (uint32_t{100 * 255 / 119} << 8) | 160u);
            // The PNG is written only in the shared-memory pass, so the file is not overwritten.
            if (shm) write_png("x11_present_card.png", shown, 200, 120);

            // A partial present touches only its rectangles.
            h.fill(0x00FF00);
            // Rectangles are x, y, width, height. The second one reaches 150 + 50 = 200 and 100 +
            // 20 = 120, the window's edges, so its test below needs only lower bounds.
            const std::vector<PixelRect> damage{{10, 10, 5, 4}, {150, 100, 50, 20}};
            auto whole = h.presenter->present(h.frame->view(), damage, false, false);
            ASSERT_TRUE(whole.ok());
            EXPECT_FALSE(*whole);
            XSync(o.window->connection().display(), False);
            const std::vector<uint32_t> after = host.read_back(o.window->window(), 200, 120);
            size_t changed = 0;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const size_t i = static_cast<size_t>(y * 200 + x);
                    const bool inside =
                        (x >= 10 && x < 15 && y >= 10 && y < 14) || (x >= 150 && y >= 100);
                    if (after[i] != shown[i]) ++changed;
                    EXPECT_EQ(after[i], inside ? 0x00FF00u : shown[i]) << x << "," << y;
                    // The scan stops at the first mismatch, which keeps a broken present from
                    // reporting up to 24000 failures.
                    if (::testing::Test::HasFailure()) return;
                }
            }
            // Every damaged pixel differs from the card's pixel there, so the count is 20 + 1000 =
            // 1020.
            EXPECT_EQ(changed, 5u * 4u + 50u * 20u);
            o.window->close();
        }
        // After the window closes and goes out of scope, no segment this process created may
        // remain.
        EXPECT_TRUE(own_segments().empty());
    }
    // Clearing the variable keeps the last pass's setting from leaking into later tests.
    unsetenv("FRESCOLINE_X11_NO_SHM");
}

TEST(X11Present, ExposeAndRequestedFramesRunTheFrameSlot) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 64, 48));
    ASSERT_TRUE(o.window);
    TestHandler& h = *o.handler;
    // Mapping the window exposes it.
    ASSERT_TRUE(pump_until(*o.window, [&] { return h.frames >= 1; }));
    EXPECT_GE(h.host_paints, 1);
    h.fill(0x3366CC);
    const int before = h.frames;
    o.window->request_frame();
    ASSERT_TRUE(pump_until(*o.window, [&] { return h.frames > before; }));
    // After the frame has run, the pending request is cleared.
    EXPECT_FALSE(o.window->frame_requested());
    XSync(o.window->connection().display(), False);
    EXPECT_EQ(host.read_back(o.window->window(), 64, 48)[0], 0x3366CCu);
    // A frame without a new request stops the frame timer.
    pump_for(*o.window, std::chrono::milliseconds(60));
    EXPECT_EQ(h.frames, before + 1);
    // A frame asking for another keeps it running.
    int chained = 0;
    // The callback requests again on the first two frames, but not on the third, so exactly three
    // frames run; the extra 60 ms of pumping below confirms no fourth one.
    h.during_frame = [&] {
        if (++chained < 3) o.window->request_frame();
    };
    o.window->request_frame();
    ASSERT_TRUE(pump_until(*o.window, [&] { return chained >= 3; }));
    pump_for(*o.window, std::chrono::milliseconds(60));
    EXPECT_EQ(chained, 3);
    // A failed frame closes the window.
    h.during_frame = nullptr;
    // The flag is never cleared, so on_frame returns an error from here on, which closes the
    // window; pump_until then returns done(), which is true.
    h.fail_next_frame = true;
    o.window->request_frame();
    EXPECT_TRUE(pump_until(*o.window, [&] { return o.window->closed(); }));
}

}  // namespace
}  // namespace fl::testing
