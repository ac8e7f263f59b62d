// The WHATWG URL Standard, the parts that concern the special schemes http, https, ws and wss:
// the basic URL parser's states folded into straight-line steps, the host parser (IPv4 number
// forms, IPv6 with compression, "xn--" labels checked by UTS #46), the percent-encode sets, and
// the application/x-www-form-urlencoded serializer and parser.
#include <algorithm>
#include <array>
#include <charconv>

#include <quillmarsh/net/url.hpp>

#include "idna.hpp"
#include "percent_encoding.hpp"

namespace qm::net {
namespace {

// The parser and with_scheme accept just these, in lower case. A scheme added here also needs a
// case in default_port, or port_or_default gives 0 for it.
constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "ws", "wss"};

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Requires is_hex(c). Setting bit 0x20 folds upper case to lower, so "B" becomes "b" and yields
// 11.
int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// The special schemes treat a backslash as a slash, so the path and authority steps must both
// accept it.
bool is_slash(char c) {
    return c == '/' || c == '\\';
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), to_lower);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// The escaped spellings count as dots too, so "/a/%2e%2e/b" resolves just as "/a/../b" does.
bool is_single_dot(std::string_view s) {
    return s == "." || equals_ignoring_case(s, "%2e");
}
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go wherever they are.
std::string clean_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    return to_well_formed_utf8(out);
}

// One piece of a dotted IPv4 text in decimal, octal (leading 0) or hexadecimal (0x).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty piece makes the address invalid, as in "1..2".
    if (part.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // A bare "0x" leaves no digits and counts as 0. A lone "0" is too short for either prefix and
    // stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        // Octal refuses 8 and 9, so "08" is an error and is not read as decimal.
        const bool ok = radix == 16 ? is_hex(c) : (is_digit(c) && (radix == 10 || c < '8'));
        if (!ok) {
            return std::nullopt;
        }
        // Saturate far above any valid address so a long run of digits cannot wrap.
        value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
    }
    return value;
}

