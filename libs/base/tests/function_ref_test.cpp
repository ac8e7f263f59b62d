#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/function_ref.hpp>

namespace {

int sum_of(std::size_t n, qm::FunctionRef<int(std::size_t)> item) {
    int total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += item(i);
    }
    return total;
}

TEST(FunctionRef, CallsWhatItRefersToWithItsArgumentsAndState) {
    const std::vector<int> values = {1, 2, 3};
    const int scale = 10;
    std::string seen;
    // Captures more than a std::function keeps without allocating.
    EXPECT_EQ(sum_of(values.size(),
                     [&](std::size_t i) {
                         seen += std::to_string(values[i]);
                         return values[i] * scale;
                     }),
              60);
    EXPECT_EQ(seen, "123");

    // A mutable callable keeps what the calls changed.
    int calls = 0;
    auto counter = [&calls](std::size_t) mutable { return ++calls; };
    EXPECT_EQ(sum_of(3, counter), 1 + 2 + 3);
    EXPECT_EQ(calls, 3);

    // Arguments that can only be moved are passed on.
    const qm::FunctionRef<std::size_t(std::unique_ptr<std::string>)> length =
        [](std::unique_ptr<std::string> s) { return s->size(); };
    EXPECT_EQ(length(std::make_unique<std::string>("four")), 4u);
}

}  // namespace
