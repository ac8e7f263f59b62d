/*
 * Drives the HTTP client end to end over loopback sockets and checks what the caller gets back as
 * well as what reached the other side. Most tests start a scripted server whose callback turns a
 * received request into raw answer bytes, send through the fixture, which blocks until the client
 * is done, and then read the server's record of requests and connections. Tests about one exchange
 * make a client for each request; tests about kept connections hold one client and send through it
 * several times. Table tests start a new server for each case, so the counts start from zero.
 */
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/net/http_client.hpp>

#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"
#include "support/test_certificates.hpp"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::local_url;
using testing::ReceivedRequest;
using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::url_of;

// GoogleTest builds a new fixture object for each test, so no runtime, and no work left on one, is
// shared between tests.
class HttpClientTest : public ::testing::Test {
  protected:
    // Makes a client for this one request and destroys it on return. A test that needs a second
    // request on a kept connection therefore makes its own client and calls send_with. The
    // settings must be ones that create accepts; a test of refused settings calls create directly.
    std::expected<HttpResponse, NetError> send(HttpClientSettings settings, HttpRequest request) {
        auto client = HttpClient::create(std::move(settings));
        EXPECT_TRUE(client.has_value());
        return send_with(**client, std::move(request));
    }
    // Two results are nested here: the outer one says whether block_on delivered anything, the
    // inner one is the client's answer or its NetError. Just the outer one is checked, so an
    // expected network failure does not fail the test at this point and is handed to the caller to
    // examine.
    std::expected<HttpResponse, NetError> send_with(HttpClient& client, HttpRequest request) {
        auto result = runtime_->block_on(client.send(std::move(request)));
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }

    std::unique_ptr<Runtime> runtime_ = testing::make_test_runtime();
};

// Gives the same bytes to every request. The lambda keeps its own copy, because the server calls
// it long after the argument is gone. The reply's close flag stays at its default, under which the
// server drops the connection after the answer; the test of replaced kept connections depends on
// that.
ScriptedServer::Script answer_with(std::string bytes) {
    return [bytes](const ReceivedRequest&) { return ScriptedReply{.bytes = bytes}; };
}

TEST_F(HttpClientTest, SendsTheRequestAsGivenAndReadsTheWholeAnswer) {
    ScriptedServer server(answer_with(http_answer(201, "Created", "{\"ok\":true}",
                                                  "Content-Type: application/json\r\n")),
                          {});
    // The escape %20 in the target must arrive unchanged: decoding it, or escaping it a second
    // time as %2520, would break the request line compared below.
    auto answer = send({.user_agent = "QuillMarsh/3.0.1 (linux; x86_64)"},
                       {.method = "POST",
                        .url = url_of(local_url("http", server.port(), "/api/x?q=a%20b")),
                        .headers = {{"X-Client-ID", "com.quillmarsh.QuillMarshApp"},
                                    {"Content-Type", "application/json"}},
                        .body = "{\"code\":\"c\"}"});
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "{\"ok\":true}");
    // The server wrote the name as Content-Type and the lookup is in lower case, so this also
    // checks that header names match without regard to case.
    EXPECT_EQ(answer->header("content-type"), "application/json");

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].request_line(), "POST /api/x?q=a%20b HTTP/1.1");
    // The port belongs in Host because it is not the default port of the scheme.
    EXPECT_EQ(received[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(received[0].header("User-Agent"), "QuillMarsh/3.0.1 (linux; x86_64)");
    EXPECT_EQ(received[0].header("x-client-id"), "com.quillmarsh.QuillMarshApp");
    // The test sets no Content-Length itself; the client derives it from the body, and
    // {"code":"c"} is 12 bytes.
    EXPECT_EQ(received[0].header("Content-Length"), "12");
    EXPECT_EQ(received[0].body, "{\"code\":\"c\"}");
    // The client must not add credentials that the caller did not give.
    EXPECT_FALSE(received[0].header("Authorization").has_value());
}

TEST_F(HttpClientTest, ARedirectIsAnAnswerAndIsNotFollowed) {
    // The Location points at port 1, not at this server, so a client that followed it could not
    // come back with this 302.
    ScriptedServer server(
        answer_with(http_answer(302, "Found", "", "Location: http://127.0.0.1:1/elsewhere\r\n")),
        {});
    auto answer = send({}, {.url = url_of(local_url("http", server.port(), "/start"))});
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->header("Location"), "http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(server.requests().size(), 1u);
}

// One answer, given as the raw bytes on the wire, and whether its body stays within the cap.
struct BodyCase {
    const char* name;
    std::string answer;
    bool fits;
};

// The cap counts body bytes however the body is framed; a body of exactly the cap fits.
TEST_F(HttpClientTest, BodiesPastTheCapFailAsTransportErrors) {
    constexpr std::size_t kCap = 1024;
    const std::string exact(kCap, 'x');
    const std::string over(kCap + 1, 'x');
    // Each refused body is 1025 bytes, one over the cap, but the client learns it in different
    // ways. A Content-Length tells it up front; a body that runs until close has to be counted as
    // it arrives. In the chunked case 200 and 201 are hexadecimal, 512 + 513 = 1025: neither chunk
    // is over the cap alone, so the sum across chunks must be kept. The 500 case shows that the
    // cap also holds for error statuses, whose status is then lost to the error.
    const BodyCase cases[] = {
        {"length at the cap", http_answer(200, "OK", exact), true},
        {"length past the cap", http_answer(200, "OK", over), false},
        {"until close, past the cap", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over, false},
        {"chunked past the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200\r\n" + std::string(512, 'x') +
             "\r\n201\r\n" + std::string(513, 'x') + "\r\n0\r\n\r\n",
         false},
        {"error status past the cap", http_answer(500, "Oops", over), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answer_with(c.answer), {});
        auto answer =
            send({.max_body_bytes = kCap}, {.url = url_of(local_url("http", server.port()))});
        if (c.fits) {
            ASSERT_TRUE(answer.has_value()) << answer.error().message();
            EXPECT_EQ(answer->body.size(), kCap);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().kind, NetErrorKind::TooLarge);
            // The 1024 in the text is kCap written out; change both together.
            EXPECT_EQ(answer.error().message(),
                      "too large: the answer body is larger than 1024 bytes");
        }
    }
}

