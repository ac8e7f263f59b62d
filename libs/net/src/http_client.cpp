#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/ssl.h>

#include <quillmarsh/net/http_client.hpp>

#include "stream.hpp"
#include "tls_setup.hpp"

namespace qm::net {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr int kMaxInterimAnswers = 16;

std::expected<void, NetError> check_request(const HttpRequest& request) {
    const auto invalid = [](std::string detail) {
        return std::unexpected(NetError{NetErrorKind::InvalidRequest, std::move(detail)});
    };
    if (request.url.scheme() != "http" && request.url.scheme() != "https") {
        return invalid("the URL scheme is not http or https");
    }
    if (!is_valid_header_name(request.method)) {
        return invalid("the method is not a valid token");
    }
    return check_headers(request.headers);
}

struct Exchange {
    std::expected<HttpResponse, NetError> result;
    // Nothing of an answer arrived: on a reused connection the server may have closed it
    // while it was idle, and the request may be sent again on a new one.
    bool nothing_received = false;
    bool reusable = false;
};

// Reads one answer. With a hook, the head comes first and then the body read by read, so that
// the hook hears of each read's bytes as they arrive.
template <typename S>
Awaitable<boost::system::error_code> read_answer(S& stream, boost::beast::flat_buffer& buffer,
                                                 http::response_parser<http::string_body>& parser,
                                                 const BodyReadHook& on_body_read) {
    if (!on_body_read) {
        auto [ec, read] = co_await http::async_read(stream, buffer, parser, kNoThrow);
        co_return ec;
    }
    auto [head_ec, head_read] = co_await http::async_read_header(stream, buffer, parser, kNoThrow);
    if (head_ec) {
        co_return head_ec;
    }
    const unsigned status = parser.get().result_int();
    const bool interim = status >= 100 && status < 200;
    while (!parser.is_done()) {
        const std::size_t before = parser.get().body().size();
        auto [ec, read] = co_await http::async_read_some(stream, buffer, parser, kNoThrow);
        if (ec) {
            co_return ec;
        }
        const std::size_t added = parser.get().body().size() - before;
        if (added > 0 && !interim) {
            const auto length = parser.content_length();
            on_body_read(added, length ? std::optional<std::uint64_t>(*length) : std::nullopt);
        }
    }
    co_return boost::system::error_code{};
}

template <typename S>
Awaitable<Exchange> exchange(S& stream, const http::request<http::string_body>& request,
                             std::optional<Clock::time_point> deadline, std::size_t max_body_bytes,
                             bool head_request, const BodyReadHook& on_body_read) {
    auto& lowest = boost::beast::get_lowest_layer(stream);
    if (deadline) {
        lowest.expires_at(*deadline);
    } else {
        lowest.expires_never();
    }
    Exchange out{std::unexpected(NetError{NetErrorKind::ConnectionLost, ""})};
    auto [write_ec, written] = co_await http::async_write(stream, request, kNoThrow);
    const auto past_deadline = [&] { return deadline && Clock::now() >= *deadline; };
    if (write_ec) {
        // The timer closes the socket under a TLS layer, which may report that as its own error.
        out.result = std::unexpected(past_deadline() ? NetError(NetErrorKind::TimedOut)
                                                     : io_failure(write_ec));
        out.nothing_received = write_ec != boost::beast::error::timeout;
        co_return out;
    }
    // Interim answers (100 Continue, 103 Early Hints) come before the real one and are passed
    // over; 101 ends the exchange like a final answer. A peer that sends nothing but interim
    // answers is cut off after a few.
    boost::beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    bool got_interim = false;
    for (int interim = 0;; ++interim) {
        parser.emplace();
        parser->header_limit(kMaxHeadBytes);
        parser->body_limit(max_body_bytes);
        parser->skip(head_request);
        const auto read_ec = co_await read_answer(stream, buffer, *parser, on_body_read);
        if (read_ec == http::error::body_limit) {
            out.result = std::unexpected(NetError{
                NetErrorKind::TooLarge,
                "the answer body is larger than " + std::to_string(max_body_bytes) + " bytes"});
            co_return out;
        }
        if (read_ec) {
            out.nothing_received =
                !got_interim && !parser->got_some() && read_ec != boost::beast::error::timeout;
            const bool broken_http =
                read_ec.category() == http::make_error_code(http::error::bad_method).category() &&
                read_ec != http::error::end_of_stream && read_ec != http::error::partial_message;
            out.result =
                std::unexpected(past_deadline() ? NetError(NetErrorKind::TimedOut)
                                : broken_http ? NetError{NetErrorKind::Protocol, read_ec.message()}
                                              : io_failure(read_ec));
            co_return out;
        }
        const unsigned status = parser->get().result_int();
        if (status < 100 || status >= 200 || status == 101) {
            break;
        }
        got_interim = true;
        if (interim + 1 == kMaxInterimAnswers) {
            out.result = std::unexpected(
                NetError{NetErrorKind::Protocol, "too many interim answers before the answer"});
            co_return out;
        }
    }
    lowest.expires_never();
    auto message = parser->release();
    HttpResponse response;
    response.status = static_cast<std::uint16_t>(message.result_int());
    for (const auto& field : message) {
        response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    response.body = std::move(message.body());
    out.reusable = message.keep_alive() && buffer.size() == 0;
    out.result = std::move(response);
    co_return out;
}

// Nothing to read on an idle connection: neither bytes (decrypted ones held by TLS included)
// nor its end. Asks the socket without waiting; the connection has no operation running.
bool is_quiet(Stream& stream) {
    asio::ip::tcp::socket* socket = nullptr;
    if (auto* plain = std::get_if<std::unique_ptr<TcpStream>>(&stream)) {
        socket = &(*plain)->socket();
    } else {
        auto& tls = *std::get<1>(stream);
        if (SSL_pending(tls.native_handle()) > 0) {
            return false;
        }
        socket = &boost::beast::get_lowest_layer(tls).socket();
    }
    boost::system::error_code ec;
    socket->non_blocking(true, ec);
    if (ec) {
        return false;
    }
    char byte = 0;
    socket->receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
    const bool quiet = ec == asio::error::would_block;
    socket->non_blocking(false, ec);
    return quiet && !ec;
}

class BeastHttpClient final : public HttpClient,
                              public std::enable_shared_from_this<BeastHttpClient> {
  public:
    explicit BeastHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

    Awaitable<std::expected<HttpResponse, NetError>> send(HttpRequest request) override {
        // The client may be dropped by its owner while a request runs.
        auto self = shared_from_this();
        const auto start = Clock::now();
        std::optional<Clock::time_point> deadline;
        if (settings_.total_timeout) {
            deadline = start + *settings_.total_timeout;
        }
        if (auto ok = check_request(request); !ok) {
            co_return std::unexpected(ok.error());
        }
        const Attempt attempt{.request = request,
                              .message = build(request),
                              .origin = request.url.origin(),
                              .start = start,
                              .deadline = deadline};
        for (int round = 0; round < 2; ++round) {
            // A connection and its timer live on one strand, so that the timer's handler and
            // the connection's operations never run at once on two workers; a kept connection
            // keeps its strand. A second round always opens a new connection.
            std::unique_ptr<Stream> idle = round == 0 ? take_idle(attempt.origin) : nullptr;
            // (No co_await inside a conditional expression: g++ 12 miscompiles it.)
            auto caller = co_await asio::this_coro::executor;
            Runtime::Executor strand = idle ? executor_of(*idle) : asio::make_strand(caller);
            const bool reused = idle != nullptr;
            Exchange outcome = co_await asio::co_spawn(
                strand, self->run_attempt(attempt, std::move(idle)), asio::use_awaitable);
            // A kept connection may end just as a request goes out on it: the server closed it
            // while idle (nothing comes back), or refused the request with 408 because it was
            // closing it. Neither request was handled, so it goes out once more on a new
            // connection. On a new connection, silence is an answer: the request may have been
            // handled, and is never sent twice.
            const bool refused_as_idle = outcome.result && outcome.result->status == 408;
            if (reused && ((!outcome.result && outcome.nothing_received) || refused_as_idle)) {
                continue;
            }
            std::expected<HttpResponse, NetError> result = std::move(outcome.result);
            co_return result;
        }
        co_return std::unexpected(NetError{NetErrorKind::ConnectionLost, "no answer"});
    }

  private:
    struct Attempt {
        const HttpRequest& request;
        http::request<http::string_body> message;
        std::string origin;
        Clock::time_point start;
        std::optional<Clock::time_point> deadline;
    };

    static Runtime::Executor executor_of(Stream& stream) {
        if (auto* plain = std::get_if<std::unique_ptr<TcpStream>>(&stream)) {
            return (*plain)->get_executor();
        }
        return boost::beast::get_lowest_layer(*std::get<1>(stream)).get_executor();
    }

    // One exchange on a kept connection, or on a new one when `stream` is null; runs on the
    // connection's strand.
    Awaitable<Exchange> run_attempt(const Attempt& attempt, std::unique_ptr<Stream> stream) {
        const auto& url = attempt.request.url;
        if (!stream) {
            auto connect_deadline = attempt.start + settings_.connect_timeout;
            if (attempt.deadline && *attempt.deadline < connect_deadline) {
                connect_deadline = *attempt.deadline;
            }
            asio::ssl::context* tls = nullptr;
            if (url.is_secure()) {
                auto context = tls_context();
                if (!context) {
                    co_return Exchange{std::unexpected(context.error())};
                }
                tls = *context;
            }
            auto opened = co_await open_stream(url, tls, connect_deadline);
            if (!opened) {
                // A connect step cut short by the total deadline is the request's time-out.
                const bool total_first = attempt.deadline &&
                                         connect_deadline == *attempt.deadline &&
                                         *settings_.total_timeout < settings_.connect_timeout;
                if (opened.error().kind == NetErrorKind::ConnectTimedOut && total_first) {
                    co_return Exchange{std::unexpected(NetError(NetErrorKind::TimedOut))};
                }
                co_return Exchange{std::unexpected(opened.error())};
            }
            stream = std::make_unique<Stream>(std::move(*opened));
        }
        const bool head_request = attempt.request.method == "HEAD";
        // (No co_await inside a conditional expression: g++ 12 miscompiles it.)
        Exchange outcome{std::unexpected(NetError(NetErrorKind::ConnectionLost))};
        if (auto* plain = std::get_if<std::unique_ptr<TcpStream>>(stream.get())) {
            outcome = co_await exchange(**plain, attempt.message, attempt.deadline,
                                        settings_.max_body_bytes, head_request,
                                        attempt.request.on_body_read);
        } else {
            outcome = co_await exchange(*std::get<1>(*stream), attempt.message, attempt.deadline,
                                        settings_.max_body_bytes, head_request,
                                        attempt.request.on_body_read);
        }
        if (outcome.result && outcome.reusable && settings_.keep_alive) {
            put_idle(attempt.origin, std::move(stream));
        }
        co_return outcome;
    }

    http::request<http::string_body> build(const HttpRequest& request) const {
        http::request<http::string_body> message;
        message.method_string(request.method);
        message.target(request.url.request_target());
        message.version(11);
        const auto port = request.url.port();
        message.set(http::field::host,
                    port ? request.url.host() + ":" + std::to_string(*port) : request.url.host());
        if (!settings_.user_agent.empty()) {
            message.set(http::field::user_agent, settings_.user_agent);
        }
        for (const auto& header : request.headers) {
            message.set(header.name, header.value);
        }
        message.keep_alive(settings_.keep_alive);
        if (request.body) {
            message.body() = *request.body;
        }
        message.prepare_payload();
        return message;
    }

    // Loading the system's trust store takes a while, so it waits for the first https request.
    std::expected<asio::ssl::context*, NetError> tls_context() {
        std::lock_guard lock(mutex_);
        if (!tls_) {
            auto context = make_client_tls_context(settings_.trust);
            if (!context) {
                return std::unexpected(context.error());
            }
            tls_.emplace(std::move(*context));
        }
        return &*tls_;
    }

    // A kept connection to the origin that is still quiet. One with bytes waiting (a 408 that
    // the server wrote before closing it, an answer nobody asked for) or at its end is dropped:
    // those bytes would be taken for the next request's answer.
    std::unique_ptr<Stream> take_idle(const std::string& origin) {
        std::lock_guard lock(mutex_);
        auto it = idle_.find(origin);
        if (it == idle_.end()) {
            return nullptr;
        }
        while (!it->second.empty()) {
            auto stream = std::move(it->second.back());
            it->second.pop_back();
            if (is_quiet(*stream)) {
                return stream;
            }
        }
        return nullptr;
    }

    void put_idle(const std::string& origin, std::unique_ptr<Stream> stream) {
        constexpr std::size_t kIdlePerOrigin = 8;
        std::lock_guard lock(mutex_);
        auto& list = idle_[origin];
        if (list.size() < kIdlePerOrigin) {
            list.push_back(std::move(stream));
        }
    }

    HttpClientSettings settings_;
    std::optional<asio::ssl::context> tls_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<Stream>>> idle_;
};

}  // namespace

std::expected<std::shared_ptr<HttpClient>, NetError> HttpClient::create(
    HttpClientSettings settings) {
    if (!is_valid_header_value(settings.user_agent)) {
        return std::unexpected(
            NetError{NetErrorKind::InvalidRequest, "the user agent is not a valid header value"});
    }
    return std::make_shared<BeastHttpClient>(std::move(settings));
}

}  // namespace qm::net
