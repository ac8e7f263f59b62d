/*
 * Adapts the services of the Twitch, realtime, updater and OBS libraries to the shell's port
 * interfaces. The make_ functions build a service and hand it out as a shared pointer to its port,
 * so callers don't see the adapter classes. Where a library's answer differs from what the core
 * takes, the adapter passes the service's awaitable to a small free coroutine, which awaits it and
 * converts the result.
 */
#include "production_services.hpp"

#include <utility>

#include <quillmarsh/twitch/sign_in_task.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>
#include <quillmarsh/updater/update_service.hpp>

namespace qm::shell {
namespace {

class BrowserSignInPort final : public SignIn {
  public:
    explicit BrowserSignInPort(twitch::BrowserSignIn sign_in) : sign_in_(std::move(sign_in)) {}
    net::Awaitable<twitch::SignInResult> sign_in() override { return sign_in_.sign_in(); }

  private:
    twitch::BrowserSignIn sign_in_;
};

// Owns one open connection; frames and errors pass through unchanged, and destroying the link
// destroys the connection.
class SessionLink final : public RealtimeLink {
  public:
    explicit SessionLink(std::unique_ptr<api::RealtimeConnection> connection)
        : connection_(std::move(connection)) {}
    net::Awaitable<std::expected<api::RealtimeFrame, api::RealtimeError>> next_frame() override {
        return connection_->next_frame();
    }

  private:
    std::unique_ptr<api::RealtimeConnection> connection_;
};

// A free coroutine that takes its arguments by value: its frame holds a share of the config and
// owns the strings, so the references handed to connect_realtime stay valid while the connection
// is being made, even if the connector is gone by then.
net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>> open_link(
    std::shared_ptr<const api::RealtimeConfig> config, std::string channel_id,
    SecretString id_token) {
    auto connection = co_await api::connect_realtime(*config, channel_id, id_token);
    // A failed connect passes its error on untouched, since the caller reads its kind and status
    // to choose how the close is reported.
    if (!connection) {
        co_return std::unexpected(std::move(connection.error()));
    }
    co_return std::make_unique<SessionLink>(std::move(*connection));
}

// Holds the config behind a shared pointer to const, so several links can be opened from one
// connector without copying it, and an attempt under way keeps it alive.
class SessionRealtimeLinks final : public RealtimeConnector {
  public:
    explicit SessionRealtimeLinks(api::RealtimeConfig config)
        : config_(std::make_shared<const api::RealtimeConfig>(std::move(config))) {}
    net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>> connect(
        std::string channel_id, SecretString id_token) override {
        return open_link(config_, std::move(channel_id), std::move(id_token));
    }

  private:
    std::shared_ptr<const api::RealtimeConfig> config_;
};

// Folds a two-level answer into one result. The outer expected is tested first, because the
// optional inside it exists only on success: an error gives its text, an empty optional gives
// NoUpdate, and a summary gives UpdateInfo with its version and notes.
net::Awaitable<core::updater_action::CheckResult> check_result(
    net::Awaitable<std::expected<std::optional<updater::UpdateSummary>, std::string>> checking) {
    auto outcome = co_await std::move(checking);
    if (!outcome) {
        co_return core::updater_action::CheckResult{.result = std::move(outcome.error())};
    }
    if (!*outcome) {
        co_return core::updater_action::CheckResult{.result = core::updater_action::NoUpdate{}};
    }
    co_return core::updater_action::CheckResult{
        .result = core::UpdateInfo{.version = std::move((*outcome)->version),
                                   .notes = std::move((*outcome)->notes)}};
}
// The expected is passed on whole, so success and failure both arrive as DownloadFinished.
net::Awaitable<core::updater_action::DownloadFinished> download_finished(
    net::Awaitable<std::expected<void, std::string>> downloading) {
    auto outcome = co_await std::move(downloading);
    co_return core::updater_action::DownloadFinished{.result = std::move(outcome)};
}
// The awaited install yields nothing but a text, so any answer that arrives here is reported as a
// failure; there is no message for success.
net::Awaitable<core::updater_action::InstallFailed> install_failed(
    net::Awaitable<std::string> installing) {
    std::string failure = co_await std::move(installing);
    co_return core::updater_action::InstallFailed{.message = std::move(failure)};
}

// The updater service in the core's terms.
class UpdaterPort final : public UpdaterService {
  public:
    UpdaterPort(net::Runtime& runtime, std::shared_ptr<updater::AppUpdater> updater)
        : service_(runtime, std::move(updater)) {}
    net::Awaitable<core::updater_action::CheckResult> check() override {
        return check_result(service_.check());
    }
    net::Awaitable<core::updater_action::DownloadFinished> download(
        std::function<void(core::updater_action::DownloadProgress)> progress) override {
        // The callback keeps its own copy of `progress`, since the parameter is gone once this
        // function has returned the awaitable. Each report is renamed into the core's fields:
        // content_length becomes total.
        return download_finished(service_.download([progress](updater::DownloadProgress p) {
            progress(core::updater_action::DownloadProgress{.downloaded = p.downloaded,
                                                            .total = p.content_length});
        }));
    }
    net::Awaitable<core::updater_action::InstallFailed> install() override {
        return install_failed(service_.install());
    }

