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

}  // namespace qm::testing
