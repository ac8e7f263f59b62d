/*
 * Parses, resolves and prints URLs along the lines of the WHATWG URL standard, and encodes and
 * decodes form data. Input is stripped, its scheme is measured, and then parse_absolute cuts
 * fragment and query off the end before it reads authority, port and path; hosts and paths are
 * stored in normalized form. A relative reference is joined as text to the pieces of its base and
 * parsed again, which works because percent_encode leaves '%' alone. Failures travel as the error
 * text of a std::expected, and the helpers share no mutable state.
 */
#include <algorithm>
#include <charconv>
#include <cstring>

#include <arpa/inet.h>

#include <quillmarsh/desktop-platform/interim_url.hpp>

#include "ascii_text.hpp"

namespace qm::platform::interim {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

// ASCII only and independent of the locale, unlike std::isalpha.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Gives 0 to 15, or -1 for anything that is no hex digit, so callers test the sign before they use
// the value.
int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Compares exactly, so the scheme has to be in lower case already, as parse_absolute stores it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

// file counts as special although it has no default port.
bool special_scheme(std::string_view scheme) {
    return default_port(scheme).has_value() || scheme == "file";
}

enum class EncodeSet { Path, Query, SpecialQuery, Fragment };

// '%' is in none of the sets, so existing escapes pass through and encoding twice gives the same
// text as encoding once.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>') {
        return true;
    }
    switch (set) {
        case EncodeSet::Path:
            return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Query:
            return c == '#';
        case EncodeSet::SpecialQuery:
            return c == '#' || c == '\'';
        case EncodeSet::Fragment:
            return c == '`';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    for (const char c : text) {
        // As a signed char a UTF-8 byte could be negative and index outside upper_hex. 0xE9 picks
        // 'E' and '9'.
        const auto byte = static_cast<unsigned char>(c);
        if (needs_encoding(byte, set)) {
            out += '%';
            out += upper_hex[byte >> 4];
            out += upper_hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Decodes in one pass and does not look at its own output again: %2541 gives %41. A '%' without
// two hex digits behind it is copied as it stands. The result can hold zero bytes or broken UTF-8,
// so callers check or repair it.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // 0xC0, 0xC1, 0xF5 and above, and bare continuation bytes cannot start a sequence, so they
        // get length 0.
        std::size_t length = b < 0x80                   ? 1
                             : (b >= 0xc2 && b <= 0xdf) ? 2
                             : (b >= 0xe0 && b <= 0xef) ? 3
                             : (b >= 0xf0 && b <= 0xf4) ? 4
                                                        : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        }
        // Limits on the second byte: E0 and F0 would otherwise admit overlong forms, ED the
        // surrogates, and F4 values above U+10FFFF.
        if (valid && length >= 3) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            valid = !((b == 0xe0 && b1 < 0xa0) || (b == 0xed && b1 > 0x9f) ||
                      (b == 0xf0 && b1 < 0x90) || (b == 0xf4 && b1 > 0x8f));
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a good character after a broken start survives: E2 41
            // gives U+FFFD and then 'A'.
            ++i;
        }
    }
    return out;
}

// One IPv4 part: decimal, octal with a leading 0, hexadecimal with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        base = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        base = 8;
    }
    // A bare 0x counts as 0. An empty part gives 0 as well, which is why parse_ipv4 refuses empty
    // parts itself.
    if (part.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_value(c);
        // hex_value takes a to f whatever the base, so the digit is checked against it: 08 fails
        // as octal, 1a as decimal.
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Holding the value at 2^32 keeps a long number from wrapping round the 64-bit integer
        // into the valid range, while later digits are still checked.
        if (value > 0xffffffffull) {
            value = 0x100000000ull;  // too large either way
        }
    }
    return value;
}

// Gives one part more than there are separators, so the result is never empty and back() is valid.
// The views point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_digit)) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::ranges::all_of(last.substr(2), [](char c) { return hex_value(c) >= 0; });
}

