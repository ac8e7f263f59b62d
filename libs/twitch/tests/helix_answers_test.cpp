/*
 * Checks how Helix answers become either decoded data or a HelixError, and what is logged on the
 * way. Most tests build an HttpResponse in memory with answer() and pass it to read_helix_data
 * together with the fixture's sink, which stores each warning in logged_. The status is judged
 * first: a refusal gives a typed error and one warning, while a 2xx body goes on to the JSON
 * reader, whose failures are returned but not logged. The remaining tests cover the parts around
 * this: joining endpoint paths, error texts and rate limit headers.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/twitch/helix_requests.hpp>

#include "support/net_test_helpers.hpp"

namespace qm::twitch {
namespace {

using net::testing::url_of;

// Holds its own strings, so an entry stays valid after the sink call that delivered the warning
// has returned.
struct Logged {
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};

// GoogleTest builds a new fixture for each test, so logged_ starts empty in each one but keeps
// growing across the rows inside a test.
class HelixAnswers : public ::testing::Test {
  protected:
    platform::WarningSink sink() {
        // The sink captures this, so it must not be used after the fixture is gone.
        return [this](const platform::Warning& w) {
            Logged line{std::string(w.target), std::string(w.message), {}};
            for (const auto& field : w.fields) {
                line.fields.emplace_back(std::string(field.name), field.value);
            }
            logged_.push_back(std::move(line));
        };
    }
    std::vector<Logged> logged_;
};

net::HttpResponse answer(std::uint16_t status, std::string body = "",
                         net::HttpHeaders headers = {}) {
    return net::HttpResponse{.status = status, .headers = std::move(headers), .body = body};
}

TEST(JoinEndpoint, ExactlyOneSlashBeforeThePath) {
    // All trailing slashes of the base are dropped before the path is added, but a path prefix
    // such as "/api" stays.
    const struct {
        std::string base;
        std::string joined;
    } rows[] = {
        {"https://api.twitch.tv", "https://api.twitch.tv/helix/users"},
        {"https://api.twitch.tv/", "https://api.twitch.tv/helix/users"},
        {"https://api.twitch.tv/api/", "https://api.twitch.tv/api/helix/users"},
        {"https://api.twitch.tv/api///", "https://api.twitch.tv/api/helix/users"},
        {"http://127.0.0.1:8443/x", "http://127.0.0.1:8443/x/helix/users"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(join_endpoint(url_of(row.base), "/helix/users").href(), row.joined) << row.base;
    }
    EXPECT_EQ(join_endpoint(url_of("https://id.twitch.tv"), "/oauth2/validate").path(),
              "/oauth2/validate");
}

TEST(HelixError, TextsAndTheStatusTheCoreKeeps) {
    const struct {
        HelixError error;
        std::string text;
        // What status() returns: only rejected and authorization errors give one. A transient
        // error made with 503 returns none here, although carried_status() does report the status
        // of a transient error, as StatusTable shows.
        std::optional<std::uint16_t> kept;
    } rows[] = {
        {HelixError::rejected(404), "helix rejected the request (status 404)", 404},
        {HelixError::authorization(401), "helix authorization failed (status 401)", 401},
        {HelixError::rate_limited(17), "helix rate limited", std::nullopt},
        {HelixError::transient(503), "helix transient failure", std::nullopt},
        {HelixError::transient(), "helix transient failure", std::nullopt},
        {HelixError::decode("empty users response"),
         "helix response could not be decoded: empty users response", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.message(), row.text);
        EXPECT_EQ(row.error.status(), row.kept) << row.text;
    }
}

TEST_F(HelixAnswers, StatusTable) {
    using Kind = HelixError::Kind;
    // 401 and 403 mean authorization, 429 the rate limit, and 500 to 599 a transient failure.
    // Other statuses outside 2xx count as rejected, including the odd ones at the edges: 101, 302
    // and 600.
    const struct {
        std::uint16_t status;
        Kind kind;
        // Empty for 429, because that error holds a reset time instead of a status.
        std::optional<std::uint16_t> carried;
    } rows[] = {
        {401, Kind::Authorization, 401}, {403, Kind::Authorization, 403},
        {400, Kind::Rejected, 400},      {404, Kind::Rejected, 404},
        {413, Kind::Rejected, 413},      {302, Kind::Rejected, 302},
        {101, Kind::Rejected, 101},      {600, Kind::Rejected, 600},
        {429, Kind::RateLimited, {}},    {500, Kind::Transient, 500},
        {599, Kind::Transient, 599},
    };
    for (const auto& row : rows) {
        // The body would decode without trouble, so the failure can come only from the status.
        const auto read = read_helix_data<JsonValue>(answer(row.status, R"({"data":1})"), sink());
        ASSERT_FALSE(read) << row.status;
        EXPECT_EQ(read.error().kind(), row.kind) << row.status;
        EXPECT_EQ(read.error().carried_status(), row.carried) << row.status;
    }
    // Every refusal is logged once; 2xx answers never are.
    EXPECT_EQ(logged_.size(), std::size(rows));
    EXPECT_TRUE(read_helix_data<JsonValue>(answer(200, R"({"data":1})"), sink()));
    EXPECT_TRUE(read_helix_data<JsonValue>(answer(299, R"({"data":1})"), sink()));
    // 204 counts as success, yet an empty body holds no JSON to decode. The read fails, but
    // without a warning, so the count below stays the same.
    EXPECT_FALSE(read_helix_data<JsonValue>(answer(204, ""), sink()));
    EXPECT_EQ(logged_.size(), std::size(rows));
}

TEST_F(HelixAnswers, SuccessfulBodiesDecodeOrFailWithTheReadersText) {
    // Space around the document and members other than data are accepted, and an empty list is a
    // valid result, not an error.
    const auto users = read_helix_data<std::vector<api::HelixUser>>(
        answer(200, R"( {"data":[],"pagination":{}} )"), sink());
    ASSERT_TRUE(users);
    EXPECT_TRUE(users->empty());

    const auto missing =
        read_helix_data<std::vector<api::HelixUser>>(answer(200, R"({"users":[]})"), sink());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), HelixError::Kind::Decode);
    EXPECT_NE(missing.error().message().find("missing field `data`"), std::string::npos)
        << missing.error().message();

    // The first object is complete by itself; a second one after it makes the whole body invalid.
    const auto trailing =
        read_helix_data<JsonValue>(answer(200, R"({"data":{}} {"data":{}})"), sink());
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().kind(), HelixError::Kind::Decode);

    // One bad element fails the whole list: "b" lacks its version, and "a" is not returned alone.
    const auto no_version = read_helix_data<std::vector<api::UserExtension>>(
        answer(200, R"({"data":[{"id":"a","version":"1"},{"id":"b","name":"B"}]})"), sink());
    ASSERT_FALSE(no_version);
    EXPECT_EQ(no_version.error().kind(), HelixError::Kind::Decode);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(HelixAnswers, RefusalWarningCarriesStatusAndTwitchsMessage) {
    const std::string long_message(250, 'm');
    const struct {
        std::string body;
        // A dash stands in when no message can be read: the field is absent or null, or the body
        // is empty, not JSON, or has text after the object.
        std::string logged;
    } rows[] = {
        {R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})",
         "Invalid OAuth token"},
        {R"({"message":")" + long_message + R"("})", std::string(200, 'm')},
        {R"({"message":")" + std::string(199, 'x') + "\u00e9\u00e9" + R"("})",
         std::string(199, 'x') + "\u00e9"},
        {R"({"error":"Unauthorized"})", "-"},
        {R"({"message":null})", "-"},
        {"<html><body>Bad gateway</body></html>", "-"},
        {R"({"message":"a"} trailing)", "-"},
        {"", "-"},
    };
    for (const auto& row : rows) {
        // Without this the entries of earlier rows would remain, and the check for exactly one
        // warning would fail from the second row on.
        logged_.clear();
        (void)read_helix_data<JsonValue>(answer(401, row.body), sink());
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_EQ(logged_[0].target, "quillmarsh_twitch::oauth");
        EXPECT_EQ(logged_[0].message, "twitch rejected the helix request");
        // Comparing whole vectors also fixes the order of the fields, status before
        // twitch_message.
        EXPECT_EQ(logged_[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                         {"status", "401"}, {"twitch_message", row.logged}}))
            << row.body;
    }
    // Without a sink nothing is written, and the error is the same.
    EXPECT_EQ(read_helix_data<JsonValue>(answer(401, "{}"), {}).error(),
              HelixError::authorization(401));
}

TEST(RateLimit, ResetParsing) {
    // The value is trimmed, may have one sign and must then be digits to the end. The full signed
    // 64-bit range is accepted; 9223372036854775808 is one too large and gives no value instead of
    // being clamped.
    const struct {
        std::string value;
        std::optional<std::int64_t> reset;
    } rows[] = {
        {"1700000000", 1700000000},
        {" 1700000000 ", 1700000000},
        {"\t42\t", 42},
        {"-5", -5},
        {"+5", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1e9", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"5 5", std::nullopt},
        {"12a", std::nullopt},
        {"\u00a05", std::nullopt},  // only space and tab are trimmed
        {"5\x01", std::nullopt},
    };
    for (const auto& row : rows) {
        // The name is written here in another case than below, and both are found: header names
        // match without regard to case.
        const auto limits = RateLimit::from_headers({{"Ratelimit-Reset", row.value}});
        EXPECT_EQ(limits.reset, row.reset) << '"' << row.value << '"';
    }
    // The first header of the name counts.
    EXPECT_EQ(RateLimit::from_headers({{"ratelimit-reset", "x"}, {"ratelimit-reset", "7"}}).reset,
              std::nullopt);
    // An unreadable first header is not replaced by a readable second one, so "x" then "7" gives
    // nothing while "7" then "x" gives 7.
    EXPECT_EQ(RateLimit::from_headers({{"ratelimit-reset", "7"}, {"ratelimit-reset", "x"}}).reset,
              7);
}

TEST(RateLimit, UnsignedHeaders) {
    // A plus sign is allowed but a minus is not, even in "-0". 4294967295 is the largest 32-bit
    // value; one more gives no value.
    const struct {
        std::string value;
        std::optional<std::uint32_t> read;
    } rows[] = {
        {"800", 800u}, {" +800\t", 800u},  {"4294967295", 4294967295u},
        {"0", 0u},     {"4294967296", {}}, {"-1", {}},
        {"-0", {}},    {"12a", {}},        {"+", {}},
        {"", {}},      {"0x10", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(header_u32({{"RateLimit-Limit", row.value}}, "ratelimit-limit"), row.read)
            << '"' << row.value << '"';
    }
    EXPECT_EQ(RateLimit::from_headers({{"ratelimit-limit", "800"}, {"ratelimit-remaining", "799"}}),
              (RateLimit{.limit = 800u, .remaining = 799u, .reset = std::nullopt}));
}

TEST_F(HelixAnswers, TooManyRequestsKeepsOnlyTheReset) {
    // The limit and remaining headers are there and readable, but the error equals one built from
    // the reset time alone.
    const auto read = read_helix_data<JsonValue>(answer(429, R"({"message":"slow down"})",
                                                        {{"Ratelimit-Limit", "800"},
                                                         {"Ratelimit-Remaining", "0"},
                                                         {"Ratelimit-Reset", " 1700000000 "}}),
                                                 sink());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), HelixError::rate_limited(1700000000));
    ASSERT_EQ(logged_.size(), 1u);
    // Field 1 is twitch_message, after status in field 0.
    EXPECT_EQ(logged_[0].fields[1].second, "slow down");
}

}  // namespace
}  // namespace qm::twitch
