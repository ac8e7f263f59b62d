/*
 * Checks RFC 3339 reading and writing of Timestamp, which holds Unix seconds in UTC and a
 * nanosecond part. A leap second has no Unix second of its own: it is held as second 59 with a
 * nanosecond part of 1,000,000,000 or more, and reading, writing and ordering must all agree on
 * that. Faults come back as a TimestampError in the result.
 */
#include <gtest/gtest.h>

#include <quillmarsh/base/timestamp.hpp>

namespace {

using qm::Timestamp;
using qm::TimestampError;

// 2024-05-01T10:00:00Z
constexpr std::int64_t may_first_ten = 1'714'557'600;

TEST(Timestamp, ReadsRfc3339AndConvertsToUtc) {
    struct Case {
        const char* text;
        std::int64_t unix_seconds;
        std::uint32_t nanosecond;
    };
    // The offset is subtracted to reach UTC: 08:30 at -01:30 is 10:00. Digits after the ninth are
    // cut, and 60.25 seconds become second 59 with 1,250,000,000 nanoseconds. Before 1970 the
    // seconds are negative but the fraction still counts forward, as in the 1937 case.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", may_first_ten, 0},
        {"2024-05-01 12:00:00+02:00", may_first_ten, 0},
        {"2024-05-01t10:00:00z", may_first_ten, 0},
        {"2024-05-01T08:30:00-01:30", may_first_ten, 0},
        {"2024-05-01T08:30:00\u221201:30", may_first_ten, 0},
        {"2024-05-01T10:00:00.1234567891Z", may_first_ten, 123'456'789},
        {"2024-05-01T10:00:00.5Z", may_first_ten, 500'000'000},
        {"2016-12-31T23:59:60Z", 1'483'228'799, 1'000'000'000},
        {"2017-01-01T00:59:60.25+01:00", 1'483'228'799, 1'250'000'000},
        {"1970-01-01T00:00:00+00:01", -60, 0},
        {"2000-02-29T00:00:00Z", 951'782'400, 0},
        // The examples of RFC 3339 section 5.8.
        {"1985-04-12T23:20:50.52Z", 482'196'050, 520'000'000},
        {"1996-12-19T16:39:57-08:00", 851'042'397, 0},
        {"1990-12-31T23:59:60Z", 662'687'999, 1'000'000'000},
        {"1990-12-31T15:59:60-08:00", 662'687'999, 1'000'000'000},
        {"1937-01-01T12:00:27.87+00:20", -1'041'337'173, 870'000'000},
    };
    for (const auto& c : cases) {
        const auto parsed = Timestamp::parse_rfc3339(c.text);
        // Stops the test here on failure, because the next line reads the value.
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << qm::message(parsed.error());
        EXPECT_EQ(*parsed, Timestamp(c.unix_seconds, c.nanosecond)) << c.text;
    }
}

TEST(Timestamp, RefusesMalformedTextWithTheFirstFault) {
    struct Case {
        const char* text;
        TimestampError error;
    };
    // 30 February with a trailing space is TooLong and without it OutOfRange, so extra text is
    // reported ahead of a day its month lacks. Text that ends before its offset is complete is
    // TooShort, while an offset without its colon is Invalid.
    const Case cases[] = {
        {"", TimestampError::TooShort},
        {"2024-05-01T12:00:00", TimestampError::TooShort},
        {"2024-05-01T12:00", TimestampError::TooShort},
        {"2024-05-01T12:00:00.", TimestampError::TooShort},
        {"2024-05-01T12:00:00+02", TimestampError::TooShort},
        {"2024-05-01T12:00:00Z ", TimestampError::TooLong},
        {"2024-02-30T00:00:00Z ", TimestampError::TooLong},
        {"2024-02-30T00:00:00Z", TimestampError::OutOfRange},
        {"2023-02-29T00:00:00Z", TimestampError::OutOfRange},
        {"2024-13-01T00:00:00Z", TimestampError::OutOfRange},
        {"2024-05-01T24:00:00Z", TimestampError::OutOfRange},
        {"2024-05-01T12:60:00Z", TimestampError::OutOfRange},
        {"2024-05-01T12:00:61Z", TimestampError::OutOfRange},
        {"2024-05-01T12:00:00+24:00", TimestampError::OutOfRange},
        {"2024-05-01T12:00:00+02:60", TimestampError::OutOfRange},
        {"2024-05-01T12:00:00+0200", TimestampError::Invalid},
        {"2024-05-01X12:00:00Z", TimestampError::Invalid},
        {"2024-5-01T12:00:00Z", TimestampError::Invalid},
        {"2024-05-01T12:00:00.Z", TimestampError::Invalid},
        {"2024-05-01T12:00:00 Z", TimestampError::Invalid},
        {"+2024-05-01T12:00:00Z", TimestampError::Invalid},
    };
    for (const auto& c : cases) {
        const auto parsed = Timestamp::parse_rfc3339(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text << ": " << qm::message(parsed.error());
    }
    EXPECT_EQ(qm::message(TimestampError::OutOfRange), "input is out of range");
    EXPECT_EQ(qm::message(TimestampError::Invalid), "input contains invalid characters");
    EXPECT_EQ(qm::message(TimestampError::TooShort), "premature end of input");
    EXPECT_EQ(qm::message(TimestampError::TooLong), "trailing input");
}

TEST(Timestamp, WritesMillisecondsCutNotRounded) {
    EXPECT_EQ(Timestamp(may_first_ten + 7200, 123'456'789).to_rfc3339_millis(),
              "2024-05-01T12:00:00.123Z");
    // Rounding would carry into the next second and print 10:00:01.000.
    EXPECT_EQ(Timestamp(may_first_ten, 999'999'999).to_rfc3339_millis(),
              "2024-05-01T10:00:00.999Z");
    // The part above one second is moved to the seconds field: 59 and 1.5 seconds print as 60.500.
    EXPECT_EQ(Timestamp(1'483'228'799, 1'500'000'000).to_rfc3339_millis(),
              "2016-12-31T23:59:60.500Z");
    // One second before the epoch belongs to the previous day, so the split into days must round
    // down and not toward zero.
    EXPECT_EQ(Timestamp(-1, 0).to_rfc3339_millis(), "1969-12-31T23:59:59.000Z");
    // The first second of year 0000, the earliest that four digits can show.
    EXPECT_EQ(Timestamp(-62'167'219'200, 0).to_rfc3339_millis(), "0000-01-01T00:00:00.000Z");

    // What is written reads back, less the time below the millisecond.
    const auto read = Timestamp::parse_rfc3339("2024-05-01T12:00:00.123Z");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, Timestamp(may_first_ten + 7200, 123'000'000));

    // Years that four digits cannot hold are refused rather than written unreadably.
    const auto before_year_zero = Timestamp::parse_rfc3339("0000-01-01T00:00:00+00:01");
    // Reading succeeds although the offset moves the time to one minute before year 0000; the
    // refusal comes on writing.
    ASSERT_TRUE(before_year_zero.has_value());
    EXPECT_EQ(before_year_zero->to_rfc3339_millis(), std::unexpected(TimestampError::OutOfRange));
    // This is the first second of the year 10000.
    EXPECT_EQ(Timestamp(253'402'300'800, 0).to_rfc3339_millis(),
              std::unexpected(TimestampError::OutOfRange));
}

// The leap second shares its Unix second with the time before it, so the nanoseconds decide:
// 999,000,000 is less than 1,000,000,000. The time after it wins by its larger second.
TEST(Timestamp, LeapSecondOrdersBetweenItsNeighbours) {
    const auto before = Timestamp::parse_rfc3339("2016-12-31T23:59:59.999Z");
    const auto leap = Timestamp::parse_rfc3339("2016-12-31T23:59:60Z");
    const auto after = Timestamp::parse_rfc3339("2017-01-01T00:00:00Z");
    ASSERT_TRUE(before && leap && after);
    EXPECT_LT(*before, *leap);
    EXPECT_LT(*leap, *after);
}

}  // namespace
