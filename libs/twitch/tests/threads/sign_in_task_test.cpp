/*
 * These tests run the browser sign-in from end to end, with curl playing the browser. The sign-in
 * runs on the runtime's worker and hands its login page to a recording link opener. The test
 * thread waits for that page, takes the redirect port and the state from its query, and calls the
 * loopback address as the browser would. The result comes back through a future, so the test can
 * also check that the sign-in is still waiting. Most of the tests finish by checking that the
 * redirect port is closed again.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/api-client/session_token.hpp>
#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>
#include <quillmarsh/twitch/sign_in_task.hpp>

#include "support/browser_clients.hpp"
#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"

namespace qm::twitch {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using net::testing::http_answer;
using net::testing::ReceivedRequest;
using net::testing::ScriptedReply;
using net::testing::ScriptedServer;
using testing::curl;

// The base has a path of its own, /app. The login page is expected below that path, the done page
// directly below the origin.
const std::string web_base = "https://quillmarsh.example/app";
const std::string done_page = "https://quillmarsh.example/auth/app/done";

// A clock that moves only when the test says so.
class ManualClock final : public DeadlineClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The time is a plain offset that starts at one hour and has no link to the real clock. It is
    // atomic because the test thread advances it while the worker reads it.
    TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(offset_.load())); }
    net::Awaitable<void> sleep_until(TimePoint deadline) override {
        {
            // The deadline is published before the waiting starts, and the lock is released before
            // the notification and before the coroutine suspends.
            std::lock_guard lock(mutex_);
            deadline_ = deadline;
        }
        sleeping_.notify_all();
        // Polls in real time, so advance() needs to wake nobody: the sleeper sees the new time at
        // its next look, about a millisecond later. Reaching the deadline exactly ends the sleep.
        while (now() < deadline) {
            co_await net::sleep_for(1ms);
        }
    }
    void advance(std::chrono::nanoseconds step) { offset_ += step.count(); }

    // The deadline the sign-in sleeps until, once it has started to wait (so moving the clock
    // cannot race with the sign-in reading it).
    std::optional<TimePoint> wait_for_sleeper() {
        std::unique_lock lock(mutex_);
        // The predicate also covers a sleeper that came first, whose notification is already past.
        // Without a sleeper within ten seconds the result is nullopt.
        sleeping_.wait_for(lock, 10s, [this] { return deadline_.has_value(); });
        return deadline_;
    }

  private:
    std::atomic<std::int64_t> offset_{std::chrono::nanoseconds(1h).count()};
    // Guards deadline_ alone; the offset is atomic and needs no lock.
    std::mutex mutex_;
    std::condition_variable sleeping_;
    std::optional<TimePoint> deadline_;
};

// The link opener that the browser sign-in asks to show the login page: it remembers the page,
// and lets the clock run on while "the browser starts".
class RecordingLinkOpener final : public platform::LinkOpener {
  public:
    // Both fields are read on the sign-in's side, so a test sets them before it starts the
    // sign-in.
    std::function<void()> on_open;
    bool refuse = false;

    std::expected<void, platform::OpenUrlError> open_link(const platform::Link& link) override {
        // Runs before the page is published, so a test that has received the page knows that the
        // hook has finished.
        if (on_open) {
            on_open();
        }
        // A promise takes one value only, so an opener serves a single sign-in; tests that loop
        // over cases make a new one for each row. The page is published even when the opener is
        // about to refuse, which lets the test learn the port in that case too.
        opened_.set_value(link);
        if (refuse) {
            return std::unexpected(
                platform::OpenUrlError{platform::OpenUrlError::Kind::Open, "no browser"});
        }
        return {};
    }

    // The login page's address, once the sign-in asked for it.
    net::Url wait_for_login_page() {
        // The future can be taken only once, so this is called once for each opener.
        auto future = opened_.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return net::Url::parse(future.get().href).value();
    }

  private:
    std::promise<platform::Link> opened_;
};

// Returns the first value under the key. A missing key and an empty value both give an empty
// string.
std::string query_value(const net::Url& url, const std::string& key) {
    for (auto& [name, value] : net::parse_form_urlencoded(url.query().value_or(""))) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

std::uint16_t redirect_port(const net::Url& login) {
    // std::stoi throws when the parameter is missing or not a number, which fails the test there
    // and then.
    return static_cast<std::uint16_t>(std::stoi(query_value(login, "redirect_port")));
}

// Whether connecting to the port is refused, within two seconds.
bool port_is_closed(std::uint16_t port) {
    asio::io_context io;
    // Up to 200 tries 10 ms apart make the two seconds, so a listener that closes a moment after
    // the result arrives still passes. Any connect error counts as closed.
    for (int i = 0; i < 200; ++i) {
        asio::ip::tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// How a sign-in task ended: its result, or the code of the exception that ended it (read on
// the worker, so that no exception object is shared between threads).
struct Ended {
    // Empty when an exception ended the task; the code below is then set.
    std::optional<SignInResult> result;
    boost::system::error_code exception;
};

// Gives each test a runtime, a strand for the sign-in, a way to abort it and the opener that
// catches its login page.
class SignInTaskTest : public ::testing::Test {
  protected:
    // Starts one sign-in on its own strand, abortable through `abort_`.
    std::future<Ended> start(const BrowserSignIn& sign_in) {
        // Shared with the completion handler, which runs on the worker after this function has
        // returned.
        auto ended = std::make_shared<std::promise<Ended>>();
        auto future = ended->get_future();
        asio::co_spawn(strand_, sign_in.sign_in(),
                       asio::bind_cancellation_slot(
                           abort_.slot(), [ended](std::exception_ptr error, SignInResult result) {
                               // Every branch sets the promise, so a waiting test learns how the
                               // task ended whichever way it went.
                               if (!error) {
                                   ended->set_value(Ended{std::move(result), {}});
                                   return;
                               }
                               try {
                                   std::rethrow_exception(error);
                               } catch (const boost::system::system_error& thrown) {
                                   ended->set_value(Ended{std::nullopt, thrown.code()});
                               } catch (...) {
                                   // Other exceptions become a fault code, which cannot be
                                   // mistaken for the operation_aborted that an abort gives.
                                   ended->set_value(Ended{std::nullopt, asio::error::fault});
                               }
                           }));
        return future;
    }
    void abort() {
        // A cancellation signal is not thread-safe, so it is emitted on the strand where the
        // sign-in runs and not on the test's thread. A coroutine started with co_spawn reacts to
        // terminal cancellation by default.
        asio::post(strand_, [this] { abort_.emit(asio::cancellation_type::terminal); });
    }

    BrowserSignIn make(std::shared_ptr<DeadlineClock> clock = steady_deadline_clock()) {
        // Passes on the opener that links_ holds at this moment, so a new opener has to be in
        // place before the call.
        return BrowserSignIn(runtime_->executor(), net::Url::parse(web_base).value(), links_,
                             std::move(clock));
    }

    // Comes before the strand, which is built from its executor.
    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
    asio::strand<net::Runtime::Executor> strand_ = asio::make_strand(runtime_->executor());
    asio::cancellation_signal abort_;
    std::shared_ptr<RecordingLinkOpener> links_ = std::make_shared<RecordingLinkOpener>();
};

// The browser comes back with a code; the fake web API exchanges it, with each answer status.
TEST_F(SignInTaskTest, TheWholeFlowFromTheLoginPageToTheTokens) {
    // The same token body goes out with every status, so a row's outcome depends on the status
    // alone.
    const std::string tokens = R"({"data":{"accessToken":"acc","refreshToken":"ref",)"
                               R"("expiresIn":3600,"idToken":"id-token","scope":[],)"
                               R"("obtainmentTimestamp":1}})";
    // 503 and 408 count as the service being out of reach, while 400 and 401 mean that it turned
    // the code down.
    const struct {
        int status;
        std::optional<LoginFailure> failure;
    } cases[] = {
        {200, std::nullopt},
        {503, LoginFailure::Unreachable},
        {408, LoginFailure::Unreachable},
        {400, LoginFailure::Rejected},
        {401, LoginFailure::Rejected},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.status);
        links_ = std::make_shared<RecordingLinkOpener>();
        auto result = start(make());

        const net::Url login = links_->wait_for_login_page();
        // Compared without the query, whose state, challenge and port are looked at one by one.
        EXPECT_EQ(login.origin() + login.path(), web_base + "/auth/app/login");
        EXPECT_EQ(query_value(login, "code_challenge_method"), "S256");
        const std::string state = query_value(login, "state");
        const std::string callback =
            "http://127.0.0.1:" + query_value(login, "redirect_port") + "/callback?";
        // The browser asks for an icon first; the sign-in goes on waiting.
        EXPECT_TRUE(curl(callback.substr(0, callback.find("/callback")) + "/favicon.ico")
                        .starts_with("HTTP/1.1 404 Not Found\r\n"));
        const std::string answer = curl(callback + "state=" + state + "&code=auth-code-123");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 302 Found\r\nLocation: " + done_page + "\r\n"))
            << answer;

        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        // The value() here throws if the task ended with an exception, so the test fails instead
        // of going on without a result.
        SignInResult signed_in = result.get().result.value();
        ASSERT_TRUE(signed_in.has_value());
        EXPECT_EQ(signed_in->code.expose(), "auth-code-123");
        // The verifier is the one whose S256 challenge went into the login page.
        EXPECT_EQ(crypto::base64_encode(crypto::sha256(signed_in->code_verifier.expose()),
                                        crypto::Base64::UrlSafeNoPadding),
                  query_value(login, "code_challenge"));
        // Copied now because the sign-in's result is moved into the exchange below, and the
        // request body is compared with it afterwards.
        const std::string verifier(signed_in->code_verifier.expose());

        // Started only after the browser part is over: the sign-in itself brings back a code and a
        // verifier, and the exchange with the web API is a separate step.
        ScriptedServer api_server(
            [&](const ReceivedRequest&) {
                return ScriptedReply{.bytes = http_answer(row.status, "X", tokens)};
            },
            {});
        auto api =
            api::HttpApiClient::create(
                net::Url::parse("http://127.0.0.1:" + std::to_string(api_server.port()) + "/api")
                    .value(),
                std::make_shared<api::SessionTokenSource>(std::make_shared<api::SessionToken>()),
                "QuillMarsh/test")
                .value();
        auto exchanged = runtime_->block_on(exchange_login_code(*api, std::move(*signed_in)));
        // There are two layers: the outer one says whether the coroutine ran to its end, the inner
        // one holds the tokens or the login failure.
        ASSERT_TRUE(exchanged.has_value());
        const auto requests = api_server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].request_line(), "POST /api/auth/app/exchange HTTP/1.1");
        // The whole body is compared, so an extra field or another order of the two would fail as
        // well.
        EXPECT_EQ(requests[0].body,
                  R"({"code":"auth-code-123","codeVerifier":")" + verifier + R"("})");
        if (row.failure) {
            ASSERT_FALSE(exchanged->has_value());
            EXPECT_EQ(exchanged->error(), *row.failure);
        } else {
            ASSERT_TRUE(exchanged->has_value());
            EXPECT_EQ((*exchanged)->id_token.expose(), "id-token");
        }
        // The listener is gone with the sign-in.
        EXPECT_TRUE(port_is_closed(redirect_port(login)));
    }
}

// The second row carries both an error and a code, and the error wins. Only a callback with a code
// and no error signs in.
TEST_F(SignInTaskTest, WhatTheBrowserBringsBackDecidesTheOutcome) {
    const struct {
        const char* query;  // after the right state
        std::optional<LoginFailure> failure;
    } cases[] = {
        {"&error=access_denied", LoginFailure::Cancelled},
        {"&error=server_error&code=c", LoginFailure::ServerFailed},
        {"&code=c", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.query);
        links_ = std::make_shared<RecordingLinkOpener>();
        auto result = start(make());
        const net::Url login = links_->wait_for_login_page();
        const std::string callback =
            "http://127.0.0.1:" + query_value(login, "redirect_port") + "/callback?state=";
        // A wrong state is refused and the sign-in keeps waiting.
        EXPECT_TRUE(curl(callback + "wrong&error=access_denied")
                        .starts_with("HTTP/1.1 400 Bad Request\r\n"));
        // Had the wrong state been accepted, its access_denied would have ended the sign-in here
        // as cancelled.
        EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
        (void)curl(callback + query_value(login, "state") + row.query);
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        const SignInResult outcome = result.get().result.value();
        if (row.failure) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error(), *row.failure);
        } else {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->code.expose(), "c");
        }
    }
}

// The 300 seconds count from the moment the browser was asked to open the page.
TEST_F(SignInTaskTest, TimesOutThreeHundredSecondsAfterTheBrowserOpened) {
    // No real minutes pass: the test moves the clock by hand and the sleeper notices.
    auto clock = std::make_shared<ManualClock>();
    const auto created = clock->now();
    links_->on_open = [clock] { clock->advance(100s); };  // a slow start before the page opens
    auto result = start(make(clock));
    const net::Url login = links_->wait_for_login_page();
    // The hook has already moved the clock by 100 s, so the deadline lies 400 s after the start.
    // Counting from the creation of the sign-in would give 300 s. Waiting for the sleeper also
    // makes sure that the deadline is fixed before the clock moves again.
    EXPECT_EQ(clock->wait_for_sleeper(), created + 100s + 300s);
    // 100 s + 299 s = 399 s, one second short, so the sign-in must still be waiting.
    clock->advance(299s);
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
    // Now at 400 s, exactly the deadline, which is enough to end the wait.
    clock->advance(1s);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const SignInResult outcome = result.get().result.value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), LoginFailure::TimedOut);
    EXPECT_TRUE(port_is_closed(redirect_port(login)));
}

// An abort ends the task with an exception, unlike the other endings here, which arrive as a login
// failure in the result.
TEST_F(SignInTaskTest, AbortingFreesThePortAtOnce) {
    auto result = start(make());
    const net::Url login = links_->wait_for_login_page();
    const std::uint16_t port = redirect_port(login);
    abort();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get().exception, asio::error::operation_aborted);
    EXPECT_TRUE(port_is_closed(port));
    // A late callback finds nothing listening (curl: could not connect).
    EXPECT_EQ(qm::testing::run_child({QM_CURL, "--silent", "--noproxy", "*",
                                      "http://127.0.0.1:" + std::to_string(port) +
                                          "/callback?code=c&state=" + query_value(login, "state")})
                  .exit_code,
              7);
}

// When the listener cannot take connections any more (out of descriptors, say), the sign-in
// ends rather than waiting out its five minutes.
TEST_F(SignInTaskTest, AConnectionThatCannotBeAcceptedFailsTheSignIn) {
    auto result = start(make());
    const net::Url login = links_->wait_for_login_page();
    // Done only once the login page is known, since the page's address is where the test learns
    // the port.
    ASSERT_TRUE(net::testing::break_listener(redirect_port(login)));
    // Ten seconds is far below the sign-in's own limit of 300 s, so a sign-in that merely waited
    // for its time-out would fail here.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const SignInResult outcome = result.get().result.value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), LoginFailure::StartFailed);
    EXPECT_TRUE(port_is_closed(redirect_port(login)));
}

TEST_F(SignInTaskTest, ALoginPageThatCannotBeOpenedFailsTheSignIn) {
    // Set before the start, because the worker may ask for the page at any moment after it.
    links_->refuse = true;
    auto result = start(make());
    // The opener records the page before it refuses, so the port can still be read and checked at
    // the end.
    const net::Url login = links_->wait_for_login_page();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const SignInResult outcome = result.get().result.value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), LoginFailure::BrowserFailed);
    EXPECT_TRUE(port_is_closed(redirect_port(login)));
}

}  // namespace
}  // namespace qm::twitch
