#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <quillmarsh/base/float_text.hpp>

// libc++ has read floating-point numbers with from_chars only since version 20.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 200000
#define QM_FROM_CHARS_LACKS_DOUBLE 1
#include <locale.h>
#endif

namespace qm {
namespace {

// The shortest round-trip digits come from the scientific form of to_chars, "-d.ddde±xx". (Its
// fixed form would print the exact binary value of large numbers, 1000000020040877342720 for
// 1e21f, instead of the shortest digits.)
template <class F>
ShortestDigits digits_of(F value) noexcept {
    ShortestDigits out;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    if (*p == '-') {
        out.negative = true;
        ++p;
    }
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            out.digits[out.count++] = *p;
        }
    }
    while (out.count > 1 && out.digits[out.count - 1] == '0') {
        --out.count;
    }
    int exponent = 0;
    if (p != result.ptr) {
        ++p;
        const bool negative_exponent = *p == '-';
        ++p;  // to_chars always writes the exponent's sign
        for (; p != result.ptr; ++p) {
            exponent = exponent * 10 + (*p - '0');
        }
        exponent = negative_exponent ? -exponent : exponent;
    }
    out.point = exponent + 1;
    return out;
}

template <class F>
std::string shortest_fixed(F value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const ShortestDigits d = digits_of(value);
    const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));

    std::string out = d.negative ? "-" : "";
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += digits;
    } else if (d.point >= d.count) {
        out += digits;
        out.append(static_cast<std::size_t>(d.point - d.count), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

}  // namespace

ShortestDigits shortest_digits(float value) noexcept {
    return digits_of(value);
}
ShortestDigits shortest_digits(double value) noexcept {
    return digits_of(value);
}

std::string shortest_text(float value) {
    return shortest_fixed(value);
}
std::string shortest_text(double value) {
    return shortest_fixed(value);
}

std::from_chars_result read_double(const char* first, const char* last, double& value) {
#if defined(QM_FROM_CHARS_LACKS_DOUBLE)
    // strtod in the "C" locale, on what from_chars accepts: no leading space or '+', and no
    // hexadecimal (from_chars reads "0x1p3" as 0).
    const char* p = first;
    if (p != last && *p == '-') {
        ++p;
    }
    if (p == last || *p == '+' || std::isspace(static_cast<unsigned char>(*p)) != 0) {
        return {first, std::errc::invalid_argument};
    }
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string text(first,
                           std::find_if(first, last, [](char c) { return (c | 0x20) == 'x'; }));
    char* end = nullptr;
    errno = 0;
    const double read = strtod_l(text.c_str(), &end, c_locale);
    if (end == text.c_str()) {
        return {first, std::errc::invalid_argument};
    }
    const char* ptr = first + (end - text.c_str());
    if (errno == ERANGE) {
        return {ptr, std::errc::result_out_of_range};
    }
    value = read;
    return {ptr, std::errc{}};
#else
    return std::from_chars(first, last, value);
#endif
}

}  // namespace qm
