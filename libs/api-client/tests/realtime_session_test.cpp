/*
 * Tests the realtime event link from its URL and error texts up to whole sessions against a local
 * WebSocket server. A session is driven by asking for one batch of events after another, and the
 * fixture turns a batch into a short line of words so that a run can be compared as a list. Losses
 * and failed attempts reach the test by two ways, as events in the batches and as texts in the log
 * callback. The session reconnects by itself without end, so the tests decide how many steps to
 * take.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/realtime_session.hpp>

#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"
#include "support/test_certificates.hpp"
#include "support/ws_test_server.hpp"
#include "wiped_buffers.hpp"

namespace {

using namespace std::chrono_literals;
using namespace qm::api;
using qm::net::testing::local_url;
using qm::net::testing::url_of;
using qm::net::testing::WsTestServer;
using qm::net::testing::WsTestSession;

// The scheme changes from http to ws and from https to wss, and a WebSocket scheme is kept. The
// channel is encoded as one segment, so ".." becomes %2E%2E, and a query on the base stays behind
// the added path.
TEST(RealtimeUrl, SwitchesToTheWebSocketScheme) {
    struct Case {
        std::string base;
        std::string channel;
        std::string outcome;
    };
    const Case cases[] = {
        {"https://h.test/", "c1", "wss://h.test/channels/c1/events"},
        {"https://h.test/api/", "c1", "wss://h.test/api/channels/c1/events"},
        {"http://127.0.0.1:8080/api", "a/b c", "ws://127.0.0.1:8080/api/channels/a%2Fb%20c/events"},
        {"wss://h.test/x?q=1", "..", "wss://h.test/x/channels/%2E%2E/events?q=1"},
        {"ws://h.test", "c", "ws://h.test/channels/c/events"},
    };
    for (const Case& row : cases) {
        auto url = build_realtime_url(url_of(row.base), row.channel);
        EXPECT_EQ(url ? url->href() : url.error().message(), row.outcome) << row.base;
    }
}

TEST(RealtimeError, Texts) {
    // Close codes are printed as Some(1000) or None. The log comparisons further down depend on
    // these exact texts.
    const std::pair<RealtimeError, std::string> cases[] = {
        {RealtimeError::invalid_url("unsupported scheme ftp"),
         "invalid realtime URL: unsupported scheme ftp"},
        {RealtimeError::upgrade_refused(401), "the realtime upgrade was refused with 401"},
        {RealtimeError::closed(1000), "the realtime connection was closed (code Some(1000))"},
        {RealtimeError::closed(std::nullopt), "the realtime connection was closed (code None)"},
        {RealtimeError::timed_out(), "the realtime connection timed out"},
        {RealtimeError::transport("boom"), "realtime transport error: boom"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
    }
    // The transport's failures: a link lost without a close frame is a close without a code;
    // a broken rule or a message over the cap is a transport error with its cause.
    using qm::net::NetError;
    using qm::net::NetErrorKind;
    // A lost link drops its detail "reset", while the transport errors take over the complete net
    // text, so TooLarge with "big" reads "too large: big".
    const std::pair<NetError, RealtimeError> mapped[] = {
        {NetError(NetErrorKind::ConnectionLost, "reset"), RealtimeError::closed(std::nullopt)},
        {NetError::closed(4001), RealtimeError::closed(4001)},
        {NetError(NetErrorKind::TimedOut), RealtimeError::timed_out()},
        {NetError::upgrade_refused(403), RealtimeError::upgrade_refused(403)},
        {NetError(NetErrorKind::TooLarge, "big"), RealtimeError::transport("too large: big")},
        {NetError(NetErrorKind::Protocol, "bad"),
         RealtimeError::transport("malformed answer: bad")},
    };
    for (const auto& [net_error, realtime_error] : mapped) {
        EXPECT_EQ(RealtimeError::from_net(net_error), realtime_error) << net_error.message();
    }
}

// Writes one word per event with a space between them. A step that reports two events at once thus
// gives one text, "connecting connected", which differs from two steps with one event each.
std::string outline(const std::vector<RealtimeEvent>& batch) {
    std::string text;
    for (const RealtimeEvent& event : batch) {
        if (!text.empty()) {
            text += " ";
        }
        switch (event.kind) {
            case RealtimeEvent::Kind::Connecting:
                text += "connecting";
                break;
            case RealtimeEvent::Kind::Connected:
                text += "connected";
                break;
            case RealtimeEvent::Kind::Disconnected:
                text += "disconnected";
                break;
            case RealtimeEvent::Kind::Frame:
                // The frame is dereferenced without a check, so an event of this kind has to carry
                // one.
                text += std::holds_alternative<RealtimeHello>(*event.frame)        ? "hello"
                        : std::holds_alternative<RealtimeEventFrame>(*event.frame) ? "event"
                                                                                   : "other";
                break;
        }
    }
    return text;
}

class RealtimeSessionTest : public ::testing::Test {
  protected:
    std::shared_ptr<RealtimeConfig> config_for(std::uint16_t port, std::string scheme = "http") {
        // Each call makes a new config that the test may still change before it starts a session.
        // The first idle limit of 300 ms holds until a hello arrives. After that the limit is
        // twice the heartbeat in units of heartbeat_unit, so a heartbeat of 30 gives 30 * 2 * 500
        // ms = 30 s.
        return std::make_shared<RealtimeConfig>(
            RealtimeConfig{.base_url = url_of(local_url(scheme, port, "/api/")),
                           .user_agent = "QuillMarsh/test",
                           .timings = {.connect_timeout = 5s,
                                       .first_idle_limit = 300ms,
                                       .heartbeat_unit = 500ms,
                                       .backoff = 20ms},
                           .trust = {}});
    }
    // Runs `steps` steps of a session and gives one outline per batch.
    std::vector<std::string> run_steps(std::shared_ptr<const RealtimeConfig> config,
                                       std::string token, int steps) {
        SessionRealtimeConnector connector(
            std::move(config), [this](std::string_view message, const RealtimeError& error) {
                // The callback is called from the session's coroutine, which may run on another
                // thread than the test, so the list is guarded.
                std::lock_guard lock(mutex_);
                logs_.push_back(std::string(message) + ": " + error.message());
            });
        std::shared_ptr<RealtimeSession> session =
            connector.connect("chan", qm::SecretString(token));
        // The lambda captures nothing and takes the session as a parameter, because parameters are
        // copied into the coroutine frame, while captures would stay in the lambda object. The
        // frame's copy keeps the session alive across each suspension.
        auto task = [](std::shared_ptr<RealtimeSession> session,
                       int steps) -> qm::net::Awaitable<std::vector<std::string>> {
            std::vector<std::string> batches;
            // The number of steps is the only end: the session goes on reconnecting and has no
            // final batch.
            for (int i = 0; i < steps; ++i) {
                auto batch = co_await session->next_batch();
                batches.push_back(outline(batch));
            }
            co_return batches;
        };
        auto result = runtime_->block_on(task(session, steps));
        EXPECT_TRUE(result);
        return result.value_or(std::vector<std::string>{});
    }

    std::mutex mutex_;
    std::vector<std::string> logs_;
    std::unique_ptr<qm::net::Runtime> runtime_ = qm::net::testing::make_test_runtime();
};

TEST_F(RealtimeSessionTest, FramesCloseCodesIdleLimitAndReconnects) {
    // The counter and the headers are touched by the server's handler as well as by the test,
    // hence the atomic and the mutex.
    std::atomic<int> connections = 0;
    std::mutex header_mutex;
    std::vector<std::optional<std::string>> headers;
    WsTestServer server(
        [&](WsTestSession& peer) {
            // The connection number selects the script, so each reconnect meets a different
            // ending: a close with a code, a close without one, and silence.
            const int n = ++connections;
            if (n == 1) {
                {
                    std::lock_guard lock(header_mutex);
                    headers = {peer.request_header("Authorization"),
                               peer.request_header("x-client-id"),
                               peer.request_header("User-Agent")};
                }
                peer.write_text(R"({"v":1,"type":"hello","serverTime":"2024-05-01T12:00:00Z",)"
                                R"("heartbeatSeconds":0})");
                // This frame of another version, the binary message and the ping must not surface
                // as batches: the expected list goes from "hello" straight to "event".
                peer.write_text(R"({"v":2,"type":"ping"})");
                peer.write_binary("binary");
                peer.ping();
                peer.write_text(R"({"v":1,"type":"event","id":"e1","topic":"Vote","payload":{}})");
                peer.close(1000);
            } else if (n == 2) {
                peer.close(std::nullopt);
            } else {
                peer.hold();  // accepted, then silent
            }
        },
        {});
    // Ten steps give ten batches over three connections. After a loss one batch holds "connecting"
    // alone, and the following step makes the attempt and reports "connecting connected". The
    // third connection gets no hello, so the first idle limit of 300 ms ends it.
    const std::vector<std::string> expected = {
        "connecting connected",
        "hello",
        "event",
        "disconnected",  // closed with 1000
        "connecting",
        "connecting connected",
        "disconnected",  // closed without code
        "connecting",
        "connecting connected",
        "disconnected",  // silent: idle limit
    };
    // A tab and a byte above 0x7f are allowed in a header value, so this token has to arrive
    // unchanged. The refused ones, with a line feed or 0x7f, are tested further down.
    EXPECT_EQ(run_steps(config_for(server.port()), "tok\t\x80", 10), expected);
    EXPECT_EQ(logs_,
              (std::vector<std::string>{
                  "realtime connection closed: the realtime connection was closed (code "
                  "Some(1000))",
                  "realtime connection closed: the realtime connection was closed (code None)",
                  "realtime connection closed: the realtime connection timed out"}));
    std::lock_guard lock(header_mutex);
    EXPECT_EQ(headers, (std::vector<std::optional<std::string>>{
                           "Bearer tok\t\x80", "com.quillmarsh.QuillMarshApp", "QuillMarsh/test"}));
    server.stop();
}

// How the link ended is what the log tells, over TCP and TLS: a reset is a close without a code,
// and a cause the server gave by breaking the rules is kept although it then keeps the connection
// open (the end comes within the closing bound, the connect time-out).
TEST_F(RealtimeSessionTest, TheLogTellsHowTheLinkEnded) {
    struct Case {
        const char* name;
        // Runs right after the server's hello and decides how the link ends.
        std::function<void(WsTestSession&)> end;
        std::string log;
    };
    const Case cases[] = {
        {"reset",
         [](WsTestSession& peer) {
             // Time for the client to take the hello first: a reset may discard what it has
             // not read yet.
             std::this_thread::sleep_for(300ms);
             peer.reset();
         },
         "the realtime connection was closed (code None)"},
        {"close 4001, connection kept",
         [](WsTestSession& peer) {
             // The close frame is written raw instead of through close(), so the server can give
             // its code and then leave the connection open.
             peer.write_raw(std::string("\x88\x02\x0f\xa1", 4));
             peer.hold();
         },
         "the realtime connection was closed (code Some(4001))"},
        {"message over the cap",
         [](WsTestSession& peer) {
             // One byte over the cap: 1024 * 1024 + 1 = 1048577 against 1048576.
             peer.write_text(std::string(1024 * 1024 + 1, 'x'));
             peer.hold();
         },
         "realtime transport error: too large: the message is larger than 1048576 bytes"},
        {"text that is not UTF-8",
         [](WsTestSession& peer) {
             peer.write_raw("\x81\x02\xc3\x28");
             peer.hold();
         },
         "realtime transport error: malformed answer: The WebSocket frame payload was not valid "
         "utf8"},
    };
    // Made once for both rounds and issued for the loopback address, which the client checks
    // against the host it dials over TLS.
    const auto certificates = qm::net::testing::make_test_certificates({}, {"127.0.0.1"});
    for (const bool secure : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (secure ? " over TLS" : ""));
            WsTestServer server(
                [&](WsTestSession& peer) {
                    // A heartbeat of 30 puts the idle limit at 30 s, so the idle time-out does not
                    // get in ahead of the ending under test.
                    peer.write_text(R"({"v":1,"type":"hello","serverTime":"2024-05-01T12:00:00Z",)"
                                    R"("heartbeatSeconds":30})");
                    c.end(peer);
                },
                {.tls = secure ? std::optional(certificates) : std::nullopt});
            auto config = config_for(server.port(), secure ? "https" : "http");
            // Also the closing bound: long enough for a TLS handshake on a busy machine.
            config->timings.connect_timeout = 4s;
            // The test certificate is signed by its own authority, so the client has to be told to
            // trust it. The plain round has no use for it.
            config->trust.extra_ca_pem = certificates.ca_pem;
            logs_.clear();
            // Three steps are enough for one connection: attempt, hello and loss. A fourth would
            // begin the reconnect.
            EXPECT_EQ(run_steps(config, "tok", 3),
                      (std::vector<std::string>{"connecting connected", "hello", "disconnected"}));
            EXPECT_EQ(logs_, std::vector<std::string>{"realtime connection closed: " + c.log});
        }
    }
}

TEST_F(RealtimeSessionTest, FailedAttemptsAreLoggedAndRetriedWithoutEnd) {
    // The handler stays empty because the server declines the upgrade before a session starts.
    WsTestServer refusing([](WsTestSession&) {}, {.decline_status = 401});
    struct Case {
        std::shared_ptr<RealtimeConfig> config;
        std::string token;
        std::string log;
    };
    // A token with a line feed or 0x7f cannot be a header value. It gives the same event pattern
    // as a refusal by the server, and only the log tells them apart.
    const Case cases[] = {
        {config_for(refusing.port()), "tok", "the realtime upgrade was refused with 401"},
        {config_for(refusing.port()), "tok\nX: y",
         "realtime transport error: the id token is not a valid header value"},
        {config_for(refusing.port()), std::string("tok\x7f"),
         "realtime transport error: the id token is not a valid header value"},
    };
    for (const Case& row : cases) {
        logs_.clear();
        // A failed attempt reports "disconnected" without a "connecting" of its own in that batch.
        // Four steps therefore hold two attempts, each followed by a "connecting" batch, which
        // accounts for the two equal log lines.
        const std::vector<std::string> expected = {"disconnected", "connecting", "disconnected",
                                                   "connecting"};
        EXPECT_EQ(run_steps(row.config, row.token, 4), expected) << row.log;
        EXPECT_EQ(logs_, (std::vector<std::string>(2, "realtime connect failed: " + row.log)));
    }
    // The user agent is checked like the token but has its own text; one step covers the single
    // attempt needed to see it.
    auto bad_agent = config_for(refusing.port());
    bad_agent->user_agent = "ua\r\n";
    logs_.clear();
    run_steps(bad_agent, "tok", 1);
    EXPECT_EQ(logs_, (std::vector<std::string>{
                         "realtime connect failed: realtime transport error: the user agent is not "
                         "a valid header value"}));
    refusing.stop();
}

// Each hello sets the idle limit to twice its heartbeat (at least one), the largest without
// overflowing; messages that are not frames are skipped.
TEST_F(RealtimeSessionTest, EachHelloSetsTheIdleLimit) {
    WsTestServer server(
        [](WsTestSession& peer) {
            for (const char* heartbeat : {"30", "0", "1", "4294967295"}) {
                // The unreadable message before each hello has to be skipped inside next_frame; if
                // it came back as a frame, an extra limit would be recorded, and if it ended the
                // link, limits would be missing.
                peer.write_text("not json");
                peer.write_text(std::string(R"({"v":1,"type":"hello","heartbeatSeconds":)") +
                                heartbeat + R"(,"serverTime":"2024-05-01T12:00:00Z"})");
            }
            peer.close(1000);
        },
        {});
    auto config = config_for(server.port());
    // With a unit of one second the expected limits are simply the heartbeat times 2000 ms.
    config->timings.heartbeat_unit = 1s;
    // Works on the connection directly instead of through a session, because the idle limit is
    // read from the connection after each frame.
    auto task = [](std::shared_ptr<RealtimeConfig> config)
        -> qm::net::Awaitable<std::vector<std::int64_t>> {
        std::vector<std::int64_t> limits_ms;
        const qm::SecretString token("tok");
        auto connection = co_await connect_realtime(*config, "chan", token);
        if (!connection) {
            // A failed connect gives an empty list, which the comparison at the end then reports.
            co_return limits_ms;
        }
        limits_ms.push_back((*connection)->idle_limit().count());
        while (true) {
            auto frame = co_await (*connection)->next_frame();
            // The server's close comes back as a failed read, and that ends the loop.
            if (!frame) {
                break;
            }
            limits_ms.push_back((*connection)->idle_limit().count());
        }
        co_return limits_ms;
    };
    auto limits_ms = runtime_->block_on(task(config));
    ASSERT_TRUE(limits_ms);
    // First the limit before a hello, then one value per hello: 30 gives 60000 ms, 0 is raised to
    // 1 and gives 2000 like 1 itself, and 4294967295 gives 4294967295 * 2 * 1000 = 8589934590000,
    // which needs 64-bit arithmetic throughout.
    EXPECT_EQ(*limits_ms, (std::vector<std::int64_t>{300, 60000, 2000, 2000, 8589934590000}));
    server.stop();
}

TEST_F(RealtimeSessionTest, TheTokenIsWipedWhenTheSessionEnds) {
    WsTestServer refusing([](WsTestSession&) {}, {.decline_status = 403});
    std::vector<std::string> buffers;
    {
        // The recorder covers just this block, and its list is moved out before it goes. The
        // session is gone by then too, since run_steps returns only after dropping it.
        qm::api::testing::WipedBuffers wiped;
        // The token has 33 characters, more than the common standard libraries store inside a
        // string object, so a copy gets a heap buffer of its own that can be observed.
        run_steps(config_for(refusing.port()), "a-rather-long-id-token-0123456789", 1);
        buffers = std::move(wiped.buffers);
    }
    // The session's copy, the step's copy and the bearer text, all zeros by the time they go.
    std::size_t zeroed = 0;
    for (const std::string& buffer : buffers) {
        // Shorter buffers cannot have held the token. The bearer text is longer, 7 + 33 = 40
        // characters, so the size is a lower bound and not an exact match.
        if (buffer.size() >= 33 && buffer.find_first_not_of('\0') == std::string::npos) {
            ++zeroed;
        }
    }
    // A lower bound again, because other wiped buffers of that size may be counted as well.
    EXPECT_GE(zeroed, 3u);
    refusing.stop();
}

// The connector only hands over what the session needs: nothing connects before the first step,
// so a link dropped at once costs no connection.
TEST_F(RealtimeSessionTest, ASessionDroppedBeforeItsFirstStepConnectsNowhere) {
    qm::net::testing::ScriptedServer server(
        [](const qm::net::testing::ReceivedRequest&) { return qm::net::testing::ScriptedReply{}; },
        {});
    SessionRealtimeConnector connector(config_for(server.port()));
    // The session is released at once, without a call to next_batch.
    connector.connect("chan", qm::SecretString("id-token")).reset();
    // Gives a connection started by mistake time to reach the server; checking at once could miss
    // it.
    runtime_->block_on(qm::net::sleep_for(100ms));
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
