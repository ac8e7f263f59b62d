/*
 * Converts between RFC 3339 text and Unix seconds with nanoseconds, using integer calendar
 * arithmetic that involves no time zone or locale. Parsing reads all fields through a Scanner
 * whose first fault sticks, so the values may be used only once failed() has been checked. The
 * date then becomes a day count and the offset is subtracted. Formatting splits the seconds back
 * into day and time of day and inverts the day count. Both directions count years from March,
 * which puts the leap day at the end of the year.
 */
#include <quillmarsh/base/timestamp.hpp>

namespace qm {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;

bool is_leap_year(std::int64_t year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(std::int64_t year, int month) noexcept {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t year, int month, int day) noexcept {
    // January and February count as the last months of the previous year.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to get the floor; year
    // -1 belongs to era -1, with year_of_era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // Months are numbered from March as 0, and (153 * m + 2) / 5 gives the days before month m.
    // For 1 May, m is 2 and the result is 308 / 5 = 61, the days of March and April.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146'097 days; 719'468 is the count from 0000-03-01 to 1970-01-01, so
    // the latter comes out as 0.
    return era * 146'097 + day_of_era - 719'468;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of days_from_civil, with the same March-based years and floored eras.
CivilDate civil_from_days(std::int64_t days) noexcept {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t day_of_era = days - era * 146'097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146'096, gives
    // (146'096 - 100 + 4 - 1) / 365 = 399 and not 400.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year that follows their March-based one.
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Reads the text from left to right. The first fault found is the one reported (running out of
// text where more is needed is TooShort); after it every step does nothing.
class Scanner {
  public:
    explicit Scanner(std::string_view text) noexcept : text_(text) {}

    bool failed() const noexcept { return failed_; }
    TimestampError error() const noexcept { return error_; }
    bool at_end() const noexcept { return pos_ == text_.size(); }

    // Exactly `width` digits, range-checked as soon as they are read.
    int number(int width, int low, int high) noexcept {
        // After a fault the value returned may be partial, and callers must not rely on it.
        int value = 0;
        for (int i = 0; i < width && !failed_; ++i) {
            if (at_end()) {
                fail(TimestampError::TooShort);
            } else if (!is_digit(text_[pos_])) {
                fail(TimestampError::Invalid);
            } else {
                value = value * 10 + (text_[pos_++] - '0');
            }
        }
        if (!failed_ && (value < low || value > high)) {
            fail(TimestampError::OutOfRange);
        }
        return value;
    }

    // One of the characters of `allowed`.
    void expect(std::string_view allowed) noexcept {
        if (failed_) {
            return;
        }
        if (at_end()) {
            fail(TimestampError::TooShort);
        } else if (allowed.find(text_[pos_]) == std::string_view::npos) {
            fail(TimestampError::Invalid);
        } else {
            ++pos_;
        }
    }

    // An optional "." with one or more digits, of which the first nine count.
    std::uint32_t fraction() noexcept {
        if (failed_ || at_end() || text_[pos_] != '.') {
            return 0;
        }
        ++pos_;
        if (at_end()) {
            fail(TimestampError::TooShort);
            return 0;
        }
        std::uint32_t nanos = 0;
        int digits = 0;
        for (; !at_end() && is_digit(text_[pos_]); ++pos_) {
            if (digits < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
                ++digits;
            }
        }
        if (digits == 0) {
            fail(TimestampError::Invalid);
        }
        // Scales a short fraction to nanoseconds: ".5" reads 5 with one digit and becomes
        // 500'000'000.
        for (; digits < 9; ++digits) {
            nanos *= 10;
        }
        return nanos;
    }

    // The offset east of UTC in seconds: "Z", "z", or a sign ("+", "-", U+2212) with hh:mm.
    int offset() noexcept {
        if (failed_) {
            return 0;
        }
        const std::string_view rest = text_.substr(pos_);
        // Negative by default, which the U+2212 branch relies on; that sign takes three bytes in
        // UTF-8.
        int sign = -1;
        if (rest.empty()) {
            fail(TimestampError::TooShort);
            return 0;
        }
        if (rest[0] == 'Z' || rest[0] == 'z') {
            ++pos_;
            return 0;
        }
        if (rest[0] == '+' || rest[0] == '-') {
            sign = rest[0] == '+' ? 1 : -1;
            ++pos_;
        } else if (rest.starts_with("\u2212")) {
            pos_ += 3;
        } else {
            fail(TimestampError::Invalid);
            return 0;
        }
        // Hours up to 99 pass at first, so a malformed rest is reported ahead of the range:
        // "+24:0" is TooShort, "+24:00" OutOfRange.
        const int hours = number(2, 0, 99);
        expect(":");
        const int minutes = number(2, 0, 59);
        if (!failed_ && hours > 23) {
            fail(TimestampError::OutOfRange);
        }
        return sign * (hours * 3600 + minutes * 60);
    }

  private:
    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
    void fail(TimestampError error) noexcept {
        if (!failed_) {
            failed_ = true;
            error_ = error;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    TimestampError error_ = TimestampError::Invalid;
};

void append_digits(std::string& out, std::int64_t value, int width) {
    // `width` must not exceed 20 and `value` must not be negative; digits beyond `width` are lost
    // from the front.
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::string_view message(TimestampError error) noexcept {
    switch (error) {
        case TimestampError::OutOfRange:
            return "input is out of range";
        case TimestampError::Invalid:
            return "input contains invalid characters";
        case TimestampError::TooShort:
            return "premature end of input";
        case TimestampError::TooLong:
            return "trailing input";
    }
    return "input contains invalid characters";
}

std::expected<Timestamp, TimestampError> Timestamp::parse_rfc3339(std::string_view text) noexcept {
    Scanner s(text);
    const int year = s.number(4, 0, 9999);
    s.expect("-");
    const int month = s.number(2, 1, 12);
    s.expect("-");
    const int day = s.number(2, 1, 31);
    s.expect("Tt ");
    const int hour = s.number(2, 0, 23);
    s.expect(":");
    const int minute = s.number(2, 0, 59);
    s.expect(":");
    int second = s.number(2, 0, 60);
    std::uint32_t nanosecond = s.fraction();
    const int offset = s.offset();
    if (s.failed()) {
        return std::unexpected(s.error());
    }
    if (!s.at_end()) {
        return std::unexpected(TimestampError::TooLong);
    }
    // Checked only now because it needs a valid year and month, the latter as a table index. 30
    // February is OutOfRange.
    if (day > days_in_month(year, month)) {
        return std::unexpected(TimestampError::OutOfRange);
    }

    // A leap second stays attached to second 59 of its minute, whatever the offset.
    if (second == 60) {
        second = 59;
        // At most 1'999'999'999, which fits 32 bits. 23:59:60.5 is held as second 59 with
        // 1'500'000'000, after all of :59 and before the next minute.
        nanosecond += 1'000'000'000;
    }
    const std::int64_t local =
        days_from_civil(year, month, day) * seconds_per_day + hour * 3600 + minute * 60 + second;
    // Local time is ahead of UTC for a positive offset: 12:00 at +02:00 becomes 10:00.
    return Timestamp(local - offset, nanosecond);
}

std::expected<std::string, TimestampError> Timestamp::to_rfc3339_millis() const {
    std::int64_t days = unix_seconds_ / seconds_per_day;
    std::int64_t second_of_day = unix_seconds_ % seconds_per_day;
    // The remainder takes the sign of the seconds, so times before 1970 borrow a day: -1 becomes
    // day -1, second 86'399, that is 1969-12-31T23:59:59.
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    // A parsed timestamp can fail here too: 0000-01-01T00:00:00+01:00 falls in year -1 in UTC.
    if (date.year < 0 || date.year > 9999) {
        return std::unexpected(TimestampError::OutOfRange);
    }
    const bool leap = nanosecond_ >= 1'000'000'000;
    const std::int64_t second = second_of_day % 60 + (leap ? 1 : 0);
    const std::int64_t millis = (nanosecond_ % 1'000'000'000) / 1'000'000;

    std::string out;
    // The exact length of the form written below.
    out.reserve(24);
    append_digits(out, date.year, 4);
    out += '-';
    append_digits(out, date.month, 2);
    out += '-';
    append_digits(out, date.day, 2);
    out += 'T';
    append_digits(out, second_of_day / 3600, 2);
    out += ':';
    append_digits(out, second_of_day / 60 % 60, 2);
    out += ':';
    append_digits(out, second, 2);
    out += '.';
    append_digits(out, millis, 3);
    out += 'Z';
    return out;
}

}  // namespace qm
