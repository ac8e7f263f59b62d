/*
 * Guards the text that goes into HTTP headers and finds headers by name. check_headers runs the
 * name and value checks over the list and stops at the first failure; the HTTP client also applies
 * the name check to the method and the value check to the user agent.
 */
#include <algorithm>

#include <quillmarsh/net/http_types.hpp>

namespace qm::net {

bool is_valid_header_value(std::string_view value) noexcept {
    return std::ranges::all_of(value, [](char ch) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be refused; the
        // cast lets UTF-8 through. CR and LF fail the test, so a value cannot begin another header
        // line.
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

bool is_valid_header_name(std::string_view name) noexcept {
    constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    // all_of holds for an empty range, so emptiness needs its own test.
    return !name.empty() && std::ranges::all_of(name, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kTokenSymbols.find(c) != std::string_view::npos;
    });
}

std::expected<void, NetError> check_headers(const HttpHeaders& headers) {
    for (const auto& header : headers) {
        if (!is_valid_header_name(header.name)) {
            return std::unexpected(
                NetError(NetErrorKind::InvalidRequest, "a header name is not a valid token"));
        }
        if (!is_valid_header_value(header.value)) {
            return std::unexpected(
                NetError(NetErrorKind::InvalidRequest,
                         "the value of header " + header.name + " is not a valid header value"));
        }
    }
    return {};
}

std::optional<std::string_view> find_header(const HttpHeaders& headers,
                                            std::string_view name) noexcept {
    const auto same = [name](const HttpHeader& header) {
        return std::ranges::equal(header.name, name, [](char a, char b) {
            const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
            return fold(a) == fold(b);
        });
    };
    const auto it = std::ranges::find_if(headers, same);
    // With duplicate names the first one wins. The view points into the list, so it must not
    // outlive it.
    return it == headers.end() ? std::nullopt : std::optional<std::string_view>(it->value);
}

}  // namespace qm::net
