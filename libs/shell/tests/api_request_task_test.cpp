/*
 * Runs API request tasks and the sign-in's code exchange through the real HTTP client against a
 * scripted loopback server. Each test scripts an answer, sends one or more core requests and
 * checks the typed response, any warning meant for the log and, where it matters, what the server
 * received. The helpers build response bodies from the inside out: a payload becomes an ID token,
 * the token goes into a token answer, and that goes into the data envelope.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/shell/api_request_task.hpp>

#include "service_tasks.hpp"
#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"

namespace qm::shell {
namespace {

using net::testing::http_answer;
using net::testing::local_url;
using net::testing::ReceivedRequest;
using net::testing::ScriptedReply;
using net::testing::ScriptedServer;
using net::testing::url_of;
namespace req = core::api_req;
namespace resp = core::api_resp;

// Other tests edit this text by position: one cuts the final brace to append a field, another
// replaces the title by searching for its quoted form. Keep the brace last and the quoted "Robo"
// unique.
const std::string effect_json =
    R"({"id":"e1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("type":"robot","title":"Robo","position":3,"sku":null,"duration":10000,)"
    R"("cooldown":30000,"settings":{},"configurationId":"cfg","inExtension":true})";

// The API wraps its payloads, so a list is sent as {"data":[...]}.
std::string enveloped(const std::string& data) {
    return R"({"data":)" + data + "}";
}

// Three parts joined by dots, with the JSON payload in the middle as unpadded URL-safe base64. The
// last part is a fixed word, so only the payload matters to these tests.
std::string id_token(std::string_view payload_json) {
    return "eyJhbGciOiJub25lIn0." +
           crypto::base64_encode(crypto::as_bytes(payload_json), crypto::Base64::UrlSafeNoPadding) +
           ".sig";
}

// The token is spliced in without escaping, so it must not contain quotes or backslashes. Its
// lifetime fields are fixed; a test that cares about expiry sets exp in the ID token's payload.
std::string token_answer(const std::string& id_token_text) {
    return enveloped(R"({"accessToken":"acc","refreshToken":"ref","expiresIn":3600,"idToken":")" +
                     id_token_text + R"(","scope":[],"obtainmentTimestamp":1})");
}

// The answer every request gets; an empty one closes the connection without a word.
ScriptedServer::Script answer_with(int status, std::string body) {
    // Status and body are captured by value because the server calls the script long after
    // answer_with has returned.
    return [status, body](const ReceivedRequest&) {
        if (status == 0) {
            return ScriptedReply{};
        }
        return ScriptedReply{.bytes = http_answer(status, "X", body)};
    };
}

// The real HTTP client against a loopback server that answers as scripted.
class ApiRequestTask : public ::testing::Test {
  protected:
    // Each call builds a new client with an empty session token, so no login carries over between
    // requests. The checks are EXPECT rather than ASSERT because a fatal assertion can only be
    // used in a function returning void.
    ApiTaskOutcome run(ScriptedServer& server, core::ApiRequest request) {
        auto client = api::HttpApiClient::create(
            url_of(local_url("http", server.port(), "/api/")),
            std::make_shared<api::SessionTokenSource>(std::make_shared<api::SessionToken>()),
            "QuillMarsh/test");
        EXPECT_TRUE(client);
        auto outcome = runtime_->block_on(run_api_request(*client, std::move(request)));
        EXPECT_TRUE(outcome);
        return std::move(*outcome);
    }

    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
};

TEST_F(ApiRequestTask, BadCreatePayloadIsAnsweredAsABadRequestWithoutSendingIt) {
    ScriptedServer server(answer_with(201, enveloped(effect_json)), {});
    // Three values that are not objects, two positions that are not whole numbers, and a null
    // where the field does not allow one.
    const std::vector<JsonValue> payloads = {
        JsonValue("a text"),
        JsonValue(7),
        JsonValue(nullptr),
        JsonValue(JsonObject{{"position", "first"}}),
        JsonValue(JsonObject{{"position", 1.5}}),
        JsonValue(JsonObject{{"title", nullptr}}),
    };
    for (const JsonValue& payload : payloads) {
        SCOPED_TRACE(write_canonical(payload));
        auto outcome = run(server, req::CreateVoiceEffect{.channel_id = "alice", .body = payload});
        // The failure looks like a 400 from the server, so the core handles it as it would a real
        // refusal; the cause is kept only in the warning.
        EXPECT_EQ(outcome.response, core::ApiResponse(resp::VoiceEffectCreated{
                                        std::unexpected(api::RequestFailure{.status = 400})}));
        ASSERT_TRUE(outcome.warning);
        EXPECT_EQ(outcome.warning->message, "invalid create payload");
        EXPECT_FALSE(outcome.warning->error.empty());
    }
    // The loop only asks for some error text; this pins the wording for the null title.
    EXPECT_EQ(run(server, req::CreateVoiceEffect{.channel_id = "alice",
                                                 .body = JsonObject{{"title", nullptr}}})
                  .warning->error,
              "null is not allowed for this field");
    // Seven refused payloads so far, and the server has not seen a single request.
    EXPECT_TRUE(server.requests().empty());

    // A good one goes out without its unknown keys, a null sku as a cleared one.
    auto created = run(
        server,
        req::CreateVoiceEffect{.channel_id = "alice",
                               .body = JsonObject{{"title", "Robo"}, {"sku", nullptr}, {"x", 1}}});
    // Null is judged per field: it was refused for title above, but for sku it is valid and must
    // be sent on, since leaving it out would not clear anything.
    EXPECT_FALSE(created.warning);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, R"({"title":"Robo","sku":null})");
    const auto& answer = std::get<resp::VoiceEffectCreated>(created.response);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->id, "e1");
}

// SessionExpired means the login is no longer good, while Unreachable means a later try may
// succeed. Rate limiting (429), a server fault (503) and a dropped connection must therefore not
// be mistaken for the 401.
TEST_F(ApiRequestTask, RefreshFailuresSayWhetherTheyMayPass) {
    struct Case {
        int status;  // 0: no answer at all
        std::string body;
        std::optional<core::SignOutReason> reason;  // none: a session
    };
    // The "only.two" row has status 200 but a token of two parts instead of three, so a successful
    // answer with an unreadable ID token also counts as an expired session.
    const std::vector<Case> cases = {
        {401, "{}", core::SignOutReason::SessionExpired},
        {429, "{}", core::SignOutReason::Unreachable},
        {503, "{}", core::SignOutReason::Unreachable},
        {0, "", core::SignOutReason::Unreachable},
        {200, token_answer("only.two"), core::SignOutReason::SessionExpired},
        {200, token_answer(id_token(R"({"sub":"alice","exp":1700003600})")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedServer server(answer_with(c.status, c.body), {});
        auto outcome = run(server, req::RefreshToken{.twitch_id = "alice",
                                                     .refresh_token = SecretString("refresh-1"),
                                                     .generation = 7});
        const auto& refreshed = std::get<resp::SessionRefreshed>(outcome.response);
        // The generation comes back on failure as well as success, so the receiver can match the
        // answer to the refresh that asked for it.
        EXPECT_EQ(refreshed.generation, 7u);
        if (c.reason) {
            EXPECT_EQ(refreshed.result, std::unexpected(*c.reason));
        } else {
            ASSERT_TRUE(refreshed.result);
            EXPECT_EQ(refreshed.result->subject, "alice");
            // The expiry is the payload's exp. Working it out from the answer's own fields would
            // give 1 + 3600 = 3601 instead.
            EXPECT_EQ(refreshed.result->expires_at, 1'700'003'600);
            // The refresh token is the new one from the answer, not the "refresh-1" that was sent.
            EXPECT_EQ(refreshed.result->refresh_token.expose(), "ref");
        }
        EXPECT_FALSE(outcome.warning);
    }
}

// The core receives a status or nothing; the body and the error text do not reach the response.
TEST_F(ApiRequestTask, FailuresKeepOnlyTheStatus) {
    ScriptedServer not_found(answer_with(404, "{}"), {});
    EXPECT_EQ(
        run(not_found, req::ListVoiceEffects{.channel_id = "alice"}).response,
        core::ApiResponse(resp::VoiceEffects{std::unexpected(api::RequestFailure{.status = 404})}));
    // The answer names the effect even when the request failed, so the core knows which effect it
    // concerns.
    EXPECT_EQ(
        run(not_found,
            req::UpdateVoiceEffect{.channel_id = "alice", .effect_id = "e1", .patch = {}})
            .response,
        core::ApiResponse(resp::VoiceEffectUpdated{
            .effect_id = "e1", .result = std::unexpected(api::RequestFailure{.status = 404})}));

    // With no answer there is no status to report, hence the default RequestFailure.
    ScriptedServer silent(answer_with(0, ""), {});
    EXPECT_EQ(
        run(silent, req::DeleteVoiceEffect{.channel_id = "alice", .effect_id = "e1"}).response,
        core::ApiResponse(resp::VoiceEffectDeleted{
            .effect_id = "e1", .result = std::unexpected(api::RequestFailure{})}));

    // A 200 whose body cannot be parsed gives the same empty failure as no answer at all: the
    // status is not kept, so it cannot be read as success.
    ScriptedServer garbled(answer_with(200, "not json"), {});
    EXPECT_EQ(run(garbled, req::ServiceInfo{}).response,
              core::ApiResponse(resp::ServiceInfo{std::unexpected(api::RequestFailure{})}));
}

TEST_F(ApiRequestTask, UpdateAnswerLosesItsVotes) {
    // Cuts the closing brace, appends a vote list and closes the object again. The answer must
    // still be read as an ordinary effect despite the extra field.
    const std::string with_votes = effect_json.substr(0, effect_json.size() - 1) +
                                   R"(,"vote":[{"id":"v1","createdAt":"2024-05-01T12:00:00Z",)"
                                   R"("updatedAt":"2024-05-01T12:00:00Z","channelId":"alice"}]})";
    ScriptedServer server(answer_with(200, enveloped(with_votes)), {});
    api::VoiceEffectPatch patch;
    patch.title = "Robo";
    auto outcome = run(
        server, req::UpdateVoiceEffect{.channel_id = "alice", .effect_id = "e1", .patch = patch});
    const auto& updated = std::get<resp::VoiceEffectUpdated>(outcome.response);
    EXPECT_EQ(updated.effect_id, "e1");
    ASSERT_TRUE(updated.result);
    EXPECT_EQ(updated.result->title, "Robo");
}

// Answers whose texts live on the heap arrive whole after the task has ended (an awaited
// answer used inside a larger expression was once destroyed under the core's feet).
TEST_F(ApiRequestTask, AnswersKeepTheirTextsAfterTheTaskEnds) {
    // At 50 characters the text is too long for the small-string buffer of the common standard
    // libraries, so it sits on the heap. A short text could survive a lifetime mistake by luck and
    // hide it.
    const std::string chat = "Thanks for the Bits, you are all wonderful weirdos";
    const std::string config =
        R"({"id":"cfg","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T13:00:00Z",)"
        R"("votingIsEnabled":true,"cooldown":30000,"chatMessage":")" +
        chat + R"(","userId":"user-with-a-long-identifier"})";
    ScriptedServer config_server(answer_with(200, enveloped(config)), {});
    // The outcome is held in a named local because loaded refers into it; taking the reference
    // from a temporary would leave it dangling.
    const auto configured = run(config_server, req::ChannelConfiguration{.channel_id = "alice"});
    const auto& loaded = std::get<resp::ChannelConfiguration>(configured.response);
    ASSERT_TRUE(loaded.result && loaded.result->fields);
    EXPECT_EQ(loaded.result->fields->chat_message, chat);
    EXPECT_EQ(loaded.result->fields->user_id, "user-with-a-long-identifier");

    // Swaps the title for a long one: the quoted "Robo" is 6 characters with its quotes, so the
    // tail resumes at the comma after it. The type "robot" does not match, as the search is
    // case-sensitive.
    const std::string long_title = effect_json.substr(0, effect_json.find(R"("Robo")")) +
                                   R"("Robo the long-winded announcer")" +
                                   effect_json.substr(effect_json.find(R"("Robo")") + 6);
    ScriptedServer list_server(answer_with(200, enveloped("[" + long_title + "]")), {});
    const auto listed = run(list_server, req::ListVoiceEffects{.channel_id = "alice"});
    const auto& effects = std::get<resp::VoiceEffects>(listed.response);
    ASSERT_TRUE(effects.result);
    ASSERT_EQ(effects.result->size(), 1u);
    EXPECT_EQ(effects.result->front().title, "Robo the long-winded announcer");

    // The configuration server gives the same body to any request, so it can answer the update as
    // well.
    const auto written =
        run(config_server, req::UpdateChannelConfiguration{.channel_id = "alice", .changes = {}});
    const auto& updated = std::get<resp::ChannelConfigurationUpdated>(written.response);
    ASSERT_TRUE(updated.result && updated.result->fields);
    EXPECT_EQ(updated.result->fields->chat_message, chat);

    const std::string extension = "an-extension-id-of-thirty-characters";
    ScriptedServer info_server(answer_with(200, enveloped(R"({"extension":{"id":")" + extension +
                                                          R"(","version":"1.0.0"}})")),
                               {});
    const auto info = run(info_server, req::ServiceInfo{});
    const auto& service = std::get<resp::ServiceInfo>(info.response);
    ASSERT_TRUE(service.result);
    EXPECT_EQ(service.result->extension.id, extension);
}

// The sign-in's code exchange over the real client: the code and verifier reach the web API and
// are wiped once, and the tokens come back as the signed-in session.
TEST_F(ApiRequestTask, TheCodeExchangeSignsIn) {
    const std::string token =
        id_token(R"({"sub":"u1","twitchId":"t1","displayName":"Streamer","exp":4102444800})");
    ScriptedServer server(answer_with(200, token_answer(token)), {});
    // Built by hand because run takes only an ApiRequest, while the exchange is a task of its own
    // that yields a program Message.
    auto client = api::HttpApiClient::create(
        url_of(local_url("http", server.port(), "/api/")),
        std::make_shared<api::SessionTokenSource>(std::make_shared<api::SessionToken>()),
        "QuillMarsh/test");
    ASSERT_TRUE(client);
    // A program message has no empty state, so the test's wait holds it in a box.
    const auto boxed_task =
        [](net::Awaitable<Message> task) -> net::Awaitable<std::shared_ptr<Message>> {
        Message done = co_await std::move(task);
        co_return std::make_shared<Message>(std::move(done));
    };
    auto message = runtime_->block_on(boxed_task(
        exchange_code_task(std::shared_ptr<api::ApiClient>(std::move(*client)),
                           SecretString(std::string_view("a-login-code-longer-than-sso")),
                           SecretString(std::string_view("a-verifier-longer-than-sso")), 7)));
    ASSERT_TRUE(message && *message);
    // The result is unwrapped in layers: the program message must be a Core one, its box must be
    // filled, and the core message inside must be LoginFinished.
    const auto* boxed = std::get_if<message::Core>(message->get());
    ASSERT_TRUE(boxed && boxed->boxed);
    const auto* finished = std::get_if<core::msg::LoginFinished>(boxed->boxed.get());
    ASSERT_TRUE(finished);
    // The attempt number passed to the task returns with the result, which ties it to the sign-in
    // that started it.
    EXPECT_EQ(finished->attempt, 7u);
    EXPECT_TRUE(finished->result.has_value());
    // One request means the code was sent once; a repeated exchange would show up here.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests().front().body.find("a-login-code-longer-than-sso"),
              std::string::npos);
}

// A blank client ID still counts as a successful answer: the response keeps the three spaces as
// received, and only the warning points out the problem.
TEST_F(ApiRequestTask, AppConfigurationProblemsAreLogged) {
    ScriptedServer blank(answer_with(200, enveloped(R"({"twitchClientId":"   "})")), {});
    auto outcome = run(blank, req::AppConfig{});
    EXPECT_EQ(outcome.response,
              core::ApiResponse(resp::AppConfig{api::AppConfig{.twitch_client_id = "   "}}));
    EXPECT_EQ(outcome.warning,
              (ApiTaskWarning{.message = app_config_blank_client_id, .error = ""}));

    // Here the response carries only the status 502, while the readable error text goes into the
    // warning for the log.
    ScriptedServer failing(answer_with(502, "{}"), {});
    outcome = run(failing, req::AppConfig{});
    EXPECT_EQ(
        outcome.response,
        core::ApiResponse(resp::AppConfig{std::unexpected(api::RequestFailure{.status = 502})}));
    EXPECT_EQ(outcome.warning, (ApiTaskWarning{.message = app_config_unavailable,
                                               .error = "the QuillMarsh API answered 502"}));
}

}  // namespace
}  // namespace qm::shell
