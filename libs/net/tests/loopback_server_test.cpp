#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <quillmarsh/net/loopback_server.hpp>

#include "support/net_test_helpers.hpp"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

using Head = std::expected<std::string, RequestHeadFailure>;

// Records what the handler saw and answers with the head itself (or the failure's name).
class LoopbackServerTest : public ::testing::Test {
  protected:
    std::shared_ptr<LoopbackServer> start(LoopbackServerLimits limits = {}) {
        auto server = LoopbackServer::start(
            runtime_->executor(),
            [this](Head head) {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
                return LoopbackReply{
                    .bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                             (head ? *head : "failure " + std::to_string(int(head.error()))),
                    .after_close = [this] { ++after_close_calls_; }};
            },
            limits);
        EXPECT_TRUE(server.has_value());
        return *server;
    }

    tcp::socket connect(std::uint16_t port) {
        tcp::socket socket(io_);
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        socket.set_option(tcp::no_delay(true));
        return socket;
    }

    // Writes the pieces one by one with a pause between (so they arrive as separate reads),
    // then reads the answer to its end.
    std::string exchange(std::uint16_t port, const std::vector<std::string>& pieces) {
        auto socket = connect(port);
        for (const auto& piece : pieces) {
            boost::system::error_code ec;
            asio::write(socket, asio::buffer(piece), ec);
            std::this_thread::sleep_for(2ms);
        }
        return read_all(socket);
    }

    static std::string read_all(tcp::socket& socket) {
        std::string answer;
        boost::system::error_code ec;
        asio::read(socket, asio::dynamic_buffer(answer), ec);
        return answer;
    }

    std::vector<Head> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

    asio::io_context io_;
    std::mutex mutex_;
    std::vector<Head> heads_;
    std::atomic<int> after_close_calls_ = 0;
    // Last, so its workers stop (and a connection still open cannot reach the handler) before
    // what the handler records goes away.
    std::unique_ptr<Runtime> runtime_ = testing::make_test_runtime();
};

constexpr std::string_view kAnswerStart = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

struct HeadCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string head;
};

TEST_F(LoopbackServerTest, FindsTheHeadHoweverItIsSplit) {
    const std::string request = "GET /callback?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<std::string> bytewise;
    for (char c : request + "\r\n") {
        bytewise.emplace_back(1, c);
    }
    const HeadCase cases[] = {
        {"one piece", {request + "\r\n"}, request.substr(0, request.size() - 2)},
        {"one byte per packet", bytewise, request.substr(0, request.size() - 2)},
        {"terminator across reads", {request + "\r", "\n"}, request.substr(0, request.size() - 2)},
        {"a body after the head is ignored",
         {request + "\r\nbody bytes"},
         request.substr(0, request.size() - 2)},
    };
    auto server = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(server->port(), c.pieces), std::string(kAnswerStart) + c.head);
    }
}

TEST_F(LoopbackServerTest, AConnectionWithoutAHeadStillGetsItsAnswer) {
    auto server = start({.max_head_bytes = 64, .head_timeout = 150ms});
    // Over the limit without an empty line.
    EXPECT_EQ(exchange(server->port(), {std::string(100, 'a')}),
              std::string(kAnswerStart) + "failure 2");
    // Silent until the head's deadline.
    EXPECT_EQ(exchange(server->port(), {}), std::string(kAnswerStart) + "failure 3");
    // The peer closes its sending side before a head is complete.
    auto socket = connect(server->port());
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\n")));
    socket.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(read_all(socket), std::string(kAnswerStart) + "failure 0");

    const auto seen = heads();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].error(), RequestHeadFailure::TooLarge);
    EXPECT_EQ(seen[1].error(), RequestHeadFailure::TimedOut);
    EXPECT_EQ(seen[2].error(), RequestHeadFailure::PeerClosed);
}

// The limit counts every byte of the head and its empty line, also when the empty line comes in
// the read that passes the limit.
TEST_F(LoopbackServerTest, TheHeadLimitCountsEveryByte) {
    auto small = start({.read_bytes = 16, .max_head_bytes = 64});
    // The head and its empty line are 64 bytes together.
    const std::string head = "GET /" + std::string(64 - 5 - 4, 'x');
    EXPECT_EQ(exchange(small->port(), {head + "\r\n\r\n"}), std::string(kAnswerStart) + head);
    EXPECT_EQ(exchange(small->port(), {head + "y\r\n\r\n"}),
              std::string(kAnswerStart) + "failure 2");

    auto usual = start();
    const std::string large = "GET /" + std::string(9000, 'x') + " HTTP/1.1";
    EXPECT_EQ(exchange(usual->port(), {large + "\r\n\r\n"}),
              std::string(kAnswerStart) + "failure 2");
}

