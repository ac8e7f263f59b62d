// The worker's two watches over itself: the lag detector and the hop-duration percentile.

#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/frame_time_stats.hpp>
#include <quillmarsh/audio-core/lag_detector.hpp>

namespace {

using namespace std::chrono_literals;
using qm::audio::FrameTimeStats;
using qm::audio::LagDetector;

// Drives the lag detector and the hop-time statistics with hand-written times and durations, so no
// check depends on a real clock or a running worker. For lag, a running miss counter is shown to a
// detector look by look, and the tests check when it reports a lag and when it permits a restart.
// For hop times, durations are recorded one by one, and a report comes back only on the hops where
// the percentile is evaluated.
struct Miss {
    std::chrono::milliseconds at;
    std::uint64_t count;
};

struct LagCase {
    const char* name;
    std::vector<Miss> misses;  // the host's running counter at each look
    bool lagging;
};

// Looks at the counter at every given time; true if the detector ever reported lagging.
bool becomes_lagging(const std::vector<Miss>& misses) {
    LagDetector detector(2000ms, 3, 5000ms);
    detector.restart(0);
    for (const Miss& m : misses) {
        // Lagging is reported once per lag, so each look has to be checked; the result of the last
        // one alone could miss it.
        if (detector.update(m.at, m.count, true).lagging) {
            return true;
        }
    }
    return false;
}

// The limit is 3, so the fourth miss within 2000 ms tips it. Misses at 0 and 2100 ms are too far
// apart, while 0 and 2000 ms still share a window. The burst shows that the counter's increase
// matters, not the number of looks.
TEST(LagDetector, MoreThanTheLimitWithinTheWindowIsLagging) {
    const std::vector<LagCase> cases = {
        {"four within 2 s", {{100ms, 1}, {600ms, 2}, {1100ms, 3}, {1900ms, 4}}, true},
        {"three within 2 s", {{100ms, 1}, {600ms, 2}, {1100ms, 3}, {1900ms, 3}}, false},
        {"four spread over more than 2 s", {{0ms, 1}, {700ms, 2}, {1400ms, 3}, {2100ms, 4}}, false},
        {"exactly 2 s apart still counts", {{0ms, 1}, {700ms, 2}, {1400ms, 3}, {2000ms, 4}}, true},
        {"a burst of four at once", {{500ms, 4}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(becomes_lagging(c.misses), c.lagging) << c.name;
    }
}

TEST(LagDetector, IdleGenerationNeverLags) {
    LagDetector detector(2000ms, 3, 5000ms);
    EXPECT_FALSE(detector.update(100ms, 10, false).lagging);
}

TEST(LagDetector, MayRestartAfterTheHoldAndNotBefore) {
    LagDetector detector(2000ms, 3, 5000ms);
    detector.restart(7);  // misses of an older generation do not count
    // 11 - 7 = 4 new misses exceed the limit, and the 5000 ms hold runs from here to 6000 ms.
    ASSERT_TRUE(detector.update(1000ms, 11, true).lagging);
    EXPECT_FALSE(detector.update(5999ms, 20, true).may_restart);
    EXPECT_FALSE(detector.update(5999ms, 20, true).lagging);  // reported once per lag
    EXPECT_TRUE(detector.update(6000ms, 20, true).may_restart);
    // The permission is given once, even though restart() was not called in between.
    EXPECT_FALSE(detector.update(7000ms, 20, true).may_restart);
}

TEST(LagDetector, ZeroHoldNeverRestarts) {
    LagDetector detector(2000ms, 3, 0ms);
    ASSERT_TRUE(detector.update(0ms, 4, true).lagging);
    EXPECT_FALSE(detector.update(60000ms, 4, true).may_restart);
}

TEST(LagDetector, RestartForgetsTheRecordedMisses) {
    LagDetector detector(2000ms, 3, 5000ms);
    detector.update(0ms, 3, true);
    detector.restart(3);
    // Only 4 - 3 = 1 miss is new; with the three from 0 ms still recorded, this would be a lag.
    EXPECT_FALSE(detector.update(100ms, 4, true).lagging);
    EXPECT_TRUE(detector.update(200ms, 7, true).lagging);
}

TEST(FrameTimeStats, EvaluatesTheFirstFourHopsThenEverySixteenth) {
    FrameTimeStats stats(4000.0);
    std::vector<int> evaluated;
    for (int frame = 1; frame <= 64; ++frame) {
        if (stats.record(100)) {
            evaluated.push_back(frame);
        }
    }
    EXPECT_EQ(evaluated, (std::vector<int>{1, 2, 3, 4, 16, 32, 48, 64}));
}

TEST(FrameTimeStats, PercentileOfTheLast256IsThe254thSmallest) {
    FrameTimeStats stats(4000.0);
    std::optional<FrameTimeStats::Report> report;
    // 512 hops: the first 256 are long and must have been forgotten.
    for (std::uint32_t i = 0; i < 512; ++i) {
        // 37 is odd, so i * 37 % 256 takes each value from 0 to 255 once over 256 hops. The window
        // ends up holding 1000 to 1255 in scrambled order, and its 254th smallest is 1253.
        const auto r = stats.record(i < 256 ? 1'000'000 : 1000 + (i * 37) % 256);
        if (r) {
            report = r;
        }
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(report->p99_us, 1000u + 253u);
    EXPECT_FALSE(report->over_budget);
}

TEST(FrameTimeStats, OverBudgetAndFewSamples) {
    FrameTimeStats stats(4000.0);
    auto r = stats.record(4001);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->p99_us, 4001u);
    EXPECT_TRUE(r->over_budget);
    r = stats.record(4000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->p99_us, 4001u);  // with two hops the 99th percentile is the larger one
}

TEST(FrameTimeStats, DurationsSaturateAndNeverGoNegative) {
    EXPECT_EQ(FrameTimeStats::micros_between(5ms, 3ms), 0u);
    // Part microseconds are cut off, not rounded.
    EXPECT_EQ(FrameTimeStats::micros_between(0ns, 1999ns), 1u);
    // A year is about 3.15e13 µs, far beyond 32 bits, so the result stops at the maximum instead
    // of wrapping.
    EXPECT_EQ(FrameTimeStats::micros_between(0ns, std::chrono::hours(24 * 365)), 4294967295u);
}

}  // namespace
