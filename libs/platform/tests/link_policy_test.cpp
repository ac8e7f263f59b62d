/*
 * Sends links through the opener that make_link_opener builds from a policy and a launcher, with a
 * launcher that records calls instead of starting programs. That shows both the verdict on a link
 * and the route an allowed one takes. The helpers build Link values directly, so no URL parser
 * takes part. Separate tests cover the origin taken from a base link, the error texts and failed
 * launches, and the last one runs the xdg-open launcher against a small script.
 */
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <quillmarsh/platform/link_policy.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::platform {
namespace {

// Links as the URL parser hands them over: the scheme and a domain in lower case, IPv4 hosts in
// dotted decimal, IPv6 hosts compressed in brackets, the scheme's default port when none is
// written.
Link web(std::string scheme, std::string host, std::uint16_t port, std::string path = "/") {
    const bool default_port = port == (scheme == "https" ? 443 : 80);
    std::string href = scheme + "://" + host + (default_port ? "" : ":" + std::to_string(port));
    href += path;
    const bool ip =
        host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string::npos;
    // href and ip are worked out before this point because the moves below empty scheme and host.
    return Link{.href = std::move(href),
                .scheme = std::move(scheme),
                .host = std::move(host),
                .host_is_ip_address = ip,
                .port = port};
}

// A link whose scheme the URL parser does not take: its scheme alone, in lower case.
Link other(std::string scheme, std::string text) {
    // With no host and port 0 only the scheme is left to judge by. An http link built this way
    // matches no permitted host and is refused as plain http.
    return Link{.href = std::move(text),
                .scheme = std::move(scheme),
                .host = {},
                .host_is_ip_address = false,
                .port = 0};
}

// Records the route as a prefix and the href behind it, in call order, and answers with whatever
// result holds at that moment.
class RecordingLauncher final : public LinkLauncher {
  public:
    std::expected<void, std::string> open_in_browser(const Link& link) override {
        opened.push_back("browser " + link.href);
        return result;
    }
    std::expected<void, std::string> open_with_scheme_handler(const Link& link) override {
        opened.push_back("handler " + link.href);
        return result;
    }
    std::vector<std::string> opened;
    // Starts out as success; a test assigns an error to imitate a failed launch.
    std::expected<void, std::string> result;
};

// Each row gets its own policy and launcher, so an origin allowed in one row cannot let a link
// through in another.
TEST(LinkPolicy, LinkTable) {
    const auto plain_http = OpenUrlError{OpenUrlError::Kind::PlainHttp, {}};
    // A refused scheme is carried in the error for its message, while the plain http refusal has
    // no detail.
    auto scheme = [](const char* s) {
        return OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, s};
    };
    const struct {
        std::optional<Link> dev_api_base;  // none: no dev origin wired
        bool dev_build;
        Link link;
        std::optional<OpenUrlError> refused;
    } cases[] = {
        {std::nullopt, false, web("https", "any.example.org", 443, "/help"), std::nullopt},
        {std::nullopt, false, web("https", "127.0.0.1", 9), std::nullopt},
        {std::nullopt, false,
         other("x-apple.systempreferences",
               "x-apple.systempreferences:com.apple.preference.security"),
         std::nullopt},
        {std::nullopt, false, other("mailto", "mailto:help@example.com"), scheme("mailto")},
        {std::nullopt, false, other("file", "file:///etc/passwd"), scheme("file")},
        {std::nullopt, false, other("javascript", "JavaScript:alert(1)"), scheme("javascript")},
        {std::nullopt, false, other("ftp", "ftp://example.com/"), scheme("ftp")},
        {std::nullopt, false, other("", "no scheme"), scheme("")},
        {std::nullopt, false, web("http", "127.0.0.1", 5173), plain_http},
        {std::nullopt, true, web("http", "127.0.0.1", 5173), std::nullopt},
        {std::nullopt, true, web("http", "127.0.0.2", 80), plain_http},
        {std::nullopt, true, web("http", "localhost", 80), plain_http},
        {std::nullopt, true, web("http", "[::1]", 80), plain_http},
        {std::nullopt, true, web("http", "example.com", 80), plain_http},
        {std::nullopt, true, other("http", "http://256.1.1.1/"), plain_http},
        {web("http", "localhost", 8080, "/api"), false,
         web("http", "localhost", 8080, "/any/path?x=1"), std::nullopt},
        {web("http", "localhost", 8080, "/api"), false, web("http", "localhost", 8081), plain_http},
        {web("http", "localhost", 8080, "/api"), false, web("http", "127.0.0.1", 8080), plain_http},
        {web("http", "localhost", 80), false, web("http", "localhost", 80, "/x"), std::nullopt},
        {web("http", "127.9.9.9", 3000), false, web("http", "127.9.9.9", 3000), std::nullopt},
        {web("http", "[::1]", 3000), false, web("http", "[::1]", 3000), std::nullopt},
        {web("http", "192.168.1.5", 8080), false, web("http", "192.168.1.5", 8080), plain_http},
        {web("https", "localhost", 8080), false, web("http", "localhost", 8080), plain_http},
    };
    for (const auto& c : cases) {
        LinkPolicy policy(c.dev_build);
        if (c.dev_api_base) {
            policy.allow_dev_origin(*c.dev_api_base);
        }
        auto launcher = std::make_shared<RecordingLauncher>();
        auto opener = make_link_opener(policy, launcher);
        const auto opened = opener->open_link(c.link);
        if (c.refused) {
            // This has to stop the test on failure, since reading error() from a result that holds
            // a value is undefined.
            ASSERT_FALSE(opened.has_value()) << c.link.href;
            EXPECT_EQ(opened.error(), *c.refused) << c.link.href;
            // A refusal must come before any launch, not merely be reported after it.
            EXPECT_TRUE(launcher->opened.empty());
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not read on
            // a success.
            EXPECT_TRUE(opened.has_value()) << c.link.href << ": " << opened.error().message();
            EXPECT_EQ(launcher->opened.size(), 1u) << c.link.href;
        }
    }
}

TEST(LinkPolicy, DevOriginOnlyForPlainHttpLoopback) {
    const struct {
        Link base;
        std::optional<WebOrigin> origin;
    } cases[] = {
        {web("http", "localhost", 8080, "/api"), WebOrigin{"http", "localhost", 8080}},
        {web("http", "127.0.0.1", 80), WebOrigin{"http", "127.0.0.1", 80}},
        {web("http", "127.255.0.9", 80), WebOrigin{"http", "127.255.0.9", 80}},
        {web("http", "[::1]", 3000), WebOrigin{"http", "[::1]", 3000}},
        {web("http", "localhost.", 8080), std::nullopt},
        {web("http", "128.0.0.1", 80), std::nullopt},
        {web("http", "[::2]", 80), std::nullopt},
        {web("http", "api.example.com", 80), std::nullopt},
        {web("https", "localhost", 8080), std::nullopt},
        {other("http", "http://[bad/"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loopback_http_origin(c.base), c.origin) << c.base.href;
    }
}

// The detail string appears in the scheme and launch messages; the plain http text is fixed.
TEST(LinkPolicy, ErrorTexts) {
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, "mailto"}).message(),
              "scheme `mailto` is not allowed");
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::PlainHttp, {}}).message(),
              "plain http is only allowed to 127.0.0.1 in dev builds");
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::Open, "no browser"}).message(),
              "could not open the url: no browser");
}

