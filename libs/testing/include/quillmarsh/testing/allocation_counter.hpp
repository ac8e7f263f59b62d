#pragma once

#include <cstddef>

namespace qm::testing {

struct AllocationCounts {
    std::size_t allocations = 0;
    std::size_t frees = 0;
};

// Counts every global operator new and delete made on the current thread while the scope lives.
// Linking this library replaces the global allocation operators of the test program; other
// threads are never counted, so background threads do not disturb a measurement.
class AllocationScope {
  public:
    AllocationScope() noexcept;
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    AllocationCounts counts() const noexcept;

  private:
    AllocationCounts before_;
    bool was_armed_;
};

// Counts every global operator new and delete made by the threads of one name (as set with
// pthread_setname_np, at most 15 bytes), from the moment the watch is made until it is
// destroyed. For threads a test cannot reach into, such as an effect host's worker:
//
//     qm::testing::ThreadAllocationWatch watch("qm-async-node");
//     ... let the worker run its hops ...
//     EXPECT_EQ(watch.counts().allocations, 0u);
//
// One watch at a time per test program.
class ThreadAllocationWatch {
  public:
    explicit ThreadAllocationWatch(const char* thread_name) noexcept;
    ~ThreadAllocationWatch();
    ThreadAllocationWatch(const ThreadAllocationWatch&) = delete;
    ThreadAllocationWatch& operator=(const ThreadAllocationWatch&) = delete;

    AllocationCounts counts() const noexcept;
};

}  // namespace qm::testing
