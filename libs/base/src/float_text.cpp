#include <charconv>
#include <cmath>
#include <cstdlib>

#include <quillmarsh/base/float_text.hpp>

namespace qm {
namespace {

// The shortest round-trip digits come from the scientific form; they are then laid out without
// an exponent, padded with zeros. (The fixed form of to_chars would print the exact binary value
// of large numbers, 1000000020040877342720 for 1e21f, instead of the shortest digits.)
template <class F>
std::string shortest_fixed(F value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, result.ptr);

    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }

    std::string out = negative ? "-" : "";
    // The decimal point sits after `point` digits of `digits`.
    const int point = exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string shortest_text(float value) {
    return shortest_fixed(value);
}
std::string shortest_text(double value) {
    return shortest_fixed(value);
}

}  // namespace qm