// Takes one to four parts, the last of which fills the bytes the others leave: 127.1 and
// 2130706433 are both 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number || part.empty()) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    const std::size_t n = numbers.size();
    // With n parts the last one covers 5 - n bytes: below 256 for four parts, below 2^24 for two,
    // below 2^32 for one.
    if (numbers.back() >= (1ull << (8 * (5 - n)))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Part 0 lands in bits 24 to 31, part 1 in bits 16 to 23. The range checks above keep the
        // fields from overlapping, so adding is enough.
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string ipv4_text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// The WHATWG form: lower-case hexadecimal, the first longest run of two or more zero pieces
// compressed to "::".
std::string ipv6_text(const std::array<std::uint16_t, 8>& pieces) {
    int best_start = -1;
    // Starting at 1 leaves a single zero piece as "0"; the strict comparison below keeps the first
    // of two equal runs.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) {
            ++j;
        }
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written its ':', so one more makes "::"; a run
            // at the start has to write both.
            out += i == 0 ? "::" : ":";
            // The loop's own ++i takes the last step past the run.
            i += best_length - 1;
            continue;
        }
        char piece[8];
        const auto end =
            std::to_chars(piece, piece + sizeof piece, pieces[static_cast<std::size_t>(i)], 16).ptr;
        out.append(piece, end);
        if (i < 7) {
            out += ':';
        }
    }
    return out + "]";
}

// Expects text without userinfo and port. Brackets mean IPv6 under any scheme; otherwise a special
// scheme takes a domain or an IPv4 address, and other schemes an opaque host that is not
// interpreted. An error return leaves url untouched.
std::expected<void, std::string> parse_host(std::string_view text, bool special, Url& url) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) {
            return std::unexpected("invalid IPv6 address");
        }
        const std::string inner(text.substr(1, text.size() - 2));
        unsigned char bytes[16];
        if (::inet_pton(AF_INET6, inner.c_str(), bytes) != 1) {
            return std::unexpected("invalid IPv6 address");
        }
        for (std::size_t i = 0; i < 8; ++i) {
            // inet_pton writes the high byte first: 20 01 becomes 0x2001.
            url.ipv6[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        url.host_kind = HostKind::Ipv6;
        url.host = ipv6_text(url.ipv6);
        return {};
    }
    if (!special) {
        // The explicit length keeps the final zero character in the set; built from the literal
        // alone, the view would end before it.
        static constexpr std::string_view forbidden = std::string_view(" #/:<>?@[\\]^|\0", 14);
        if (text.find_first_of(forbidden) != std::string_view::npos) {
            return std::unexpected("invalid host");
        }
        url.host_kind = text.empty() ? HostKind::None : HostKind::Opaque;
        url.host = percent_encode(text, EncodeSet::Fragment);
        return {};
    }
    // Decoding comes before the checks, so %2F in a host is refused just like '/', and a '%' that
    // is left over is refused too.
    std::string domain = percent_decode(text);
    if (domain.empty()) {
        return std::unexpected("empty host");
    }
    for (char& c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return std::unexpected("international domain names are not supported");
        }
        // A zero byte has to be caught by the first test, since strchr would find it as the end of
        // its own list.
        if (byte <= 0x20 || byte == 0x7f || std::strchr("#%/:<>?@[\\]^|", c) != nullptr) {
            return std::unexpected("invalid domain character");
        }
        c = ascii_lower(c);
    }
    if (ends_in_a_number(domain)) {
        const auto address = parse_ipv4(domain);
        if (!address) {
            return std::unexpected("invalid IPv4 address");
        }
        url.host_kind = HostKind::Ipv4;
        url.ipv4 = *address;
        url.host = ipv4_text(*address);
        return {};
    }
    url.host_kind = HostKind::Domain;
    url.host = std::move(domain);
    return {};
}

