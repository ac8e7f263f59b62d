/*
 * Checks the free conversions unix_ms and elapsed_ms against fixed time points, then the Clock
 * object itself, whose readings follow real time and so are held only to bounds and order.
 */
#include <gtest/gtest.h>

#include <quillmarsh/platform/clock.hpp>

namespace {

using namespace std::chrono;
using qm::platform::Clock;
using qm::platform::elapsed_ms;
using qm::platform::unix_ms;

// Times before the epoch matter here because truncation and flooring part ways only below zero:
// -1500 µs gives -1, where a floor would give -2.
TEST(Clock, WallClockMillisecondsAreCutTowardZero) {
    const system_clock::time_point epoch{};
    const struct {
        system_clock::time_point time;
        std::int64_t ms;
    } cases[] = {
        {epoch, 0},
        {epoch + microseconds(500), 0},
        {epoch + microseconds(1999), 1},
        {epoch - milliseconds(1), -1},
        {epoch - microseconds(500), 0},
        {epoch - microseconds(1500), -1},
        {sys_days{2024y / May / 1} + 12h, 1'714'564'800'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unix_ms(c.time), c.ms) << c.time.time_since_epoch().count();
    }
    EXPECT_GT(Clock().now_unix_ms(), 1'714'564'800'000);
}

TEST(Clock, MonotonicMillisecondsCountFromTheStartAndNeverGoBack) {
    const steady_clock::time_point start = steady_clock::now();
    EXPECT_EQ(elapsed_ms(start, start + microseconds(1999)), 1u);
    EXPECT_EQ(elapsed_ms(start, start + hours(1)), 3'600'000u);
    // The count is unsigned, so an instant before the start must clamp to 0; a raw -5 would wrap
    // to a huge number.
    EXPECT_EQ(elapsed_ms(start, start - milliseconds(5)), 0u);
    EXPECT_EQ(Clock(steady_clock::now() + hours(1)).monotonic_ms(), 0u);

    const Clock clock;
    std::uint64_t last = clock.monotonic_ms();
    EXPECT_LT(last, 60'000u);
    for (int i = 0; i < 10'000; ++i) {
        const std::uint64_t now = clock.monotonic_ms();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
