/*
 * Exercises the WebSocket client over real local connections. In most tests a WsTestServer runs a
 * script for its session, the client connects to the server's port through the fixture, and the
 * test compares what the client reads or reports with what the script did. The fixture turns the
 * client's awaitable calls into blocking ones by running them on its own runtime. Variables that a
 * script fills are declared before the server, so they outlive it. One test swaps the scripted
 * server for a Python child process, to check the client against an independent implementation.
 */
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/net/websocket.hpp>

#include "support/net_test_helpers.hpp"
#include "support/test_certificates.hpp"
#include "support/ws_test_server.hpp"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using testing::local_url;
using testing::url_of;
using testing::WsTestServer;
using testing::WsTestSession;

using Socket = std::unique_ptr<WebSocket>;

// GoogleTest builds a new fixture for each test, so no runtime is shared between tests. Sockets
// are locals of the test body and therefore go away before runtime_ does.
class WebSocketTest : public ::testing::Test {
  protected:
    // There are two layers of result: block_on reports whether the task itself ran, which is
    // checked here, and inside it lies the connect's own outcome, which is handed to the test.
    // Tests that expect a refusal therefore look at the returned error.
    std::expected<Socket, NetError> connect(const std::string& url,
                                            WebSocketSettings settings = {}) {
        auto socket = runtime_->block_on(WebSocket::connect(url_of(url), std::move(settings)));
        EXPECT_TRUE(socket.has_value());
        return std::move(*socket);
    }
    // Splits the two layers as connect does. The 5 s default keeps a test from hanging when the
    // message it expects does not come.
    std::expected<WebSocketMessage, NetError> read(
        WebSocket& socket, std::optional<std::chrono::milliseconds> timeout = 5s) {
        auto message = runtime_->block_on(socket.read(timeout));
        EXPECT_TRUE(message.has_value());
        return std::move(*message);
    }
    void send(WebSocket& socket, std::string text) {
        auto sent = runtime_->block_on(socket.send_text(std::move(text)));
        // Both layers must hold a value here, since no test expects a send to fail. An ASSERT in a
        // helper leaves only the helper, so the calling test goes on after a failure.
        ASSERT_TRUE(sent.has_value() && sent->has_value());
    }
    void close(WebSocket& socket, std::optional<std::uint16_t> code) {
        runtime_->block_on(socket.close(code, 2s));
    }

    std::unique_ptr<Runtime> runtime_ = testing::make_test_runtime();
};

// Sends each message back as text until read yields nothing, which then also ends the script.
void echo(WsTestSession& session) {
    while (auto message = session.read()) {
        session.write_text(*message);
    }
}

TEST_F(WebSocketTest, HandshakeCarriesTheExtraHeadersAndMessagesFlowBothWays) {
    std::optional<std::string> authorization;
    std::optional<std::string> client_id;
    WsTestServer server(
        [&](WsTestSession& session) {
            // The headers are stored before the first write, so once the client has read "hello"
            // both variables are set.
            authorization = session.request_header("Authorization");
            client_id = session.request_header("x-client-id");
            session.write_text("hello");
            // The length is given because the first byte is zero; without it the string would end
            // there and be empty.
            session.write_binary(std::string("\x00\x01\x02", 3));
            echo(session);
        },
        {});
    auto socket = connect(local_url("ws", server.port(), "/channels/c/events?x=1"),
                          {.headers = {{"Authorization", "Bearer token"},
                                       {"User-Agent", "QuillMarsh/3.0.1"},
                                       {"x-client-id", "com.quillmarsh.QuillMarshApp"}}});
    ASSERT_TRUE(socket.has_value()) << socket.error().message();
    // The first star takes the socket pointer out of the expected, the second follows it to the
    // WebSocket.
    auto hello = read(**socket);
    ASSERT_TRUE(hello.has_value()) << hello.error().message();
    EXPECT_TRUE(hello->is_text);
    EXPECT_EQ(hello->data, "hello");
    auto binary = read(**socket);
    ASSERT_TRUE(binary.has_value());
    EXPECT_FALSE(binary->is_text);
    EXPECT_EQ(binary->data, std::string("\x00\x01\x02", 3));
    send(**socket, "{\"op\":1}");
    EXPECT_EQ(read(**socket)->data, "{\"op\":1}");
    close(**socket, std::nullopt);
    EXPECT_EQ(authorization, "Bearer token");
    EXPECT_EQ(client_id, "com.quillmarsh.QuillMarshApp");
}