// Descriptors of the process kept busy until released, all within a soft limit lowered just
// above those already open, so that the next accept fails with "too many open files".
class DescriptorsExhausted {
  public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 8;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
            taken_.push_back(fd);
        }
    }
    ~DescriptorsExhausted() { release(); }
    void release() {
        for (const int fd : taken_) {
            ::close(fd);
        }
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

std::chrono::microseconds process_cpu_time() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A connection waiting while the process has no descriptor left makes every accept fail at once;
// the loop pauses between tries instead of spinning on a core, and serves it once there is room.
TEST_F(LoopbackServerTest, OutOfDescriptorsTheAcceptLoopPausesAndRecovers) {
#ifdef QM_SANITIZED
    // UndefinedBehaviorSanitizer opens a pipe to check an object it meets for the first time,
    // and takes the failure for a broken object while the process has no descriptor left.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    auto server = start({.accept_retry_pause = 100ms});
    // Everything that needs a descriptor comes before the table fills (the sanitizers' checks
    // of a call need one too).
    const tcp::endpoint address{asio::ip::make_address("127.0.0.1"), server->port()};
    tcp::socket client(io_);
    client.open(tcp::v4());
    DescriptorsExhausted exhausted;
    client.connect(address);
    const auto cpu_before = process_cpu_time();
    std::this_thread::sleep_for(500ms);
    const auto cpu_spent = process_cpu_time() - cpu_before;
    exhausted.release();
    EXPECT_LT(cpu_spent, 250ms) << "the accept loop spun while descriptors were exhausted";

    asio::write(client, asio::buffer(std::string("GET /late HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(read_all(client), std::string(kAnswerStart) + "GET /late HTTP/1.1");
}

// One task per connection: a browser's idle socket does not hold up the real redirect.
TEST_F(LoopbackServerTest, AnIdleConnectionDoesNotStallTheOthers) {
    auto server = start({.head_timeout = 60s});
    auto idle = connect(server->port());
    asio::write(idle, asio::buffer(std::string("GET /fav")));
    EXPECT_EQ(exchange(server->port(), {"GET /callback HTTP/1.1\r\n\r\n"}),
              std::string(kAnswerStart) + "GET /callback HTTP/1.1");
    EXPECT_EQ(heads().size(), 1u);
}

TEST_F(LoopbackServerTest, AfterCloseRunsOncePerConnectionAndStopEndsAccepting) {
    auto server = start();
    exchange(server->port(), {"GET /a HTTP/1.1\r\n\r\n"});
    exchange(server->port(), {"GET /b HTTP/1.1\r\n\r\n"});
    // The answer is complete before after_close runs, which may still be on its way.
    while (after_close_calls_.load() < 2) {
        std::this_thread::sleep_for(1ms);
    }
    server->stop();
    tcp::socket socket(io_);
    boost::system::error_code ec;
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
        socket = tcp::socket(io_);
        socket.connect({asio::ip::make_address("127.0.0.1"), server->port()}, ec);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(ec) << "the port still accepts connections after stop";
    EXPECT_EQ(after_close_calls_.load(), 2);
}

TEST_F(LoopbackServerTest, AFailedAcceptEndsAcceptingAndIsReported) {
    std::promise<NetError> failure;
    auto server = LoopbackServer::start(
        runtime_->executor(), [](Head) { return LoopbackReply{.bytes = "unused"}; }, {},
        [&failure](const NetError& error) { failure.set_value(error); });
    ASSERT_TRUE(server.has_value());
    auto reported = failure.get_future();
    ASSERT_TRUE(testing::break_listener((*server)->port()));
    ASSERT_EQ(reported.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reported.get().kind, NetErrorKind::Connect);
    // The listener is closed: no new connection is taken.
    tcp::socket late(io_);
    boost::system::error_code ec;
    late.connect({asio::ip::make_address("127.0.0.1"), (*server)->port()}, ec);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(heads().empty());
}

}  // namespace
}  // namespace qm::net
