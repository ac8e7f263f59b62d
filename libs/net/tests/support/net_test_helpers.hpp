#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace qm::net::testing