// Returns at least one part: "" gives one empty part and "a." gives "a" and an empty one, so
// callers may use back() unchecked. The parts are views into `host` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        // With no dot left, the count is huge and substr clips it to the rest of the text.
        parts.push_back(host.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Decides whether a host must be an IPv4 address. Only the last label counts, so "foo.1" is then
// refused by parse_ipv4 and does not pass as a domain.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    // One trailing dot is ignored, so "1.2.3.4." still counts as an address.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_digit)) {
        return true;
    }
    // "0x" with nothing after it also counts, as all_of is true for an empty range;
    // parse_ipv4_number agrees and reads it as 0.
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::ranges::all_of(last.substr(2), is_hex);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) {
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    // Every number but the last stands for one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    const std::size_t n = numbers.size();
    // The limit for the last number depends on the count: 2^32 for one number, 2^24 for two, 256
    // for four. The count is between 1 and 4 here, which keeps the shift within 8 to 32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
           "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Expects the text without brackets. `piece` is the index of the next piece to fill, and
// `compress` is the index just after the "::", or -1 while none was seen.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // Reads past the end give a zero character, which is neither a digit nor a separator, so the
    // lookaheads below need no bounds checks.
    const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    // A leading colon is valid only as the first half of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        // The "::" takes up one piece itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        // Text is left although all eight pieces are filled.
        if (piece == 8) {
            return std::nullopt;
        }
        // The colon that ended the previous piece is already consumed, so another one here means
        // "::", which may occur once.
        if (at(p) == ':') {
            if (compress != -1) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        // The digits just read were the first decimal number of an IPv4 tail. The tail fills two
        // pieces, so at most six may come before it.
        if (at(p) == '.') {
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // Steps back to reread those digits as decimal.
            p -= length;
            int numbers_seen = 0;
            while (p < in.size()) {
                // -1 marks that no digit was read yet, which tells an empty number from a zero.
                int v4 = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_digit(at(p))) {
                    return std::nullopt;
                }
                while (is_digit(at(p))) {
                    const int digit = at(p) - '0';
                    if (v4 == -1) {
                        v4 = digit;
                    } else if (v4 == 0) {
                        return std::nullopt;
                    } else {
                        v4 = v4 * 10 + digit;
                    }
                    if (v4 > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two numbers share a piece: 1 and 2 make 0x0102. `piece` moves on after the
                // second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            // The text ended before four numbers were read, as in "::1.2.3".
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon may not end the address. "1::" passes, as its second colon is still
            // unread here.
            if (p == in.size()) {
                return std::nullopt;
            }
        } else if (p < in.size()) {
            // Catches a fifth hex digit, as in "12345", and characters that have no place in an
            // address.
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int compress = -1;
    // Starting at 1 leaves a single zero piece written out, and the strict comparison below keeps
    // the first of two equal runs.
    int best = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // After an earlier piece one colon is already written, so one more completes the "::".
            // The address 1, six zeros, 1 thus comes out as "[1::1]".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        // A piece has at most four hex digits. to_chars writes no terminator, so the end pointer
        // marks the length.
        char buffer[8];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16).ptr;
        out.append(buffer, end);
        if (i != 7) {
            out += ':';
        }
    }
    return out + "]";
}

// Applied after percent-decoding, so a "%" found here is a broken or doubly encoded escape.
// parse_host turns away bytes above 0x7F before this test.
bool is_forbidden_domain_byte(unsigned char c) {
    constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    return c <= 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string::npos;
}

// `text` is the normalized host: a bracketed IPv6 address, a dotted IPv4 address, or a lower-case
// ASCII domain.
struct ParsedHost {
    std::string text;
    bool is_ip = false;
};

std::expected<ParsedHost, UrlError> parse_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) {
            return std::unexpected(UrlError{UrlErrorKind::InvalidIpv6});
        }
        // The length cannot underflow: a lone "[" fails the test above, and "[]" gives an empty
        // text that parse_ipv6 refuses.
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(UrlError{UrlErrorKind::InvalidIpv6});
        }
        return ParsedHost{serialize_ipv6(*address), true};
    }
    // Decoding comes before the checks, so "%41" becomes "a" and "%2F" is refused as the slash it
    // stands for.
    std::string domain = lower(percent_decode(input));
    // Tested before the forbidden bytes so that a non-ASCII name gets its own error kind.
    if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return std::unexpected(UrlError{UrlErrorKind::UnsupportedHost});
    }
    if (domain.empty() || std::ranges::any_of(domain, [](char c) {
            return is_forbidden_domain_byte(static_cast<unsigned char>(c));
        })) {
        return std::unexpected(UrlError{UrlErrorKind::InvalidHost});
    }
    // An ASCII domain goes through IDNA processing only for its "xn--" labels, which must be
    // valid encodings of valid labels.
    if (has_ace_label(domain)) {
        auto ascii = domain_to_ascii(domain);
        if (!ascii) {
            return std::unexpected(UrlError{UrlErrorKind::InvalidDomainLabel});
        }
        domain = std::move(*ascii);
    }
    if (ends_in_a_number(domain)) {
        auto v4 = parse_ipv4(domain);
        if (!v4) {
            return std::unexpected(UrlError{UrlErrorKind::InvalidIpv4});
        }
        return ParsedHost{std::move(*v4), true};
    }
    return ParsedHost{domain, false};
}

// The path state: `path` is the text up to "?" or "#"; its segments go onto `segments`, dot
// segments resolved against what is already there.
void parse_path_into(std::string_view path, std::vector<std::string>& segments) {
    // Segments are stored without slashes, so "a" and "/a" both add "a". An empty path adds one
    // empty segment, which is written as "/".
    if (!path.empty() && is_slash(path.front())) {
        path.remove_prefix(1);
    }
    while (true) {
        const auto end = std::ranges::find_if(path, is_slash) - path.begin();
        const bool at_end = static_cast<std::size_t>(end) == path.size();
        const auto piece = path.substr(0, end);
        if (is_double_dot(piece)) {
            // ".." at the root has nothing to remove and is dropped, so a path cannot climb above
            // "/".
            if (!segments.empty()) {
                segments.pop_back();
            }
            // A dot segment at the end leaves an empty segment to keep the trailing slash:
            // "/a/b/.." becomes "/a/".
            if (at_end) {
                segments.emplace_back();
            }
        } else if (is_single_dot(piece)) {
            if (at_end) {
                segments.emplace_back();
            }
        } else {
            // The Path set leaves "%" alone, so escapes already in the text are not encoded twice.
            segments.push_back(percent_encode(piece, EncodeSet::Path));
        }
        if (at_end) {
            return;
        }
        path.remove_prefix(end + 1);
    }
}

}  // namespace

