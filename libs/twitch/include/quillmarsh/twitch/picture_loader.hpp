#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/picture_cache.hpp>
#include <quillmarsh/platform/warning_sink.hpp>
#include <quillmarsh/twitch/profile_picture.hpp>

namespace qm::twitch {

// Where the profile picture's file comes from. Loads may run at the same time; they share only
// the loader's settings and its cache. [inside a task]
class ProfilePictureLoader {
  public:
    virtual ~ProfilePictureLoader() = default;

    // The picture file's bytes for `url`, unchanged, or why there are none.
    virtual net::Awaitable<std::expected<std::string, PictureError>> load(std::string url) = 0;
    // Forgets what is kept for `url`, so the next load fetches it again.
    virtual net::Awaitable<void> forget(std::string url) = 0;
};

struct PictureLoaderSettings {
    // Sent as User-Agent.
    std::string user_agent{};
    // Which URLs may be downloaded (tests admit their local server).
    std::function<bool(const net::Url&)> url_allowed = is_twitch_image_url;
    // From the start of a request to the end of its body.
    std::chrono::milliseconds total_timeout = std::chrono::seconds(10);
    // A larger file is refused with PictureError::TooLarge, an announced length before any body.
    std::size_t max_bytes = MAX_PICTURE_BYTES;
    net::TlsTrust trust{};
};

// The cache first, then Twitch's image CDN: a URL whose bytes are cached gets them with no check
// and no network; otherwise the URL must parse and be allowed, one GET with no redirect followed
// (a 3xx is an HttpStatus), a status from 200 to 299, and at most max_bytes of body. A download
// that sniffs as PNG or JPEG is cached (a failed save is warned about as "could not cache the
// Twitch profile picture" and the bytes are returned all the same); anything else is returned
// uncached. The cache jobs run on the runtime's blocking pool, which must outlive every load.
//
//   auto loader = HttpPictureLoader::create(*runtime, cache, {.user_agent = agent}, warn).value();
//   auto bytes = co_await loader->load(profile.profile_image_url);
class HttpPictureLoader final : public ProfilePictureLoader,
                                public std::enable_shared_from_this<HttpPictureLoader> {
  public:
    // Fails with the HTTP client's error (a user agent that is no valid header value).
    static std::expected<std::shared_ptr<HttpPictureLoader>, net::NetError> create(
        net::Runtime& runtime, std::shared_ptr<const platform::PictureCache> cache,
        PictureLoaderSettings settings, platform::WarningSink warn = {});

    net::Awaitable<std::expected<std::string, PictureError>> load(std::string url) override;
    net::Awaitable<void> forget(std::string url) override;

    static constexpr std::string_view log_target = "quillmarsh_desktop::picture";

  private:
    HttpPictureLoader(net::Runtime& runtime, std::shared_ptr<const platform::PictureCache> cache,
                      std::shared_ptr<net::HttpClient> client, PictureLoaderSettings settings,
                      platform::WarningSink warn);

    // The load itself, holding the loader while it runs.
    static net::Awaitable<std::expected<std::string, PictureError>> fetch(
        std::shared_ptr<const HttpPictureLoader> self, std::string url);

    net::Runtime& runtime_;
    std::shared_ptr<const platform::PictureCache> cache_;
    std::shared_ptr<net::HttpClient> client_;
    PictureLoaderSettings settings_;
    platform::WarningSink warn_;
};

// The avatar for a picture URL: the loader's bytes through process_avatar on the runtime's
// blocking pool. Bytes that fail to decode are forgotten by the loader, so a damaged cached file
// is fetched again next time instead of failing until the URL changes. `runtime` and `loader`
// must outlive the task. [inside a task]
net::Awaitable<std::expected<AvatarPicture, PictureError>> load_profile_avatar(
    net::Runtime& runtime, ProfilePictureLoader& loader, std::string url);

}  // namespace qm::twitch
