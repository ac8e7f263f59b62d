#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "baby/noise_floor.hpp"

namespace {

using qm::effects::baby::NoiseFloor;

// The analyzer's trackers: 1.5 s of 5 ms frames, 5th percentile, 10 dB per second.
NoiseFloor analyzer_floor() {
    return NoiseFloor(300, 0.05, 0.05);
}

void feed(NoiseFloor& floor, double level_db, int frames) {
    for (int i = 0; i < frames; ++i) {
        floor.update(level_db);
    }
}

TEST(BabyNoiseFloor, StartsAtTheFirstLevel) {
    NoiseFloor floor = analyzer_floor();
    EXPECT_TRUE(std::isnan(floor.floor_db()));
    EXPECT_EQ(floor.update(-40.0), 0.0);
    EXPECT_EQ(floor.floor_db(), -40.0);
}

TEST(BabyNoiseFloor, SpeechDoesNotLiftTheFloor) {
    NoiseFloor floor = analyzer_floor();
    feed(floor, -60.0, 300);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(floor.update(-20.0), 40.0);
    }
    EXPECT_EQ(floor.floor_db(), -60.0);
}

TEST(BabyNoiseFloor, ALouderBackgroundLiftsTheFloorByTenDbPerSecond) {
    NoiseFloor floor = analyzer_floor();
    feed(floor, -60.0, 300);
    // The 5th percentile of 300 values is the 15th smallest: it stays at -60 while 15 of the
    // old levels remain, that is for 285 frames of the new one.
    feed(floor, -40.0, 285);
    EXPECT_EQ(floor.floor_db(), -60.0);
    struct Step {
        int frames;
        double floor_db;
    };
    const Step steps[] = {{1, -59.95},   {1, -59.9}, {198, -50.0},
                          {199, -40.05}, {1, -40.0}, {50, -40.0}};
    for (const Step& step : steps) {
        feed(floor, -40.0, step.frames);
        EXPECT_NEAR(floor.floor_db(), step.floor_db, 1e-9);
    }
}

TEST(BabyNoiseFloor, AQuieterBackgroundDropsTheFloorAtOnce) {
    NoiseFloor floor = analyzer_floor();
    feed(floor, -40.0, 300);
    // Once the new level is the 15th smallest of the window, the floor jumps to it.
    feed(floor, -70.0, 14);
    EXPECT_EQ(floor.floor_db(), -40.0);
    EXPECT_EQ(floor.update(-70.0), 0.0);
    EXPECT_EQ(floor.floor_db(), -70.0);
}

TEST(BabyNoiseFloor, StoresOnlyLevelsAboveMinus110Db) {
    struct Case {
        double level_db;
        bool stored;
    };
    const Case cases[] = {{-110.0, false},
                          {-109.999, true},
                          {-200.0, false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {-50.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level_db);
        NoiseFloor floor = analyzer_floor();
        feed(floor, -40.0, 3);
        const double result = floor.update(c.level_db);
        EXPECT_EQ(floor.count(), c.stored ? 4u : 3u);
        if (!c.stored && !std::isnan(c.level_db)) {
            // The result comes from the floor as it stands.
            EXPECT_EQ(result, c.level_db + 40.0);
            EXPECT_EQ(floor.floor_db(), -40.0);
        }
    }
    // Nothing stored yet: the result is 0 and the floor untouched.
    NoiseFloor empty = analyzer_floor();
    EXPECT_EQ(empty.update(-120.0), 0.0);
    EXPECT_TRUE(std::isnan(empty.floor_db()));
}

TEST(BabyNoiseFloor, KeepsTheChosenPercentileOfASlidingWindow) {
    // A window of 5 at its median, then a capacity of 0, which holds one level.
    NoiseFloor median(5, 0.5, 1000.0);
    for (const double level : {7.0, 1.0, 6.0, 2.0, 5.0, 3.0, 4.0}) {
        median.update(level);
    }
    EXPECT_EQ(median.floor_db(), 4.0);  // window 6, 2, 5, 3, 4 → sorted 2 3 4 5 6
    NoiseFloor single(0, 0.05, 1000.0);
    single.update(-30.0);
    single.update(-20.0);
    EXPECT_EQ(single.count(), 1u);
    EXPECT_EQ(single.floor_db(), -20.0);
}

TEST(BabyNoiseFloor, ResetsAndUpdatesWithoutAllocating) {
    NoiseFloor floor = analyzer_floor();
    {
        qm::testing::AllocationScope scope;
        for (int i = 0; i < 700; ++i) {
            floor.update(-60.0 + 10.0 * std::sin(0.1 * i));
        }
        floor.reset();
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    EXPECT_EQ(floor.count(), 0u);
    EXPECT_TRUE(std::isnan(floor.floor_db()));
    NoiseFloor fresh = analyzer_floor();
    for (int i = 0; i < 400; ++i) {
        const double level = -50.0 + 20.0 * std::cos(0.37 * i);
        ASSERT_EQ(floor.update(level), fresh.update(level));
    }
}

}  // namespace
