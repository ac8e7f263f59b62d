/*
 * Checks the compile-time index of each variant alternative, and one of them against
 * std::variant's runtime index().
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <quillmarsh/base/variant_index.hpp>

namespace {

struct Circle {};
struct Square {};
using Shape = std::variant<Circle, Square, std::string>;

static_assert(qm::variant_index_v<Circle, Shape> == 0);
static_assert(qm::variant_index_v<Square, Shape> == 1);
static_assert(qm::variant_index_v<std::string, Shape> == 2);

TEST(VariantIndex, MatchesTheRuntimeIndex) {
    const Shape shape = Square{};
    // The extra parentheses keep the template's comma from splitting the macro arguments.
    EXPECT_EQ(shape.index(), (qm::variant_index_v<Square, Shape>));
}

}  // namespace