bool is_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}
bool is_double_dot(std::string_view segment) {
    if (segment.size() < 2) {
        return false;
    }
    // Lower-casing a copy lets four spellings cover %2e and %2E in any mix.
    std::string lower;
    for (const char c : segment) {
        lower += ascii_lower(c);
    }
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A path that begins with "/": dot segments resolved, segments percent-encoded.
std::string normalize_path(std::string_view path, bool special) {
    std::vector<std::string> segments;
    std::string current;
    auto parts = std::vector<std::string_view>();
    std::size_t start = 1;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        // The extra step at path.size() closes the last part, so "/a/" yields "a" and an empty
        // part that keeps the final slash.
        if (i == path.size() || path[i] == '/' || (special && path[i] == '\\')) {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // ".." drops the segment before it and does nothing at the root. A dot segment in last
        // place leaves an empty one behind for the slash: /a/b/.. gives /a/.
        if (is_double_dot(parts[i])) {
            if (!segments.empty()) {
                segments.pop_back();
            }
            if (last) {
                segments.emplace_back();
            }
        } else if (is_dot(parts[i])) {
            if (last) {
                segments.emplace_back();
            }
        } else {
            segments.push_back(percent_encode(parts[i], EncodeSet::Path));
        }
    }
    std::string out;
    for (const std::string& segment : segments) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

// Has to run before the text is examined: tabs and line breaks vanish from the middle too, so a
// tab inside "javascript:" does not hide the scheme.
std::string strip_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    std::string out;
    for (const char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Gives the index of the ':' that ends the scheme. A character no scheme may hold stops the
// search, so a/b:c has none, while host:80 has the scheme "host".
std::optional<std::size_t> scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// colon must come from scheme_length for the same input. Each step shortens rest, so their order
// decides which part a character belongs to.
std::expected<Url, std::string> parse_absolute(const std::string& input, std::size_t colon) {
    Url url;
    for (std::size_t i = 0; i < colon; ++i) {
        url.scheme += ascii_lower(input[i]);
    }
    const bool special = special_scheme(url.scheme);
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // Fragment and query first: they end nothing else.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        // Runs from the first '#', so x#a?b has the fragment a?b and no query. An empty fragment
        // is still set, and to_string writes its '#' back.
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1),
                                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority = false;
    if (url.scheme == "file") {
        // file: has an authority, often empty, only after exactly two slashes.
        if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
            rest.remove_prefix(2);
            has_authority = true;
        } else {
            // file:a and file:/a both get the path /a.
            url.path = normalize_path(
                rest.empty() || !is_slash(rest[0]) ? "/" + std::string(rest) : std::string(rest),
                true);
            return url;
        }
    } else if (special) {
        while (!rest.empty() && is_slash(rest.front())) {
            rest.remove_prefix(1);
        }
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    }
    if (!has_authority) {
        // An opaque path, as in mailto:, is not split into segments, so ".." in it stays as
        // written.
        url.path = percent_encode(rest, EncodeSet::Fragment);
        return url;
    }
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) {
        ++end;
    }
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port_text;
    const std::size_t bracket = authority.find(']');
    // Searching from the ']' skips the colons within an IPv6 address: in [::1]:443 the match is at
    // index 5.
    const std::size_t colon_at =
        authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (colon_at != std::string_view::npos) {
        host = authority.substr(0, colon_at);
        port_text = authority.substr(colon_at + 1);
    }
    if (url.scheme == "file" && host.empty()) {
        // No host: the path follows at once.
    } else if (auto parsed = parse_host(host, special, url); !parsed) {
        return std::unexpected(parsed.error());
    }
    if (url.host_kind == HostKind::None && special && url.scheme != "file") {
        return std::unexpected("empty host");
    }
    if (port_text && !port_text->empty()) {
        unsigned value = 0;
        const auto [ptr, ec] =
            std::from_chars(port_text->data(), port_text->data() + port_text->size(), value);
        // ptr must reach the end, or 80x would pass as 80. An empty port, as in "host:", never
        // gets here and counts as none.
        if (ec != std::errc() || ptr != port_text->data() + port_text->size() || value > 65535) {
            return std::unexpected("invalid port number");
        }
        if (default_port(url.scheme) != value) {
            url.port = static_cast<std::uint16_t>(value);
        }
    }
    if (special || !rest.empty()) {
        url.path = normalize_path(rest.empty() ? std::string_view("/") : rest, special);
    }
    return url;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
    const std::string input = strip_input(text);
    const auto colon = scheme_length(input);
    if (!colon) {
        return std::unexpected("relative URL without a base");
    }
    return parse_absolute(input, *colon);
}

