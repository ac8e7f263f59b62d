#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/domain/number_text.hpp>

namespace qm::domain {

double widen_shortest(float value) {
    if (!std::isfinite(value)) {
        return static_cast<double>(value);
    }
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double wide = 0.0;
    read_double(buffer, written.ptr, wide);
    return wide;
}

std::string plain_number_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == 0.0) {
        return "0";  // minus zero too
    }
    return shortest_text(value);
}

std::string fixed_text(double value, int decimals) {
    if (!std::isfinite(value)) {
        return plain_number_text(value);
    }
    std::string out = value < 0 ? "-" : "";
    const double magnitude = std::fabs(value);
    // At most two decimals are ever shown, which also keeps the scaled value within 64 bits.
    const std::size_t places = static_cast<std::size_t>(std::clamp(decimals, 0, 2));

    // From 2^53 on every double is whole, so rounding changes nothing and only zeros follow.
    if (magnitude >= 9007199254740992.0) {
        out += shortest_text(magnitude);
        if (places > 0) {
            out += '.';
            out.append(places, '0');
        }
        return out;
    }
    // Below 2^53 the scaled, rounded value fits 64 bits exactly; its digits are the answer
    // with the decimal point put back.
    const double scaled = std::round(magnitude * std::pow(10.0, static_cast<double>(places)));
    std::string digits = std::to_string(static_cast<std::uint64_t>(scaled));
    if (digits.size() <= places) {
        digits.insert(0, places + 1 - digits.size(), '0');
    }
    out += digits.substr(0, digits.size() - places);
    if (places > 0) {
        out += '.';
        out += digits.substr(digits.size() - places);
    }
    return out;
}

}  // namespace qm::domain
