/*
 * Wraps a single XGetWindowProperty read, owns the returned buffer and frees it with XFree on
 * destruction. When the read fails, every field is reset, so the object reads as not found. With
 * format 32, Xlib returns the data as an array of C long, and both accessors account for that.
 */
#include "frescoline-host-native/x11_property.hpp"

namespace fl {

WindowProperty::WindowProperty(::Display* d, Window w, Atom property, long longs, Atom type,
                               bool take) {
    if (XGetWindowProperty(d, w, property, 0, longs, take ? True : False, type, &type_, &format_,
                           &items_, &after_, &data_) != Success) {
        if (data_) XFree(data_);
        data_ = nullptr;
        type_ = None;
        format_ = 0;
        items_ = after_ = 0;
    }
}

WindowProperty::~WindowProperty() {
    if (data_) XFree(data_);
}

std::span<const unsigned char> WindowProperty::bytes() const {
    if (!data_) return {};
    // A format-32 item takes sizeof(long) bytes in Xlib's buffer, not 4. For example, 3 items on a
    // 64-bit host give 24 bytes.
    const size_t unit = format_ == 32 ? sizeof(long) : static_cast<size_t>(format_ / 8);
    return {data_, items_ * unit};
}

std::span<const unsigned long> WindowProperty::longs() const {
    if (!data_ || format_ != 32) return {};
    return {reinterpret_cast<const unsigned long*>(data_), items_};
}

}  // namespace fl
