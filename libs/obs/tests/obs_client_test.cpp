// The client against a scripted loopback WebSocket server: every fault in every phase.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/obs/obs_client.hpp>
#include <quillmarsh/obs/obs_connection.hpp>

#include "support/net_test_helpers.hpp"
#include "support/ws_test_server.hpp"

namespace qm::obs {
namespace {

using namespace std::chrono_literals;
using Kind = ObsClientError::Kind;
using net::testing::WsTestServer;
using net::testing::WsTestSession;

// Long enough for a loaded machine to answer, short enough for the waits that run out.
constexpr std::chrono::milliseconds timeout = 1500ms;

// Carries no "authentication", so the client must identify without one even if it has a password.
const std::string hello = R"({"op":0,"d":{"obsWebSocketVersion":"5.1.0","rpcVersion":1}})";
const std::string hello_with_challenge =
    R"({"op":0,"d":{"rpcVersion":1,"authentication":{"challenge":"ch4ll","salt":"s4lt"}}})";
const std::string identified = R"({"op":2,"d":{"negotiatedRpcVersion":1}})";

// What the server's script saw, handed over from its thread.
struct Seen {
    // Guards the fields below, which the server's thread writes and the test's thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    // Set when a read finds the connection ended. The tests expect 0 for a close frame without a
    // status code.
    std::optional<std::uint16_t> client_close_code;
    bool done = false;

