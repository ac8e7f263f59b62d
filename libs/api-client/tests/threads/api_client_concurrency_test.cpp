/*
 * Runs eight caller threads against one HTTP client while a writer thread keeps changing its token
 * cell. The callers drive coroutines on a shared runtime, and a scripted local server answers them
 * and keeps their requests. After the threads are joined, the test checks the answer count and
 * each recorded Authorization header.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/api_client.hpp>

#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"

namespace {

using namespace qm::api;
using qm::net::testing::http_answer;
using qm::net::testing::local_url;
using qm::net::testing::ReceivedRequest;
using qm::net::testing::ScriptedReply;
using qm::net::testing::ScriptedServer;
using qm::net::testing::url_of;

// One client shared by many tasks on several workers while sign-in replaces the token: every
// request carries one whole token (never a torn one) and every answer comes back.
TEST(HttpApiClientThreads, SharedClientWithTheTokenReplacedMeanwhile) {
    ScriptedServer server(
        [](const ReceivedRequest&) {
            return ScriptedReply{
                .bytes = http_answer(200, "OK", R"({"data":{"twitchClientId":"abc"}})"),
                .close = false};
        },
        {});
    auto runtime = qm::net::Runtime::create({.worker_threads = 4, .blocking_threads = 1});
    ASSERT_TRUE(runtime);
    auto cell = std::make_shared<SessionToken>();
    cell->set(qm::SecretString("token-aaaaaaaa"));
    auto api = HttpApiClient::create(url_of(local_url("http", server.port(), "/api")),
                                     std::make_shared<SessionTokenSource>(cell), "ua");
    ASSERT_TRUE(api);

    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            // Even i stores the b token, odd i the a token, so the first write already changes the
            // initial value. A mixture of the two would match neither accepted header.
            cell->set(qm::SecretString(i % 2 ? "token-aaaaaaaa" : "token-bbbbbbbb"));
        }
    });
    // Captures nothing and takes the pointer by value, so the coroutine frame itself keeps the
    // client alive across suspensions.
    auto many = [](std::shared_ptr<HttpApiClient> api) -> qm::net::Awaitable<int> {
        int ok = 0;
        for (int i = 0; i < 8; ++i) {
            auto config = co_await api->app_config();
            // Adds 1 only for a successful answer with the expected id; a failure adds 0.
            ok += config && config->twitch_client_id == "abc";
        }
        co_return ok;
    };
    std::vector<std::thread> callers;
    std::atomic<int> answered = 0;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] { answered += (*runtime)->block_on(many(*api)).value_or(0); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    // Cleared only after the callers have finished, so replacement continues throughout their
    // requests; the writer's loop ends only on this flag.
    writing = false;
    writer.join();
    // 8 threads times 8 requests; a failed block_on contributes 0 and lowers the sum.
    EXPECT_EQ(answered, 64);
    for (const ReceivedRequest& request : server.requests()) {
        const auto bearer = request.header("Authorization");
        EXPECT_TRUE(bearer == "Bearer token-aaaaaaaa" || bearer == "Bearer token-bbbbbbbb")
            << bearer.value_or("(none)");
    }
    (*runtime)->stop();
    server.stop();
}

}  // namespace
