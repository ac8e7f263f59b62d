/*
 * Fetches a profile picture through a one-picture cache and turns it into an avatar. A load asks
 * the cache first and goes to the network only on a miss, after checking the URL; bytes of a
 * recognised format are saved before they are returned. Cache and decoding work runs as blocking
 * jobs on the runtime, each owning what it reads. When decoding fails, load_profile_avatar has the
 * loader forget the URL, so that the same bytes do not come back from the cache next time.
 */
#include <quillmarsh/twitch/picture_loader.hpp>

namespace qm::twitch {

// Every blocking job is named before it is awaited: g++ 12 destroys a temporary made inside a
// co_await twice.

namespace {

// The cache keeps one picture; it is dropped only when it is this URL's.
net::Awaitable<void> drop_if_kept(net::Runtime& runtime,
                                  std::shared_ptr<const platform::PictureCache> cache,
                                  std::string url) {
    auto job = [cache = std::move(cache), url = std::move(url)]() noexcept {
        try {
            // clear() takes no URL, so this lookup is what keeps another URL's picture from being
            // dropped.
            if (cache->load(url)) {
                (void)cache->clear();
            }
        } catch (...) {
        }
        return 0;
    };
    co_await runtime.run_blocking(std::move(job));
}

}  // namespace

HttpPictureLoader::HttpPictureLoader(net::Runtime& runtime,
                                     std::shared_ptr<const platform::PictureCache> cache,
                                     std::shared_ptr<net::HttpClient> client,
                                     PictureLoaderSettings settings, platform::WarningSink warn)
    : runtime_(runtime),
      cache_(std::move(cache)),
      client_(std::move(client)),
      settings_(std::move(settings)),
      warn_(std::move(warn)) {}

// The size limit in the settings becomes the client's body limit, which is what later makes fetch
// report a picture as too large.
std::expected<std::shared_ptr<HttpPictureLoader>, net::NetError> HttpPictureLoader::create(
    net::Runtime& runtime, std::shared_ptr<const platform::PictureCache> cache,
    PictureLoaderSettings settings, platform::WarningSink warn) {
    auto client = net::HttpClient::create({.user_agent = settings.user_agent,
                                           .total_timeout = settings.total_timeout,
                                           .max_body_bytes = settings.max_bytes,
                                           .trust = settings.trust});
    if (!client) {
        return std::unexpected(client.error());
    }
    // The object must be owned by a shared_ptr, because load() calls shared_from_this(). The
    // settings are moved only here, after the client's options were copied from them.
    return std::shared_ptr<HttpPictureLoader>(new HttpPictureLoader(
        runtime, std::move(cache), std::move(*client), std::move(settings), std::move(warn)));
}

// The coroutine holds its own reference to the loader, which therefore stays alive across every
// suspension even if the caller drops its pointer.
net::Awaitable<std::expected<std::string, PictureError>> HttpPictureLoader::load(std::string url) {
    return fetch(shared_from_this(), std::move(url));
}

net::Awaitable<std::expected<std::string, PictureError>> HttpPictureLoader::fetch(
    std::shared_ptr<const HttpPictureLoader> self, std::string url) {
    // A cached file is the answer whatever its URL and size: it was checked when it came.
    auto lookup = [cache = self->cache_, url]() noexcept {
        try {
            return cache->load(url);
        } catch (...) {
            // An exception from the cache counts as a miss, so the picture is then fetched.
            return std::optional<std::string>();
        }
    };
    std::optional<std::string> cached = co_await self->runtime_.run_blocking(std::move(lookup));
    if (cached) {
        co_return std::move(*cached);
    }

    auto parsed = net::Url::parse(url);
    // Text that does not parse and a URL the settings refuse give the same error, before anything
    // is sent.
    if (!parsed || !self->settings_.url_allowed(*parsed)) {
        co_return std::unexpected(PictureError::not_twitch_image_url());
    }
    // The client follows no redirect, so the checked URL is the only one fetched.
    net::HttpRequest request{.method = "GET", .url = std::move(*parsed)};
    auto answer = co_await self->client_->send(std::move(request));
    if (!answer) {
        // Split from the other network errors so that the message can name the size limit.
        if (answer.error().kind == net::NetErrorKind::TooLarge) {
            co_return std::unexpected(PictureError::too_large());
        }
        co_return std::unexpected(PictureError::network(answer.error().message()));
    }
    // As redirects are not followed, a 302 ends here as an HTTP status error, like a 404.
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(PictureError::http_status(answer->status));
    }
    std::string bytes = std::move(answer->body);

    // An error page or a picture of another format is handed on but not kept.
    if (guess_image_format(bytes)) {
        // The job gets its own copy of the bytes, since the original is still returned to the
        // caller below.
        auto save = [cache = self->cache_, url,
                     copy = bytes]() noexcept -> std::optional<std::string> {
            try {
                auto saved = cache->save(url, copy);
                return saved ? std::nullopt : std::optional(saved.error().message());
            } catch (...) {
                return std::nullopt;
            }
        };
        // The caller waits for the save to end, but a failed save costs only a warning: the bytes
        // are returned either way.
        std::optional<std::string> failure = co_await self->runtime_.run_blocking(std::move(save));
        if (failure && self->warn_) {
            self->warn_(platform::Warning{.target = log_target,
                                          .message = "could not cache the Twitch profile picture",
                                          .fields = {{"error", std::move(*failure)}}});
        }
    }
    co_return bytes;
}

// The job shares ownership of the cache but refers to the runtime, so it may outlast this loader
// but not the runtime.
net::Awaitable<void> HttpPictureLoader::forget(std::string url) {
    return drop_if_kept(runtime_, cache_, std::move(url));
}

net::Awaitable<std::expected<AvatarPicture, PictureError>> load_profile_avatar(
    net::Runtime& runtime, ProfilePictureLoader& loader, std::string url) {
    // The URL is copied here because forget() may need it below.
    auto bytes = co_await loader.load(url);
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    auto process =
        [data = std::move(*bytes)]() noexcept -> std::expected<AvatarPicture, PictureError> {
        // process_avatar reports std::bad_alloc as an error itself; this catches the other
        // standard exceptions, which must not leave a noexcept job.
        try {
            return process_avatar(data);
        } catch (const std::exception& error) {
            return std::unexpected(PictureError::decode(error.what()));
        }
    };
    std::expected<AvatarPicture, PictureError> avatar =
        co_await runtime.run_blocking(std::move(process));
    // Only a decoding failure speaks against the kept bytes; other errors leave the cache as it
    // is.
    if (!avatar && avatar.error().kind == PictureError::Kind::Decode) {
        co_await loader.forget(std::move(url));
    }
    co_return avatar;
}

}  // namespace qm::twitch