  private:
    updater::UpdateService service_;
};

// The job's variant goes through obs_finished_message, so the choice of core message is made in
// one place.
net::Awaitable<core::CoreMessage> as_core_message(net::Awaitable<obs::ObsJobResult> job) {
    obs::ObsJobResult result = co_await std::move(job);
    co_return obs_finished_message(std::move(result));
}

class ObsSetupPort final : public ObsService {
  public:
    explicit ObsSetupPort(obs::ObsService service) : service_(std::move(service)) {}
    net::Awaitable<core::CoreMessage> run(core::ObsJob job) override {
        return as_core_message(service_.run(std::move(job)));
    }

  private:
    obs::ObsService service_;
};

}  // namespace

// The executor, base URL and link opener are moved into the sign-in object, which the returned
// port then owns.
std::shared_ptr<SignIn> make_browser_sign_in(net::Runtime::Executor executor, net::Url web_base,
                                             std::shared_ptr<platform::LinkOpener> links) {
    return std::make_shared<BrowserSignInPort>(
        twitch::BrowserSignIn(std::move(executor), std::move(web_base), std::move(links)));
}

std::shared_ptr<RealtimeConnector> make_realtime_connector(api::RealtimeConfig config) {
    return std::make_shared<SessionRealtimeLinks>(std::move(config));
}

// The steps run in order and the first failure ends them: the identity URL, then the Helix URL,
// then the client. If both URLs are malformed, the caller sees the identity URL's error alone.
std::expected<std::shared_ptr<TwitchService>, std::string> make_twitch_service(
    std::string_view identity_url, std::string_view helix_url, std::string user_agent,
    platform::WarningSink warn) {
    auto identity = net::Url::parse(identity_url);
    if (!identity) {
        return std::unexpected(identity.error().message());
    }
    auto helix = net::Url::parse(helix_url);
    if (!helix) {
        return std::unexpected(helix.error().message());
    }
    auto service = twitch::HelixTwitchService::create({.user_agent = std::move(user_agent),
                                                       .identity_url = std::move(*identity),
                                                       .helix_url = std::move(*helix)},
                                                      std::move(warn));
    if (!service) {
        return std::unexpected(service.error().message());
    }
    // Moves the created service out of the expected and converts it to a pointer to the port
    // interface.
    return std::shared_ptr<TwitchService>(std::move(*service));
}

std::shared_ptr<UpdaterService> make_updater_service(net::Runtime& runtime,
                                                     std::shared_ptr<updater::AppUpdater> updater) {
    return std::make_shared<UpdaterPort>(runtime, std::move(updater));
}

// Each wait for an answer is bounded by obs_job_timeout, which is fixed here and not a choice of
// the caller.
std::shared_ptr<ObsService> make_obs_service(net::Runtime& runtime,
                                             std::shared_ptr<platform::CredentialStore> keychain,
                                             platform::WarningSink warn) {
    return std::make_shared<ObsSetupPort>(
        obs::ObsService(runtime, std::move(keychain), std::move(warn), obs::obs_job_timeout));
}

// Set-up is tested with get_if, which gives null for another alternative; what remains must be
// ObsMuteFinished, as std::get throws std::bad_variant_access otherwise. A new kind of job result
// therefore needs its own branch before the last return.
core::CoreMessage obs_finished_message(obs::ObsJobResult result) {
    if (auto* set_up = std::get_if<obs::ObsSetUpFinished>(&result)) {
        return core::msg::ObsSetupFinished{
            .result = std::move(set_up->result),
            .address = core::ObsAddress{.host = std::move(set_up->host), .port = set_up->port}};
    }
    return core::msg::MicSourcesMuted{.result =
                                          std::move(std::get<obs::ObsMuteFinished>(result).result)};
}

}  // namespace qm::shell