std::string UrlError::message() const {
    // There is no default case, so a compiler that checks enum switches can point out a kind
    // without a text.
    switch (kind) {
        case UrlErrorKind::MissingScheme:
            return "relative URL without a base";
        case UrlErrorKind::UnsupportedScheme:
            return "unsupported URL scheme";
        case UrlErrorKind::MissingHost:
            return "empty host";
        case UrlErrorKind::InvalidHost:
            return "invalid domain character";
        case UrlErrorKind::InvalidDomainLabel:
            return "invalid xn-- label";
        case UrlErrorKind::UnsupportedHost:
            return "international domain names are not supported";
        case UrlErrorKind::InvalidPort:
            return "invalid port number";
        case UrlErrorKind::InvalidIpv4:
            return "invalid IPv4 address";
        case UrlErrorKind::InvalidIpv6:
            return "invalid IPv6 address";
    }
    return "invalid URL";
}

// Compares exactly, so the scheme must already be in lower case.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

std::expected<Url, UrlError> Url::parse(std::string_view text) {
    return parse_with_base(text, nullptr);
}

std::expected<Url, UrlError> Url::join(std::string_view relative) const {
    return parse_with_base(relative, this);
}

// Handles both absolute and relative text. `rest` shrinks from the front as the scheme, the
// authority, the path, the query and the fragment are taken in turn, so the order of the steps
// matters. A null `base` makes the scheme mandatory.
std::expected<Url, UrlError> Url::parse_with_base(std::string_view text, const Url* base) {
    const std::string input = clean_input(text);
    // A view into `input`, which must stay alive and unchanged until the end.
    std::string_view rest = input;

    std::optional<std::string> scheme;
    if (!rest.empty() && is_alpha(rest[0])) {
        std::size_t i = 1;
        while (i < rest.size() && (is_alpha(rest[i]) || is_digit(rest[i]) || rest[i] == '+' ||
                                   rest[i] == '-' || rest[i] == '.')) {
            ++i;
        }
        // The run is a scheme only if a colon ends it; otherwise `rest` stays untouched.
        // "localhost:8080" therefore reads as the scheme "localhost" and is refused as
        // unsupported.
        if (i < rest.size() && rest[i] == ':') {
            scheme = lower(rest.substr(0, i));
            rest.remove_prefix(i + 1);
        }
    }
    if (scheme && std::ranges::find(kSchemes, *scheme) == kSchemes.end()) {
        return std::unexpected(UrlError{UrlErrorKind::UnsupportedScheme});
    }
    if (!scheme && base == nullptr) {
        return std::unexpected(UrlError{UrlErrorKind::MissingScheme});
    }

    Url url;
    url.scheme_ = scheme.value_or(base ? base->scheme_ : std::string());
    // Repeating the base's scheme without two slashes is still relative: "https:x" against an
    // https base means "x". Text such as "//host/x" takes just the scheme from the base and brings
    // its own authority.
    const bool relative = base != nullptr && (!scheme || *scheme == base->scheme_) &&
                          !(rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]));
    // npos is the largest value, so the minimum is the earlier of the two marks, or npos if
    // neither occurs.
    const auto path_end = [](std::string_view s) { return std::min(s.find('?'), s.find('#')); };

    if (relative) {
        url.username_ = base->username_;
        url.password_ = base->password_;
        url.host_ = base->host_;
        url.host_is_ip_ = base->host_is_ip_;
        url.port_ = base->port_;
        if (!rest.empty() && is_slash(rest[0])) {
            const auto end = std::min(path_end(rest), rest.size());
            // A path with a leading slash replaces the base's path completely.
            parse_path_into(rest.substr(0, end), url.segments_);
            rest.remove_prefix(end);
        } else {
            url.segments_ = base->segments_;
            // Empty text or a lone fragment keeps the base's query. Text starting with "?" keeps
            // just the path, and its query is read further down.
            if (rest.empty() || rest[0] == '#') {
                url.query_ = base->query_;
            } else if (rest[0] != '?') {
                if (!url.segments_.empty()) {
                    // The base's last segment gives way to the new path: "c" against "/a/b" gives
                    // "/a/c".
                    url.segments_.pop_back();
                }
                const auto end = std::min(path_end(rest), rest.size());
                parse_path_into(rest.substr(0, end), url.segments_);
                rest.remove_prefix(end);
            }
        }
    } else {
        while (!rest.empty() && is_slash(rest[0])) {
            rest.remove_prefix(1);
        }
        const auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
        std::string_view authority = rest.substr(0, authority_end);
        rest.remove_prefix(authority_end);

        // The last "@" ends the user information, so in "a@b@host" the user name is "a@b", stored
        // as "a%40b".
        const auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            // The first colon divides name from password; further ones belong to the password and
            // are encoded.
            const auto colon = userinfo.find(':');
            url.username_ = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos) {
                url.password_ = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
            }
            authority.remove_prefix(at + 1);
        }
        // Looks for the colon before the port, passing over those inside brackets: in "[::1]:80"
        // it is the one at index 5.
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') {
                in_brackets = true;
            } else if (authority[i] == ']') {
                in_brackets = false;
            } else if (authority[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        const auto host_text = authority.substr(0, colon);
        if (host_text.empty()) {
            return std::unexpected(UrlError{UrlErrorKind::MissingHost});
        }
        auto host = parse_host(host_text);
        if (!host) {
            return std::unexpected(host.error());
        }
        url.host_ = std::move(host->text);
        url.host_is_ip_ = host->is_ip;
        if (colon != std::string_view::npos) {
            const auto port_text = authority.substr(colon + 1);
            // all_of is true for an empty text, so "host:" is accepted and leaves the port unset.
            if (!std::ranges::all_of(port_text, is_digit)) {
                return std::unexpected(UrlError{UrlErrorKind::InvalidPort});
            }
            if (!port_text.empty()) {
                std::uint64_t port = 0;
                for (char c : port_text) {
                    // The cap keeps a long run of digits from wrapping round into the valid range.
                    // Leading zeros do no harm: "00080" is 80.
                    port = std::min<std::uint64_t>(port * 10 + (c - '0'), 1'000'000);
                }
                if (port > 65535) {
                    return std::unexpected(UrlError{UrlErrorKind::InvalidPort});
                }
                url.port_ = static_cast<std::uint16_t>(port);
            }
        }
        const auto end = std::min(path_end(rest), rest.size());
        parse_path_into(rest.substr(0, end), url.segments_);
        rest.remove_prefix(end);
    }
    if (url.port_ == default_port(url.scheme_)) {
        url.port_.reset();
    }

    if (!rest.empty() && rest[0] == '?') {
        const auto hash = rest.find('#');
        // `hash` is at least 1 here, and without a "#" the count is clipped to the rest. "?" alone
        // stores an empty query, which differs from none: href() still writes the "?".
        url.query_ = percent_encode(rest.substr(1, hash - 1), EncodeSet::SpecialQuery);
        rest.remove_prefix(std::min(hash, rest.size()));
    }
    if (!rest.empty() && rest[0] == '#') {
        // A "#" with nothing after it likewise stores an empty fragment.
        url.fragment_ = percent_encode(rest.substr(1), EncodeSet::Fragment);
    }
    return url;
}

