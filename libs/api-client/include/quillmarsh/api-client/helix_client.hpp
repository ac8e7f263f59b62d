#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::api {

// The Twitch client of one Twitch client id: its two service bases and the shared HTTP client.
// Building it makes no request; the Twitch services send their requests below the two bases.
class HelixClient {
  public:
    HelixClient(std::shared_ptr<net::HttpClient> http, std::string_view client_id,
                net::Url identity_url, net::Url helix_url)
        : identity_url_(std::move(identity_url)),
          helix_url_(std::move(helix_url)),
          client_id_(client_id),
          http_(std::move(http)) {}

    // Twitch's identity (OAuth) service; the token validation goes below it.
    const net::Url& identity_url() const noexcept { return identity_url_; }
    // Twitch's API service; the Helix requests go below it.
    const net::Url& helix_url() const noexcept { return helix_url_; }
    const std::string& client_id() const noexcept { return client_id_; }
    const std::shared_ptr<net::HttpClient>& http() const noexcept { return http_; }

  private:
    net::Url identity_url_;
    net::Url helix_url_;
    std::string client_id_;
    std::shared_ptr<net::HttpClient> http_;
};

}  // namespace qm::api
