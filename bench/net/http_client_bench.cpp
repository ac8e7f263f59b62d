// Requests per second and latency percentiles of the HTTP client against a loopback server,
// with keep-alive on and off, beside a raw blocking socket doing the same exchange (the floor
// the client's own cost is measured against).
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/runtime.hpp>

#include "support/scripted_server.hpp"

namespace {

using namespace qm::net;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

const std::string kBody(256, 'x');

testing::ScriptedServer make_server(bool keep_alive) {
    const std::string answer =
        testing::http_answer(200, "OK", kBody, keep_alive ? "" : "Connection: close\r\n");
    return testing::ScriptedServer(
        [answer, keep_alive](const testing::ReceivedRequest&) {
            return testing::ScriptedReply{.bytes = answer, .close = !keep_alive};
        },
        {});
}

void report(benchmark::State& state, std::vector<double>& latencies_us) {
    std::ranges::sort(latencies_us);
    if (!latencies_us.empty()) {
        state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
        state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HttpClientLoopback(benchmark::State& state) {
    const bool keep_alive = state.range(0) != 0;
    auto server = make_server(keep_alive);
    auto runtime = Runtime::create({.worker_threads = 1, .blocking_threads = 1}).value();
    auto client = HttpClient::create({.keep_alive = keep_alive}).value();
    const auto url =
        Url::parse("http://127.0.0.1:" + std::to_string(server.port()) + "/bench").value();
    std::vector<double> latencies_us;
    // The whole loop runs inside one task, so no thread hand-off is timed.
    runtime->block_on([](benchmark::State& state, HttpClient& client, const Url& url,
                         std::vector<double>& latencies_us) -> Awaitable<void> {
        for (auto _ : state) {
            const auto start = Clock::now();
            // A named request: g++ 12 destroys a braced temporary twice inside co_await.
            HttpRequest request{.url = url};
            auto answer = co_await client.send(std::move(request));
            latencies_us.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!answer || answer->body.size() != kBody.size()) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }(state, *client, url, latencies_us));
    report(state, latencies_us);
}
BENCHMARK(BM_HttpClientLoopback)->ArgName("keep_alive")->Arg(0)->Arg(1)->UseRealTime();

// The same exchange on a blocking socket: connect (each time without keep-alive), write the
// request, read the head and the body.
void BM_RawSocketLoopback(benchmark::State& state) {
    const bool keep_alive = state.range(0) != 0;
    auto server = make_server(keep_alive);
    asio::io_context io;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
    const std::string request = "GET /bench HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::optional<asio::ip::tcp::socket> socket;
    std::vector<double> latencies_us;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!socket || !keep_alive) {
            socket.emplace(io);
            socket->connect(endpoint);
            socket->set_option(asio::ip::tcp::no_delay(true));
        }
        asio::write(*socket, asio::buffer(request));
        asio::streambuf buffer;
        const auto head = asio::read_until(*socket, buffer, "\r\n\r\n");
        if (buffer.size() < head + kBody.size()) {
            asio::read(*socket, buffer,
                       asio::transfer_exactly(head + kBody.size() - buffer.size()));
        }
        latencies_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, latencies_us);
}
BENCHMARK(BM_RawSocketLoopback)->ArgName("keep_alive")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
