/*
 * Runs the HTTP API client against a scripted local server and checks both directions: the exact
 * requests it sends and how it sorts the answers. The fixture holds the session token cell that
 * its clients read from and the runtime that drives their coroutines to completion on the test's
 * thread of control. Most tests walk a table, starting a server with one fixed answer per row.
 * General operations report an error with a message, while the two token requests reduce a failure
 * to transient or rejected.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/api-client/api_client.hpp>

#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace qm::api;
using qm::net::testing::http_answer;
using qm::net::testing::local_url;
using qm::net::testing::ReceivedRequest;
using qm::net::testing::ScriptedReply;
using qm::net::testing::ScriptedServer;
using qm::net::testing::url_of;

// One complete effect, with sku given as null; the list test repeats it to get a list of two.
const std::string effect_json =
    R"({"id":"e1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("type":"robot","title":"Robo","position":3,"sku":null,"duration":10000,)"
    R"("cooldown":30000,"settings":{},"configurationId":"cfg","inExtension":true})";

// Carries each key that the token record requires, already inside the data envelope, so the token
// tests use it as a whole body.
const std::string token_answer =
    R"({"data":{"accessToken":"acc","refreshToken":"ref","expiresIn":3600,)"
    R"("idToken":"id-token","scope":["a"],"obtainmentTimestamp":1}})";

// Takes finished JSON text and pastes it in unescaped, so a plain string has to bring its own
// quotes.
std::string enveloped(const std::string& data) {
    return R"({"data":)" + data + "}";
}

// Gives the same answer to whatever request arrives. Status and body are captured by copy because
// the server calls the script after this function has returned.
ScriptedServer::Script answer_with(int status, std::string body) {
    return [status, body](const ReceivedRequest&) {
        return ScriptedReply{.bytes = http_answer(status, "X", body)};
    };
}

class HttpApiClientTest : public ::testing::Test {
  protected:
    // A client for the server's "/api/" base.
    std::shared_ptr<HttpApiClient> client_for(const ScriptedServer& server,
                                              HttpApiClientSettings settings = {},
                                              const std::string& scheme = "http") {
        // The client gets the token source, not a token, so a test can change cell_ after the
        // client was built and the next request follows it.
        auto client = HttpApiClient::create(url_of(local_url(scheme, server.port(), "/api/")),
                                            std::make_shared<SessionTokenSource>(cell_),
                                            "QuillMarsh/test", std::move(settings));
        EXPECT_TRUE(client);
        return *client;
    }
    template <class T>
    T run(qm::net::Awaitable<T> task) {
        // There are two layers of result here. block_on reports whether the coroutine itself
        // completed, and only that is checked; T is often a result of its own, whose API error is
        // handed to the test untouched.
        auto result = runtime_->block_on(std::move(task));
        EXPECT_TRUE(result);
        return std::move(*result);
    }

    // Empty at the start of a test, which means signed out: requests then go without an
    // Authorization header.
    std::shared_ptr<SessionToken> cell_ = std::make_shared<SessionToken>();
    std::unique_ptr<qm::net::Runtime> runtime_ = qm::net::testing::make_test_runtime();
};

// What each operation puts on the wire: method, target, body, and which headers go with it.
TEST_F(HttpApiClientTest, EachOperationSendsItsRequest) {
    // The body {} does not decode for operations that need a data member, but that does not matter
    // here: the calls drop their results and only the recorded requests are compared.
    ScriptedServer server(answer_with(200, "{}"), {});
    auto api = client_for(server);
    // The chat message is left unset, so the expected body has no key for it. The member
    // cooldown_ms goes out under the key "cooldown".
    ChannelConfigurationPatch config_patch;
    config_patch.voting_is_enabled = true;
    config_patch.cooldown_ms = 30000;
    VoiceEffectPatch effect_patch;
    effect_patch.title = "Robo";
    // An empty inner optional is still an assigned value and is written as "sku":null, whereas
    // members that were not assigned are left out of the body.
    effect_patch.sku = std::optional<std::string>();
    // Both ids hold a slash, so an encoding slip would show up as an extra path segment in the
    // request line.
    const std::string channel = "a/b c";
    const std::string effect = "e/1";

    struct Case {
        std::function<void()> call;
        std::string request_line;
        // No value means that neither a body nor a Content-Type header is expected.
        std::optional<std::string> body;
        // Tells whether the operation carries the session token once there is one; the code
        // exchange and the token refresh go without it even then.
        bool bearer;
    };
    const std::vector<Case> cases = {
        {[&] { run(api->service_info()); }, "GET /api/info HTTP/1.1", std::nullopt, true},
        {[&] { run(api->app_config()); }, "GET /api/app/config HTTP/1.1", std::nullopt, true},
        {[&] { run(api->channel_configuration(channel)); },
         "GET /api/channels/a%2Fb%20c/configuration HTTP/1.1", std::nullopt, true},
        {[&] { run(api->update_channel_configuration(channel, config_patch)); },
         "POST /api/channels/a%2Fb%20c/configuration HTTP/1.1",
         R"({"votingIsEnabled":true,"cooldown":30000})", true},
        {[&] { run(api->list_voice_effects(channel)); },
         "GET /api/channels/a%2Fb%20c/voice-effects HTTP/1.1", std::nullopt, true},
        {[&] { run(api->get_voice_effect(channel, effect)); },
         "GET /api/channels/a%2Fb%20c/voice-effects/e%2F1 HTTP/1.1", std::nullopt, true},
        {[&] { run(api->create_voice_effect(channel, effect_patch)); },
         "POST /api/channels/a%2Fb%20c/voice-effects HTTP/1.1", R"({"title":"Robo","sku":null})",
         true},
        {[&] { run(api->update_voice_effect(channel, effect, effect_patch)); },
         "PATCH /api/channels/a%2Fb%20c/voice-effects/e%2F1 HTTP/1.1",
         R"({"title":"Robo","sku":null})", true},
        {[&] { run(api->delete_voice_effect(channel, effect)); },
         "DELETE /api/channels/a%2Fb%20c/voice-effects/e%2F1 HTTP/1.1", std::nullopt, true},
        {[&] { run(api->exchange_code("the code", "ver\"ifier")); },
         "POST /api/auth/app/exchange HTTP/1.1",
         R"({"code":"the code","codeVerifier":"ver\"ifier"})", false},
        {[&] { run(api->refresh_token("t1", "refresh")); }, "POST /api/refresh-token HTTP/1.1",
         R"({"twitchId":"t1","refreshToken":"refresh"})", false},
    };
    // The signed-out round has to come first, because the token set for the second round stays in
    // the cell.
    for (const bool signed_in : {false, true}) {
        if (signed_in) {
            cell_->set(qm::SecretString("session-token"));
        }
        // The server keeps the requests of both rounds, so the second round's rows start at an
        // offset: before is 0 in the first round and 11 in the second.
        const std::size_t before = server.requests().size();
        for (const Case& row : cases) {
            row.call();
        }
        const auto requests = server.requests();
        // Stops the test on a wrong count, since the loop below indexes requests by row and would
        // otherwise read past the end or compare shifted rows.
        ASSERT_EQ(requests.size(), before + cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ReceivedRequest& request = requests[before + i];
            const Case& row = cases[i];
            SCOPED_TRACE(row.request_line);
            EXPECT_EQ(request.request_line(), row.request_line);
            EXPECT_EQ(request.header("x-client-id"), "com.quillmarsh.QuillMarshApp");
            EXPECT_EQ(request.header("User-Agent"), "QuillMarsh/test");
            EXPECT_EQ(request.body, row.body.value_or(""));
            EXPECT_EQ(request.header("Content-Type"),
                      row.body ? std::optional<std::string>("application/json") : std::nullopt);
            // The header needs both a token in the cell and an operation that uses it; in the
            // other combinations it has to be absent, not empty.
            EXPECT_EQ(request.header("Authorization"),
                      signed_in && row.bearer ? std::optional<std::string>("Bearer session-token")
                                              : std::nullopt);
        }
    }
}

TEST_F(HttpApiClientTest, TheConfigurationPatchWritesOnlyItsSetMembers) {
    ScriptedServer server(answer_with(200, "{}"), {});
    auto api = client_for(server);
    // The first patch stays untouched and gives {}. An empty text, false and a negative number are
    // values like others, so they are written and not mistaken for unset members.
    ChannelConfigurationPatch patches[3];
    patches[1].chat_message = "";
    patches[2].voting_is_enabled = false;
    patches[2].chat_message = "hi";
    patches[2].cooldown_ms = -5;
    for (const auto& patch : patches) {
        run(api->update_channel_configuration("c", patch));
    }
    // Requests are recorded in the order they were sent, and run waits for each call, so index i
    // belongs to patch i.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[1].body, R"({"chatMessage":""})");
    EXPECT_EQ(requests[2].body, R"({"votingIsEnabled":false,"chatMessage":"hi","cooldown":-5})");
}

// The status is judged before the body: 200 to 299 go on to decoding, while 300 fails although its
// body would decode. Error bodies do not appear in the message, which names just the status.
TEST_F(HttpApiClientTest, StatusesAndBodiesAreClassified) {
    struct Case {
        int status;
        std::string body;
        std::string outcome;  // "ok" or the error's message
    };
    // An empty body is a decoding failure even with 204, because this operation has to return a
    // configuration.
    const std::string eof =
        "the QuillMarsh API response could not be decoded: EOF while parsing a value at line 1 "
        "column 0";
    // The array row passes because an envelope may also be given by position, with data as its
    // first element. For {} the missing field is noticed at the closing brace, hence column 2.
    const Case cases[] = {
        {200, enveloped(R"({"twitchClientId":"abc"})"), "ok"},
        {299, enveloped(R"({"twitchClientId":"abc"})"), "ok"},
        {200, R"([{"twitchClientId":"abc"}])", "ok"},
        {200, "", eof},
        {204, "", eof},
        {200, "{}",
         "the QuillMarsh API response could not be decoded: missing field `data` at line 1 "
         "column 2"},
        {300, enveloped(R"({"twitchClientId":"abc"})"), "the QuillMarsh API answered 300"},
        {401, R"({"error":"no"})", "the QuillMarsh API answered 401"},
        {404, "<html>not here</html>", "the QuillMarsh API answered 404"},
        {503, "", "the QuillMarsh API answered 503"},
    };
    for (const Case& row : cases) {
        ScriptedServer server(answer_with(row.status, row.body), {});
        // The temporary client lives until the end of this full expression, which spans the
        // blocking run. Storing the task and running it on a later line would lose that.
        auto answer = run(client_for(server)->app_config());
        EXPECT_EQ(answer ? "ok" : answer.error().message(), row.outcome)
            << row.status << " " << row.body;
    }
}

// Transient stands for failures where a later attempt may work: 408, 429, the range 500 to 599,
// and a 200 whose body cannot be decoded. The other failing statuses in the table are rejections,
// 600 included, and a 401 stays one even with a complete token body.
TEST_F(HttpApiClientTest, TokenRequestsFoldFailuresIntoTransientOrRejected) {
    struct Case {
        int status;
        std::string body;
        std::optional<TokenFailure> failure;
    };
    const Case cases[] = {
        {200, token_answer, std::nullopt},  {200, "not json", TokenFailure::Transient},
        {400, "", TokenFailure::Rejected},  {401, token_answer, TokenFailure::Rejected},
        {403, "", TokenFailure::Rejected},  {408, "", TokenFailure::Transient},
        {429, "", TokenFailure::Transient}, {500, "", TokenFailure::Transient},
        {503, "", TokenFailure::Transient}, {599, "", TokenFailure::Transient},
        {600, "", TokenFailure::Rejected},
    };
    for (const Case& row : cases) {
        ScriptedServer server(answer_with(row.status, row.body), {});
        auto api = client_for(server);
        // Runs each row through both token endpoints, the code exchange first and then the
        // refresh, because they have to classify alike.
        for (int refresh = 0; refresh < 2; ++refresh) {
            auto answer =
                refresh ? run(api->refresh_token("t1", "r")) : run(api->exchange_code("c", "v"));
            SCOPED_TRACE(std::to_string(row.status) + (refresh ? " refresh" : " exchange"));
            if (row.failure) {
                ASSERT_FALSE(answer);
                EXPECT_EQ(to_string(answer.error()), to_string(*row.failure));
            } else {
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->id_token.expose(), "id-token");
                EXPECT_EQ(answer->refresh_token.expose(), "ref");
            }
        }
    }
}

// "100 Continue" before the answer is no answer of its own: the token that follows counts.
TEST_F(HttpApiClientTest, ATokenAnswerAfterAnInterimAnswerCounts) {
    ScriptedServer server(
        [](const ReceivedRequest&) {
            // Both answers leave as one run of bytes, so the client may find the final one already
            // in its buffer after reading the interim one, and has to go on from there.
            return ScriptedReply{.bytes = "HTTP/1.1 100 Continue\r\n\r\n" +
                                          http_answer(200, "OK", token_answer)};
        },
        {});
    auto api = client_for(server);
    auto refreshed = run(api->refresh_token("t1", "r"));
    ASSERT_TRUE(refreshed) << to_string(refreshed.error());
    EXPECT_EQ(refreshed->id_token.expose(), "id-token");
    auto exchanged = run(api->exchange_code("c", "v"));
    ASSERT_TRUE(exchanged) << to_string(exchanged.error());
    EXPECT_EQ(exchanged->refresh_token.expose(), "ref");
}

TEST_F(HttpApiClientTest, AnUnreachableServerIsTransientForTokenRequests) {
    std::uint16_t closed_port = 0;
    {
        // Port 0 lets the system pick a free port. The acceptor closes at the end of this block,
        // which leaves a port number where nothing listens, so that a connection attempt is
        // refused. The number has to be read while the acceptor is still open.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io,
                                                {boost::asio::ip::make_address("127.0.0.1"), 0});
        closed_port = acceptor.local_endpoint().port();
    }
    // Built directly, since client_for takes its port from a server. The path "/secret-base" is a
    // marker for the check that the message does not reveal the base URL.
    auto api = HttpApiClient::create(url_of(local_url("http", closed_port, "/secret-base")),
                                     std::make_shared<SessionTokenSource>(cell_), "ua");
    ASSERT_TRUE(api);
    auto config = run((*api)->app_config());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().kind(), ApiError::Kind::Unreachable);
    EXPECT_TRUE(config.error().message().starts_with("the QuillMarsh API is unreachable: "));
    EXPECT_EQ(config.error().message().find("secret-base"), std::string::npos);
    // The same failure seen through a token request loses its detail and becomes transient: an
    // unreachable server says nothing about the tokens.
    auto tokens = run((*api)->exchange_code("c", "v"));
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error(), TokenFailure::Transient);
}

TEST_F(HttpApiClientTest, ATokenThatWouldSplitTheHeaderIsRefusedBeforeSending) {
    ScriptedServer server(answer_with(200, enveloped(R"({"twitchClientId":"abc"})")), {});
    auto api = client_for(server);
    // The line break would end the Authorization header and begin another one if the token were
    // written out as it is.
    cell_->set(qm::SecretString("tok\r\nX-Injected: 1"));
    auto answer = run(api->app_config());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), ApiError::Kind::Unreachable);
    // The message must not repeat any of the token, neither its first part nor the text after the
    // line break.
    EXPECT_EQ(answer.error().message().find("tok"), std::string::npos);
    EXPECT_EQ(answer.error().message().find("Injected"), std::string::npos);
    // Zero connections, not just zero requests: the token is checked before the client dials.
    EXPECT_EQ(server.connections(), 0);
    // The sign-in requests carry no bearer, so they still go out.
    (void)run(api->exchange_code("c", "v"));
    // The bad token is still in the cell here, so this also shows that the exchange does not read
    // it.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpApiClientTest, EffectListsAndSingleEffectsMayBeAbsent) {
    struct Case {
        std::string body;
        std::string list;    // "n effects" or the error message
        std::string single;  // "none", "effect" or the error message
    };
    // Absent data, by null or by a missing key, is an empty list and no effect. An array is no
    // single effect, so it fails the second lookup. One element that does not decode fails the
    // whole list instead of being skipped.
    const Case cases[] = {
        {R"({"data":null})", "0 effects", "none"},
        {"{}", "0 effects", "none"},
        {R"({"data":[],"other":1})", "0 effects",
         "the QuillMarsh API response could not be decoded"},
        {enveloped("[" + effect_json + "," + effect_json + "]"), "2 effects",
         "the QuillMarsh API response could not be decoded"},
        {enveloped(R"([{"id":1}])"), "the QuillMarsh API response could not be decoded", ""},
    };
    for (const Case& row : cases) {
        ScriptedServer server(answer_with(200, row.body), {});
        auto api = client_for(server);
        auto list = run(api->list_voice_effects("c"));
        // Cuts the message to the length of the expected text, so that rows can name the common
        // beginning without the position details that follow.
        EXPECT_EQ(list ? std::to_string(list->size()) + " effects"
                       : list.error().message().substr(0, row.list.size()),
                  row.list)
            << row.body;
        // An empty text means that the row has no expectation for the single lookup.
        if (row.single.empty()) {
            continue;
        }
        auto single = run(api->get_voice_effect("c", "e1"));
        // The outer check is for success and the inner one for presence: a successful lookup may
        // still hold no effect.
        std::string got = single ? (*single ? "effect" : "none")
                                 : single.error().message().substr(0, row.single.size());
        EXPECT_EQ(got, row.single) << row.body;
    }
}

TEST_F(HttpApiClientTest, ADeletionCountsOnlyWhenTheAnswerConfirmsIt) {
    struct Case {
        int status;
        std::string body;
        std::string outcome;
    };
    // Success needs a 2xx status, a decodable body and both flags true; either flag being false
    // gives the unconfirmed error. With {"success":true} the missing data is noticed at the
    // closing brace, the 16th character. A 404 fails even with a confirming body.
    const Case cases[] = {
        {200, R"({"data":{"success":true},"success":true})", "ok"},
        {200, R"([{"success":true},true])", "ok"},
        {200, R"({"success":true,"data":{"success":false}})",
         "the QuillMarsh API did not confirm the deletion"},
        {200, R"({"data":{"success":true},"success":false})",
         "the QuillMarsh API did not confirm the deletion"},
        {200, R"({"success":true})",
         "the QuillMarsh API response could not be decoded: missing field `data` at line 1 column "
         "16"},
        {204, "",
         "the QuillMarsh API response could not be decoded: EOF while parsing a value at "
         "line 1 column 0"},
        {404, R"({"data":{"success":true},"success":true})", "the QuillMarsh API answered 404"},
    };
    for (const Case& row : cases) {
        ScriptedServer server(answer_with(row.status, row.body), {});
        auto answer = run(client_for(server)->delete_voice_effect("c", "e1"));
        EXPECT_EQ(answer ? "ok" : answer.error().message(), row.outcome) << row.body;
    }
}

TEST_F(HttpApiClientTest, TheTotalTimeoutCoversTheBody) {
    // The status line arrives at once; the body never does.
    ScriptedServer server(
        [](const ReceivedRequest&) {
            // Promises 100 bytes but delivers one, and holds the connection open, so neither a
            // complete body nor an end of stream can finish the request.
            return ScriptedReply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{",
                                 .hold_open = true};
        },
        {});
    // Only the total limit is shortened. The headers have already arrived by then, so a limit that
    // ended with them would leave this call waiting.
    auto answer = run(client_for(server, {.total_timeout = 150ms})->app_config());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the QuillMarsh API is unreachable: timed out");
    server.stop();
}

TEST_F(HttpApiClientTest, TheConnectTimeoutCutsAStalledHandshake) {
    // The silent server lets the client connect but does not answer, which leaves the TLS
    // handshake hanging.
    ScriptedServer server(answer_with(200, ""), {.silent = true});
    // With https the handshake counts as part of connecting, so the connect limit ends the call.
    // The text "connecting timed out" tells this case from the total limit's "timed out".
    auto answer = run(client_for(server, {.connect_timeout = 150ms}, "https")->app_config());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the QuillMarsh API is unreachable: connecting timed out");
    server.stop();
}

// System and processor depend on the machine running the test, so only the shape is checked:
// product and version, then a bracketed part with "; " between its entries.
TEST(ApiUserAgent, NamesVersionSystemAndProcessor) {
    const std::string agent = api_user_agent("3.0.1");
    EXPECT_TRUE(agent.starts_with("QuillMarsh/3.0.1 (")) << agent;
    EXPECT_TRUE(agent.ends_with(")")) << agent;
    EXPECT_NE(agent.find("; "), std::string::npos) << agent;
}

}  // namespace
