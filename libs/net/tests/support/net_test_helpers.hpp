#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net::testing {

inline std::unique_ptr<Runtime> make_test_runtime() {
    auto runtime = Runtime::create({.worker_threads = 2, .blocking_threads = 1});
    EXPECT_TRUE(runtime.has_value());
    return std::move(*runtime);
}

inline Url url_of(const std::string& text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return *url;
}

inline std::string local_url(const std::string& scheme, std::uint16_t port,
                             const std::string& target = "/",
                             const std::string& host = "127.0.0.1") {
    return scheme + "://" + host + ":" + std::to_string(port) + target;
}

// Makes the next accept of this process's listening socket on 127.0.0.1:`port` fail (Linux
// wakes an accept on a listening socket that is shut down with EINVAL), as running out of
// descriptors would, without starving the rest of the process. False when no such socket.
inline bool break_listener(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t option_length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &option_length) == 0 &&
            listening != 0) {
            return ::shutdown(fd, SHUT_RD) == 0;
        }
    }
    return false;
}

}  // namespace qm::net::testing