    void record(WsTestSession& session, const std::optional<std::string>& message) {
        std::lock_guard lock(mutex);
        if (message) {
            messages.push_back(*message);
        } else {
            // No message means the connection has ended, and only then is there a close code to
            // ask for.
            client_close_code = session.client_close_code();
        }
    }
    void finish() {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    // The script's record once it ended (or after a few seconds).
    std::vector<std::string> wait_messages() {
        std::unique_lock lock(mutex);
        // The wait gives up after 10 s even if the script is still running, so the list may then
        // be incomplete and the test's own checks have to notice.
        changed.wait_for(lock, 10s, [&] { return done; });
        return messages;
    }
};

// Reads one message into `seen`; nullopt once the client closed.
std::optional<std::string> take(WsTestSession& session, Seen& seen) {
    auto message = session.read();
    seen.record(session, message);
    return message;
}

// A scripted server whose script also tells `seen` when it ends.
WsTestServer serve(std::shared_ptr<Seen> seen, std::function<void(WsTestSession&, Seen&)> script,
                   WsTestServer::Options options = {}) {
    // The handler captures the script by value and shares ownership of `seen`, so both last as
    // long as the server may call it.
    return WsTestServer(
        [seen, script](WsTestSession& session) {
            script(session, *seen);
            // Runs after the script returns, so whatever the script recorded is in place before a
            // waiting test wakes.
            seen->finish();
        },
        std::move(options));
}

// Hello, the Identify, Identified.
void identify(WsTestSession& session, Seen& seen, const std::string& greeting = hello) {
    // The client's Identify is recorded as the first message but not checked, so requests start at
    // index 1 of the record.
    session.write_text(greeting);
    take(session, seen);
    session.write_text(identified);
}

// Until the client closes.
void drain(WsTestSession& session, Seen& seen) {
    // The last take() returns nothing, and in doing so records the client's close code. Scripts
    // end with this when a test wants to see how the client closed.
    while (take(session, seen)) {
    }
}

// If connect_error is set, no request was sent and `answers` is empty; otherwise there is one
// answer per request, in order.
struct Conversation {
    std::optional<ObsClientError> connect_error;
    std::vector<std::expected<JsonValue, ObsClientError>> answers;
};

// Connects, sends the requests in order (each with empty data) and closes.
net::Awaitable<Conversation> converse(std::string host, std::uint16_t port,
                                      std::optional<std::string> password,
                                      std::vector<std::string> requests) {
    Conversation conversation;
    // The view points into the `password` parameter, which lives in the coroutine frame until the
    // conversation ends.
    std::optional<std::string_view> secret;
    if (password) {
        secret = *password;
    }
    auto client = co_await ObsClient::connect(std::move(host), port, secret, timeout);
    if (!client) {
        conversation.connect_error = client.error();
        co_return conversation;
    }
    for (std::string& type : requests) {
        JsonValue data = JsonObject{};
        // A failed answer is stored like any other and the next request is still sent, so one
        // conversation can cover several refusals.
        conversation.answers.push_back(co_await client->request(std::move(type), std::move(data)));
    }
    co_await client->close();
    co_return conversation;
}

// Runs one whole conversation on a fresh runtime and blocks until it ends, so no state carries
// over between calls. If the runtime gives no result, the check fails and an empty conversation is
// returned, which on its own would look like a successful connect.
Conversation run(std::uint16_t port, std::vector<std::string> requests = {},
                 std::optional<std::string> password = std::nullopt,
                 std::string host = "127.0.0.1") {
    auto runtime = net::testing::make_test_runtime();
    auto done = runtime->block_on(
        converse(std::move(host), port, std::move(password), std::move(requests)));
    EXPECT_TRUE(done.has_value());
    return done ? std::move(*done) : Conversation{};
}

// No value means that the connection was made and identified.
std::optional<Kind> connect_kind(const Conversation& conversation) {
    if (!conversation.connect_error) {
        return std::nullopt;
    }
    return conversation.connect_error->kind;
}

// `id` and `status` are inserted as raw JSON, so the caller supplies any quotes: "\"qm-1\"" is
// written as a string and "1" as a number. Empty `data` leaves out responseData altogether, which
// differs from sending null.
std::string response(std::string_view id, std::string_view status, std::string_view data = "") {
    std::string text = R"({"op":7,"d":{"requestType":"GetVersion","requestId":)" + std::string(id) +
                       R"(,"requestStatus":)" + std::string(status);
    if (!data.empty()) {
        text += R"(,"responseData":)" + std::string(data);
    }
    return text + "}}";
}

TEST(ObsClient, FaultsWhileOpeningTheConnection) {
    // Nothing listens on a port that a server just gave up.
    std::uint16_t closed_port = 0;
    {
        // The inner scope destroys the server, which frees its port before the client tries it.
        WsTestServer gone([](WsTestSession&) {}, {});
        closed_port = gone.port();
    }
    EXPECT_EQ(connect_kind(run(closed_port)), Kind::Unreachable) << "refused";

    // The connection is accepted but the upgrade goes unanswered, so this case lasts for the full
    // timeout.
    WsTestServer silent([](WsTestSession&) {}, {.silent = true});
    EXPECT_EQ(connect_kind(run(silent.port())), Kind::Unreachable) << "no upgrade in time";

    WsTestServer declining([](WsTestSession&) {}, {.decline_status = 404});
    EXPECT_EQ(connect_kind(run(declining.port())), Kind::UnsupportedRpcVersion) << "not 101";

    // The port belongs to the declining server on purpose: had the client reached it, the kind
    // would be UnsupportedRpcVersion, so Unreachable shows that the host text was refused first.
    EXPECT_EQ(connect_kind(run(declining.port(), {}, std::nullopt, "two words")), Kind::Unreachable)
        << "a host text that forms no address";
}

// Before the Hello, time-outs, bad JSON and wrong messages all read as UnsupportedRpcVersion, and
// any ending by the server reads as Closed. Even close code 4009 has no special meaning yet.
TEST(ObsClient, FaultsWhileAwaitingTheHello) {
    struct Case {
        const char* name;
        std::function<void(WsTestSession&, Seen&)> script;
        Kind kind;
        bool close_frame_sent;
    };
    const std::vector<Case> cases = {
        // The WebSocket client ends the connection when a read runs out of time, so no close
        // frame can follow a silent server.
        {"silent after the upgrade", [](auto& s, auto& seen) { drain(s, seen); },
         Kind::UnsupportedRpcVersion, false},
        {"not JSON",
         [](auto& s, auto& seen) {
             // The text is not JSON, yet the kind is not Malformed: in this phase the parse error
             // is folded into the wrong-protocol case.
             s.write_text("hello?");
             drain(s, seen);
         },
         Kind::UnsupportedRpcVersion, true},
        {"another message first",
         [](auto& s, auto& seen) {
             // A valid message with op 2 where op 0 is due; the client does not go on waiting for
             // a Hello.
             s.write_text(identified);
             drain(s, seen);
         },
         Kind::UnsupportedRpcVersion, true},
        {"an op written as a fraction",
         [](auto& s, auto& seen) {
             // 0.0 equals zero as a number but is not held as an unsigned integer, so it must not
             // pass for the Hello.
             s.write_text(R"({"op":0.0,"d":{}})");
             drain(s, seen);
         },
         Kind::UnsupportedRpcVersion, true},
        {"a close frame", [](auto& s, auto&) { s.close(4009); }, Kind::Closed, false},
        {"a reset", [](auto& s, auto&) { s.reset(); }, Kind::Closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<Seen>();
        auto server = serve(seen, c.script);
        EXPECT_EQ(connect_kind(run(server.port())), c.kind);
        // The close code may be read without the lock below because the script has set `done`
        // under it by then and writes nothing more.
        seen->wait_messages();
        if (c.close_frame_sent) {
            EXPECT_EQ(seen->client_close_code, 0) << "a close frame without a status code";
        }
    }
}

// The same kinds of fault, now after a good Hello, where the close code decides between a wrong
// password, an unsupported version and a plain close.
TEST(ObsClient, FaultsWhileIdentifying) {
    struct Case {
        const char* name;
        std::function<void(WsTestSession&, Seen&)> script;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         [](auto& s, auto& seen) {
             s.write_text(hello_with_challenge);
             // The Identify is read before closing, so the close arrives while the client waits
             // for Identified.
             take(s, seen);
             s.close(4009);
         },
         Kind::AuthenticationFailed},
        {"unsupported version",
         [](auto& s, auto& seen) {
             s.write_text(hello);
             take(s, seen);
             s.close(4010);
         },
         Kind::UnsupportedRpcVersion},
        {"another close code",
         [](auto& s, auto& seen) {
             s.write_text(hello);
             take(s, seen);
             s.close(1000);
         },
         Kind::Closed},
        {"silence",
         [](auto& s, auto& seen) {
             // drain() takes in the Identify too and then sends nothing, so the client waits out
             // its timeout.
             s.write_text(hello);
             drain(s, seen);
         },
         Kind::TimedOut},
        {"not JSON",
         [](auto& s, auto& seen) {
             s.write_text(hello);
             take(s, seen);
             s.write_text("{oops");
             drain(s, seen);
         },
         Kind::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<Seen>();
        auto server = serve(seen, c.script);
        // Every case gets a password, but only the one whose Hello has a challenge uses it.
        const Conversation conversation = run(server.port(), {}, "pw");
        EXPECT_EQ(connect_kind(conversation), c.kind);
        // Only the client's own prefix is checked; the rest of the detail is the JSON reader's
        // wording.
        if (c.kind == Kind::Malformed && conversation.connect_error) {
            EXPECT_TRUE(conversation.connect_error->detail.starts_with("not JSON: "))
                << conversation.connect_error->detail;
        }
    }

    // A Hello that asks for a password when none was given: a close frame, then the error.
    auto seen = std::make_shared<Seen>();
    auto server = serve(seen, [](auto& s, auto& seen) {
        // drain() records whatever the client sends, so an empty record proves that it closed
        // without identifying.
        s.write_text(hello_with_challenge);
        drain(s, seen);
    });
    EXPECT_EQ(connect_kind(run(server.port())), Kind::PasswordRequired);
    EXPECT_TRUE(seen->wait_messages().empty()) << "no Identify is sent";
    EXPECT_EQ(seen->client_close_code, 0);
}

// Compares the whole Identify text, in which the keys stand in alphabetical order. The expected
// answers come from obs_auth_string itself, so this checks which inputs are used and not the hash.
TEST(ObsClient, TheIdentifyAnswersTheChallengeOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::string greeting;
        std::optional<std::string> password;
        std::string identify;
    };
    const std::vector<Case> cases = {
        {"no authentication, password unused", hello, "pw",
         R"({"d":{"eventSubscriptions":0,"rpcVersion":1},"op":1})"},
        {"challenge", hello_with_challenge, "pw",
         R"({"d":{"authentication":")" + obs_auth_string("pw", "s4lt", "ch4ll") +
             R"(","eventSubscriptions":0,"rpcVersion":1},"op":1})"},
        {"an empty password is a password; a missing salt is empty",
         R"({"op":0,"d":{"authentication":{"challenge":"c"}}})", "",
         R"({"d":{"authentication":")" + obs_auth_string("", "", "c") +
             R"(","eventSubscriptions":0,"rpcVersion":1},"op":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<Seen>();
        // Copied so that the server's script owns its greeting and does not refer to the loop
        // variable.
        const std::string greeting = c.greeting;
        auto server = serve(seen, [greeting](auto& s, auto& seen) {
            s.write_text(greeting);
            take(s, seen);
            // Messages of other kinds before Identified are skipped.
            s.write_text(R"({"op":5,"d":{"eventType":"ExitStarted"}})");
            // Ping and binary frames are passed over within one wait, while the event above is a
            // JSON message and restarts it. Both ways of skipping have to end at Identified.
            s.ping();
            s.write_binary("\x01\x02");
            s.write_text(identified);
            drain(s, seen);
        });
        const Conversation conversation = run(server.port(), {}, c.password);
        EXPECT_EQ(connect_kind(conversation), std::nullopt);
        const auto messages = seen->wait_messages();
        // Stops the test here, since messages[0] below would be out of range on an empty record.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], c.identify);
        EXPECT_EQ(seen->client_close_code, 0) << "close() sends a close frame without a code";
    }
}

