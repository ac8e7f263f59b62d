#pragma once

// Real clients for the loopback tests: curl as the browser, nc for raw request lines.

#include <cstdint>
#include <string>
#include <vector>

#include <quillmarsh/testing/child_process.hpp>

namespace qm::twitch::testing {

// curl as the browser: one request, the answer's head and body as received, no redirect
// followed. `extra` adds options (-X POST, --head, ...).
inline std::string curl(const std::string& url, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{QM_CURL, "--silent",  "--include", "--max-time",
                                  "15",    "--noproxy", "*"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return qm::testing::run_child(argv).out;
}

// A raw request through netcat: the bytes go out as written, the answer comes back whole.
inline std::string netcat(std::uint16_t port, const std::string& request) {
    return qm::testing::run_child({QM_NC, "-N", "-w", "15", "127.0.0.1", std::to_string(port)},
                                  request)
        .out;
}

}  // namespace qm::twitch::testing
