// The Twitch port against a local stand-in for Twitch: an HTTPS server on 127.0.0.1 with a
// certificate of a test authority, answering with Helix's and the identity service's records.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>

#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"
#include "support/test_certificates.hpp"

namespace qm::twitch {
namespace {

using namespace std::chrono_literals;
using net::testing::http_answer;
using net::testing::local_url;
using net::testing::ReceivedRequest;
using net::testing::ScriptedReply;
using net::testing::ScriptedServer;
using net::testing::url_of;
namespace req = api::twitch_request;
namespace data = api::twitch_data;

// Sent by each test unless it passes its own. The malformed tokens elsewhere also begin with
// "tok", so one search for "tok" in the warnings covers them all.
constexpr std::string_view token = "tok-secret-123";

// Bob's record leaves out most fields and the list must still decode. A profile load is expected
// to return the first record, Alice.
const std::string two_users =
    R"({"data":[{"id":"141981764","login":"alice","display_name":"Alice",)"
    R"("type":"","broadcaster_type":"affiliate","description":"",)"
    R"("profile_image_url":"https://static-cdn.jtvnw.net/a.png","view_count":0},)"
    R"({"id":"2","login":"bob","display_name":"Bob"}]})";
// ext-b has no name and is expected back with an empty one. A missing version, in contrast, fails
// the whole list in a later test.
const std::string installed_list =
    R"({"data":[{"id":"ext-a","version":"1.0.0","name":"A","can_activate":true,)"
    R"("type":["panel"]},{"id":"ext-b","version":"2.0"}]})";
// The slot groups stand here as panel, component, overlay. The activation body is expected in
// sorted key order, so the same value has two spellings and the tests compare it decoded.
const std::string active_slots =
    R"({"data":{"panel":{"1":{"active":true,"id":"ext-a","version":"1.0.0","name":"A"},)"
    R"("2":{"active":false}},"component":{},"overlay":{}}})";
const std::string validation =
    R"({"client_id":"wbmytr93xzw8zbg0p1izqyzzc5mbiz","login":"alice",)"
    R"("scopes":["user:edit:broadcast"],"user_id":"141981764","expires_in":5520838})";

// Extra headers are appended straight after the Content-Type line, so each one must bring its own
// trailing CRLF, as "Ratelimit-Reset: 1700000000\r\n" does.
std::string json_answer(int status, const std::string& body, const std::string& headers = "") {
    const char* reason = status == 200 ? "OK" : "Status";
    return http_answer(status, reason, body, "Content-Type: application/json\r\n" + headers);
}

// Runs the service against a scripted TLS server. A test first calls serve() or serve_always(),
// then service(), which reads the port of the current server, then load() or validate(), which
// block until the answer is in. Afterwards it compares the result, the warnings gathered by the
// callback and the requests the server saw.
class TwitchServiceTest : public ::testing::Test {
  protected:
    // Serves every request with `script` over TLS.
    void serve(ScriptedServer::Script script) {
        // Replaces any earlier server together with the requests it recorded. A service made
        // before this call still points at the old port, so a test that changes the script makes a
        // new service too.
        server_ = std::make_unique<ScriptedServer>(std::move(script),
                                                   ScriptedServer::Options{.tls = certificates_});
    }
    void serve_always(std::string answer) {
        // The answer is copied into the script and returned for any path, so the same server can
        // serve a load or a validation.
        serve([answer](const ReceivedRequest&) { return ScriptedReply{.bytes = answer}; });
    }

