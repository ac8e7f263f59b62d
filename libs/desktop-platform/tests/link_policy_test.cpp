/*
 * Tests the link policy, the opener built on it and the launcher that starts a real process. The
 * policy tests run links through make_link_opener with a launcher that only records, so they check
 * both the verdict and whether anything was launched. The last test starts a small shell script in
 * a temporary directory and reads back the arguments it received.
 */
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <quillmarsh/desktop-platform/link_policy.hpp>

#include "temp_dir.hpp"

namespace qm::platform {
namespace {

using interim::Url;

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. A bad literal
// therefore marks the test as failed and goes on with an empty Url.
Url url(const char* text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Url{});
}

// Stands in for the real launcher: it notes which method was called with which link and then
// returns result.
class RecordingLauncher final : public LinkLauncher {
  public:
    std::expected<void, std::string> open_in_browser(const Url& link) override {
        opened.push_back("browser " + link.to_string());
        return result;
    }
    std::expected<void, std::string> open_with_scheme_handler(const Url& link) override {
        opened.push_back("handler " + link.to_string());
        return result;
    }
    std::vector<std::string> opened;
    // Default-constructed this means success; a test assigns an error to make later launches fail.
    std::expected<void, std::string> result;
};

TEST(LinkPolicy, LinkTable) {
    const auto plain_http = OpenUrlError{OpenUrlError::Kind::PlainHttp, {}};
    auto scheme = [](const char* s) {
        return OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, s};
    };
    const struct {
        const char* dev_api_base;  // null: no dev origin wired
        bool dev_build;
        const char* link;
        std::optional<OpenUrlError> refused;
    } cases[] = {
        {nullptr, false, "https://any.example.org/help", std::nullopt},
        {nullptr, false, "https://127.0.0.1:9/", std::nullopt},
        {nullptr, false, "x-apple.systempreferences:com.apple.preference.security", std::nullopt},
        {nullptr, false, "mailto:help@example.com", scheme("mailto")},
        {nullptr, false, "file:///etc/passwd", scheme("file")},
        {nullptr, false, "JavaScript:alert(1)", scheme("javascript")},
        {nullptr, false, "ftp://example.com/", scheme("ftp")},
        {nullptr, false, "http://127.0.0.1:5173/", plain_http},
        {nullptr, true, "http://127.0.0.1:5173/", std::nullopt},
        {nullptr, true, "http://127.0.0.2/", plain_http},
        {nullptr, true, "http://localhost/", plain_http},
        {nullptr, true, "http://[::1]/", plain_http},
        {nullptr, true, "http://example.com/", plain_http},
        {"http://localhost:8080/api", false, "http://localhost:8080/any/path?x=1", std::nullopt},
        {"http://localhost:8080/api", false, "http://LOCALHOST:8080/", std::nullopt},
        {"http://localhost:8080/api", false, "http://localhost:8081/", plain_http},
        {"http://localhost:8080/api", false, "http://127.0.0.1:8080/", plain_http},
        {"http://localhost/", false, "http://localhost:80/x", std::nullopt},
        {"http://localhost:80/", false, "http://localhost/x", std::nullopt},
        {"http://127.9.9.9:3000", false, "http://127.9.9.9:3000/", std::nullopt},
        {"http://[::1]:3000", false, "http://[::1]:3000/", std::nullopt},
        {"http://192.168.1.5:8080", false, "http://192.168.1.5:8080/", plain_http},
        {"https://localhost:8080", false, "http://localhost:8080/", plain_http},
    };
    for (const auto& c : cases) {
        LinkPolicy policy(c.dev_build);
        if (c.dev_api_base != nullptr) {
            // Has to happen before make_link_opener, which takes the policy by value and would not
            // see a later change.
            policy.allow_dev_origin(url(c.dev_api_base));
        }
        auto launcher = std::make_shared<RecordingLauncher>();
        auto opener = make_link_opener(policy, launcher);
        const auto opened = opener->open_link(url(c.link));
        if (c.refused) {
            ASSERT_FALSE(opened.has_value()) << c.link;
            EXPECT_EQ(opened.error(), *c.refused) << c.link;
            // A refusal must come before the launcher is reached, not after.
            EXPECT_TRUE(launcher->opened.empty());
        } else {
            EXPECT_TRUE(opened.has_value()) << c.link << ": " << opened.error().message();
            EXPECT_EQ(launcher->opened.size(), 1u) << c.link;
        }
    }
}

