#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>

namespace qm::net {

struct HttpClientSettings {
    // Sent as User-Agent with every request; empty sends none.
    std::string user_agent{};
    // Name lookup, TCP connection and TLS handshake together.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    // From the start of a request until its answer's body has been read; nullopt for none.
    std::optional<std::chrono::milliseconds> total_timeout = std::chrono::seconds(30);
    // A larger answer body fails as NetErrorKind::TooLarge.
    std::size_t max_body_bytes = 16 * 1024 * 1024;
    // Keep connections open between requests to the same origin.
    bool keep_alive = true;
    TlsTrust trust{};
};

// HTTP/1.1 over TCP or TLS (the certificate checked against the trust store and the URL's
// host name). It follows no redirects: a 3xx is an answer like any other. Header values are
// checked before anything is sent, so no CR/LF from outside text can split the request.
// Safe for concurrent use; create it once and share it.
//
//   auto client = HttpClient::create({.user_agent = "QuillMarsh/3.0.1"}).value();
//   HttpRequest request{.method = "GET", .url = *Url::parse("https://h/info")};
//   auto answer = co_await client->send(std::move(request));
//   if (!answer) log(answer.error().message());
class HttpClient {
  public:
    // Fails when the user agent is no valid header value. (The trust store is loaded at the
    // first https request; a failure to load it fails that request.)
    static std::expected<std::shared_ptr<HttpClient>, NetError> create(HttpClientSettings settings);

    virtual ~HttpClient() = default;

    // One request and its complete answer. [inside a task] Pass a named request, not a braced
    // temporary: g++ 12 destroys a temporary twice when it is made inside a co_await.
    virtual Awaitable<std::expected<HttpResponse, NetError>> send(HttpRequest request) = 0;
};

}  // namespace qm::net
