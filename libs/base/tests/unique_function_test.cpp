/*
 * Checks that qm::UniqueFunction starts empty, stores and calls a move-only closure, and hands it
 * over when moved.
 */
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <quillmarsh/base/unique_function.hpp>

namespace {

TEST(UniqueFunction, OwnsMoveOnlyCapturesAndMovesWithThem) {
    qm::UniqueFunction<int(int)> empty;
    EXPECT_FALSE(empty);

    auto owned = std::make_unique<int>(40);
    qm::UniqueFunction<int(int)> add = [owned = std::move(owned)](int x) { return *owned + x; };
    ASSERT_TRUE(add);
    EXPECT_EQ(add(2), 42);

    qm::UniqueFunction<int(int)> moved = std::move(add);
    EXPECT_FALSE(add);  // NOLINT(bugprone-use-after-move): a moved-from function is empty
    // The pointer to 40 must have moved along with the closure, as this call still dereferences
    // it: 40 + (-40) = 0.
    EXPECT_EQ(moved(-40), 0);

    std::string log;
    qm::UniqueFunction<void(std::string)> append = [&log](std::string s) { log += s; };
    append("a");
    append("b");
    EXPECT_EQ(log, "ab");
}

}  // namespace
