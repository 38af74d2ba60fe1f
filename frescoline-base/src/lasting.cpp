#include "frescoline-base/lasting.hpp"

namespace fl::detail {

namespace {

struct Release {
    void* object;
    void (*release)(void*);
    Release* next;
};

Release* pending = nullptr;

// A finalizer, not an exit-time destructor: it runs after all of those,
// the host's included, and before the leak checker looks.
[[gnu::destructor]] void release_all() {
    while (Release* r = pending) {
        pending = r->next;
        r->release(r->object);
        delete r;
    }
}

}  // namespace

void release_at_process_end(void* object, void (*release)(void*)) {
    pending = new Release{object, release, pending};
}

}  // namespace fl::detail