TEST_F(HttpClientTest, TheDefaultCapIsSixteenMebibytes) {
    EXPECT_EQ(HttpClientSettings{}.max_body_bytes, 16u * 1024 * 1024);
    // The body is 16777217 bytes, one more than the default cap, so the test also shows that the
    // default is enforced and not just stored.
    ScriptedServer server(
        answer_with(http_answer(200, "OK", std::string(16 * 1024 * 1024 + 1, 'b'))), {});
    auto answer = send({}, {.url = url_of(local_url("http", server.port()))});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, NetErrorKind::TooLarge);
}

// The hook hears every read of the body as it arrives: the reads add up to the body, each
// carries the announced length (none for a chunked answer), interim answers are not counted,
// and the cap still holds.
TEST_F(HttpClientTest, TheBodyReadHookReportsEachReadAndTheAnnouncedLength) {
    // 2097159 bytes: over the 1 MiB cap of the last case, well under the 16 MiB cap of the first,
    // and large enough that several reads are certain.
    const std::string big(2 * 1024 * 1024 + 7, 'b');
    const std::string chunked_body = std::string(300, 'c') + std::string(500, 'd');
    // A body_bytes of 0 marks the case that must be refused. The interim answer carries a 100-byte
    // header, so counting any of it would push the total past the 4 bytes of "gone". The chunk
    // sizes 12c and 1f4 are 300 and 500, and the expected total of 800 leaves out the size lines
    // and line ends.
    const struct {
        const char* name;
        std::string answer;
        std::size_t body_bytes;
        std::optional<std::uint64_t> announced;
        std::size_t cap;
    } cases[] = {
        {"with a length", http_answer(200, "OK", big), big.size(), big.size(), 16 * 1024 * 1024},
        {"after an interim answer",
         "HTTP/1.1 100 Continue\r\nX-Note: " + std::string(100, 'n') + "\r\n\r\n" +
             http_answer(404, "Not Found", "gone"),
         4, 4, 1024},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" + std::string(300, 'c') +
             "\r\n1f4\r\n" + std::string(500, 'd') + "\r\n0\r\n\r\n",
         chunked_body.size(), std::nullopt, 1024},
        {"past the cap", http_answer(200, "OK", big), 0, big.size(), 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answer_with(c.answer), {});
        // Guards total and lengths, since the hook may be called on another thread than the one
        // that checks them.
        std::mutex mutex;
        std::size_t total = 0;
        std::vector<std::optional<std::uint64_t>> lengths;
        // The hook refers to locals of this loop pass. They are declared before the request and
        // send blocks until the exchange is over, so they are still there for each call made
        // during it.
        HttpRequest request{
            .url = url_of(local_url("http", server.port())),
            .on_body_read = [&](std::size_t bytes, std::optional<std::uint64_t> length) {
                std::lock_guard lock(mutex);
                total += bytes;
                lengths.push_back(length);
            }};
        auto answer = send({.max_body_bytes = c.cap}, std::move(request));
        std::lock_guard lock(mutex);
        // If the hook was never called this loop checks nothing, which is why the accepted cases
        // also require that lengths is not empty.
        for (const auto& length : lengths) {
            EXPECT_EQ(length, c.announced);
        }
        if (c.body_bytes == 0) {
            // An announced length past the cap is refused before any of the body is read.
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().kind, NetErrorKind::TooLarge);
            EXPECT_EQ(total, 0u);
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        ASSERT_FALSE(lengths.empty());
        EXPECT_EQ(total, c.body_bytes);
        EXPECT_EQ(answer->body.size(), c.body_bytes);
        if (c.body_bytes > 1024 * 1024) {
            EXPECT_GT(lengths.size(), 1u);  // a body this large never comes in one read
        }
    }
}