TEST_F(WebSocketTest, ADeclinedUpgradeReportsItsStatus) {
    for (const int status : {401, 404, 500}) {
        // The script has nothing to do because the server declines the upgrade; a new server is
        // started for each status.
        WsTestServer server([](WsTestSession&) {}, {.decline_status = status});
        auto socket = connect(local_url("ws", server.port()));
        ASSERT_FALSE(socket.has_value());
        EXPECT_EQ(socket.error().kind, NetErrorKind::UpgradeRefused);
        EXPECT_EQ(socket.error().status, status);
        EXPECT_EQ(socket.error().message(),
                  "the WebSocket upgrade was refused with " + std::to_string(status));
    }
}

TEST_F(WebSocketTest, AnUnsafeHeaderValueIsRefusedBeforeConnecting) {
    WsTestServer server(echo, {});
    // The line break would end the Authorization header and start a second one. The server is up
    // and would accept a connection, so InvalidRequest can only come from the client's own check.
    auto socket = connect(local_url("ws", server.port()),
                          {.headers = {{"Authorization", "Bearer a\nInjected: 1"}}});
    ASSERT_FALSE(socket.has_value());
    EXPECT_EQ(socket.error().kind, NetErrorKind::InvalidRequest);
    auto wrong_scheme = connect(local_url("http", server.port()));
    EXPECT_EQ(wrong_scheme.error().kind, NetErrorKind::InvalidRequest);
}

struct CloseCase {
    const char* name;
    std::function<void(WsTestSession&)> script;
    std::optional<std::uint16_t> code;
};

// The server's close code is reported as it came, and "none" is kept apart from every code:
// a close frame without a code and a connection that just ends both give no code.
TEST_F(WebSocketTest, TheServersCloseIsReportedWithItsCodeOrNone) {
    // The last script returns at once without a close frame, which the client must report just
    // like a frame that carries no code.
    const CloseCase cases[] = {
        {"normal", [](WsTestSession& s) { s.close(1000); }, 1000},
        {"application code", [](WsTestSession& s) { s.close(4009); }, 4009},
        {"close frame without code", [](WsTestSession& s) { s.close(std::nullopt); }, std::nullopt},
        {"connection dropped", [](WsTestSession&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsTestServer server(c.script, {});
        auto socket = connect(local_url("ws", server.port()));
        ASSERT_TRUE(socket.has_value()) << socket.error().message();
        auto message = read(**socket);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().kind, NetErrorKind::Closed);
        EXPECT_EQ(message.error().close_code, c.code);
    }
    EXPECT_EQ(NetError::closed(1000).message(), "the connection was closed (code 1000)");
    EXPECT_EQ(NetError::closed(std::nullopt).message(), "the connection was closed (no code)");
}

TEST_F(WebSocketTest, TheClientsCloseCarriesItsCodeOrNone) {
    for (const std::optional<std::uint16_t> code :
         {std::optional<std::uint16_t>(1000), std::optional<std::uint16_t>()}) {
        std::optional<std::uint16_t> received;
        WsTestServer server(
            [&](WsTestSession& session) {
                // Waits for the client's close; only after that does the session have a close code
                // to give.
                session.read();
                received = session.client_close_code();
            },
            {});
        auto socket = connect(local_url("ws", server.port()));
        ASSERT_TRUE(socket.has_value());
        close(**socket, code);
        // The script writes received, so the server is stopped before the test looks at it.
        server.stop();
        // For a close without a code the expected side is 0, so the session has to report 0. Had
        // the script stored nothing, the left side would be 65535 and the check would fail. With
        // 1000 both sides are 1000.
        EXPECT_EQ(received.value_or(0xFFFF), code.value_or(0)) << "0 stands for no code";
    }
}

TEST_F(WebSocketTest, MessagesUpToTheCapArriveAndLargerOnesFail) {
    constexpr std::size_t kCap = 64 * 1024;
    WsTestServer server(
        [&](WsTestSession& session) {
            // 65536 bytes are exactly the cap and must pass; one byte more must not.
            session.write_text(std::string(kCap, 'a'));
            session.write_text(std::string(kCap + 1, 'b'));
            // Keeps the session open while the client is still reading the two messages.
            session.read();
        },
        {});
    auto socket = connect(local_url("ws", server.port()), {.max_message_bytes = kCap});
    ASSERT_TRUE(socket.has_value());
    auto fits = read(**socket);
    ASSERT_TRUE(fits.has_value()) << fits.error().message();
    EXPECT_EQ(fits->data.size(), kCap);
    auto too_big = read(**socket);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().kind, NetErrorKind::TooLarge);
    EXPECT_EQ(WebSocketSettings{}.max_message_bytes, 1024u * 1024);
}

