#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/fixed_list.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using qm::FixedList;

// The audio thread hands owning pointers to a full list and relies on getting them back:
// a refused element must come back intact and nothing may be freed on the way.
TEST(FixedList, AFullListHandsTheRefusedElementBackWithoutFreeingIt) {
    FixedList<std::unique_ptr<int>, 2> list;
    EXPECT_FALSE(list.push_back(std::make_unique<int>(1)).has_value());
    EXPECT_FALSE(list.push_back(std::make_unique<int>(2)).has_value());
    ASSERT_TRUE(list.full());

    auto third = std::make_unique<int>(3);
    int* const address = third.get();
    std::optional<std::unique_ptr<int>> rejected;
    {
        const qm::testing::AllocationScope scope;
        rejected = list.push_back(std::move(third));
        EXPECT_EQ(scope.counts().frees, 0u);
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->get(), address);
    EXPECT_EQ(**rejected, 3);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0], 1);
    EXPECT_EQ(*list[1], 2);
}

TEST(FixedList, RemovalMovesElementsOutInTheDocumentedOrder) {
    FixedList<int, 5> list;
    for (int v : {10, 20, 30, 40}) {
        EXPECT_FALSE(list.push_back(std::move(v)).has_value());
    }
    list.insert(1, 15);                   // 10 15 20 30 40
    EXPECT_EQ(list.take_swap(0), 10);     // 40 15 20 30
    EXPECT_EQ(list.take_ordered(1), 15);  // 40 20 30
    EXPECT_EQ(list.take_back(), 30);      // 40 20
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], 40);
    EXPECT_EQ(list[1], 20);
    list.clear();
    EXPECT_TRUE(list.empty());
}

}  // namespace