// One conversation covers both matching and status reading. The client numbers its requests from
// qm-1, and the script must answer in that order because each request waits for its own answer.
TEST(ObsClient, RequestsAreMatchedByTheirIdAndTheirStatusRead) {
    auto seen = std::make_shared<Seen>();
    auto server = serve(seen, [](auto& s, auto& seen) {
        identify(s, seen);
        take(s, seen);  // qm-1
        // Four decoys come before the real answer: an old id, the right id under another op, a
        // binary frame and a numeric id. Taking any JSON one of them would show up as different
        // data in the first answer.
        s.write_text(response(R"("qm-0")", R"({"result":true})", R"({"stale":1})"));
        s.write_text(R"({"op":5,"d":{"requestId":"qm-1"}})");
        s.write_binary("bin");
        s.ping();
        s.write_text(response("1", R"({"result":true})", R"({"number id":1})"));
        // The first match. Its code of 100 is ignored, because the result is true.
        s.write_text(response(R"("qm-1")", R"({"result":true,"code":100})", R"({"v":"29"})"));
        take(s, seen);  // qm-2
        // A null responseData must come back as an empty object.
        s.write_text(response(R"("qm-2")", R"({"result":true})", "null"));
        take(s, seen);  // qm-3
        // A refusal without a comment, which must stay unset and not turn into an empty string.
        s.write_text(response(R"("qm-3")", R"({"result":false,"code":600})"));
        take(s, seen);  // qm-4
        // 70000 does not fit 16 bits, so the code is expected to be 0, not the wrapped 4464. The
        // empty comment counts as present.
        s.write_text(response(R"("qm-4")", R"({"result":false,"code":70000,"comment":""})"));
        take(s, seen);  // qm-5
        // "yes" is not a boolean, so the request counts as refused; -1 is not unsigned, so the
        // code stays 0.
        s.write_text(response(R"("qm-5")", R"({"result":"yes","code":-1,"comment":"c"})"));
        take(s, seen);  // qm-6
        // The id matches but there is no requestStatus, which is a refusal with no details.
        s.write_text(R"({"op":7,"d":{"requestId":"qm-6"}})");
        drain(s, seen);
    });
    const Conversation conversation = run(server.port(), {"GetVersion", "A", "B", "C", "D", "E"});
    ASSERT_EQ(connect_kind(conversation), std::nullopt);
    using Answer = std::expected<JsonValue, ObsClientError>;
    // Builds the expected refusal; its detail keeps the default, and the comparison covers that
    // too.
    const auto failed = [](std::uint16_t code, std::optional<std::string> comment) {
        return Answer(std::unexpect, ObsClientError{.kind = Kind::RequestFailed,
                                                    .code = code,
                                                    .comment = std::move(comment)});
    };
    const std::vector<Answer> expected = {
        Answer(JsonObject{{"v", "29"}}),
        Answer(JsonObject{}),
        failed(600, std::nullopt),
        failed(0, ""),
        failed(0, "c"),
        failed(0, std::nullopt),
    };
    EXPECT_EQ(conversation.answers, expected);
    const auto messages = seen->wait_messages();
    // Index 0 holds the Identify, so the first two requests are at 1 and 2 and three messages are
    // needed.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1],
              R"({"d":{"requestData":{},"requestId":"qm-1","requestType":"GetVersion"},"op":6})");
    EXPECT_EQ(messages[2],
              R"({"d":{"requestData":{},"requestId":"qm-2","requestType":"A"},"op":6})");
}