// Pings are answered inside the read, never reach the caller, and show the peer is alive: a
// peer that pings more often than the read's limit keeps the read waiting for its message.
TEST_F(WebSocketTest, PingsAreAnsweredAndKeepAReadWaiting) {
    WsTestServer server(
        [](WsTestSession& session) {
            // Six pings 50 ms apart take about 300 ms, twice the read's limit of 150 ms. A limit
            // counted from the start of the read would run out before the text arrives, so the
            // read succeeds only if each ping starts the limit afresh.
            for (int i = 0; i < 6; ++i) {
                session.ping();
                std::this_thread::sleep_for(50ms);
            }
            session.write_text("after the pings");
            session.read();
        },
        {});
    auto socket = connect(local_url("ws", server.port()));
    ASSERT_TRUE(socket.has_value());
    auto message = read(**socket, 150ms);
    ASSERT_TRUE(message.has_value()) << message.error().message();
    EXPECT_EQ(message->data, "after the pings");
}

TEST_F(WebSocketTest, DeadlinesCutAStalledHandshakeAndASilentPeer) {
    // The two time-outs have different kinds: a handshake that gets no answer is ConnectTimedOut,
    // while an open connection on which nothing arrives is TimedOut.
    WsTestServer silent([](WsTestSession&) {}, {.silent = true});
    auto stalled = connect(local_url("ws", silent.port()), {.handshake_timeout = 150ms});
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().kind, NetErrorKind::ConnectTimedOut);

    WsTestServer quiet([](WsTestSession& session) { session.hold(); }, {});
    auto socket = connect(local_url("ws", quiet.port()));
    ASSERT_TRUE(socket.has_value());
    auto message = read(**socket, 150ms);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().kind, NetErrorKind::TimedOut);
}

struct EndCase {
    const char* name;
    std::function<void(WsTestSession&)> send;
    NetErrorKind kind;
    // Defaults to no code, so only the row with a real close frame has to name one.
    std::optional<std::uint16_t> close_code = std::nullopt;
};

