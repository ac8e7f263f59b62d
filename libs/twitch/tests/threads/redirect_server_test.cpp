#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/net/first_of.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>
#include <quillmarsh/twitch/redirect_server.hpp>

#include "support/browser_clients.hpp"
#include "support/net_test_helpers.hpp"

namespace qm::twitch {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using testing::curl;
using testing::netcat;

const std::string state = "s7V0-state_token";
const std::string done = "https://quillmarsh.example/auth/app/done";
const std::string redirect_answer = "HTTP/1.1 302 Found\r\nLocation: " + done +
                                    "\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
                                    "Connection: close\r\n\r\n";
const std::string page_answer = loopback_response_head(200, "OK", loopback_page());
const std::string not_found = loopback_response_head(404, "Not Found", "Not found.");
const std::string bad_state = loopback_response_head(400, "Bad Request", "Invalid login state.");
const std::string bad_request = loopback_response_head(400, "Bad Request", "Bad request.");

// Sizes of the secret buffers wiped while a test watches; codes of distinct lengths tell them
// apart.
std::mutex wiped_mutex;
std::vector<std::size_t> wiped_sizes;
void record_wipe(const char*, std::size_t size) {
    std::lock_guard lock(wiped_mutex);
    wiped_sizes.push_back(size);
}
std::size_t wipes_of_size(std::size_t size) {
    std::lock_guard lock(wiped_mutex);
    return static_cast<std::size_t>(std::ranges::count(wiped_sizes, size));
}

class RedirectServerTest : public ::testing::Test {
  protected:
    void start(bool with_done_url = true, net::LoopbackServerLimits limits = {}) {
        auto context = std::make_shared<const LoginContext>(LoginContext{
            state, with_done_url ? net::Url::parse(done).value() : std::optional<net::Url>()});
        outcomes_ = std::make_shared<RedirectOutcomes>(runtime_->executor(), 1);
        auto server = start_redirect_server(runtime_->executor(), context, outcomes_, limits);
        ASSERT_TRUE(server.has_value());
        server_ = *server;
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + target;
    }

    // The next reported outcome, or nullopt when none comes within two seconds.
    std::optional<RedirectOutcome> next_outcome() {
        auto first = runtime_->block_on(net::first_of(outcomes_->receive(), net::sleep_for(2s)));
        if (!first || first->index() == 1) {
            return std::nullopt;
        }
        return std::move(std::get<0>(*first));
    }

    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
    std::shared_ptr<RedirectOutcomes> outcomes_;
    std::shared_ptr<net::LoopbackServer> server_;
};

TEST_F(RedirectServerTest, AValidCallbackIsRedirectedAndItsCodeReported) {
    start();
    EXPECT_EQ(curl(url("/callback?code=the%2Bcode-1&state=" + state)), redirect_answer);
    auto outcome = next_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RedirectOutcome::Kind::Code);
    EXPECT_EQ(outcome->code.expose(), "the+code-1");
}

// Each of these is answered and closed, and none reports anything: the first outcome that
// arrives is that of the valid callback sent after them all.
TEST_F(RedirectServerTest, RequestsThatCarryNoOutcomeAreAnsweredAndTheWaitGoesOn) {
    start();
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string target;
        std::string answer;
    } cases[] = {
        {"favicon", {}, "/favicon.ico", not_found},
        {"another path", {}, "/callback/?code=c&state=" + state, not_found},
        {"wrong state", {}, "/callback?code=c&state=x" + state, bad_state},
        {"no state, denied", {}, "/callback?error=access_denied", bad_state},
        {"state one character longer", {}, "/callback?code=c&state=" + state + "A", bad_state},
        {"empty code", {}, "/callback?code=&state=" + state, bad_request},
        {"POST", {"-X", "POST", "--data", "code=c"}, "/callback?code=c&state=" + state, not_found},
        // curl reads only the head of an answer to HEAD.
        {"HEAD",
         {"--head"},
         "/callback?code=c&state=" + state,
         not_found.substr(0, not_found.size() - 10)},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(curl(url(row.target), row.options), row.answer) << row.name;
    }
    EXPECT_EQ(curl(url("/callback?error=access_denied&code=c&state=" + state)), page_answer);
    auto outcome = next_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RedirectOutcome::Kind::Denied);
}

