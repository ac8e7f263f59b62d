#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm {

// Why a text is no RFC 3339 timestamp, or why a timestamp cannot be written as one.
enum class TimestampError : std::uint8_t {
    OutOfRange,  // "input is out of range"
    Invalid,     // "input contains invalid characters"
    TooShort,    // "premature end of input"
    TooLong,     // "trailing input"
};
std::string_view message(TimestampError error) noexcept;

// A UTC date and time to the nanosecond. A leap second (second 60) is held as second 59 of its
// minute with a nanosecond count of one billion or more, so timestamps order correctly.
class Timestamp {
  public:
    Timestamp() noexcept = default;
    // Seconds since 1970-01-01T00:00:00Z (leap seconds not counted) and the nanoseconds within
    // that second, 0 to 1'999'999'999 (from one billion on: the leap second that follows it).
    constexpr Timestamp(std::int64_t unix_seconds, std::uint32_t nanosecond) noexcept
        : unix_seconds_(unix_seconds), nanosecond_(nanosecond) {}

    // Reads "2024-05-01T12:00:00.5+02:00": a calendar date, "T", "t" or a space, the time with
    // an optional fraction (digits past the ninth ignored), and a required offset ("Z", "z", or
    // "+", "-", "−" with hh:mm below 24 hours). The result is the same instant in UTC.
    static std::expected<Timestamp, TimestampError> parse_rfc3339(std::string_view text) noexcept;

    // "2024-05-01T12:00:00.123Z": milliseconds cut, not rounded; a leap second shows as :60.
    // Fails with OutOfRange for a year outside 0000 to 9999, which could not be read back.
    std::expected<std::string, TimestampError> to_rfc3339_millis() const;

    std::int64_t unix_seconds() const noexcept { return unix_seconds_; }
    std::uint32_t nanosecond() const noexcept { return nanosecond_; }

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

  private:
    std::int64_t unix_seconds_ = 0;
    std::uint32_t nanosecond_ = 0;
};

}  // namespace qm
