/*
 * Checks how two optional settings become base URLs, and the form of the program's user agent. A
 * bad API address is an error with a text to show, while a bad web address quietly gives way to
 * the API base. The cases pass their values straight to the resolvers, so no environment variable
 * has to be set.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/shell/wiring.hpp>

namespace qm::shell {
namespace {

TEST(ApiBaseUrl, AcceptsHttpsAnywhereAndPlainHttpOnlyOnThisMachine) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::string> href;  // none: start-up stops
    };
    // Unset and blank both give the default. Other values are trimmed, and a URL without a path
    // gains a slash.
    const Case cases[] = {
        {std::nullopt, "https://api.quillmarsh.com/"},
        {"   ", "https://api.quillmarsh.com/"},
        {"  http://127.0.0.1:8080/api  ", "http://127.0.0.1:8080/api"},
        {"http://localhost:9000", "http://localhost:9000/"},
        {"http://[::1]:9000/", "http://[::1]:9000/"},
        {"https://staging.example.com/v1", "https://staging.example.com/v1"},
        // Bearer tokens and login codes would travel in clear to another machine.
        {"http://staging.example.com", std::nullopt},
        {"ftp://x", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const Case& c : cases) {
        auto url = resolve_api_base_url(c.value);
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        // Stops on a mismatch, so c.href is dereferenced below only when it holds a value.
        ASSERT_EQ(url.has_value(), c.href.has_value());
        if (url) {
            EXPECT_EQ(url->href(), *c.href);
        }
    }
}

TEST(ApiBaseUrl, TheErrorNamesTheVariableAndItsValueUntrimmed) {
    // Two spaces follow the colon: one belongs to the message, the other is the value's own
    // leading blank.
    EXPECT_EQ(resolve_api_base_url(" ftp://x").error().text,
              "QUILLMARSH_API_URL is not an http(s) URL:  ftp://x");
    EXPECT_EQ(
        resolve_api_base_url(" http://example.com ").error().text,
        "QUILLMARSH_API_URL may use plain http only for a loopback host:  http://example.com ");
}

TEST(WebBaseUrl, FallsBackToTheApiBaseWithoutQueryAndFragment) {
    const net::Url api = *net::Url::parse("https://api.example.com/base/path?x=1#top");
    struct Case {
        std::optional<std::string_view> value;
        std::string href;
    };
    // Plain http to another machine is refused here too, and the fallback drops ?x=1#top from the
    // API base.
    const Case cases[] = {
        {std::nullopt, "https://api.example.com/base/path"},
        {" https://www.example.com/app ", "https://www.example.com/app"},
        {"ftp://www.example.com", "https://api.example.com/base/path"},
        {"http://www.example.com", "https://api.example.com/base/path"},
        {"http://127.0.0.1:3000", "http://127.0.0.1:3000/"},
        {"", "https://api.example.com/base/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        EXPECT_EQ(resolve_web_base_url(c.value, api).href(), c.href);
    }
}

TEST(UserAgent, NamesTheVersionTheSystemAndTheArchitecture) {
    const std::string agent = program_user_agent();
    // System and architecture differ between machines, so only the text around them is checked.
    EXPECT_TRUE(agent.starts_with("QuillMarsh/3.0.1 (")) << agent;
    EXPECT_TRUE(agent.ends_with(")")) << agent;
    EXPECT_NE(agent.find("; "), std::string::npos) << agent;
}

}  // namespace
}  // namespace qm::shell
