#pragma once
#include <cstdint>

namespace fl::testing {

// While an AllocationScope is alive on a thread, every operator new on that
// thread is counted. Link frescoline_alloc_counter to replace operator new.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    uint64_t count() const;

private:
    uint64_t start_;
    bool was_armed_;
};

uint64_t allocations_on_this_thread();

}  // namespace fl::testing
