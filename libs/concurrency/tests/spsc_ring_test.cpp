/*
 * Exercises the ring from a single thread: exact capacity, order across wrap-around, ownership of
 * refused elements, destruction of leftovers and block transfers. Because one thread both pushes
 * and pops, nothing changes between two calls and the fill counts can be compared exactly. The
 * last test repeats transfers under an allocation counter to show that the storage is reused.
 */
#include <array>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/spsc_ring.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using qm::SpscRing;

TEST(SpscRing, FullAndEmptyEdgesAtAnExactCapacity) {
    SpscRing<int> ring(3);  // not a power of two: the limit is still exactly 3
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.writable(), 3u);
    EXPECT_FALSE(ring.try_pop().has_value());

    EXPECT_TRUE(ring.try_push(1));
    EXPECT_TRUE(ring.try_push(2));
    EXPECT_TRUE(ring.try_push(3));
    EXPECT_FALSE(ring.try_push(4));
    EXPECT_EQ(ring.readable(), 3u);
    EXPECT_EQ(ring.writable(), 0u);

    // One pop frees exactly one slot; the 4 that takes it must still come out after 2 and 3.
    EXPECT_EQ(ring.try_pop(), 1);
    EXPECT_TRUE(ring.try_push(4));
    EXPECT_EQ(ring.try_pop(), 2);
    EXPECT_EQ(ring.try_pop(), 3);
    EXPECT_EQ(ring.try_pop(), 4);
    EXPECT_FALSE(ring.try_pop().has_value());
}

TEST(SpscRing, KeepsOrderAcrossManyWrapArounds) {
    SpscRing<int> ring(5);
    int next_in = 0;
    int next_out = 0;
    for (int round = 0; round < 1000; ++round) {
        // Bursts run from 1 to 5 elements, so they start at shifting positions and reach the full
        // capacity. Each round drains the ring, which is why no push may fail.
        const int burst = round % 5 + 1;
        for (int i = 0; i < burst; ++i) {
            ASSERT_TRUE(ring.try_push(next_in++));
        }
        for (int i = 0; i < burst; ++i) {
            // No pushed value is negative, so a pop that reports success without writing `out` is
            // noticed.
            int out = -1;
            ASSERT_TRUE(ring.try_pop(out));
            ASSERT_EQ(out, next_out++);
        }
    }
}

TEST(SpscRing, MoveOnlyPayloadsStayWithTheCallerWhenFull) {
    SpscRing<std::unique_ptr<int>> ring(1);
    auto first = std::make_unique<int>(1);
    auto second = std::make_unique<int>(2);
    EXPECT_TRUE(ring.try_push(std::move(first)));
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(ring.try_push(std::move(second)));
    // NOLINTBEGIN(bugprone-use-after-move): what a refused push leaves is the point here
    ASSERT_NE(second, nullptr);  // refused, so still ours
    EXPECT_EQ(*second, 2);
    // NOLINTEND(bugprone-use-after-move)

    std::unique_ptr<int> out;
    ASSERT_TRUE(ring.try_pop(out));
    EXPECT_EQ(*out, 1);
}

TEST(SpscRing, DestroysElementsLeftInside) {
    auto shared = std::make_shared<int>(0);
    {
        SpscRing<std::shared_ptr<int>> ring(4);
        ring.try_push(shared);
        ring.try_push(shared);
        // Pushing an lvalue copies it: the local pointer plus two copies inside make 3. The count
        // falls back to 1 only if the ring's destructor releases both.
        EXPECT_EQ(shared.use_count(), 3);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(SpscRing, BlockWritesAreAllOrNothingAndWrap) {
    SpscRing<float> ring(6);  // storage of 8, limit of 6
    const std::array<float, 4> four{1, 2, 3, 4};
    const std::array<float, 3> three{5, 6, 7};
    std::array<float, 4> out{};

    ASSERT_TRUE(ring.write_all(four));
    EXPECT_FALSE(ring.write_all(three));  // 4 + 3 > 6: nothing written
    EXPECT_EQ(ring.readable(), 4u);

    ASSERT_TRUE(ring.read_all(std::span(out).first(3)));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);

    // 1 left; these three go in across the end of the storage
    ASSERT_TRUE(ring.write_all(three));
    // One value was left, three were added and these two make 6, which is exactly the limit.
    ASSERT_TRUE(ring.write_all(std::span(four).first(2)));
    EXPECT_EQ(ring.writable(), 0u);

    std::array<float, 7> too_many{};
    EXPECT_FALSE(ring.read_all(too_many));  // 6 readable: nothing taken
    std::array<float, 6> all{};
    ASSERT_TRUE(ring.read_all(all));
    // The 4 is left over from the first block, then come 5, 6, 7 and the first two values of
    // `four` again.
    EXPECT_EQ(all, (std::array<float, 6>{4, 5, 6, 7, 1, 2}));
    // A request for zero elements succeeds even on an empty ring.
    EXPECT_TRUE(ring.read_all(std::span<float>()));
    EXPECT_EQ(ring.readable(), 0u);
}

TEST(SpscRing, NothingAllocatesAfterConstruction) {
    SpscRing<std::unique_ptr<int>> pointers(8);
    SpscRing<float> samples(64);
    auto value = std::make_unique<int>(3);
    std::array<float, 48> block{};
    // Created after the rings and the value, so that their own allocations are not counted.
    qm::testing::AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(pointers.try_push(std::move(value)));
        // The pop hands the same object back to `value`, so one allocation serves all 100 rounds.
        ASSERT_TRUE(pointers.try_pop(value));
        ASSERT_TRUE(samples.write_all(block));
        ASSERT_TRUE(samples.read_all(block));
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
