/*
 * Reads numbers out of response headers and sorts failed Helix calls into error kinds with a
 * printable message. A header passes two strict steps: plain_header accepts and trims the text,
 * then read_integer parses it, and a failure in either gives an empty optional instead of an
 * error. from_status takes that path only for a 429, to learn the reset time; the other kinds it
 * picks are given the status.
 */
#include <charconv>

#include <quillmarsh/twitch/helix_error.hpp>

namespace qm::twitch {
namespace {

// The header's text when every byte is visible ASCII, space or tab, with spaces and tabs
// trimmed at both ends; none when the header is missing or holds anything else.
std::optional<std::string_view> plain_header(const net::HttpHeaders& headers,
                                             std::string_view name) {
    const auto value = net::find_header(headers, name);
    if (!value) {
        return std::nullopt;
    }
    for (const char ch : *value) {
        const auto c = static_cast<unsigned char>(ch);
        // One byte outside the range drops the whole header; it is never cut down to its readable
        // part.
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return std::nullopt;
        }
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::string_view text = *value;
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // A header of blanks alone yields an empty view, not a missing value; read_integer then turns
    // it away for having no digits.
    return text;
}

// One or more decimal digits after an optional sign ("-" only where allowed), within T's range,
// and nothing else.
template <class T>
std::optional<T> read_integer(std::string_view text, bool minus_allowed) {
    const bool minus = !text.empty() && text.front() == '-';
    if (minus && !minus_allowed) {
        return std::nullopt;
    }
    std::string_view digits = text;
    if (minus || (!text.empty() && text.front() == '+')) {
        digits.remove_prefix(1);
    }
    // Checked after the sign is gone, so "+-5" fails here: from_chars on its own would read the
    // remaining "-5" for a signed T.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars reads a leading "-" itself, so a negative number keeps its sign.
    const std::string_view number = minus ? text : digits;
    T value{};
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Overflow is refused, not clamped: "4294967296" read as a 32-bit value gives nothing.
    if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> header_u32(const net::HttpHeaders& headers, std::string_view name) {
    const auto text = plain_header(headers, name);
    return text ? read_integer<std::uint32_t>(*text, false) : std::nullopt;
}

RateLimit RateLimit::from_headers(const net::HttpHeaders& headers) {
    RateLimit limits{.limit = header_u32(headers, "ratelimit-limit"),
                     .remaining = header_u32(headers, "ratelimit-remaining"),
                     .reset = std::nullopt};
    // Unlike the two counts, this one is 64-bit and may be negative. The three fields are read
    // independently, so one malformed header leaves the others intact.
    if (const auto text = plain_header(headers, "ratelimit-reset")) {
        limits.reset = read_integer<std::int64_t>(*text, true);
    }
    return limits;
}

HelixError HelixError::from_transport(const net::NetError& /*error*/) {
    return transient();
}

HelixError HelixError::from_status(std::uint16_t status, const net::HttpHeaders& headers) {
    if (status == 401 || status == 403) {
        return authorization(status);
    }
    if (status == 429) {
        return rate_limited(RateLimit::from_headers(headers).reset);
    }
    if (status >= 500 && status <= 599) {
        return transient(status);
    }
    // Takes whatever is left, a 302 as well as a 404. Success codes are not filtered out here, so
    // the caller must test for 2xx first.
    return rejected(status);
}

std::string HelixError::message() const {
    const auto with_status = [&](std::string text) {
        return text + " (status " + std::to_string(status_.value_or(0)) + ")";
    };
    switch (kind_) {
        case Kind::Rejected:
            return with_status("helix rejected the request");
        case Kind::Authorization:
            return with_status("helix authorization failed");
        case Kind::RateLimited:
            return "helix rate limited";
        case Kind::Transient:
            return "helix transient failure";
        case Kind::Decode:
            return "helix response could not be decoded: " + detail_;
    }
    // Reached only if kind_ holds none of the listed values; it gives that path a return value
    // too.
    return "helix transient failure";
}

}  // namespace qm::twitch
