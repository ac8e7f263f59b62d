#include "stream_failure_watch.hpp"

#include <gtest/gtest.h>

namespace qm::audio {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Runs `cycles` callbacks `step_ns` apart, each failing when `fails` says so; the cycle (from 0)
// at which the stream first counts as lost, or -1.
template <class Fails>
int lost_after(StreamFailureWatch& watch, int cycles, std::uint64_t step_ns, Fails fails) {
    for (int i = 0; i < cycles; ++i) {
        if (watch.lost_at(static_cast<std::uint64_t>(i) * step_ns)) {
            return i;
        }
        if (fails(i)) {
            watch.failed();
        }
    }
    return -1;
}

TEST(StreamFailureWatch, PersistentFailuresAreALossOccasionalOnesAreNot) {
    const struct {
        const char* name;
        std::uint64_t step_ns;
        bool (*fails)(int);
        int lost_at;
    } cases[] = {
        // A server that is gone: every transfer fails at once, the loop spins.
        {"failing at once", 1000, [](int) { return true; }, 64},
        // Failures that each take a while: 500 ms without a success.
        {"failing slowly", 100 * kMs, [](int) { return true; }, 5},
        {"never failing", 10 * kMs, [](int) { return false; }, -1},
        // A busy machine: every other transfer fails for a minute, yet audio goes through.
        {"every other failing", 10 * kMs, [](int i) { return i % 2 == 0; }, -1},
        // 63 failures in a row, then one success: counting starts anew.
        {"63 then a success", 1000, [](int i) { return i % 64 != 63; }, -1},
    };
    for (const auto& c : cases) {
        StreamFailureWatch watch;
        EXPECT_EQ(lost_after(watch, 6000, c.step_ns, c.fails), c.lost_at) << c.name;
    }
}

TEST(StreamFailureWatch, ALostStreamStaysLost) {
    StreamFailureWatch watch({.max_failures = 2, .max_silence_ns = 500 * kMs});
    EXPECT_FALSE(watch.lost_at(0));
    watch.failed();
    EXPECT_FALSE(watch.lost_at(1));
    watch.failed();
    EXPECT_TRUE(watch.lost_at(2));
    EXPECT_TRUE(watch.lost_at(3)) << "a cycle without a failure does not bring it back";
}

}  // namespace
}  // namespace qm::audio
