#include <atomic>

#include <gtest/gtest.h>

#include <quillmarsh/net/http_client.hpp>

#include "support/scripted_server.hpp"

namespace qm::net {
namespace {

using namespace std::chrono_literals;

// One client shared by many tasks on several workers, with kept connections passed between
// them: every request gets its own answer, and no more connections are opened than requests.
TEST(HttpClientConcurrency, ManyTasksShareOneClient) {
    testing::ScriptedServer server(
        [](const testing::ReceivedRequest& request) {
            const auto line = request.request_line();
            const auto path = line.substr(4, line.find(' ', 4) - 4);
            return testing::ScriptedReply{.bytes = testing::http_answer(200, "OK", path),
                                          .close = false};
        },
        {});
    auto runtime = Runtime::create({.worker_threads = 4, .blocking_threads = 1}).value();
    auto client = HttpClient::create({.keep_alive = true}).value();
    constexpr int kTasks = 16;
    constexpr int kRequestsPerTask = 8;
    std::atomic<int> good = 0;
    std::atomic<int> finished = 0;
    for (int task = 0; task < kTasks; ++task) {
        runtime->spawn([](HttpClient& client, std::uint16_t port, int task, std::atomic<int>& good,
                          std::atomic<int>& finished) -> Awaitable<void> {
            for (int i = 0; i < kRequestsPerTask; ++i) {
                const std::string path = "/t" + std::to_string(task) + "/" + std::to_string(i);
                // A named request: g++ 12 destroys a braced temporary twice inside co_await.
                HttpRequest request{
                    .url = Url::parse("http://127.0.0.1:" + std::to_string(port) + path).value()};
                auto answer = co_await client.send(std::move(request));
                if (answer && answer->body == path) {
                    ++good;
                }
            }
            ++finished;
        }(*client, server.port(), task, good, finished));
    }
    while (finished.load() < kTasks) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(good.load(), kTasks * kRequestsPerTask);
    EXPECT_LE(server.connections(), kTasks);
    runtime->stop();
}

}  // namespace
}  // namespace qm::net
