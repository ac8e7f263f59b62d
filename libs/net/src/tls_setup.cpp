/*
 * Sets up OpenSSL for client connections: a context holds the trusted authorities and protocol
 * limits, and each connection then gets the peer name it must match. The name has to be set before
 * the handshake, and the failure text is meant for after one, when the verification result is
 * known.
 */
#include "tls_setup.hpp"

#include <boost/asio/buffer.hpp>
#include <openssl/x509v3.h>

namespace qm::net {

std::expected<boost::asio::ssl::context, NetError> make_client_tls_context(const TlsTrust& trust) {
    namespace ssl = boost::asio::ssl;
    ssl::context context(ssl::context::tls_client);
    boost::system::error_code ec;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1,
                        ec);
    context.set_verify_mode(ssl::verify_peer, ec);
    // The two sources add up. With neither, the context holds no authority and a peer's
    // certificate cannot be verified.
    if (trust.system_store) {
        context.set_default_verify_paths(ec);
        if (ec) {
            return std::unexpected(NetError{NetErrorKind::Tls,
                                            "the system trust store could not "
                                            "be loaded: " +
                                                ec.message()});
        }
    }
    if (!trust.extra_ca_pem.empty()) {
        context.add_certificate_authority(boost::asio::buffer(trust.extra_ca_pem), ec);
        if (ec) {
            return std::unexpected(NetError{
                NetErrorKind::Tls, "a trusted certificate could not be read: " + ec.message()});
        }
    }
    return context;
}

bool expect_peer_name(SSL* ssl, const Url& url) {
    // A borrowed pointer into ssl, not to be freed here.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    const std::string name(url.host_name());
    if (url.host_is_ip_address()) {
        // host_name() has dropped the brackets of an IPv6 address, which this call needs. No
        // server name is sent, since that extension carries host names and not addresses.
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    }
    // Only the subject alternative names count: a certificate without any would otherwise be
    // matched on its subject's common name, which names no host by any current rule.
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 &&
           X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
}

std::string tls_failure_text(SSL* ssl, const std::string& library_text) {
    const long verdict = SSL_get_verify_result(ssl);
    // The verdict is also X509_V_OK when the peer sent no certificate, so failures such as a
    // protocol mismatch keep the library's text.
    if (verdict != X509_V_OK) {
        return std::string("certificate rejected: ") + X509_verify_cert_error_string(verdict);
    }
    return library_text;
}

}  // namespace qm::net
