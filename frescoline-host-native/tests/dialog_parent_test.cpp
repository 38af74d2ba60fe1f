// The dialogs' parent under Xvfb, with another client standing in for zenity.
#include "frescoline-host-native/dialog_parent.hpp"

#include <chrono>
#include <random>
#include <thread>

#include "x11_fixture.hpp"

namespace fl::testing {
namespace {

// A dialog that ends while it holds the keyboard takes the focus with it (back
// to the root); it never lost the keyboard to another window. Polled while it
// closes at a random moment, it must read as held and then gone, never as
// elsewhere, or a prompt answered with Return would be read as cancelled.
TEST(DialogParent, ADialogClosingWithTheKeyboardIsGoneNeverElsewhere) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 50, 50));
    ASSERT_TRUE(o.window);
    const std::shared_ptr<DialogParent> parent = make_x11_dialog_parent(o.window);
    XClient dialog;
    std::minstd_rand random(7);
    int elsewhere = 0;
    for (int round = 0; round < 200; ++round) {
        const Window w = XCreateSimpleWindow(dialog.d, dialog.root(), 0, 0, 20, 20, 0, 0, 0);
        XMapWindow(dialog.d, w);
        XSetInputFocus(dialog.d, w, RevertToParent, CurrentTime);
        XSync(dialog.d, False);
        ASSERT_EQ(parent->focus_of(w), DialogFocus::held);
        const auto delay = std::chrono::microseconds(random() % 400);
        std::thread closer([&] {
            std::this_thread::sleep_for(delay);
            XDestroyWindow(dialog.d, w);
            XSync(dialog.d, False);
        });
        for (DialogFocus f = DialogFocus::held; f != DialogFocus::gone;) {
            f = parent->focus_of(w);
            elsewhere += f == DialogFocus::elsewhere;
        }
        closer.join();
    }
    EXPECT_EQ(elsewhere, 0);

    // Focus taken by another window while the dialog stays is elsewhere.
    const Window w = XCreateSimpleWindow(dialog.d, dialog.root(), 0, 0, 20, 20, 0, 0, 0);
    XMapWindow(dialog.d, w);
    XSetInputFocus(dialog.d, host.window, RevertToParent, CurrentTime);
    XSync(dialog.d, False);
    EXPECT_EQ(parent->focus_of(w), DialogFocus::elsewhere);
}

}  // namespace
}  // namespace fl::testing