    std::shared_ptr<HelixTwitchService> service(std::chrono::milliseconds timeout = 20s) {
        const std::uint16_t port = server_->port();
        // The identity URL gets the prefix /id/ and Helix the bare root, which lets a script tell
        // them apart by path on one port. With the system store off, the test authority is the
        // only one trusted.
        auto made = HelixTwitchService::create(
            {.user_agent = "QuillMarsh/test",
             .identity_url = url_of(local_url("https", port, "/id/")),
             .helix_url = url_of(local_url("https", port)),
             .total_timeout = timeout,
             .trust = {.system_store = false, .extra_ca_pem = certificates_.ca_pem}},
            [this](const platform::Warning& w) {
                // Flattens a warning to "target message name=value ...", with the fields in the
                // order they were given. Tests compare whole lines, so a renamed or reordered
                // field fails them.
                std::string line = std::string(w.target) + " " + std::string(w.message);
                for (const auto& field : w.fields) {
                    line += " " + std::string(field.name) + "=" + field.value;
                }
                // Guards the same vector that warnings() copies, so the callback may run on
                // another thread than the test. The line is built before the lock to keep it
                // short.
                std::lock_guard lock(mutex_);
                warnings_.push_back(std::move(line));
            });
        EXPECT_TRUE(made.has_value());
        return *made;
    }

    api::TwitchData load(TwitchService& twitch, std::string client_id,
                         api::TwitchDataRequest request) {
        // A failed request doesn't surface through this value() call. It comes back inside the
        // TwitchData as an unexpected RequestFailure, which the tests compare like any other
        // result.
        return runtime_->block_on(twitch.load_profile(std::move(client_id), std::move(request)))
            .value();
    }
    api::TokenVerdict validate(TwitchService& twitch, std::string_view access_token = token) {
        return runtime_->block_on(twitch.validate_token(SecretString(access_token))).value();
    }
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }
    std::vector<ReceivedRequest> requests() const { return server_->requests(); }