TEST(LinkOpener, SettingsLinksGoToTheSchemeHandlerAndLaunchFailuresAreReported) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto opener = make_link_opener(LinkPolicy(), launcher);
    EXPECT_TRUE(
        opener->open_link(other("x-apple.systempreferences", "x-apple.systempreferences:privacy"))
            .has_value());
    EXPECT_TRUE(opener->open_link(web("https", "example.com", 443)).has_value());
    EXPECT_THAT(launcher->opened,
                ::testing::ElementsAre("handler x-apple.systempreferences:privacy",
                                       "browser https://example.com/"));
    // The opener shares this launcher, so the change affects an opener that already exists. The
    // launcher's text then becomes the detail of an Open error.
    launcher->result = std::unexpected("no browser");
    EXPECT_EQ(opener->open_link(web("https", "example.com", 443)).error(),
              (OpenUrlError{OpenUrlError::Kind::Open, "no browser"}));
}

TEST(XdgOpenLauncher, PassesTheLinkAsOneArgumentWithoutAShell) {
    testing::TempDir dir;
    const auto fake = dir / "fake-open";
    const auto out = dir / "args";
    // The script writes the number of its arguments and then each argument on a line of its own.
    // It writes to a temporary name and renames at the end, so the file polled for below appears
    // only when complete.
    testing::write_bytes(
        fake, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                  out.string() + "\"\n");
    ::chmod(fake.c_str(), 0700);
    auto launcher = make_xdg_open_launcher(fake.string());
    // A shell would split or expand the $(...), the semicolon, the ampersand and the backticks,
    // and the argument would no longer equal the href compared below.
    const auto link = web("https", "example.com", 443, "/a?q=$(touch%20pwned);echo%20x&b=`id`");
    ASSERT_TRUE(launcher->open_in_browser(link).has_value());
    // The launch may return before the script has finished, so this waits up to 1000 × 10 ms, ten
    // seconds. If the file never appears, the comparison that follows fails.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::read_bytes(out), "1\n" + link.href + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    // A program that cannot be started is reported by the call itself rather than being lost in a
    // child process.
    auto missing = make_xdg_open_launcher((dir / "no-such-program").string());
    EXPECT_FALSE(missing->open_in_browser(link).has_value());
}

}  // namespace
}  // namespace qm::platform