// A value with CR or LF (or another control byte) could smuggle a header of its own: the
// request is refused before any connection is made. Tab and bytes from 0x80 are allowed.
TEST_F(HttpClientTest, HeaderValuesAreCheckedBeforeAnythingIsSent) {
    // This server is ready to answer, so a header that slipped through would show up as a
    // connection.
    ScriptedServer server(answer_with(http_answer(200, "OK", "")), {});
    // 0x7F is the control byte at the top of ASCII, just below the allowed range that starts at
    // 0x80; 0x01 stands for the low control bytes that are not line ends.
    const std::string refused[] = {"Bearer a\r\nX-Evil: 1", "a\nb", "a\rb", "a\x7F", "\x01"};
    for (const auto& value : refused) {
        auto answer = send({}, {.url = url_of(local_url("http", server.port())),
                                .headers = {{"Authorization", value}}});
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind, NetErrorKind::InvalidRequest);
        // The message names the header but leaves out the value, which for Authorization would be
        // a credential.
        EXPECT_EQ(answer.error().message(),
                  "invalid request: the value of header Authorization is not a valid header value");
    }
    auto bad_name =
        send({}, {.url = url_of(local_url("http", server.port())), .headers = {{"Bad Name", "v"}}});
    EXPECT_EQ(bad_name.error().kind, NetErrorKind::InvalidRequest);
    // This has to come before the valid request below, which does connect.
    EXPECT_EQ(server.connections(), 0);

    auto fine = send({}, {.url = url_of(local_url("http", server.port())),
                          .headers = {{"X-Name", "tab\there caf\xC3\xA9"}}});
    ASSERT_TRUE(fine.has_value()) << fine.error().message();
    // The two bytes C3 A9, a single letter in UTF-8, and the tab must reach the server unchanged,
    // neither escaped nor dropped.
    EXPECT_EQ(server.requests().at(0).header("X-Name"), "tab\there caf\xC3\xA9");

    // The user agent is part of the settings and goes into a header as well, so it is checked when
    // the client is created, before there is any request.
    auto agent = HttpClient::create({.user_agent = "QuillMarsh\r\nX: y"});
    ASSERT_FALSE(agent.has_value());
    EXPECT_EQ(agent.error().kind, NetErrorKind::InvalidRequest);
}

struct StallCase {
    const char* name;
    ScriptedReply reply;
};

