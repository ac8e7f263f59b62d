#include "production_services.hpp"

#include <utility>

#include <quillmarsh/twitch/sign_in_task.hpp>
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

net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>> open_link(
    std::shared_ptr<const api::RealtimeConfig> config, std::string channel_id,
    SecretString id_token) {
    auto connection = co_await api::connect_realtime(*config, channel_id, id_token);
    if (!connection) {
        co_return std::unexpected(std::move(connection.error()));
    }
    co_return std::make_unique<SessionLink>(std::move(*connection));
}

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

net::Awaitable<api::TokenVerdict> unknown_verdict(SecretString access_token) {
    access_token.clear();
    co_return api::TokenVerdict::Unknown;
}

net::Awaitable<api::TwitchData> unreachable_data(api::TwitchDataRequest request) {
    const api::RequestFailure unreachable{};
    switch (request.index()) {
        case 0:
            co_return api::twitch_data::Profile{std::unexpected(unreachable)};
        case 1:
            co_return api::twitch_data::InstalledExtensions{std::unexpected(unreachable)};
        case 2:
            co_return api::twitch_data::ActiveExtensions{std::unexpected(unreachable)};
        default:
            co_return api::twitch_data::ExtensionActivated{std::unexpected(unreachable)};
    }
}

class UnavailableTwitch final : public TwitchService {
  public:
    net::Awaitable<api::TokenVerdict> validate_token(SecretString access_token) override {
        return unknown_verdict(std::move(access_token));
    }
    net::Awaitable<api::TwitchData> load_profile(std::string,
                                                 api::TwitchDataRequest request) override {
        return unreachable_data(std::move(request));
    }
};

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
net::Awaitable<core::updater_action::DownloadFinished> download_finished(
    net::Awaitable<std::expected<void, std::string>> downloading) {
    auto outcome = co_await std::move(downloading);
    co_return core::updater_action::DownloadFinished{.result = std::move(outcome)};
}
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

net::Awaitable<core::CoreMessage> failed_obs_job(core::ObsJob job) {
    // Until the OBS client is wired in, every job ends as if OBS could not be reached.
    const core::ObsSetupError error = obs::setup_error::ConnectionLost{};
    if (const auto* set_up = std::get_if<core::obs_job::SetUp>(&job)) {
        co_return core::msg::ObsSetupFinished{
            .result = std::unexpected(error),
            .address = core::ObsAddress{.host = set_up->host, .port = set_up->port}};
    }
    co_return core::msg::MicSourcesMuted{.result = std::unexpected(error)};
}

class UnavailableObs final : public ObsService {
  public:
    net::Awaitable<core::CoreMessage> run(core::ObsJob job) override {
        return failed_obs_job(std::move(job));
    }
};

}  // namespace

std::shared_ptr<SignIn> make_browser_sign_in(net::Runtime::Executor executor, net::Url web_base,
                                             std::shared_ptr<platform::LinkOpener> links) {
    return std::make_shared<BrowserSignInPort>(
        twitch::BrowserSignIn(std::move(executor), std::move(web_base), std::move(links)));
}

std::shared_ptr<RealtimeConnector> make_realtime_connector(api::RealtimeConfig config) {
    return std::make_shared<SessionRealtimeLinks>(std::move(config));
}

std::shared_ptr<TwitchService> make_unavailable_twitch_service() {
    return std::make_shared<UnavailableTwitch>();
}

std::shared_ptr<UpdaterService> make_updater_service(net::Runtime& runtime,
                                                     std::shared_ptr<updater::AppUpdater> updater) {
    return std::make_shared<UpdaterPort>(runtime, std::move(updater));
}

std::shared_ptr<ObsService> make_unavailable_obs_service() {
    return std::make_shared<UnavailableObs>();
}

}  // namespace qm::shell