    net::testing::TestCertificates certificates_ =
        net::testing::make_test_certificates({}, {"127.0.0.1"});
    std::unique_ptr<ScriptedServer> server_;
    std::mutex mutex_;
    std::vector<std::string> warnings_;
    // Declared last and so destroyed first, while the mutex and the lines that the warning
    // callback writes to still exist.
    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
};

TEST_F(TwitchServiceTest, EachRequestSendsOneCallWithItsHeaders) {
    serve([](const ReceivedRequest& request) {
        const std::string line = request.request_line();
        if (line == "GET /helix/users HTTP/1.1") {
            return ScriptedReply{.bytes = json_answer(200, two_users)};
        }
        if (line == "GET /helix/users/extensions/list HTTP/1.1") {
            return ScriptedReply{.bytes = json_answer(200, installed_list)};
        }
        // Matches with and without a ?user_id= query. The list path starts the same way, so its
        // exact check has to come before this one.
        if (line.starts_with("GET /helix/users/extensions")) {
            return ScriptedReply{.bytes = json_answer(200, active_slots)};
        }
        if (line == "PUT /helix/users/extensions HTTP/1.1") {
            // Echoes the body, so the activation result equals the sent slots only if they survive
            // both encoding and decoding.
            return ScriptedReply{.bytes = json_answer(200, request.body)};
        }
        if (line == "GET /id/oauth2/validate HTTP/1.1") {
            return ScriptedReply{.bytes = json_answer(200, validation)};
        }
        // A call to an unexpected path or method ends here and shows up as a failed load in the
        // expectations below.
        return ScriptedReply{.bytes = json_answer(404, "{}")};
    });
    auto twitch = service();

    EXPECT_EQ(load(*twitch, "client-A", req::Profile{SecretString(token)}),
              api::TwitchData(data::Profile{
                  api::TwitchProfile{.display_name = "Alice",
                                     .broadcaster_type = "affiliate",
                                     .profile_image_url = "https://static-cdn.jtvnw.net/a.png"}}));
    EXPECT_EQ(load(*twitch, "client-A", req::InstalledExtensions{SecretString(token)}),
              api::TwitchData(data::InstalledExtensions{std::vector<api::InstalledExtension>{
                  {"ext-a", "1.0.0", "A"}, {"ext-b", "2.0", ""}}}));
    const auto active = api::decode_document<api::DataObject>(active_slots)->data;
    EXPECT_EQ(
        load(*twitch, "client-A",
             req::ActiveExtensions{.user_id = "141981764", .access_token = SecretString(token)}),
        api::TwitchData(data::ActiveExtensions{active}));
    EXPECT_EQ(
        load(*twitch, "client-A",
             req::ActiveExtensions{.user_id = std::nullopt, .access_token = SecretString(token)}),
        api::TwitchData(data::ActiveExtensions{active}));
    EXPECT_EQ(load(*twitch, "client-A",
                   req::ActivateExtension{.data = active, .access_token = SecretString(token)}),
              api::TwitchData(data::ExtensionActivated{active}));
    EXPECT_EQ(validate(*twitch), api::TokenVerdict::Valid);

    const auto sent = requests();
    // Stops the test on a wrong count, since the lines below index up to sent[5]. The order is
    // that of the calls above: profile, installed list, active slots with and without a user id,
    // activation, validation.
    ASSERT_EQ(sent.size(), 6u);
    // Covers the five Helix calls only. The sixth, the validation, uses the "OAuth" scheme instead
    // of "Bearer" and carries no Client-Id.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].header("Authorization"), "Bearer " + std::string(token)) << i;
        EXPECT_EQ(sent[i].header("Client-Id"), "client-A") << i;
        EXPECT_EQ(sent[i].header("User-Agent"), "QuillMarsh/test") << i;
    }
    EXPECT_EQ(sent[2].request_line(), "GET /helix/users/extensions?user_id=141981764 HTTP/1.1");
    EXPECT_EQ(sent[3].request_line(), "GET /helix/users/extensions HTTP/1.1");
    EXPECT_EQ(sent[4].header("Content-Type"), "application/json");
    // Only "data", holding the value unchanged, written without white space.
    EXPECT_EQ(sent[4].body,
              R"({"data":{"component":{},"overlay":{},"panel":{"1":{"active":true,"id":"ext-a",)"
              R"("name":"A","version":"1.0.0"},"2":{"active":false}}}})");
    EXPECT_EQ(sent[5].header("Authorization"), "OAuth " + std::string(token));
    EXPECT_EQ(sent[5].header("Client-Id"), std::nullopt);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TwitchServiceTest, FailuresKeepOnlyTheStatusTheCoreActsOn) {
    // Of these answers only the 401 keeps its status in the failure; an empty user list and a 429
    // give a bare RequestFailure. A refused profile load logs two lines, the refusal and the
    // failed load, while the empty list, answered with 200, logs just the second. A body without a
    // message is logged as "-".
    const struct {
        std::string answer;
        api::TwitchData expected;
        std::vector<std::string> warnings;
    } rows[] = {
        {json_answer(200, R"({"data":[]})"),
         data::Profile{std::unexpected(api::RequestFailure{})},
         {"quillmarsh_desktop::helix the Twitch profile could not be loaded error=helix response "
          "could not be decoded: empty users response"}},
        {json_answer(401,
                     R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})"),
         data::Profile{std::unexpected(api::RequestFailure{.status = 401})},
         {"quillmarsh_twitch::oauth twitch rejected the helix request status=401 "
          "twitch_message=Invalid OAuth token",
          "quillmarsh_desktop::helix the Twitch profile could not be loaded error=helix "
          "authorization failed (status 401)"}},
        {json_answer(429, "{}", "Ratelimit-Reset: 1700000000\r\n"),
         data::Profile{std::unexpected(api::RequestFailure{})},
         {"quillmarsh_twitch::oauth twitch rejected the helix request status=429 "
          "twitch_message=-",
          "quillmarsh_desktop::helix the Twitch profile could not be loaded error=helix rate "
          "limited"}},
    };
    for (const auto& row : rows) {
        serve_always(row.answer);
        // Each row starts from an empty list, because the warnings belong to the fixture and
        // outlive the server and service of the row before.
        warnings_.clear();
        EXPECT_EQ(load(*service(), "c", req::Profile{SecretString(token)}), row.expected)
            << row.answer;
        EXPECT_EQ(warnings(), row.warnings) << row.answer;
    }

    // The extension calls log only the refusal.
    serve_always(json_answer(503, "<html>unavailable</html>"));
    warnings_.clear();
    EXPECT_EQ(
        load(*service(), "c",
             req::ActivateExtension{.data = JsonObject{}, .access_token = SecretString(token)}),
        api::TwitchData(data::ExtensionActivated{std::unexpected(api::RequestFailure{})}));
    EXPECT_EQ(warnings(), std::vector<std::string>{"quillmarsh_twitch::oauth twitch rejected the "
                                                   "helix request status=503 twitch_message=-"});
    // A 200 that can't be decoded fails the load without a warning: nothing was refused, and the
    // extension calls don't log decoding failures.
    serve_always(json_answer(200, R"({"data":[{"id":"e","name":"no version"}]})"));
    warnings_.clear();
    EXPECT_EQ(load(*service(), "c", req::InstalledExtensions{SecretString(token)}),
              api::TwitchData(data::InstalledExtensions{std::unexpected(api::RequestFailure{})}));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TwitchServiceTest, ValidationVerdicts) {
    using api::TokenVerdict;
    // Only a refusal of the token itself counts as Invalid: 400, 401 and 404 do, while 429 and 503
    // say nothing about the token and give Unknown. A 200 needs a client_id to be Valid, though
    // null scopes are accepted. Each status other than 200 logs one warning, and an unreadable 200
    // logs none.
    const struct {
        std::string answer;
        TokenVerdict verdict;
        bool warned;
    } rows[] = {
        {json_answer(200, validation), TokenVerdict::Valid, false},
        {json_answer(200, R"({"client_id":"c","scopes":null})"), TokenVerdict::Valid, false},
        {json_answer(200, R"({"login":"alice","scopes":[]})"), TokenVerdict::Unknown, false},
        {json_answer(200, "not json"), TokenVerdict::Unknown, false},
        {json_answer(401, R"({"status":401,"message":"invalid access token"})"),
         TokenVerdict::Invalid, true},
        {json_answer(400, "{}"), TokenVerdict::Invalid, true},
        {json_answer(404, ""), TokenVerdict::Invalid, true},
        {json_answer(429, "{}"), TokenVerdict::Unknown, true},
        {json_answer(503, "{}"), TokenVerdict::Unknown, true},
    };
    for (const auto& row : rows) {
        serve_always(row.answer);
        warnings_.clear();
        EXPECT_EQ(validate(*service()), row.verdict) << row.answer;
        EXPECT_EQ(warnings().size(), row.warned ? 1u : 0u) << row.answer;
    }
    serve_always(json_answer(401, R"({"status":401,"message":"invalid access token"})"));
    warnings_.clear();
    validate(*service());
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"quillmarsh_twitch::oauth twitch rejected the token request "
                                       "status=401 twitch_message=invalid access token"});
}

