#pragma once
// The X11 frame surface: the buffer in a MIT-SHM segment shown with
// XShmPutImage where the server offers the extension and the attach works,
// else in our own memory shown with XPutImage. FRESCOLINE_X11_NO_SHM=1 forces
// the plain path.
#include <X11/Xlib.h>

#include <memory>

#include "frescoline-host-native/presenter.hpp"
#include "frescoline-host-native/x11_connection.hpp"

namespace fl {

class X11Surface final : public FrameSurface {
public:
    // The window has a 24-bit TrueColor visual with the 0xFF0000, 0xFF00, 0xFF masks.
    static Result<std::unique_ptr<X11Surface>> create(std::shared_ptr<X11Connection> connection,
                                                      Window window, Visual* visual);
    ~X11Surface() override;

    Result<void> make_buffer(int32_t width, int32_t height) override;
    std::span<uint32_t> words() override;
    Result<void> show_all() override;
    Result<void> show_rects(std::span<const PixelRect> rects) override;

    // Whether the current buffer lives in a shared segment.
    bool shared() const { return shm_attached_; }

private:
    X11Surface(std::shared_ptr<X11Connection> connection, Window window, Visual* visual, GC gc);
    bool make_shared(int32_t width, int32_t height);
    void drop_buffer();
    void put(int32_t x, int32_t y, int32_t width, int32_t height);
    Result<void> finish();

    std::shared_ptr<X11Connection> connection_;
    Window window_;
    Visual* visual_;
    GC gc_;
    bool shm_available_ = false;
    bool shm_attached_ = false;
    XImage* image_ = nullptr;
    struct Segment;
    std::unique_ptr<Segment> segment_;
    std::unique_ptr<uint32_t[]> plain_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace fl