// The expected origins carry port 80 where the base names none, and the host in lower case, so
// later comparisons do not depend on spelling.
TEST(LinkPolicy, DevOriginOnlyForPlainHttpLoopback) {
    const struct {
        const char* base;
        std::optional<WebOrigin> origin;
    } cases[] = {
        {"http://localhost:8080/api", WebOrigin{"http", "localhost", 8080}},
        {"http://LocalHost/", WebOrigin{"http", "localhost", 80}},
        {"http://127.0.0.1", WebOrigin{"http", "127.0.0.1", 80}},
        {"http://[::1]:3000", WebOrigin{"http", "[::1]", 3000}},
        {"http://localhost.:8080", std::nullopt},
        {"http://api.example.com", std::nullopt},
        {"https://localhost:8080", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loopback_http_origin(url(c.base)), c.origin) << c.base;
    }
}

TEST(LinkPolicy, ErrorTexts) {
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, "mailto"}).message(),
              "scheme `mailto` is not allowed");
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::PlainHttp, {}}).message(),
              "plain http is only allowed to 127.0.0.1 in dev builds");
    EXPECT_EQ((OpenUrlError{OpenUrlError::Kind::Open, "no browser"}).message(),
              "could not open the url: no browser");
}

// The scheme picks the launcher method, and the launcher's error text comes back in an error of
// kind Open.
TEST(LinkOpener, SettingsLinksGoToTheSchemeHandlerAndLaunchFailuresAreReported) {
    auto launcher = std::make_shared<RecordingLauncher>();
    auto opener = make_link_opener(LinkPolicy(), launcher);
    EXPECT_TRUE(opener->open_link(url("x-apple.systempreferences:privacy")).has_value());
    EXPECT_TRUE(opener->open_link(url("https://example.com/")).has_value());
    EXPECT_THAT(launcher->opened,
                ::testing::ElementsAre("handler x-apple.systempreferences:privacy",
                                       "browser https://example.com/"));
    // The opener shares this launcher object, so the change reaches the opener made above.
    launcher->result = std::unexpected("no browser");
    EXPECT_EQ(opener->open_link(url("https://example.com/")).error(),
              (OpenUrlError{OpenUrlError::Kind::Open, "no browser"}));
}

// The link holds a command substitution, a semicolon and backticks, which a shell would act on;
// the script has to receive them unchanged.
TEST(XdgOpenLauncher, PassesTheLinkAsOneArgumentWithoutAShell) {
    test::TempDir dir;
    const auto fake = dir / "fake-open";
    const auto out = dir / "args";
    // Writes the argument count and the arguments to a temporary name and then renames it, so the
    // polling loop below cannot see a half-written file.
    test::write_bytes(fake,
                      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                          out.string() + "\"\n");
    ::chmod(fake.c_str(), 0700);
    auto launcher = make_xdg_open_launcher(fake.string());
    const auto link = url("https://example.com/a?q=$(touch%20pwned);echo%20x&b=`id`");
    ASSERT_TRUE(launcher->open_in_browser(link).has_value());
    // open_in_browser does not wait for the program, so the test polls for its output, for about
    // ten seconds at most (1000 times 10 ms).
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The leading 1 is the script's argument count: the link arrived whole and alone.
    EXPECT_EQ(test::read_bytes(out), "1\n" + link.to_string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    // A program that cannot be started has to be reported as an error by the call itself.
    auto missing = make_xdg_open_launcher((dir / "no-such-program").string());
    EXPECT_FALSE(missing->open_in_browser(link).has_value());
}

}  // namespace
}  // namespace qm::platform
