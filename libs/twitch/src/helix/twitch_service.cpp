/*
 * Carries out the port's operations: it picks a client, starts the coroutine and maps the Helix
 * result to the core's answer. The two service methods are not coroutines themselves; they take a
 * client from the mutex-guarded cache at once and return a call that owns all it needs.
 * load_twitch_profile then chooses one arm of Load by the request's type. An arm makes a single
 * Helix call and passes on either the data or just the failure's status.
 */
#include <quillmarsh/twitch/helix_requests.hpp>
#include <quillmarsh/twitch/token_check.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>

namespace qm::twitch {
namespace {

namespace req = api::twitch_request;
namespace data = api::twitch_data;

// T can't be deduced from the error, so callers name it to match the answer they are filling.
template <class T>
std::expected<T, api::RequestFailure> failure_of(const HelixError& error) {
    return std::unexpected(api::RequestFailure{.status = error.status()});
}

// The arms of a load, one Helix call each.
struct Load {
    // Both refer to parameters in load_twitch_profile's frame, which also holds this object and
    // awaits the arms, so they last as long as an arm runs.
    const api::HelixClient& client;
    const platform::WarningSink& warn;

    net::Awaitable<api::TwitchData> profile(const req::Profile& request) {
        auto users = co_await helix_users(client, request.access_token, warn);
        // Must come before front() below, which needs at least one user. Storing the error in
        // users sends an empty list down the same path as a failed call.
        if (users && users->empty()) {
            users = std::unexpected(HelixError::decode("empty users response"));
        }
        if (!users) {
            // Comes on top of the log entry for a refused request: a 401 produces two warnings, a
            // network failure or an empty list only this one.
            if (warn) {
                warn(platform::Warning{.target = helix_log_target,
                                       .message = "the Twitch profile could not be loaded",
                                       .fields = {{"error", users.error().message()}}});
            }
            co_return data::Profile{failure_of<api::TwitchProfile>(users.error())};
        }
        api::HelixUser& user = users->front();
        co_return data::Profile{api::TwitchProfile{
            .display_name = std::move(user.display_name),
            .broadcaster_type = std::move(user.broadcaster_type),
            .profile_image_url = std::move(user.profile_image_url),
        }};
    }

    net::Awaitable<api::TwitchData> installed(const req::InstalledExtensions& request) {
        auto listed = co_await helix_installed_extensions(client, request.access_token, warn);
        if (!listed) {
            co_return data::InstalledExtensions{
                failure_of<std::vector<api::InstalledExtension>>(listed.error())};
        }
        // An empty list is a valid answer here, unlike in profile.
        std::vector<api::InstalledExtension> extensions;
        extensions.reserve(listed->size());
        for (api::UserExtension& extension : *listed) {
            extensions.push_back({.id = std::move(extension.id),
                                  .version = std::move(extension.version),
                                  .name = std::move(extension.name)});
        }
        co_return data::InstalledExtensions{std::move(extensions)};
    }

    net::Awaitable<api::TwitchData> active(const req::ActiveExtensions& request) {
        auto active =
            co_await helix_active_extensions(client, request.user_id, request.access_token, warn);
        if (!active) {
            co_return data::ActiveExtensions{failure_of<JsonValue>(active.error())};
        }
        co_return data::ActiveExtensions{std::move(*active)};
    }

    net::Awaitable<api::TwitchData> activate(const req::ActivateExtension& request) {
        auto updated = co_await helix_update_active_extensions(client, request.data,
                                                               request.access_token, warn);
        if (!updated) {
            co_return data::ExtensionActivated{failure_of<JsonValue>(updated.error())};
        }
        // The answer holds what Twitch returned after the update, not the data that was sent.
        co_return data::ExtensionActivated{std::move(*updated)};
    }
};

}  // namespace

std::shared_ptr<const api::HelixClient> HelixClientCache::client_for(std::string_view client_id) {
    // Held across the comparison, the build and the copy of the pointer, so two threads asking for
    // the same new id share one client.
    std::lock_guard lock(mutex_);
    if (!cached_ || cached_->client_id() != client_id) {
        cached_ =
            std::make_shared<const api::HelixClient>(http_, client_id, identity_url_, helix_url_);
    }
    return cached_;
}

std::shared_ptr<const api::HelixClient> HelixClientCache::any_client() {
    {
        // The inner block releases the mutex before client_for locks it again; std::mutex is not
        // recursive, so calling it with the lock held would be undefined behaviour, typically a
        // deadlock.
        std::lock_guard lock(mutex_);
        if (cached_) {
            return cached_;
        }
    }
    return client_for("");
}

std::expected<std::shared_ptr<HelixTwitchService>, net::NetError> HelixTwitchService::create(
    TwitchServiceSettings settings, platform::WarningSink warn) {
    // The settings are only read here, because the constructor call below still needs them to move
    // the two addresses out.
    auto http = net::HttpClient::create({.user_agent = settings.user_agent,
                                         .total_timeout = settings.total_timeout,
                                         .max_body_bytes = settings.max_body_bytes,
                                         .trust = settings.trust});
    if (!http) {
        return std::unexpected(std::move(http.error()));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<HelixTwitchService>(
        new HelixTwitchService(std::move(*http), std::move(settings), std::move(warn)));
}

net::Awaitable<api::TokenVerdict> HelixTwitchService::validate_token(SecretString access_token) {
    // The client is taken now, before the caller awaits.
    return validate_twitch_token(clients_.any_client(), std::move(access_token), warn_);
}

net::Awaitable<api::TwitchData> HelixTwitchService::load_profile(std::string client_id,
                                                                 api::TwitchDataRequest request) {
    // A later load with another id replaces the cache entry, but this call keeps the client chosen
    // here.
    auto client = clients_.client_for(client_id);
    return load_twitch_profile(std::move(client), std::move(request), warn_);
}

// The parameters are taken by value so that they live in the coroutine's frame; load_profile has
// already returned when the work starts, and references to its locals would dangle.
net::Awaitable<api::TwitchData> load_twitch_profile(std::shared_ptr<const api::HelixClient> client,
                                                    api::TwitchDataRequest request,
                                                    platform::WarningSink warn) {
    // The request, and with it the token, goes with the frame: a SecretString is wiped when it
    // is destroyed, before the answer reaches the caller or when the load is dropped.
    Load load{*client, warn};
    // (No co_await inside a conditional expression: g++ 12 miscompiles it.)
    api::TwitchData answer = data::Profile{std::unexpected(api::RequestFailure{})};
    // The pointer leads into request, which stays in the frame and so remains valid while the arm
    // is suspended.
    if (const auto* profile = std::get_if<req::Profile>(&request)) {
        answer = co_await load.profile(*profile);
    } else if (const auto* installed = std::get_if<req::InstalledExtensions>(&request)) {
        answer = co_await load.installed(*installed);
    } else if (const auto* active = std::get_if<req::ActiveExtensions>(&request)) {
        answer = co_await load.active(*active);
    } else {
        // std::get throws for any other alternative, so a new request type needs a branch of its
        // own above.
        answer = co_await load.activate(std::get<req::ActivateExtension>(request));
    }
    co_return answer;
}

net::Awaitable<api::TokenVerdict> validate_twitch_token(
    std::shared_ptr<const api::HelixClient> client, SecretString access_token,
    platform::WarningSink warn) {
    auto checked = co_await check_token(*client, access_token, warn);
    // Wipes the token as soon as the check is over. If the call is dropped or throws before this,
    // the parameter's destructor does it.
    access_token.clear();
    co_return verdict_of(checked);
}

}  // namespace qm::twitch
