/*
 * Exercises both counters through real new and delete calls: AllocationScope on the test's thread,
 * and ThreadAllocationWatch on worker threads told apart by name.
 */
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using qm::testing::AllocationScope;
using qm::testing::ThreadAllocationWatch;

TEST(AllocationCounter, CountsAllocationsAndFreesOfThisThreadOnly) {
    AllocationScope scope;
    auto owned = std::make_unique<int>(7);
    std::vector<double> grown(100);
    // Clearing and shrinking gives the buffer back while the scope is open; otherwise it would be
    // freed after the counts are read.
    grown.clear();
    grown.shrink_to_fit();
    std::thread other([] { std::vector<int> elsewhere(10); });
    other.join();  // the thread's own allocations do not count; its start-up record might
    const auto counts = scope.counts();
    // Lower bounds, since starting the other thread may allocate on this one as well.
    EXPECT_GE(counts.allocations, 2u);
    EXPECT_GE(counts.frees, 1u);
}

TEST(AllocationCounter, SeesNothingWhenNothingAllocates) {
    auto owned = std::make_unique<int>(1);
    AllocationScope scope;
    *owned += 1;
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

TEST(AllocationCounter, CountsAlignedAndArrayForms) {
    // An alignment above the default of operator new makes the compiler call the align_val_t
    // forms.
    struct alignas(64) Wide {
        char bytes[64];
    };
    AllocationScope scope;
    delete new Wide;
    delete[] new int[3];
    EXPECT_EQ(scope.counts().allocations, 2u);
    EXPECT_EQ(scope.counts().frees, 2u);
}

TEST(AllocationCounter, WatchesTheThreadsOfOneNameOnly) {
    const auto run_named = [](const char* name, int allocations) {
        // The worker names itself before its first `new`, because the name is looked up at the
        // moment of the allocation.
        std::thread worker([&] {
            ::pthread_setname_np(::pthread_self(), name);
            for (int i = 0; i < allocations; ++i) {
                delete new int(i);
            }
        });
        worker.join();
    };
    ThreadAllocationWatch watch("qm-watched");
    run_named("qm-watched", 3);
    run_named("qm-other", 5);
    delete new int(0);  // the test's own thread is not watched either
    EXPECT_EQ(watch.counts().allocations, 3u);
    // Besides its own three, the watched thread frees the record std::thread made for it.
    EXPECT_GE(watch.counts().frees, 3u);
    EXPECT_LE(watch.counts().frees, 4u);
}

}  // namespace
