#pragma once
// One read of an X window property, holding Xlib's copy of the value until it
// goes out of scope.
#include <X11/Xlib.h>

#include <cstddef>
#include <span>

namespace fl {

class WindowProperty {
public:
    // At most `longs` 32-bit units from the start, of `type` (AnyPropertyType
    // for any); with `take`, a property read to its end is deleted.
    WindowProperty(::Display* d, Window w, Atom property, long longs, Atom type, bool take = false);
    ~WindowProperty();
    WindowProperty(const WindowProperty&) = delete;
    WindowProperty& operator=(const WindowProperty&) = delete;

    // False when the request failed or the window has no such property.
    bool found() const { return data_ != nullptr; }
    Atom type() const { return type_; }
    int format() const { return format_; }
    unsigned long items() const { return items_; }
    unsigned long bytes_after() const { return after_; }
    // The value as Xlib lays it out: 32-bit items as longs.
    std::span<const unsigned char> bytes() const;
    // The items of a 32-bit property; empty for another format.
    std::span<const unsigned long> longs() const;

private:
    Atom type_ = None;
    int format_ = 0;
    unsigned long items_ = 0;
    unsigned long after_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace fl
