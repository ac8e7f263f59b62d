/*
 * Checks how the API's base URL is obtained from an environment variable and how endpoint paths
 * are built on it. One table feeds raw values straight to the parser, and a separate test goes
 * through the real process environment. The last test appends path segments to parsed bases and
 * compares the complete href, so encoding, slashes, query and fragment are covered together.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/api_base_url.hpp>

namespace {

using namespace qm::api;

struct BaseCase {
    // No value stands for an unset variable, which differs from an empty text, though both lead to
    // the default.
    std::optional<std::string> value;
    std::string outcome;  // the href, or "error: " and the start-up failure text
};

TEST(ApiBaseUrl, ReadsTheVariableOrFallsBackToTheDefault) {
    const std::string fallback = std::string(default_api_url) + "/";
    const BaseCase cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {" \t\r\n", fallback},
        {"\xE3\x80\x80", fallback},       // ideographic space only
        {"https://\xff.test", fallback},  // not UTF-8: counts as unset
        {"  https://staging.test/api \n", "https://staging.test/api"},
        {"\xC2\xA0http://127.0.0.1:8080\xE2\x80\xA8", "http://127.0.0.1:8080/"},
        {"HTTPS://Staging.TEST", "https://staging.test/"},
        {"ftp://x", "error: QUILLMARSH_API_URL is not an http(s) URL: ftp://x"},
        {" ws://x.test ", "error: QUILLMARSH_API_URL is not an http(s) URL:  ws://x.test "},
        {" not a url\n", "error: QUILLMARSH_API_URL is not an http(s) URL:  not a url\n"},
        {"/relative/path", "error: QUILLMARSH_API_URL is not an http(s) URL: /relative/path"},
    };
    for (const BaseCase& row : cases) {
        std::optional<std::string_view> value;
        if (row.value) {
            value = *row.value;
        }
        auto url = api_base_url_from(value);
        EXPECT_EQ(url ? url->href() : "error: " + url.error().message(), row.outcome)
            << row.value.value_or("(unset)");
    }
}

// The variable belongs to the whole process, so it is removed again before the second build; that
// build then has to see the default.
TEST(ApiBaseUrl, TheEnvironmentIsRead) {
    ::setenv("QUILLMARSH_API_URL", " http://127.0.0.1:9/x ", 1);
    auto set = build_api_base_url();
    ::unsetenv("QUILLMARSH_API_URL");
    auto unset = build_api_base_url();
    ASSERT_TRUE(set && unset);
    EXPECT_EQ(set->href(), "http://127.0.0.1:9/x");
    EXPECT_EQ(unset->href(), std::string(default_api_url) + "/");
}

TEST(EndpointUrl, AppendsEachTextAsOneSegment) {
    struct Case {
        std::string base;
        std::initializer_list<std::string_view> segments;
        std::string href;
    };
    // A trailing slash on the base makes no difference, and a query or fragment stays behind the
    // appended path. Reserved characters are encoded within their segment: "a/b c" becomes
    // a%2Fb%20c and stays one segment. An empty segment is kept as a double slash.
    const Case cases[] = {
        {"https://h.test", {"info"}, "https://h.test/info"},
        {"https://h.test/api", {"app", "config"}, "https://h.test/api/app/config"},
        {"https://h.test/api/", {"app", "config"}, "https://h.test/api/app/config"},
        {"https://h.test/api?v=2#f", {"info"}, "https://h.test/api/info?v=2#f"},
        {"https://h.test/api",
         {"channels", "a/b c", "configuration"},
         "https://h.test/api/channels/a%2Fb%20c/configuration"},
        {"https://h.test", {"channels", "?#%\\", "x"}, "https://h.test/channels/%3F%23%25%5C/x"},
        {"https://h.test",
         {"channels", "", "configuration"},
         "https://h.test/channels//configuration"},
        // Dots are kept as encoded text, so an id cannot move the request to another endpoint.
        {"https://h.test/api",
         {"channels", "..", "configuration"},
         "https://h.test/api/channels/%2E%2E/configuration"},
        {"https://h.test/api",
         {"channels", ".", "voice-effects"},
         "https://h.test/api/channels/%2E/voice-effects"},
    };
    for (const Case& row : cases) {
        auto base = qm::net::Url::parse(row.base);
        ASSERT_TRUE(base) << row.base;
        EXPECT_EQ(endpoint_url(*base, row.segments).href(), row.href) << row.base;
    }
}

}  // namespace