Url Url::with_appended_segments(std::span<const std::string_view> segments) const {
    Url url = *this;
    // Drops the empty segment of a trailing slash, so "/a/" with "b" appended becomes "/a/b" and
    // not "/a//b".
    if (url.segments_.size() > 1 && url.segments_.back().empty()) {
        url.segments_.pop_back();
    }
    for (const auto segment : segments) {
        std::string encoded;
        if (segment == ".") {
            encoded = "%2E";
        } else if (segment == "..") {
            encoded = "%2E%2E";
        } else {
            // A slash inside the text becomes "%2F", so one argument adds one segment.
            encoded = percent_encode(segment, EncodeSet::Segment);
        }
        // A path that is just "/" has one empty segment, which the first appended one replaces.
        if (url.segments_.size() == 1 && url.segments_.front().empty()) {
            url.segments_.front() = std::move(encoded);
        } else {
            url.segments_.push_back(std::move(encoded));
        }
    }
    return url;
}

Url Url::without_trailing_slashes() const {
    Url url = *this;
    // One segment always stays, so "/" remains "/" while "/a//" becomes "/a".
    while (url.segments_.size() > 1 && url.segments_.back().empty()) {
        url.segments_.pop_back();
    }
    return url;
}

std::expected<Url, UrlError> Url::with_scheme(std::string_view scheme) const {
    // The comparison is exact, so "HTTPS" is refused.
    if (std::ranges::find(kSchemes, scheme) == kSchemes.end()) {
        return std::unexpected(UrlError{UrlErrorKind::UnsupportedScheme});
    }
    Url url = *this;
    url.scheme_ = std::string(scheme);
    if (url.port_ == default_port(url.scheme_)) {
        url.port_.reset();
    }
    return url;
}

Url Url::with_query(std::optional<std::string_view> query) const {
    Url url = *this;
    // The text is stored as given, with no encoding, so it must already be percent-encoded.
    // nullopt removes the query, while an empty text keeps a bare "?".
    url.query_ = query ? std::optional<std::string>(std::string(*query)) : std::nullopt;
    return url;
}

