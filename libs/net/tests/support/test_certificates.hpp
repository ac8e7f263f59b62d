#pragma once

#include <string>
#include <vector>

namespace qm::net::testing {

// A certificate authority made afresh for one test run and a server certificate it signed for
// the given names (DNS names and IP addresses, as subject alternative names; none when both are
// empty) with the subject's common name `common_name`, all as PEM text.
struct TestCertificates {
    std::string ca_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses,
                                        const std::string& common_name = "QuillMarsh test server");

}  // namespace qm::net::testing
