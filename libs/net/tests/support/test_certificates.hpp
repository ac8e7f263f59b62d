#pragma once

#include <string>
#include <vector>

namespace qm::net::testing {

// A certificate authority made afresh for one test run and a server certificate it signed for
// the given names (DNS names and IP addresses), all as PEM text.
struct TestCertificates {
    std::string ca_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses);

}  // namespace qm::net::testing