// Returns a view into this object, which must outlive it. IPv6 brackets are dropped, since name
// lookup and the certificate check take the bare address.
std::string_view Url::host_name() const noexcept {
    std::string_view host = host_;
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

std::uint16_t Url::port_or_default() const noexcept {
    return port_.value_or(default_port(scheme_).value_or(0));
}

std::string Url::path() const {
    std::string out;
    for (const auto& segment : segments_) {
        out += '/';
        out += segment;
    }
    // A URL with no segments still has the path "/".
    return out.empty() ? "/" : out;
}

// Leaves out the fragment, which is not sent to a server.
std::string Url::request_target() const {
    return query_ ? path() + "?" + *query_ : path();
}

// Leaves out user name and password. The port appears only when it differs from the scheme's
// default.
std::string Url::origin() const {
    std::string out = scheme_ + "://" + host_;
    if (port_) {
        out += ":" + std::to_string(*port_);
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme_ + "://";
    // A password without a user name still needs the "@", giving ":secret@". An empty password
    // loses its colon, so "u:@h" is written as "u@h".
    if (!username_.empty() || !password_.empty()) {
        out += username_;
        if (!password_.empty()) {
            out += ":" + password_;
        }
        out += '@';
    }
    out += host_;
    if (port_) {
        out += ":" + std::to_string(*port_);
    }
    out += request_target();
    if (fragment_) {
        out += "#" + *fragment_;
    }
    return out;
}

std::string form_urlencode_component(std::string_view text) {
    // Repair comes first, so the escapes written always spell valid UTF-8.
    return percent_encode(to_well_formed_utf8(text), EncodeSet::Form);
}

std::string form_urlencode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Works as a test for the first pair because each pair writes at least "=", even with an
        // empty name and value. Order and duplicates are kept.
        if (!out.empty()) {
            out += '&';
        }
        out += form_urlencode_component(name);
        out += '=';
        out += form_urlencode_component(value);
    }
    return out;
}

FormPairs parse_form_urlencoded(std::string_view query) {
    FormPairs pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        // Removes the piece and its "&". With no "&" left the minimum is size - 1, so the whole
        // rest goes; the loop condition keeps that subtraction from underflowing.
        query.remove_prefix(std::min(amp, query.size() - 1) + 1);
        if (amp == std::string_view::npos) {
            query = {};
        }
        // Skips the gaps in text such as "a=1&&b=2". A lone "=" is not empty and gives a pair of
        // empty strings.
        if (piece.empty()) {
            continue;
        }
        const auto eq = piece.find('=');
        auto decode = [](std::string_view part) {
            std::string plus_as_space(part);
            // Must come before decoding, so that "%2B" still ends up as a plus sign.
            std::ranges::replace(plus_as_space, '+', ' ');
            // Escapes can produce arbitrary bytes, so the UTF-8 repair has to follow the decoding.
            return to_well_formed_utf8(percent_decode(plus_as_space));
        };
        // The first "=" divides the pair, so "a=b=c" has the value "b=c". A piece without one is a
        // name with an empty value.
        pairs.emplace_back(decode(piece.substr(0, eq)), eq == std::string_view::npos
                                                            ? std::string()
                                                            : decode(piece.substr(eq + 1)));
    }
    return pairs;
}

std::string to_well_formed_utf8(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int needed = 0;
        // These bounds apply to the next continuation byte. Some lead bytes narrow them for the
        // first one.
        unsigned char lower_bound = 0x80;
        unsigned char upper_bound = 0xBF;
        if (b <= 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 are left out, as they could only start overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            // After 0xE0 a byte below 0xA0 would be overlong, and after 0xED one above 0x9F would
            // encode a surrogate.
            lower_bound = b == 0xE0 ? 0xA0 : 0x80;
            upper_bound = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            // After 0xF0 a byte below 0x90 would be overlong, and after 0xF4 one above 0x8F would
            // pass U+10FFFF.
            lower_bound = b == 0xF0 ? 0x90 : 0x80;
            upper_bound = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < text.size()) {
            const auto c = static_cast<unsigned char>(text[j]);
            if (c < lower_bound || c > upper_bound) {
                break;
            }
            // The narrowed range holds for the first continuation byte alone.
            lower_bound = 0x80;
            upper_bound = 0xBF;
            ++seen;
            ++j;
        }
        // Text that ends in the middle of a sequence also falls short here and gets one
        // replacement.
        if (seen == needed) {
            out.append(text.substr(i, j - i));
        } else {
            // The maximal ill-formed subpart becomes one replacement; the byte that broke it
            // starts afresh.
            out += kReplacement;
        }
        // j is at least i + 1, so the loop always advances. In E2 82 41 the byte 41 stops the
        // sequence, which gives one replacement and then "A".
        i = j;
    }
    return out;
}

}  // namespace qm::net