// Each stall is cut by the total deadline, whether the answer's head or its body is missing.
TEST_F(HttpClientTest, TheTotalDeadlineCutsAStalledAnswer) {
    // With hold_open the server keeps the connection open after its bytes, so the client sees
    // neither more data nor an end and has to stop by itself. In the second case 3 of the 10
    // announced body bytes arrive.
    const StallCase cases[] = {
        {"no answer at all", {.bytes = "", .hold_open = true}},
        {"head without its body",
         {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n123", .hold_open = true}},
        {"half a head", {.bytes = "HTTP/1.1 200 OK\r\nContent-", .hold_open = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([reply = c.reply](const ReceivedRequest&) { return reply; }, {});
        auto answer =
            send({.total_timeout = 150ms}, {.url = url_of(local_url("http", server.port()))});
        ASSERT_FALSE(answer.has_value());
        // The connection itself was made, so the kind is TimedOut and not ConnectTimedOut.
        EXPECT_EQ(answer.error().kind, NetErrorKind::TimedOut);
        EXPECT_EQ(answer.error().message(), "timed out");
    }
}

// A server that accepts but never completes the TLS handshake holds up the connect step.
TEST_F(HttpClientTest, TheConnectDeadlineCutsAStalledHandshake) {
    ScriptedServer server(answer_with(""), {.silent = true});
    // With the total deadline switched off, the connect deadline is the one set here that can end
    // the wait. The URL is https because over plain http the connect step would be done as soon as
    // TCP is open.
    auto answer = send({.connect_timeout = 150ms, .total_timeout = std::nullopt},
                       {.url = url_of(local_url("https", server.port()))});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, NetErrorKind::ConnectTimedOut);
    EXPECT_TRUE(answer.error().is_unreachable());
}

TEST_F(HttpClientTest, ARefusedConnectionIsReportedWithoutTheUrl) {
    std::uint16_t closed_port = 0;
    {
        // Port 0 lets the system choose a free port. The acceptor is destroyed at the end of this
        // block, after which nothing listens on the port and a connection to it is refused.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io,
                                                {boost::asio::ip::make_address("127.0.0.1"), 0});
        closed_port = acceptor.local_endpoint().port();
    }
    auto answer = send({}, {.url = url_of(local_url("http", closed_port, "/secret-path"))});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, NetErrorKind::Connect);
    // Neither the path nor the host may appear in the text, so a caller can log the message
    // without revealing what was asked for.
    EXPECT_EQ(answer.error().message().find("secret-path"), std::string::npos);
    EXPECT_EQ(answer.error().message().find("127.0.0.1"), std::string::npos);
}

TEST_F(HttpClientTest, KeepAliveReusesOneConnectionAndOffClosesEach) {
    for (const bool keep_alive : {true, false}) {
        SCOPED_TRACE(keep_alive ? "keep-alive" : "close");
        ScriptedServer server(
            [](const ReceivedRequest&) {
                // The server leaves the connection open in both passes, so the number of
                // connections depends on the client's setting alone: three requests make one
                // connection with keep-alive and three without.
                return ScriptedReply{.bytes = http_answer(200, "OK", "hi"), .close = false};
            },
            {});
        auto client = HttpClient::create({.keep_alive = keep_alive}).value();
        for (int i = 0; i < 3; ++i) {
            auto answer = send_with(*client, {.url = url_of(local_url("http", server.port()))});
            ASSERT_TRUE(answer.has_value()) << answer.error().message();
            EXPECT_EQ(answer->body, "hi");
        }
        EXPECT_EQ(server.connections(), keep_alive ? 1 : 3);
        // HTTP/1.1 keeps connections open unless told otherwise.
        EXPECT_EQ(server.requests().back().header("Connection"),
                  keep_alive ? std::nullopt : std::optional<std::string>("close"));
    }
}

// The server drops each connection after one answer without saying so; the next request
// finds its kept connection dead and goes out again on a fresh one.
TEST_F(HttpClientTest, AKeptConnectionThatTheServerClosedIsReplaced) {
    ScriptedServer server(answer_with(http_answer(200, "OK", "again")), {});
    auto client = HttpClient::create({.keep_alive = true}).value();
    for (int i = 0; i < 3; ++i) {
        auto answer = send_with(*client, {.url = url_of(local_url("http", server.port()))});
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_EQ(answer->body, "again");
    }
    // A request repeated after it had already reached the server would make this more than three.
    EXPECT_EQ(server.requests().size(), 3u);
}

// Interim answers come before the real one on the same connection: they are read past, and the
// connection stays good for the next request.
TEST_F(HttpClientTest, InterimAnswersAreReadPast) {
    const std::string interim =
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    ScriptedServer server(
        [&](const ReceivedRequest&) {
            return ScriptedReply{.bytes = interim + http_answer(200, "OK", "{\"ok\":1}"),
                                 .close = false};
        },
        {});
    // The settings leave keep_alive at its default; the single connection expected after two
    // requests holds just because that default is on.
    auto client = HttpClient::create({}).value();
    for (const char* method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        auto answer = send_with(
            *client,
            {.method = method, .url = url_of(local_url("http", server.port())), .body = "{}"});
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "{\"ok\":1}");
        // Link came with the 103 answer, and headers of interim answers must not be mixed into the
        // real one.
        EXPECT_FALSE(answer->header("Link").has_value());
    }
    // Had any interim bytes been left unread, the connection could not have served the second
    // request.
    EXPECT_EQ(server.connections(), 1);

    // Nine copies of two interim answers are eighteen in a row with no real answer after them. The
    // client must give up with a protocol error instead of taking one of them as the answer.
    ScriptedServer endless(answer_with(std::string(interim) + interim + interim + interim +
                                       interim + interim + interim + interim + interim),
                           {});
    auto refused = send({}, {.url = url_of(local_url("http", endless.port()))});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, NetErrorKind::Protocol);
}

