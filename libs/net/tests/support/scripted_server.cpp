/*
 * Plays the server side of HTTP/1.1 exchanges from a script, over plain TCP or TLS. The listener
 * hands each connection to run_connection, which holds it silently or passes a plain or encrypted
 * stream to the same serve loop. That loop reads a request, records it, asks the script for a
 * reply and carries out its pauses and writes. The recorded requests and the count of unrequested
 * writes are shared between threads under mutex_.
 */
#include "support/scripted_server.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
namespace qm::net::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Folds ASCII letters only and keeps the length, so an offset found in the folded copy is also
// valid in the original text.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    });
    return text;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    // The leading line break ties the match to the start of a header line, so neither the request
    // line nor the tail of a longer name can match.
    const std::string wanted = "\r\n" + lower(name) + ":";
    const std::string folded = lower(head);
    const auto at = folded.find(wanted);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto start = at + wanted.size();
    // The last header line has no line break after it, because serve strips it; end is then npos
    // and substr runs to the end of the head.
    const auto end = head.find("\r\n", start);
    while (start < end && head[start] == ' ') {
        ++start;
    }
    return head.substr(start, end - start);
}

std::string http_answer(int status, const std::string& reason, const std::string& body,
                        const std::string& extra_headers) {
    // Each line in extra_headers must bring its own "\r\n", as the one added after them forms the
    // empty line.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" +
           body;
}

template <typename S>
void ScriptedServer::serve(S& stream, int connection) {
    // Lives as long as the connection, since read_until may take in bytes past the head that
    // belong to the body or the next request.
    asio::streambuf buffer;
    while (true) {
        boost::system::error_code ec;
        const auto head_size = asio::read_until(stream, buffer, "\r\n\r\n", ec);
        if (ec) {
            return;
        }
        ReceivedRequest request;
        request.connection = connection;
        request.head.assign(asio::buffers_begin(buffer.data()),
                            asio::buffers_begin(buffer.data()) + head_size - 4);
        buffer.consume(head_size);
        const auto length = request.header("Content-Length");
        const std::size_t body_size = length ? std::stoul(*length) : 0;
        // Only the missing part is read: with a length of 10 and 4 bytes already buffered, 6 more.
        if (buffer.size() < body_size) {
            asio::read(stream, buffer, asio::transfer_exactly(body_size - buffer.size()), ec);
        }
        request.body.assign(asio::buffers_begin(buffer.data()),
                            asio::buffers_begin(buffer.data()) + body_size);
        buffer.consume(body_size);
        {
            // Recorded before the script runs, so a client that has its answer already finds the
            // request in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Called without the lock, so scripts of different connections may run at the same time.
        const ScriptedReply reply = script_(request);
        if (!listener_->pause(reply.delay_before)) {
            return;
        }
        asio::write(stream, asio::buffer(reply.bytes), ec);
        // Takes precedence over delay_after, unrequested and close, which are not looked at.
        if (reply.hold_open) {
            listener_->hold();
            return;
        }
        if (ec || !listener_->pause(reply.delay_after)) {
            return;
        }
        if (!reply.unrequested.empty()) {
            asio::write(stream, asio::buffer(reply.unrequested), ec);
            {
                std::lock_guard lock(mutex_);
                ++unrequested_written_;
            }
            unrequested_cv_.notify_all();
        }
        if (ec || reply.close) {
            return;
        }
    }
}

void ScriptedServer::run_connection(tcp::socket& socket, int connection) {
    if (silent_) {
        listener_->hold();
    } else if (!tls_) {
        serve(socket, connection);
    } else {
        asio::ssl::stream<tcp::socket&> stream(socket, *tls_);
        boost::system::error_code ec;
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (!ec) {
            serve(stream, connection);
        }
    }
}

ScriptedServer::ScriptedServer(Script script, Options options)
    : script_(std::move(script)), silent_(options.silent) {
    if (options.tls) {
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->use_certificate_chain(asio::buffer(options.tls->server_certificate_pem));
        tls_->use_private_key(asio::buffer(options.tls->server_key_pem), asio::ssl::context::pem);
    }
    // Comes after the TLS setup because the callback uses tls_.
    listener_ = std::make_unique<ThreadedListener>(
        [this](tcp::socket& socket, int connection) { run_connection(socket, connection); });
}

bool ScriptedServer::wait_until_unrequested_written(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return unrequested_cv_.wait_for(lock, timeout, [&] { return unrequested_written_ >= count; });
}

std::vector<ReceivedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace qm::net::testing
