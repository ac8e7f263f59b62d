/*
 * Pins the edges of the numeric helpers, where a plain cast or operator would overflow or round
 * wrongly. Casts cut toward zero and give 0 for NaN, round_to takes halves away from zero, and the
 * saturating operations stop at the bound they would cross.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/base/numeric.hpp>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, TableOfEdges) {
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(kNaN), 0u);
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(-1.5), 0u);
    // The fraction is cut before the range matters: 4294967295.9 still fits, while 4294967296.0 is
    // the first value that does not.
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(4294967295.9), 4294967295u);
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(4294967296.0), 4294967295u);
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(kInf), 4294967295u);
    EXPECT_EQ(qm::saturating_cast<std::uint32_t>(7.99), 7u);
    EXPECT_EQ(qm::saturating_cast<std::int32_t>(-7.99), -7);
    EXPECT_EQ(qm::saturating_cast<std::int32_t>(-kInf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(qm::saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    // This literal is 2^64 as a double, one past the maximum; the next lower double, 2^64 - 2048,
    // is used below and converts exactly.
    EXPECT_EQ(qm::saturating_cast<std::uint64_t>(1.8446744073709552e19),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(qm::saturating_cast<std::uint64_t>(1.8446744073709550e19), 18446744073709549568u);
    EXPECT_EQ(qm::saturating_cast<std::uint16_t>(65535.5f), 65535);
    EXPECT_EQ(qm::saturating_cast<std::uint8_t>(300.0f), 255);
}

TEST(RoundTo, RoundsHalfAwayFromZero) {
    EXPECT_EQ(qm::round_to<std::int32_t>(2.5), 3);
    EXPECT_EQ(qm::round_to<std::int32_t>(-2.5), -3);
    // This is the largest double below one half. Adding 0.5 to it gives 1.0 in double arithmetic,
    // so a floor of the sum would return 1.
    EXPECT_EQ(qm::round_to<std::int32_t>(0.49999999999999994), 0);
    EXPECT_EQ(qm::round_to<std::uint32_t>(959.9999), 960u);
    EXPECT_EQ(qm::round_to<std::uint32_t>(kNaN), 0u);
}

TEST(SaturatingAdd, PinsAtTheMaximum) {
    // The first sum lands exactly on the maximum, the second would pass it by one.
    EXPECT_EQ(qm::saturating_add<std::uint32_t>(4294967290u, 5u), 4294967295u);
    EXPECT_EQ(qm::saturating_add<std::uint32_t>(4294967290u, 6u), 4294967295u);
    EXPECT_EQ(qm::saturating_add<std::uint32_t>(4294967295u, 4294967295u), 4294967295u);
    EXPECT_EQ(qm::saturating_add<std::uint64_t>(1, 2), 3u);
}

TEST(SaturatingSigned, PinsAtEitherBound) {
    using L = std::numeric_limits<std::int64_t>;
    EXPECT_EQ(qm::saturating_add<std::int64_t>(L::max(), 1), L::max());
    EXPECT_EQ(qm::saturating_add<std::int64_t>(L::min(), -1), L::min());
    EXPECT_EQ(qm::saturating_add<std::int64_t>(-5, 3), -2);
    EXPECT_EQ(qm::saturating_sub<std::int64_t>(L::min(), 1), L::min());
    EXPECT_EQ(qm::saturating_sub<std::int64_t>(L::max(), -1), L::max());
    // The true result is 2^63, one more than the maximum, because the minimum has no positive
    // counterpart.
    EXPECT_EQ(qm::saturating_sub<std::int64_t>(0, L::min()), L::max());
    EXPECT_EQ(qm::saturating_sub<std::int64_t>(3, 5), -2);
    // The quotient is cut, so one more times 1000 passes the maximum by 193; the next line passes
    // the minimum by 192.
    EXPECT_EQ(qm::saturating_mul<std::int64_t>(L::max() / 1000 + 1, 1000), L::max());
    EXPECT_EQ(qm::saturating_mul<std::int64_t>(L::min() / 1000 - 1, 1000), L::min());
    EXPECT_EQ(qm::saturating_mul<std::int64_t>(L::max(), -2), L::min());
    EXPECT_EQ(qm::saturating_mul<std::int64_t>(-7, 1000), -7000);
    EXPECT_EQ(qm::saturating_add<std::int32_t>(2'000'000'000, 2'000'000'000), 2'147'483'647);
}

}  // namespace