struct StaleCase {
    const char* name;
    // What the server writes after its first answer, on the connection it kept open.
    std::string unrequested;
    // Whether the server ends the connection after those bytes. It also decides which event the
    // test waits for before it sends the second request.
    bool closes;
};

// Bytes that arrive on a kept connection while it is idle are no answer to the next request: the
// connection is dropped and the request goes out on a new one.
TEST_F(HttpClientTest, AnIdleConnectionWithBytesWaitingIsNotReused) {
    const StaleCase cases[] = {
        {"408 before closing",
         "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
        {"an answer nobody asked for", http_answer(200, "OK", "extra"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> count = 0;
        ScriptedServer server(
            [&](const ReceivedRequest&) {
                // Counts requests across all connections. The extra bytes follow the first one
                // only, and the number in each body tells the test which request an answer belongs
                // to.
                const int n = ++count;
                // The pause lets the client read its answer before the extra bytes come.
                return ScriptedReply{.bytes = http_answer(200, "OK", "answer " + std::to_string(n)),
                                     .delay_after = n == 1 ? 50ms : 0ms,
                                     .close = n == 1 && c.closes,
                                     .unrequested = n == 1 ? c.unrequested : ""};
            },
            {});
        auto client = HttpClient::create({}).value();
        auto first = send_with(*client, {.url = url_of(local_url("http", server.port()))});
        ASSERT_TRUE(first.has_value()) << first.error().message();
        EXPECT_EQ(first->body, "answer 1");
        // The second request must not leave before the extra bytes are written, or it could go out
        // on a connection that still looks idle and the case would not be tested. A server that
        // closes is awaited until its first connection is finished, one that stays open until the
        // bytes are out.
        ASSERT_TRUE(c.closes ? server.wait_until_finished(1, 5s)
                             : server.wait_until_unrequested_written(1, 5s));
        auto second = send_with(*client, {.url = url_of(local_url("http", server.port()))});
        ASSERT_TRUE(second.has_value()) << second.error().message();
        EXPECT_EQ(second->status, 200);
        // A client that reused the connection would read the waiting 408 or "extra" here instead.
        EXPECT_EQ(second->body, "answer 2");
        EXPECT_EQ(server.connections(), 2);
    }
}

// A 408 answering a request on a kept connection means the server was closing it: the request
// goes out once more, on a new connection.
TEST_F(HttpClientTest, A408OnAKeptConnectionIsRetriedOnANewOne) {
    std::atomic<int> count = 0;
    ScriptedServer server(
        [&](const ReceivedRequest& request) {
            // The count runs 1 for the first request, 2 for the second, which gets the 408, and 3
            // for its repeat. The client's second caller therefore sees "answer 3", and "answer 2"
            // is never sent.
            const int n = ++count;
            if (n == 2) {
                EXPECT_EQ(request.connection, 1);
                return ScriptedReply{
                    .bytes = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n"};
            }
            return ScriptedReply{.bytes = http_answer(200, "OK", "answer " + std::to_string(n)),
                                 .close = false};
        },
        {});
    auto client = HttpClient::create({}).value();
    for (const char* expected : {"answer 1", "answer 3"}) {
        auto answer = send_with(
            *client,
            {.method = "POST", .url = url_of(local_url("http", server.port())), .body = "{}"});
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_EQ(answer->body, expected);
    }
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    // The repeat is the third request received and the first on the second connection; the server
    // numbers its connections from 1.
    EXPECT_EQ(received[2].connection, 2);
}

// On a connection of its own, a request that got no answer (or a 408) may have been handled: it is
// never sent again, so a POST cannot go out twice.
TEST_F(HttpClientTest, ARequestOnANewConnectionIsSentOnce) {
    // An empty status means that no answer is expected and the request fails as a lost connection.
    struct Case {
        const char* name;
        std::string reply;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"closed without an answer", "", std::nullopt},
        {"408", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n", 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and its own client through send, so the request cannot find
        // a kept connection, on which a repeat would be allowed.
        ScriptedServer server(answer_with(c.reply), {});
        auto answer = send({}, {.method = "POST",
                                .url = url_of(local_url("http", server.port())),
                                .body = "{\"vote\":1}"});
        if (c.status) {
            ASSERT_TRUE(answer.has_value()) << answer.error().message();
            // Here the 408 is an ordinary answer and goes to the caller, who decides whether to
            // try again.
            EXPECT_EQ(answer->status, *c.status);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().kind, NetErrorKind::ConnectionLost);
        }
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.connections(), 1);
    }
}

// dns_names and ips become the certificate's alternative names, and host is the name put in the
// URL. The refusal text is compared only when accepted is false. common_name comes last with a
// default so that just the case about it has to set it.
struct TlsCase {
    const char* name;
    std::vector<std::string> dns_names;
    std::vector<std::string> ips;
    std::string host;
    bool trust_test_ca;
    bool accepted;
    const char* refusal;
    std::string common_name = "QuillMarsh test server";
};

// The certificate must chain to a trusted authority and cover the host that was asked for among
// its subject alternative names; a host named only as the subject's common name is not covered.
TEST_F(HttpClientTest, TlsTrustsOnlyItsAuthoritiesAndTheRightHost) {
    const TlsCase cases[] = {
        {"trusted, IP in certificate", {}, {"127.0.0.1"}, "127.0.0.1", true, true, ""},
        {"trusted, name in certificate", {"localhost"}, {}, "localhost", true, true, ""},
        {"untrusted authority",
         {},
         {"127.0.0.1"},
         "127.0.0.1",
         false,
         false,
         "TLS failure: certificate rejected: unable to get local issuer certificate"},
        {"other name than asked",
         {"other.example"},
         {},
         "127.0.0.1",
         true,
         false,
         "TLS failure: certificate rejected: IP address mismatch"},
        {"IP certificate asked by name",
         {},
         {"127.0.0.1"},
         "localhost",
         true,
         false,
         "TLS failure: certificate rejected: hostname mismatch"},
        {"name only as the common name",
         {},
         {},
         "localhost",
         true,
         false,
         "TLS failure: certificate rejected: hostname mismatch",
         "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto certificates =
            testing::make_test_certificates(c.dns_names, c.ips, c.common_name);
        ScriptedServer server(answer_with(http_answer(200, "OK", "secure")), {.tls = certificates});
        auto answer = send({.trust = {.extra_ca_pem = c.trust_test_ca ? certificates.ca_pem : ""}},
                           {.url = url_of(local_url("https", server.port(), "/", c.host))});
        if (c.accepted) {
            ASSERT_TRUE(answer.has_value()) << answer.error().message();
            EXPECT_EQ(answer->body, "secure");
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().kind, NetErrorKind::Tls);
            EXPECT_EQ(answer.error().message(), c.refusal);
            // The refusal comes during the handshake, so neither the request nor its headers reach
            // a server whose certificate was rejected.
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(HttpClientTest, OnlyHttpSchemesAreSent) {
    // The kind tells the two possible failures apart: an attempt to connect to port 1 would end as
    // a connection error, while InvalidRequest shows that the scheme was turned down first.
    auto answer = send({}, {.url = url_of("ws://127.0.0.1:1/")});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, NetErrorKind::InvalidRequest);
}

}  // namespace
}  // namespace qm::net
