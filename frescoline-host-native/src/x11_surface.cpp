/*
 * Keeps the frame buffer an editor draws into and copies it to an X window. make_buffer sizes the
 * buffer to the window. It prefers a MIT-SHM segment shared with the server and falls back to a
 * heap array wrapped in an XImage; either way the pixels are 32-bit words in rows exactly width
 * long. words() exposes the pixels, put sends regions, and finish syncs or flushes. drop_buffer
 * releases either kind of buffer and runs before every reallocation and on destruction.
 */
#include "frescoline-host-native/x11_surface.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace fl {

// Holds the segment description that XShmAttach and XShmDetach take by address; it lives as long
// as the attached image.
struct X11Surface::Segment {
    XShmSegmentInfo info{};
};

namespace {

// Any non-empty value other than "0" turns shared memory off, so "1" disables it while "0" or an
// empty value does not.
bool shm_forced_off() {
    const char* v = std::getenv("FRESCOLINE_X11_NO_SHM");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace

Result<std::unique_ptr<X11Surface>> X11Surface::create(std::shared_ptr<X11Connection> connection,
                                                       Window window, Visual* visual) {
    // Only the red, green and blue masks tested here are accepted, so each pixel is a 32-bit word
    // with red in the high byte of the low 24 bits.
    if (visual == nullptr || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF) {
        return error("The editor window has no 24-bit TrueColor visual.");
    }
    GC gc = XCreateGC(connection->display(), window, 0, nullptr);
    if (gc == nullptr) return error("Cannot create a graphics context for the editor window.");
    return std::unique_ptr<X11Surface>(new X11Surface(std::move(connection), window, visual, gc));
}

X11Surface::X11Surface(std::shared_ptr<X11Connection> connection, Window window, Visual* visual,
                       GC gc)
    : connection_(std::move(connection)), window_(window), visual_(visual), gc_(gc) {
    // Whether to try shared memory is decided once, for the surface's whole life.
    shm_available_ = !shm_forced_off() && XShmQueryExtension(connection_->display());
}

X11Surface::~X11Surface() {
    // The buffer goes before the graphics context, and both go before connection_ releases the
    // display.
    drop_buffer();
    // Also on a lost connection: Xlib then only frees its own records.
    XFreeGC(connection_->display(), gc_);
}

void X11Surface::drop_buffer() {
    ::Display* d = connection_->display();
    if (image_ != nullptr) {
        // Detaching on a broken connection is skipped because no request can reach the server.
        // XSync waits until the server has detached before shmdt unmaps the segment.
        if (shm_attached_ && !connection_->broken()) {
            XShmDetach(d, &segment_->info);
            XSync(d, False);
        }
        image_->data = nullptr;  // the memory is ours or the segment's, not Xlib's
        XDestroyImage(image_);
        image_ = nullptr;
    }
    if (segment_) {
        // (char*)-1 is the failure value shmat returns.
        if (segment_->info.shmaddr != nullptr && segment_->info.shmaddr != (char*)-1) {
            shmdt(segment_->info.shmaddr);
        }
        segment_.reset();
    }
    shm_attached_ = false;
    plain_.reset();
    width_ = height_ = 0;
}

// Returns false on any failure and leaves the members untouched, so make_buffer falls back to a
// plain buffer.
bool X11Surface::make_shared(int32_t width, int32_t height) {
    ::Display* d = connection_->display();
    auto seg = std::make_unique<Segment>();
    XImage* image = XShmCreateImage(d, visual_, 24, ZPixmap, nullptr, &seg->info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    // The size comes from the stride the server's image chose, which make_buffer later requires to
    // be exactly width * 4.
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
    seg->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (seg->info.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    seg->info.shmaddr = static_cast<char*>(shmat(seg->info.shmid, nullptr, 0));
    if (seg->info.shmaddr == (char*)-1) {
        shmctl(seg->info.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    // The server only ever reads the frame.
    seg->info.readOnly = True;
    image->data = seg->info.shmaddr;
    // An attach error arrives asynchronously. Comparing the error count across XSync catches a
    // server that refuses the segment, for example one that shares no memory with this host.
    const uint64_t errors_before = connection_->error_count();
    const bool sent = XShmAttach(d, &seg->info) != 0;
    XSync(d, False);
    // Removed right away: the segment then goes with the last detach, even
    // when the host dies.
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    if (!sent || connection_->error_count() != errors_before) {
        shmdt(seg->info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    image_ = image;
    segment_ = std::move(seg);
    shm_attached_ = true;
    return true;
}

// Always drops the old buffer first. On a shared-memory failure it falls back to a zeroed heap
// buffer, and it rejects any image whose pixels are not 32 bits with rows of width * 4 bytes; for
// example, width 100 needs 400 bytes per row.
Result<void> X11Surface::make_buffer(int32_t width, int32_t height) {
    drop_buffer();
    if (connection_->broken()) return error("The connection to the X server was lost.");
    if (!(shm_available_ && make_shared(width, height))) {
        plain_.reset(new (std::nothrow)
                         uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
        if (!plain_)
            return error(fmt::format("Cannot allocate a {}x{} frame buffer.", width, height));
        image_ = XCreateImage(connection_->display(), visual_, 24, ZPixmap, 0,
                              reinterpret_cast<char*>(plain_.get()), static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 32, width * 4);
        if (image_ == nullptr) {
            plain_.reset();
            return error("Cannot create the frame image.");
        }
    }
    if (image_->bits_per_pixel != 32 || image_->bytes_per_line != width * 4) {
        drop_buffer();
        return error("The X server does not keep 32-bit pixels for the frame.");
    }
    width_ = width;
    height_ = height;
    // A new buffer starts all zero, which is black for this visual.
    std::memset(image_->data, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return success();
}

// Row-major, width_ * height_ words; the span is empty when there is no buffer.
std::span<uint32_t> X11Surface::words() {
    if (image_ == nullptr) return {};
    return {reinterpret_cast<uint32_t*>(image_->data),
            static_cast<size_t>(width_) * static_cast<size_t>(height_)};
}

// The source and destination share coordinates, and nothing here clips them, so callers keep
// rectangles inside the buffer. With False, the server sends no completion event.
void X11Surface::put(int32_t x, int32_t y, int32_t width, int32_t height) {
    ::Display* d = connection_->display();
    if (shm_attached_) {
        XShmPutImage(d, window_, gc_, image_, x, y, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
    } else {
        XPutImage(d, window_, gc_, image_, x, y, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
}

Result<void> X11Surface::finish() {
    // The server reads a shared buffer later: wait until it has, or the next
    // conversion would tear the shown frame. Plain images are copied into
    // the request and need only be sent.
    if (shm_attached_) {
        XSync(connection_->display(), False);
    } else {
        XFlush(connection_->display());
    }
    // A lost connection is reported only after the requests have been sent.
    if (connection_->broken()) return error("The connection to the X server was lost.");
    return success();
}

Result<void> X11Surface::show_all() {
    if (image_ == nullptr) return error("The frame surface has no buffer.");
    put(0, 0, width_, height_);
    return finish();
}

// An empty list still runs finish, which syncs or flushes the connection.
Result<void> X11Surface::show_rects(std::span<const PixelRect> rects) {
    if (image_ == nullptr) return error("The frame surface has no buffer.");
    for (const PixelRect& r : rects) put(r.x, r.y, r.width, r.height);
    return finish();
}

}  // namespace fl
