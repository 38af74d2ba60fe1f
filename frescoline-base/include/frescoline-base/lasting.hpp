#pragma once
// State that must outlive the process's exit-time destructors. A host may tear
// its plug-ins down from its own global's destructor, after exit() has begun:
// by then every static destructor registered after that global has run, and
// the exiting thread's thread_locals are gone. What the module's host calls
// reach is therefore never destroyed before the process's last finalizers.
#include <sys/syscall.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace fl {

// A value in static storage whose destructor never runs; as a function-local
// static it is made on first use, once, like any other. What it owns stays
// reachable from it, so a leak checker does not count it.
template <typename T>
class Lasting {
public:
    template <typename... Args>
    explicit Lasting(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& operator*() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

namespace detail {
// [first-thread] Deletes the object in the process's last finalizers, after
// every exit-time destructor (the loaded modules' finalizers run then).
void release_at_process_end(void* object, void (*release)(void*));
}  // namespace detail

// The calling thread's own T, made on first use. A thread that ends frees its
// copy; the process's first thread, the one a host's exit-time teardown runs
// on, keeps its copy until after every exit-time destructor. Tag tells copies
// of the same type apart.
template <typename T, typename Tag = T>
T& thread_own() {
    thread_local T* value = nullptr;
    if (value == nullptr) {
        value = new T();
        if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) {
            detail::release_at_process_end(value, [](void* p) { delete static_cast<T*>(p); });
        } else {
            struct Reaper {
                ~Reaper() { delete std::exchange(value, nullptr); }
            };
            thread_local Reaper reaper;
            (void)reaper;
        }
    }
    return *value;
}

}  // namespace fl
