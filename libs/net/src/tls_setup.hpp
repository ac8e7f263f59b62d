#pragma once

#include <expected>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net {

// A client context that verifies the peer against `trust` (TLS 1.2 and later).
std::expected<boost::asio::ssl::context, NetError> make_client_tls_context(const TlsTrust& trust);

// Per connection: the server name indication and the name (or IP address) the certificate
// must cover. False when OpenSSL refuses the name.
bool expect_peer_name(SSL* ssl, const Url& url);

// Why a handshake on `ssl` failed, in words: the certificate check's verdict when there is
// one, else the library's error text.
std::string tls_failure_text(SSL* ssl, const std::string& library_text);

}  // namespace qm::net