std::expected<Url, std::string> Url::parse(std::string_view reference, const Url& base) {
    const std::string input = strip_input(reference);
    if (scheme_length(input)) {
        return parse(input);
    }
    const bool special = base.is_special();
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    // Has to be tested before the single slash below, which would take //host for a path.
    if (input.size() >= 2 && is_slash(input[0]) && is_slash(input[1])) {
        return parse(base.scheme + ":" + input);
    }
    std::string origin = base.scheme + "://";
    if (!base.userinfo.empty()) {
        origin += base.userinfo + "@";
    }
    origin += base.host;
    if (base.port) {
        origin += ":" + std::to_string(*base.port);
    }
    if (!input.empty() && is_slash(input[0])) {
        return parse(origin + input);
    }
    const std::string base_query = base.query ? "?" + *base.query : "";
    // An empty reference gives base without its fragment.
    if (input.empty()) {
        return parse(origin + base.path + base_query);
    }
    if (input[0] == '?') {
        return parse(origin + base.path + input);
    }
    if (input[0] == '#') {
        return parse(origin + base.path + base_query + input);
    }
    const std::size_t last_slash = base.path.rfind('/');
    const std::string directory =
        last_slash == std::string::npos ? "/" : base.path.substr(0, last_slash + 1);
    // A reference such as ../x is joined as it is; normalize_path resolves the dots during the
    // parse.
    return parse(origin + directory + input);
}

bool Url::is_special() const noexcept {
    return special_scheme(scheme);
}

std::optional<std::uint16_t> Url::port_or_known_default() const noexcept {
    return port ? port : default_port(scheme);
}

std::string Url::to_string() const {
    std::string out = scheme + ":";
    if (host_kind != HostKind::None || is_special()) {
        out += "//";
        if (!userinfo.empty()) {
            out += userinfo + "@";
        }
        out += host;
        if (port) {
            out += ":" + std::to_string(*port);
        }
    }
    out += path;
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

// Unlike percent_encode this escapes '%' and '+' as well, so form_urldecode can tell them from
// escapes and spaces.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto encode = [](std::string& out, std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += upper_hex[byte >> 4];
                out += upper_hex[byte & 0xf];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        // A written pair holds at least its '=', so out is empty only before the first one.
        if (!out.empty()) {
            out += '&';
        }
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

// Pairs keep their order and repeated names are all returned. A piece without '=' gets an empty
// value, and empty pieces, as in a&&b, are skipped.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string_view piece : split(text, '&')) {
        if (piece.empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        std::string name(piece.substr(0, equals));
        std::string value(equals == std::string_view::npos ? std::string_view()
                                                           : piece.substr(equals + 1));
        // '+' must become a space before the escapes are decoded, or a plus sent as %2B would turn
        // into a space too.
        std::ranges::replace(name, '+', ' ');
        std::ranges::replace(value, '+', ' ');
        // Repair follows decoding because the escapes themselves can bring in broken bytes: %ff
        // ends up as U+FFFD.
        pairs.emplace_back(repair_utf8(percent_decode(name)), repair_utf8(percent_decode(value)));
    }
    return pairs;
}

}  // namespace qm::platform::interim