TEST_F(TwitchServiceTest, OneClientIsCachedForTheLastClientId) {
    serve_always(json_answer(200, validation));
    auto twitch = service();
    HelixClientCache& cache = twitch->clients();

    // A validation before any load leaves a client for the empty id.
    EXPECT_EQ(validate(*twitch), api::TokenVerdict::Valid);
    const auto empty = cache.any_client();
    EXPECT_EQ(empty->client_id(), "");

    const auto a = cache.client_for("A");
    EXPECT_NE(a, empty);
    EXPECT_EQ(cache.client_for("A"), a);
    const auto b = cache.client_for("B");
    // The cache holds one client, so asking for B displaced A and this call has to make a new one,
    // different from both.
    const auto a_again = cache.client_for("A");
    EXPECT_NE(b, a);
    EXPECT_NE(a_again, a);
    EXPECT_NE(a_again, b);
    // Ids are compared as they are, without trimming, so " A" counts as another id and replaces
    // the cached client.
    const auto spaced = cache.client_for(" A");
    EXPECT_NE(spaced, a_again);
    EXPECT_EQ(cache.any_client(), spaced);
    // Every client shares the one HTTP client.
    EXPECT_EQ(a->http(), b->http());
}

TEST_F(TwitchServiceTest, NothingLeavesWithATokenThatCouldSplitTheHeader) {
    serve_always(json_answer(200, validation));
    auto twitch = service();
    // Covers CR LF in a token, then a lone LF in a token, then CR LF in the client id. Each call
    // must fail before anything is sent, which the empty request list confirms.
    EXPECT_EQ(validate(*twitch, "tok\r\nX-Injected: 1"), api::TokenVerdict::Unknown);
    EXPECT_EQ(load(*twitch, "c", req::Profile{SecretString("tok\nen")}),
              api::TwitchData(data::Profile{std::unexpected(api::RequestFailure{})}));
    EXPECT_EQ(load(*twitch, "c\r\n", req::InstalledExtensions{SecretString(token)}),
              api::TwitchData(data::InstalledExtensions{std::unexpected(api::RequestFailure{})}));
    EXPECT_TRUE(requests().empty());
    // The failures may be logged, but no line may contain any part of a token that includes "tok".
    for (const auto& line : warnings()) {
        EXPECT_EQ(line.find("tok"), std::string::npos) << line;
    }
}