TEST_F(RedirectServerTest, TheClosingPageAnswersErrorsAndACodeWithoutDoneAddress) {
    const struct {
        bool with_done_url;
        std::string query;
        RedirectOutcome::Kind kind;
    } cases[] = {
        {true, "error=access_denied&state=" + state, RedirectOutcome::Kind::Denied},
        {true, "error=server_error&error_description=x&state=" + state,
         RedirectOutcome::Kind::OtherError},
        {true, "error=&code=c&state=" + state, RedirectOutcome::Kind::OtherError},
        {false, "code=c2&state=" + state, RedirectOutcome::Kind::Code},
    };
    for (const auto& row : cases) {
        start(row.with_done_url);
        const std::string answer = curl(url("/callback?" + row.query));
        EXPECT_EQ(answer, page_answer) << row.query;
        EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, 156u);
        auto outcome = next_outcome();
        ASSERT_TRUE(outcome) << row.query;
        EXPECT_EQ(outcome->kind, row.kind) << row.query;
    }
}

TEST_F(RedirectServerTest, RequestsThatAreNotHttp1OrNotTextGetBadRequest) {
    start();
    const std::string callback = "/callback?code=c&state=" + state;
    EXPECT_EQ(netcat(server_->port(), "GET " + callback + " HTTP/2.0\r\nHost: x\r\n\r\n"),
              bad_request);
    EXPECT_EQ(netcat(server_->port(), "GET " + callback + " HTTP/1.1\r\nX: \xff\xfe\r\n\r\n"),
              bad_request);
    // No empty line within 8,192 bytes.
    EXPECT_EQ(
        netcat(server_->port(), "GET " + callback + " HTTP/1.1\r\nX: " + std::string(9000, 'a')),
        bad_request);
    // Only the head counts; a body after it is ignored.
    EXPECT_EQ(netcat(server_->port(), "GET " + callback + " HTTP/1.0\r\n\r\nbody"),
              redirect_answer);
    auto outcome = next_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code.expose(), "c");
}

TEST_F(RedirectServerTest, ASilentClientIsAnsweredBadRequestAfterFiveSeconds) {
    start();
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    const auto connected = std::chrono::steady_clock::now();
    socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    EXPECT_EQ(answer, bad_request);
    // The answer cannot come before the head's deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 4900ms);
}

// Waits up to two seconds for a buffer of `size` bytes to be wiped: reports are made once the
// connection is closed, just after curl has its answer.
std::size_t wait_for_wipes_of_size(std::size_t size) {
    for (int i = 0; i < 200 && wipes_of_size(size) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return wipes_of_size(size);
}

// A callback that comes while the first outcome waits in the queue, or after the sign-in took
// it (and closed the queue), is answered all the same; its code goes nowhere and is wiped, as
// is the delivered one once dropped.
TEST_F(RedirectServerTest, ACallbackAfterTheOutcomeIsAnsweredButNotReported) {
    set_secret_wipe_observer_for_testing(record_wipe);
    const std::string first_code(45, 'f');
    const std::string second_code(46, 's');
    const std::string late_code(47, 'l');
    start();
    EXPECT_EQ(curl(url("/callback?code=" + first_code + "&state=" + state)), redirect_answer);
    EXPECT_EQ(curl(url("/callback?code=" + second_code + "&state=" + state)), redirect_answer);
    EXPECT_EQ(wait_for_wipes_of_size(46), 1u);
    {
        auto outcome = next_outcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->code.expose(), first_code);
        outcomes_->close();
        EXPECT_EQ(wipes_of_size(45), 0u);
    }
    EXPECT_EQ(wipes_of_size(45), 1u);

    EXPECT_EQ(curl(url("/callback?code=" + late_code + "&state=" + state)), redirect_answer);
    EXPECT_EQ(wait_for_wipes_of_size(47), 1u);
    set_secret_wipe_observer_for_testing(nullptr);
}

}  // namespace
}  // namespace qm::twitch
