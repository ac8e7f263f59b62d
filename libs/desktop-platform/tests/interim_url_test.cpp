/*
 * Checks the URL parser and the form encoding from outside, through tables of input and expected
 * text. Most checks compare what to_string prints after a parse, so parsing, normalization and
 * printing are tested together. A null expectation in the first table means that the input has to
 * be refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/desktop-platform/interim_url.hpp>

namespace qm::platform::interim {
namespace {

TEST(InterimUrl, ParsesAndSerializesLikeABrowser) {
    const struct {
        const char* text;
        const char* serialized;  // null: refused
        HostKind host_kind;
    } cases[] = {
        {"https://Example.COM/a/b?x=1#top", "https://example.com/a/b?x=1#top", HostKind::Domain},
        {"HTTP://LocalHost:80/a/../b", "http://localhost/b", HostKind::Domain},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", HostKind::Ipv4},
        {"http://0x7f.1/", "http://127.0.0.1/", HostKind::Ipv4},
        {"http://2130706433/", "http://127.0.0.1/", HostKind::Ipv4},
        {"http://[0:0::1]:443/", "http://[::1]:443/", HostKind::Ipv6},
        {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", HostKind::Ipv6},
        {"https://host:443/p q", "https://host/p%20q", HostKind::Domain},
        {" https://host/\t./x\n ", "https://host/x", HostKind::Domain},
        {"https:\\\\host\\a\\b", "https://host/a/b", HostKind::Domain},
        {"mailto:someone@example.com", "mailto:someone@example.com", HostKind::None},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
         HostKind::None},
        {"javascript:alert(1)", "javascript:alert(1)", HostKind::None},
        {"file:///etc/passwd", "file:///etc/passwd", HostKind::None},
        {"http://256.1.1.1/", nullptr, HostKind::None},
        {"http://1.2.3.4.5/", nullptr, HostKind::None},
        {"http://[::1/", nullptr, HostKind::None},
        {"http:///path", "http://path/", HostKind::Domain},
        {"http://:80/", nullptr, HostKind::None},
        {"http://host:65536/", nullptr, HostKind::None},
        {"http://ho st/", nullptr, HostKind::None},
        {"/relative", nullptr, HostKind::None},
        {"", nullptr, HostKind::None},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        if (c.serialized == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.text;
            // A refused row has no value to read, so the checks below must be skipped.
            continue;
        }
        // ASSERT, since the lines below dereference url.
        ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
        EXPECT_EQ(url->to_string(), c.serialized) << c.text;
        EXPECT_EQ(url->host_kind, c.host_kind) << c.text;
    }
}

// One row for each way a reference can start: a slash, dot segments, a bare name, a query, two
// slashes and a full URL. The base path /dir/page shows that "other" replaces only the last
// segment while "?z=2" keeps the path.
TEST(InterimUrl, ResolvesReferencesAgainstABase) {
    const auto base = Url::parse("http://127.0.0.1/dir/page?q=1");
    ASSERT_TRUE(base.has_value());
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"/callback?code=a", "http://127.0.0.1/callback?code=a"},
        {"/x/../callback", "http://127.0.0.1/callback"},
        {"other", "http://127.0.0.1/dir/other"},
        {"?z=2", "http://127.0.0.1/dir/page?z=2"},
        {"//example.com/a", "http://example.com/a"},
        {"https://example.com/callback", "https://example.com/callback"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.reference, *base);
        ASSERT_TRUE(url.has_value()) << c.reference;
        EXPECT_EQ(url->to_string(), c.resolved);
    }
    // Having a base does not rescue an absolute reference with a bad host.
    EXPECT_FALSE(Url::parse("http://[nope]/", *base).has_value());
}

TEST(FormUrlencoded, EncodesAndDecodes) {
    // Pins the unescaped punctuation to * - . and _, so '~' becomes %7E, and shows that é is
    // escaped as its two UTF-8 bytes.
    EXPECT_EQ(form_urlencode({{"redirect_port", "5173"}, {"a b", "x&y=z/~é*-._"}}),
              "redirect_port=5173&a+b=x%26y%3Dz%2F%7E%C3%A9*-._");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Packs the edge cases into one string: an empty piece, both cases of hex digits, a name
    // without '=', a byte that is not UTF-8, a broken escape and an empty name.
    EXPECT_EQ(form_urldecode("code=a+b&&state=%2D%2d&flag&bad=%ff%zz&=v"),
              (Pairs{{"code", "a b"},
                     {"state", "--"},
                     {"flag", ""},
                     {"bad", "\xEF\xBF\xBD%zz"},
                     {"", "v"}}));
}

}  // namespace
}  // namespace qm::platform::interim