TEST_F(TwitchServiceTest, AStalledOrOversizedAnswerEndsAsANetworkFailure) {
    // Holds the connection open without sending a byte, so the 300 ms limit given to the service
    // is what ends each call.
    serve([](const ReceivedRequest&) { return ScriptedReply{.hold_open = true}; });
    auto twitch = service(300ms);
    EXPECT_EQ(validate(*twitch), api::TokenVerdict::Unknown);
    EXPECT_EQ(load(*twitch, "c", req::Profile{SecretString(token)}),
              api::TwitchData(data::Profile{std::unexpected(api::RequestFailure{})}));
    EXPECT_EQ(load(*twitch, "c",
                   req::ActiveExtensions{.user_id = "1", .access_token = SecretString(token)}),
              api::TwitchData(data::ActiveExtensions{std::unexpected(api::RequestFailure{})}));
    server_->stop();

    // The wrapper adds 17 bytes to 1,048,576 of filler, giving 1,048,593, just over the body cap
    // of 1,048,576. The JSON is well formed, so its size is what makes the load fail.
    const std::string big = R"({"data":{"x":")" + std::string(1024 * 1024, 'x') + R"("}})";
    serve_always(json_answer(200, big));
    // Makes a service for the new server's port and returns to the 20 s limit, so a short deadline
    // can't be what fails the large answer.
    twitch = service();
    EXPECT_EQ(load(*twitch, "c",
                   req::ActiveExtensions{.user_id = "1", .access_token = SecretString(token)}),
              api::TwitchData(data::ActiveExtensions{std::unexpected(api::RequestFailure{})}));
    // The same for validation: 16 bytes of wrapper around 1,048,576 put the body over the cap, and
    // the verdict is Unknown, not Invalid.
    serve_always(json_answer(200, R"({"client_id":")" + std::string(1024 * 1024, 'c') + R"("})"));
    EXPECT_EQ(validate(*service()), api::TokenVerdict::Unknown);
}

// Without a deadline of its own a stalled Twitch would keep the data loading until restart.
TEST(TwitchServiceSettings, EveryRequestHasADeadlineAndABodyCap) {
    // Sets only the agent and the two URLs, so the checks below read the defaults a caller gets
    // without choosing limits.
    const TwitchServiceSettings settings{
        .user_agent = "",
        .identity_url = url_of(std::string(twitch_identity_base_url)),
        .helix_url = url_of(std::string(twitch_helix_base_url))};
    EXPECT_EQ(settings.total_timeout, 20s);
    EXPECT_EQ(settings.max_body_bytes, 1024u * 1024u);
}

}  // namespace
}  // namespace qm::twitch