// However the server ends the link (a close frame, a frame that breaks the protocol, a message
// over the cap) and then keeps the connection open, the read ends within the closing bound with
// that cause, over TCP and TLS alike; the read's own limit is far off.
TEST_F(WebSocketTest, TheRealCauseIsReportedWithinTheClosingBound) {
    constexpr std::size_t kCap = 64 * 1024;
    // Builds a script that writes the bytes as they are, past the server's own framing. They are
    // captured by value because the parameter is gone by the time the script runs.
    const auto raw = [](std::string bytes) {
        return [bytes](WsTestSession& session) { session.write_raw(bytes); };
    };
    // In the first byte, 0x80 marks a final frame and the low four bits are the opcode; the second
    // holds the mask bit and the length. So 88 02 0f a1 is a close with two bytes of payload,
    // 0x0fa1 = 4001. c1 adds a reserved bit, 83 uses the undefined opcode 3, and 82 as second byte
    // sets the mask bit, which a server must not do. Length 7f means eight length bytes follow:
    // the huge one is 2^32. Strings with zero bytes need their explicit size.
    const EndCase cases[] = {
        {"close 4001", raw(std::string("\x88\x02\x0f\xa1", 4)), NetErrorKind::Closed, 4001},
        {"reserved bit set", raw("\xc1\x02hi"), NetErrorKind::Protocol},
        {"unknown opcode", raw(std::string("\x83\x00", 2)), NetErrorKind::Protocol},
        {"masked frame", raw("\x81\x82\x01\x02\x03\x04ij"), NetErrorKind::Protocol},
        // Beyond any cap before it breaks the rule that the top bit is clear.
        {"length with its top bit set",
         raw(std::string("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10)), NetErrorKind::TooLarge},
        {"huge length", raw(std::string("\x81\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10)),
         NetErrorKind::TooLarge},
        {"message over the cap",
         [](WsTestSession& session) { session.write_text(std::string(kCap + 1, 'b')); },
         NetErrorKind::TooLarge},
        {"text that is not UTF-8", raw("\x81\x02\xc3\x28"), NetErrorKind::Protocol},
    };
    // One set of certificates serves all TLS rounds.
    const auto certificates = testing::make_test_certificates({}, {"127.0.0.1"});
    for (const bool secure : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (secure ? " over TLS" : ""));
            WsTestServer server(
                [&](WsTestSession& session) {
                    c.send(session);
                    // Holding the connection open means the server never helps the client finish;
                    // the end has to come from the client's own 200 ms close_timeout.
                    session.hold();
                },
                {.tls = secure ? std::optional(certificates) : std::nullopt});
            auto socket = connect(local_url(secure ? "wss" : "ws", server.port()),
                                  {.max_message_bytes = kCap,
                                   .close_timeout = 200ms,
                                   .trust = {.extra_ca_pem = certificates.ca_pem}});
            ASSERT_TRUE(socket.has_value()) << socket.error().message();
            // 3 s is far above the closing bound, so a client that merely waited for the server to
            // hang up would run into this limit instead of giving the expected cause.
            auto message = read(**socket, 3s);
            ASSERT_FALSE(message.has_value());
            EXPECT_EQ(message.error().kind, c.kind) << message.error().message();
            EXPECT_EQ(message.error().close_code, c.close_code);
        }
    }
}

TEST_F(WebSocketTest, WssChecksTheCertificateLikeHttps) {
    const auto certificates = testing::make_test_certificates({}, {"127.0.0.1"});
    WsTestServer server(echo, {.tls = certificates});
    auto trusted =
        connect(local_url("wss", server.port()), {.trust = {.extra_ca_pem = certificates.ca_pem}});
    ASSERT_TRUE(trusted.has_value()) << trusted.error().message();
    send(**trusted, "over tls");
    EXPECT_EQ(read(**trusted)->data, "over tls");
    close(**trusted, 1000);

    // The same server has just served a client that trusts the test CA, so the missing extra CA is
    // the only difference and the failure must be about trust.
    auto untrusted = connect(local_url("wss", server.port()));
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().kind, NetErrorKind::Tls);
}

// The outside peer: a child process running Debian's python3-websockets.
class PythonPeer {
  public:
    PythonPeer() {
        const char* candidates[] = {"/usr/bin/python3", "python3"};
        const std::string script = std::string(QM_NET_TEST_SUPPORT) + "/ws_peer.py";
        for (const char* python : candidates) {
            const std::string probe = std::string(python) + " -c 'import websockets' 2>/dev/null";
            // The probe exits with 0 only if the import works, so an interpreter without the
            // module is passed over and the next one is tried.
            if (std::system(probe.c_str()) == 0) {
                start(python, script);
                return;
            }
        }
    }
    // The child's input is closed before the wait, so a child that reads to the end of its input
    // can finish. In the other order each side could wait for the other. The wait also collects
    // the child, so no zombie is left.
    ~PythonPeer() {
        if (input_ >= 0) {
            ::close(input_);
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    std::uint16_t port() const { return port_; }

  private:
    void start(const char* python, const std::string& script) {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
            return;
        }
        pid_ = ::fork();
        // The child takes the pipes as its standard input and output, then closes the parent's
        // ends; a kept copy of the input's write end would stop it from ever seeing end of input.
        // If the exec fails, _exit leaves without running the exit handlers copied from the test
        // process.
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::execlp(python, python, script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        FILE* output = ::fdopen(from_child[0], "r");
        unsigned port = 0;
        // Blocks until the child prints its port. The parent has closed its copy of the write end,
        // so a child that dies first, such as one whose exec failed, gives end of file here and
        // port_ stays 0.
        if (output != nullptr && std::fscanf(output, "%u", &port) == 1) {
            port_ = static_cast<std::uint16_t>(port);
        }
        if (output != nullptr) {
            std::fclose(output);
        }
    }

    // The values -1 mean that nothing was started, and the destructor then has nothing to close or
    // wait for.
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(WebSocketTest, WorksWithAnOutsidePeer) {
    PythonPeer peer;
    if (peer.port() == 0) {
        GTEST_SKIP() << "python3 with the websockets module is not installed";
    }
    auto socket = connect(local_url("ws", peer.port(), "/"), {.headers = {{"X-Test", "seen"}}});
    ASSERT_TRUE(socket.has_value()) << socket.error().message();
    // The peer speaks first, and its text carries the X-Test value, which shows that the extra
    // header reached it.
    EXPECT_EQ(read(**socket)->data, "header seen");
    // 300 KiB is well below the default cap of 1 MiB, so the echo must come back at full size.
    send(**socket, std::string(300 * 1024, 'x'));
    EXPECT_EQ(read(**socket)->data.size(), 300u * 1024);
    send(**socket, "ping me");
    // The peer's ping is answered while this read waits; the text is its word that the pong
    // arrived.
    EXPECT_EQ(read(**socket)->data, "pong received");
    send(**socket, "close me");
    auto closed = read(**socket);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().kind, NetErrorKind::Closed);
    EXPECT_EQ(closed.error().close_code, 4009);
}

}  // namespace
}  // namespace qm::net
