/*
 * Replaces the global operator new and delete so that tests can count heap allocations per thread.
 * Every allocating form funnels into counted_alloc, which bumps a thread-local counter only while
 * the thread is armed, then takes memory from malloc or aligned_alloc; every delete form hands it
 * back to free. AllocationScope arms the thread, remembers the counter's value at construction for
 * count(), and restores the previous armed flag when destroyed, so scopes nest.
 */
#include "frescoline-base/alloc_counter.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool g_armed = false;
thread_local uint64_t g_count = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
    if (g_armed) ++g_count;
    // malloc(0) may answer null, which the check below would take for a failure.
    if (size == 0) size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment, so 10 bytes at 64 round up
    // to 64.
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

namespace fl::testing {
AllocationScope::AllocationScope() : start_(g_count), was_armed_(g_armed) {
    g_armed = true;
}
AllocationScope::~AllocationScope() {
    g_armed = was_armed_;
}
uint64_t AllocationScope::count() const {
    return g_count - start_;
}
uint64_t allocations_on_this_thread() {
    return g_count;
}
}  // namespace fl::testing

void* operator new(std::size_t n) {
    return counted_alloc(n, 0);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return counted_alloc(n, static_cast<std::size_t>(a));
}
// The nothrow forms turn the bad_alloc into a null pointer.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