// Once identified, the client reports a time-out, an ending and bad JSON each by its own kind.
// Close code 4009 is a plain Closed here, unlike during identification.
TEST(ObsClient, FaultsWhileAwaitingAnAnswer) {
    struct Case {
        const char* name;
        std::function<void(WsTestSession&, Seen&)> after_request;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"silence", [](auto& s, auto& seen) { drain(s, seen); }, Kind::TimedOut},
        {"a close frame", [](auto& s, auto&) { s.close(4009); }, Kind::Closed},
        {"a reset", [](auto& s, auto&) { s.reset(); }, Kind::Closed},
        {"not JSON",
         [](auto& s, auto& seen) {
             s.write_text("[1,");
             drain(s, seen);
         },
         Kind::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<Seen>();
        // A copy for the script to capture, so that it does not hold a reference to the case.
        auto after = c.after_request;
        auto server = serve(seen, [after](auto& s, auto& seen) {
            identify(s, seen);
            take(s, seen);
            after(s, seen);
        });
        const Conversation conversation = run(server.port(), {"GetVersion"});
        ASSERT_EQ(connect_kind(conversation), std::nullopt);
        ASSERT_EQ(conversation.answers.size(), 1u);
        // Must stop the test on a value, because calling error() on an expected that holds one is
        // undefined behaviour.
        ASSERT_FALSE(conversation.answers[0].has_value());
        EXPECT_EQ(conversation.answers[0].error().kind, c.kind);
    }
}

}  // namespace
}  // namespace qm::obs
