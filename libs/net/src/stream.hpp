#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <variant>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net {

using Clock = std::chrono::steady_clock;
using TcpStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using Stream = std::variant<std::unique_ptr<TcpStream>, std::unique_ptr<TlsStream>>;

// Name lookup, TCP connection and, for https and wss, the TLS handshake (certificate and host
// name checked), all before `deadline`. `tls` is needed only for the secure schemes.
Awaitable<std::expected<Stream, NetError>> open_stream(const Url& url,
                                                       boost::asio::ssl::context* tls,
                                                       Clock::time_point deadline);

// A failure of a read or write on an open connection.
NetError io_failure(const boost::system::error_code& ec);

}  // namespace qm::net
