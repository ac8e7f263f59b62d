/*
 * Checks the timing of effects that play for a while and then cool down. Starting an effect stores
 * two end times under its key, the cooldown's counted from the end of play; each tick then
 * compares them with the given clock, updates the progress and reports whether anything still
 * runs. Time is passed in as an argument, so the tests move the clock freely, even backwards. The
 * flag for running is shared by all entries and the current period.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/domain/countdowns.hpp>

namespace {

using qm::domain::Countdown;
using qm::domain::Countdowns;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The first of the pair is the play period, the second the cooldown. Using at() makes an unknown
// key throw instead of adding an empty entry that would change the map under test.
const std::pair<Countdown, Countdown>& pair_of(const Countdowns& countdowns, const char* key) {
    return countdowns.by_effect.at(key);
}

TEST(Countdowns, StartWhilePlayingRunsBothPeriods) {
    Countdowns countdowns;
    // Arguments are key, play time, cooldown, start and now. Play ends at 1000 + 5000 = 6000 and
    // the cooldown at 6000 + 10000 = 16000.
    countdowns.start("boss", 5000, 10000, 1000, 2000);
    EXPECT_TRUE(countdowns.running);
    EXPECT_EQ(pair_of(countdowns, "boss").first, (Countdown{6000, 5000, 0.0f}));
    EXPECT_EQ(pair_of(countdowns, "boss").second, (Countdown{16000, 10000, 0.0f}));

    EXPECT_TRUE(countdowns.tick(3500));
    // 2500 of 5000 ms remain, so progress is 1 - 2500 / 5000 = 0.5.
    EXPECT_EQ(pair_of(countdowns, "boss").first.progress, 0.5f);
    EXPECT_EQ(pair_of(countdowns, "boss").second.progress, 0.0f);  // 1 - 12500 / 10000, clamped

    EXPECT_TRUE(countdowns.tick(6000));  // a period whose end is now still runs
    EXPECT_EQ(pair_of(countdowns, "boss").first, (Countdown{6000, 5000, 1.0f}));
    EXPECT_TRUE(countdowns.tick(6001));
    EXPECT_EQ(pair_of(countdowns, "boss").first, (Countdown{std::nullopt, 5000, 0.0f}));
    // 9999 of 10000 ms remain, one millisecond into the cooldown proper.
    EXPECT_EQ(pair_of(countdowns, "boss").second.progress, 0.0001f);

    EXPECT_FALSE(countdowns.tick(16001));
    EXPECT_FALSE(countdowns.running);
}

TEST(Countdowns, StartAfterThePlayTimeRunsOnlyTheCooldown) {
    Countdowns countdowns;
    countdowns.offset_ms = 500;
    countdowns.start("boss", 5000, 10000, 1000, 7000);
    EXPECT_EQ(pair_of(countdowns, "boss").first.ends_at_ms, std::nullopt);
    // The offset is added to the stored end: 1000 + 5000 + 10000 + 500 = 16500.
    EXPECT_EQ(pair_of(countdowns, "boss").second.ends_at_ms, 16500);

    countdowns.start("late", 5000, 10000, 1000, 20000);
    // At 20000 both ends, 6500 and 16500, have passed, so neither period gets an end time.
    EXPECT_EQ(pair_of(countdowns, "late").first.ends_at_ms, std::nullopt);
    EXPECT_EQ(pair_of(countdowns, "late").second.ends_at_ms, std::nullopt);

    countdowns.start("unknown-start", 5000, 10000, std::nullopt, 0);
    EXPECT_EQ(pair_of(countdowns, "unknown-start").first, (Countdown{std::nullopt, 5000, 0.0f}));
    EXPECT_TRUE(countdowns.running);  // set by start even when nothing runs
}

TEST(Countdowns, ZeroDurationShowsFullProgressWhileRunning) {
    Countdowns countdowns;
    countdowns.start("instant", 0, 1000, 1000, 500);
    EXPECT_TRUE(countdowns.tick(1000));
    // Nothing remains of a period of length 0, and 0 / 0 would give NaN; the result must be a
    // plain 1.
    EXPECT_EQ(pair_of(countdowns, "instant").first.progress, 1.0f);
    EXPECT_EQ(pair_of(countdowns, "instant").second.progress, 0.0f);
}

TEST(Countdowns, SumsSaturateInsteadOfWrapping) {
    Countdowns countdowns;
    countdowns.start("far", 5000, 10000, kMax - 10, 0);
    EXPECT_EQ(pair_of(countdowns, "far").first.ends_at_ms, kMax);
    EXPECT_EQ(pair_of(countdowns, "far").second.ends_at_ms, kMax);
    // The remaining time against a very early clock saturates too.
    EXPECT_TRUE(countdowns.tick(kMin));
    EXPECT_EQ(pair_of(countdowns, "far").first.progress, 0.0f);

    countdowns.start("past", -5000, -10000, kMin + 10, kMin);
    // The sum stops at kMin, which equals the clock passed in, and start gives such a period no
    // end. A wrapped sum would land far in the future and seem to run.
    EXPECT_EQ(pair_of(countdowns, "past").first.ends_at_ms, std::nullopt);
    EXPECT_EQ(pair_of(countdowns, "past").second.ends_at_ms, std::nullopt);

    countdowns.current = Countdown{kMax, kMax, 0.0f};
    EXPECT_TRUE(countdowns.tick(kMin));
    EXPECT_EQ(countdowns.current.progress, 0.0f);
    EXPECT_TRUE(countdowns.tick(kMax));
    EXPECT_EQ(countdowns.current.progress, 1.0f);
}

TEST(Countdowns, RestartReplacesAndRemoveForgets) {
    Countdowns countdowns;
    countdowns.start("boss", 5000, 10000, 1000, 2000);
    countdowns.start("boss", 2000, 3000, 4000, 4000);
    ASSERT_EQ(countdowns.by_effect.size(), 1u);
    // Both starts end play at 6000 (1000 + 5000 and 4000 + 2000), so the duration of 2000 is what
    // shows that the entry was replaced.
    EXPECT_EQ(pair_of(countdowns, "boss").first, (Countdown{6000, 2000, 0.0f}));

    countdowns.remove("unknown");
    EXPECT_EQ(countdowns.by_effect.size(), 1u);
    countdowns.remove("boss");
    EXPECT_TRUE(countdowns.by_effect.empty());
    EXPECT_TRUE(countdowns.running);  // remove leaves the flag alone
}

TEST(Countdowns, TickWithNothingRunning) {
    Countdowns countdowns;
    countdowns.running = true;
    // A tick recomputes the flag from the periods, so a stale true is cleared.
    EXPECT_FALSE(countdowns.tick(0));
    EXPECT_FALSE(countdowns.running);

    // The current period counts like the others.
    countdowns.current = Countdown{1000, 1000, 0.0f};
    EXPECT_TRUE(countdowns.tick(500));
    EXPECT_EQ(countdowns.current.progress, 0.5f);
}

}  // namespace
