/*
 * Builds a throwaway certificate authority with OpenSSL, then a server certificate signed by it,
 * and returns both with the server's private key as PEM text. For the CA first and the server
 * second, make_test_certificates takes the same steps: a fresh P-256 key, an unsigned certificate,
 * its extensions, the signature. The order matters, because a signature covers the extensions and
 * the server's certificate copies its issuer name and key identifier from the CA. The steps that
 * go through check() report failure as std::runtime_error.
 */
#include "support/test_certificates.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qm::net::testing {
namespace {

// The pointer's type picks the overload, so one deleter serves all three OpenSSL types.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells values such as "hash" and "keyid" whose key they refer to: the
    // certificate's own for the first, the issuer's for the second. The CA is passed as both.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made above still has to be freed here; -1
    // appends it after the others.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                             long serial) {
    Certificate certificate(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Offsets are seconds from now: valid from one hour ago until 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate names itself, as a root does. The subject must be filled
    // in before this point, since it is what gets copied.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    return certificate;
}

std::string pem_of(X509* certificate) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before the BIO is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses,
                                        const std::string& common_name) {
    const Key ca_key = make_key();
    const Certificate ca = make_certificate(ca_key.get(), "QuillMarsh test CA", nullptr, 1);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before the server's "keyid" extension is made, which copies this identifier.
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

    const Key server_key = make_key();
    const Certificate server = make_certificate(server_key.get(), common_name, ca.get(), 2);
    std::string names;
    for (const auto& dns : dns_names) {
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const auto& ip : ip_addresses) {
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    }
    if (!names.empty()) {
        add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
    }
    add_extension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    // Signed with the CA's key, not the server's own. X509_sign returns the signature's size, or 0
    // on failure.
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

    return {pem_of(ca.get()), pem_of(server.get()), pem_of(server_key.get())};
}

}  // namespace qm::net::testing
